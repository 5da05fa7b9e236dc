// Line groups shared by the three layouts: the header comments, the
// settings' lines, the watermark and the page overlay, written at their
// full stored width (lines.h).
#pragma once

#include "platform/types.h"
#include "prolog/document.h"
#include "prolog/jobcodes.h"

#include <span>
#include <string>
#include <string_view>

// Page formats as the watermark size table sees them.
constexpr USHORT kOneUp = 1;

// The six header comment lines; the last one, "save /pageNum 1 def",
// leaves the document's outer save on the stack. An A4 document names its
// paper before the end of the comments.
void OutHeaderBlock(const PrologOutput& out, const Document& doc);

// How a layout's Letter sheet is placed on A4: its marks (with every
// decoration, for each binding) scaled by scale and moved by x, y so that
// they lie 12 points or more inside every edge.
struct PaperPlacement {
    std::string_view translateScale; // "x y translate scale dup scale"
};

// On A4, the request for the sheet and the placement, first in the setup;
// nothing on Letter.
void OutPaperSetup(const PrologOutput& out, const Document& doc, const PaperPlacement& a4);

void OutCopiesLine(const PrologOutput& out, USHORT copies);
void OutScreenLine(const PrologOutput& out, USHORT halftone);

// Where a layout draws each of the three watermark lines: the moveto line
// (30 characters) of each place, one place in 1-Up, two in the others.
struct WatermarkPlaces {
    std::string_view moveto[kWatermarkLines][2];
    int places;
};

// The shade line and the three watermark text groups, for a watermark
// from WATERMARK_VERYLIGHT to WATERMARK_OUTLINE.
void OutWatermark(const PrologOutput& out, const Document& doc, USHORT pagesPerSheet, const WatermarkPlaces& where);

// What a layout's pageoverlay draws after the lines that open it, each
// piece only when its code asks for it: the fountain strokes
// (BORDER_FOUNTAIN), the white-filled border box (either border), the
// watermark, the header font, the file name and the date stamp at their
// places, the page numbers.
struct PageOverlay {
    std::span<const std::string_view> fountain;
    std::string_view borderBox;
    USHORT pagesPerSheet;
    WatermarkPlaces watermark;
    std::string_view fileNameMoveto;
    std::string_view dateStampMoveto;
    std::span<const std::string_view> pageNumbers;
    // Where the file name starts and the date stamp (or, without it, the
    // frame) ends, in the header's units.
    USHORT nameLeft;
    USHORT stampRight;
    // For the formats a user writes (headerformat.h): the baselines of
    // the header line and of the page numbers, and the frames of the
    // logical pages this overlay draws, from left to right.
    USHORT headerBaseline;
    USHORT footerBaseline;
    USHORT pageFrames[2][2]; // left and right x of each
    USHORT framedPages;      // 1 or 2
};

// A DSC document with doc.formats draws the header format in place of the
// file name and the date stamp, the footer format in place of the page
// numbers (headerformat.h); both are drawn as they are written, whatever
// the toggles of the name, the stamp and the page numbers say.
void OutPageOverlay(const PrologOutput& out, const Document& doc, const PageOverlay& overlay);

// The parts of OutPageOverlay that the formats replace.
void OutFileNameAndDate(const PrologOutput& out, const Document& doc, const PageOverlay& overlay);
void OutPageNumbers(const PrologOutput& out, const Document& doc, const PageOverlay& overlay);

// For doc.formats in a DSC document, ahead of the first page: the
// procedures that draw a format's parts, and KarvoPageCount, the count of
// pages, when a format shows it.
void OutFormatProcedures(const PrologOutput& out, const Document& doc);

// "(" doc.path ") show", when fileNameHeader is 1; a path wider than room
// (in units of the 13-unit header type) shortened to fit (FitFileName).
constexpr ULONG kUnlimitedRoom = 0xFFFFFFFF / 1000;
void OutFileNameLine(const PrologOutput& out, const Document& doc, ULONG room = kUnlimitedRoom);

// The room the file name has in the header of overlay, in units of the
// 13-unit header type.
ULONG FileNameRoom(const Document& doc, const PageOverlay& overlay);

// doc.path as the header shows it in room: shortened to fit
// (FitFileName) when it is wider.
std::string FittedFileName(const Document& doc, ULONG room);

// "(" date-time stamp ") rightjustify           %", when dateStamp is 1.
// The clock is read here, so every document gets its own time.
void OutDateStampLine(const PrologOutput& out, const Document& doc);

// Writes text as the inside of a PostScript string: backslash and
// parentheses escaped with a backslash, bytes below 0x20 and 0x7F as
// three-digit octal escapes, everything else unchanged.
void OutPsString(const PrologOutput& out, const char* text);

// The point size of one watermark line, by its length (in columns, for
// a line of charset's code bytes).
size_t WatermarkSize(USHORT pagesPerSheet, const char* text, const DocumentCharset* charset = nullptr);

// The 5-character point size of one watermark line, by its length (in
// columns, for a line of charset's code bytes).
void OutWatermarkSize(
    const PrologOutput& out, USHORT pagesPerSheet, const char* text, const DocumentCharset* charset = nullptr);

// The 21 lines that define Helvetica-Outline1 for the outline watermark,
// and for a document with system fonts, its composite of outline fonts.
void OutOutlineFontDef(const PrologOutput& out, const DocumentCharset* charset = nullptr);
