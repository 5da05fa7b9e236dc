// Shared inside the body conversion only (body.cpp, region.cpp,
// decoded.cpp): the record of one document's conversion.
#pragma once

#include "engine/printjob.h"
#include "engine/textbytes.h"
#include "platform/types.h"
#include "prolog/fallback.h"

#include <cstdlib>
#include <memory>

// kNoWideLine for a document whose kWidePageNumberLine is never due;
// counting down from it does not reach 0 in any document.
constexpr uint64_t kNoWideLine = UINT64_MAX;

// The spaces a TAB expands to after each count of text characters on an
// open line (TabSpacesAfter), for the document's tab width.
struct TabStops {
    USHORT width = 0;
    uint8_t spaces[kLineWidth + 1];
};

// The most characters of the Latin font that a decoded text converts in
// place in one piece.
constexpr uint32_t kLatinRunMost = 4096;

// The characters of a glyph table: the Basic Multilingual Plane.
constexpr char32_t kGlyphTableSize = 0x10000;

// A buffer of calloc's. Its pages come from the system as they are first
// touched, which for a glyph table are a few.
struct FreeBuffer {
    void operator()(void* buffer) const { free(buffer); }
};

// What the conversion of one document carries from piece to piece, made
// by ConvertBody for each document and passed to the routines that need
// it. The settings, the column and the line number are the print
// thread's (PrintThread), which PRINTIT sets for each file.
struct BodyState {
    // The output lines the body may still open before its mark is due,
    // which then goes ahead of the next line opened.
    //
    // In a DSC document the mark is the turn to a new sheet
    // (FormatSheetMark): these are the lines left on the sheet, 0 before
    // the first one. A feed takes the rest of its page's lines, all of
    // them on a page just begun, and begins a sheet first when none has
    // room.
    //
    // Otherwise it is kWidePageNumberLine, and the printer turns the
    // pages: whose crlf makes the turn. A feed turns the page at once: it
    // takes the rest of the page's lines, or writes the wide line first
    // when its turn is the one.
    uint64_t linesBeforeMark = kNoWideLine;
    // A DSC document's: its sheets begun so far, and the pages each holds.
    bool sheetMarks = false;
    uint64_t sheets = 0;
    USHORT pagesPerSheet = 1;
    // The pages asked for (NULL: all), the sheets printed so far, and
    // whether the open sheet is: the others are left out of the stream.
    const PageSelection* pages = nullptr;
    uint64_t printedSheets = 0;
    bool printing = true;
    TabStops tabs;
    // The column of the open line after which its text starts, from which
    // tab stops count: the width of the line number on the first output
    // line of a numbered line, else 0 (the "(" is column 0).
    int textStart = 0;
    // The Ctrl-Z bytes read and not yet printed. A run of them ends the
    // text when nothing but the end of the file follows it; anything else
    // after it prints it, each as ^Z.
    uint64_t heldCtrlZ = 0;

    // The rest for a decoded text alone. The font the open output string
    // is in, in a document with system fonts: each string starts in the
    // Latin one.
    BYTE stringFont = kLatinFontByte;
    // How each character below kGlyphTableSize prints (see GlyphEntryOf);
    // made with the text's charset.
    std::unique_ptr<uint32_t[], FreeBuffer> glyphs;
    // The codes of a run of the Latin font (LatinRun), and a block more,
    // which a copy may store.
    BYTE latinCodes[kLatinRunMost + 16];
};
