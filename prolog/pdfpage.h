// A sheet of a document as a PDF page: the page's size and turn, the
// user space the PostScript setup makes (paper placement, binding,
// 2-Up's landscape), the places of the text, and the page overlay
// (fountain, border, watermark, header, page numbers) as content
// operators in that user space, in the order the overlay paints them.
//
// Content operators use two font resources: /F1 the body's Courier, /F2
// Helvetica-Bold, both with the document's codes.
#pragma once

#include "platform/types.h"
#include "prolog/document.h"
#include "prolog/pdfsyntax.h"

#include <cstdint>
#include <string>

class PdfCidFonts;

// The page: its MediaBox, its /Rotate (2-Up's landscape sheet is shown
// upright), and the operators that set up the user space.
struct PdfSheetSetup {
    int width;
    int height;
    int rotate;
    std::string matrix; // "a b c d e f cm" operators
};
PdfSheetSetup PdfSetupOf(const JobCodes& codes);

// Where the body's lines go: Courier of size on lines linespace apart,
// the first baseline at top, each logical page's text from its left.
// 4-Up's lower pair is the upper one moved down by pairDrop.
struct PdfTextPlaces {
    double size;
    double linespace;
    double top;
    USHORT left[2]; // the left and right page of a pair
    USHORT pagesPerSheet;
    double pairDrop; // 0 but in 4-Up
};
const PdfTextPlaces& PdfTextPlacesOf(const JobCodes& codes);

// What the header of every page of a document shows, made once for it:
// the file name as it fits, the date stamp.
struct PdfHeaderTexts {
    std::string name;
    std::string stamp;
};
PdfHeaderTexts PdfHeaderTextsOf(const Document& doc);

// The overlay of a sheet (a pair in 4-Up), appended to out in two parts:
// what every sheet of a document draws alike (border, watermark, header),
// which a document draws once as a form, and the page numbers of the
// logical pages from pageNum on. The Helvetica-Bold codes they show are
// marked in boldUsed; a text that selects the system fonts' parts shows
// them from cidFonts, when it is given.
void OutPdfOverlayFixed(std::string* out, const Document& doc, const PdfHeaderTexts& texts, bool boldUsed[256],
    PdfCidFonts* cidFonts = nullptr);
void OutPdfPageNumbers(
    std::string* out, const Document& doc, uint64_t pageNum, bool boldUsed[256], PdfCidFonts* cidFonts = nullptr);
// What a sheet (a pair in 4-Up) draws of its own from pageNum on: the
// page numbers, or the header and footer formats of doc.formats, their
// fields filled in.
void OutPdfSheetTexts(
    std::string* out, const Document& doc, uint64_t pageNum, bool boldUsed[256], PdfCidFonts* cidFonts = nullptr);
