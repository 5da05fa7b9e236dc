/*
 * Turns a document's job codes into a PDF page's geometry and overlay, appended as content
 * operators to the caller's string. PdfSetupOf makes the user space from the same setup lines the
 * PostScript prolog uses, and the drawing functions count on it being in force. OutPdfOverlayFixed
 * draws what does not change with the page number, with the texts PdfHeaderTextsOf made;
 * OutPdfSheetTexts draws the rest and hands over to OutPdfPageNumbers where there is no footer
 * format. Their text goes through AppendBoldText, which records the codes shown in the caller's
 * array.
 */
#include "prolog/pdfpage.h"

#include "prolog/blocks.h"
#include "prolog/datestamp.h"
#include "prolog/headerformat.h"
#include "prolog/layouts.h"
#include "prolog/namefit.h"
#include "prolog/pdfcidfont.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Sizes in the PostScript's units (see prolog1up.cpp, prolog2up.cpp,
// prolog4up.cpp), in the order of the layout codes.
constexpr PdfTextPlaces kTextPlaces[] = {
    { 11, 10.5, 732, { 42, 42 }, 1, 0 },
    { 8.5, 8, 562, { 52, 523 }, 2, 0 },
    { 8.5, 8, 577, { 67, 538 }, 4, 583 },
};

// The overlay's own places: the bottom and top of the frames (whose x
// are PageOverlay::pageFrames), the watermark's lines, centred in
// centreWidth from each x, and the page numbers' x on the footer line.
struct OverlayPlaces {
    USHORT frameBottom;
    USHORT frameTop;
    USHORT watermarkX[2];
    USHORT watermarkY[kWatermarkLines];
    USHORT centreWidth;
    USHORT pageNumberX[2];
};
// Rows are picked by LayoutIndex. 1-Up has a single frame, so its second x values only fill the
// pair.
constexpr OverlayPlaces kOverlayPlaces[] = {
    { 30, 755, { 15, 15 }, { 485, 375, 265 }, 580, { 300, 300 } },
    { 30, 575, { 0, 470 }, { 360, 285, 210 }, 530, { 250, 722 } },
    { 45, 591, { 5, 475 }, { 375, 300, 225 }, 550, { 265, 737 } },
};

// The fountain's strokes, widest and palest first: width and grey.
constexpr double kFountain[8][2]
    = { { 39, .95 }, { 35, .92 }, { 30, .88 }, { 25, .82 }, { 20, .74 }, { 15, .65 }, { 10, .55 }, { 5, .44 } };

// The watermark's grey by code, none first; the outline is stroked.
constexpr double kShade[WATERMARK_OUTLINE + 1] = { 0, .98, .95, .92, .88, .74 };

// Every code but 1-Up and 2-Up gets the 4-Up row, the same default as in LayoutPrologOf, so the
// tables here and the overlay taken from there agree even for a code out of range.
size_t LayoutIndex(USHORT layout)
{
    return layout == LAYOUT_1UP ? 0 : layout == LAYOUT_2UP ? 1 : 2;
}

void Append(std::string* out, std::string_view text)
{
    out->append(text);
}

void AppendNumbers(std::string* out, std::initializer_list<double> values, std::string_view op)
{
    for (double v : values) {
        AppendPdfNumber(out, v);
        out->push_back(' ');
    }
    Append(out, op);
    out->push_back('\n');
}

// The PostScript setup lines of a matrix ("x y translate", "s dup scale",
// "landscape", "sx sy scale"), each as the cm that does the same.
void AppendSetupLine(std::string* out, std::string_view line)
{
    // Operands wait here until an operator takes them: "landscape .8 1 scale" writes the two
    // landscape matrices, pushes .8 and 1, then writes "0.8 0 0 1 0 0 cm".
    std::vector<double> stack;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            at++;
        size_t end = line.find(' ', at);
        if (end == std::string_view::npos)
            end = line.size();
        const std::string word(line.substr(at, end - at));
        at = end;
        // Setup lines may be padded with spaces, which leaves an empty word at the end; without
        // this test strtod would push it as a 0.
        if (word.empty())
            continue;
        const auto pop = [&] {
            // An operator short of operands gets 0 for each one that is missing.
            const double v = stack.empty() ? 0 : stack.back();
            if (!stack.empty())
                stack.pop_back();
            return v;
        };
        if (word == "dup") {
            stack.push_back(stack.empty() ? 0 : stack.back());
        } else if (word == "translate") {
            // The last operand written is on top of the stack, so y has to be popped before x.
            const double y = pop(), x = pop();
            AppendNumbers(out, { 1, 0, 0, 1, x, y }, "cm");
        } else if (word == "scale") {
            const double y = pop(), x = pop();
            AppendNumbers(out, { x, 0, 0, y, 0, 0 }, "cm");
        } else if (word == "landscape") {
            // 90 rotate 0 -612 translate
            AppendNumbers(out, { 0, 1, -1, 0, 0, 0 }, "cm");
            // Each cm acts inside the space made by those before it, so this shift is along the
            // turned axes: together the two put a point x y at 612 - y, x. Swapping them would
            // move the sheet elsewhere.
            AppendNumbers(out, { 1, 0, 0, 1, 0, -612 }, "cm");
        } else {
            // Any word that is no known operator is read as a number; one that strtod cannot read
            // counts as 0.
            stack.push_back(strtod(word.c_str(), nullptr));
        }
    }
}

// Helvetica-Bold text at x y in size points, its codes marked; the runs
// of the system fonts' parts from cidFonts.
void AppendBoldText(
    std::string* out, std::string_view text, double size, double x, double y, bool used[256], PdfCidFonts* cidFonts)
{
    Append(out, "BT /F2 ");
    AppendPdfNumber(out, size);
    Append(out, " Tf ");
    AppendNumbers(out, { x, y }, "Td");
    // AppendText gets the whole text and the array of used codes, so nothing is marked here; only
    // the text object opened above is left to close.
    if (cidFonts && cidFonts->Selects(text)) {
        PdfTextState state { -1, size, 100 };
        cidFonts->AppendText(out, text, "F2", size, &state, used);
        Append(out, "ET\n");
        return;
    }
    // Taken as unsigned, a code from 80 up marks the upper half of the array instead of a negative
    // index.
    for (unsigned char c : text)
        used[c] = true;
    AppendPdfString(out, text);
    Append(out, " Tj ET\n");
}

// The width table counts in thousandths of the font size: a text of 5000 at size 13 is 65 units
// wide. The copy gives BoldTextWidth the terminated string that a view may lack.
double BoldWidth(std::string_view text, const DocumentCharset* charset, double size)
{
    const std::string s(text);
    return BoldTextWidth(s.c_str(), charset) * size / 1000;
}

// Only adds the rectangle to the path; the caller paints it. The operator wants a corner, a width
// and a height, so 1-Up's frame 32..580 by 30..755 becomes "32 30 548 725 re".
void AppendBox(std::string* out, USHORT left, USHORT right, const OverlayPlaces& places)
{
    AppendNumbers(out,
        { double(left), double(places.frameBottom), double(right - left),
            double(places.frameTop - places.frameBottom) },
        "re");
}

// A format's part as the text it shows on the logical page page: its
// fields filled in, as the PostScript document fills them.
std::string PartText(const FormatPart& part, uint64_t page, const PageFormats& formats)
{
    std::string text;
    for (const FormatPiece& piece : part) {
        if (piece.kind == FieldKind::Text)
            text += piece.text;
        else if (piece.kind == FieldKind::PageNumber)
            text += std::to_string(page);
        else
            text += std::to_string(formats.pageCount);
    }
    return text;
}

// A format on the line from left to right at baseline y, fitted to it as
// the PostScript document fits it, for the logical page page.
void AppendFormatLine(std::string* out, const Document& doc, const ExpandedFormat& format, USHORT left, USHORT right,
    USHORT y, uint64_t page, bool used[256], PdfCidFonts* cidFonts)
{
    // doc.formats must not be null here. The fitting changes a copy, so the document's own format
    // stays whole for other lines, whose room may differ.
    const PageFormats& formats = *doc.formats;
    ExpandedFormat fitted = format;
    FitFormat(&fitted, doc.charset, right - left, FormatFieldDigits(formats));
    const double middle = (double(left) + right) / 2;
    for (int k = 0; k < kFormatParts; k++) {
        if (fitted.parts[k].empty())
            continue;
        const std::string text = PartText(fitted.parts[k], page, formats);
        const double width = BoldWidth(text, doc.charset, 13);
        // Measured after the fields are filled in, so the page number's real digits count. On a
        // line from 40 to 480 the middle is 260, and a centred text 100 wide starts at 210.
        const double x = k == kLeftPart ? left : k == kCenterPart ? middle - width / 2 : right - width;
        AppendBoldText(out, text, 13, x, y, used, cidFonts);
    }
}

} // namespace

// The paper's placement comes first and the binding lines after it, as in OutProlog; since the
// matrices build on each other, the order decides where the marks land.
PdfSheetSetup PdfSetupOf(const JobCodes& codes)
{
    const LayoutProlog& layout = LayoutPrologOf(codes.layout);
    const bool a4 = codes.paper == PAPER_A4;
    PdfSheetSetup setup { a4 ? 595 : 612, a4 ? 842 : 792, codes.layout == LAYOUT_2UP ? 90 : 0, {} };
    if (a4)
        AppendSetupLine(&setup.matrix, layout.a4.translateScale);
    // A code past the last binding falls back to none, which keeps the index inside the layout's
    // table.
    const USHORT binding = codes.binding <= BINDING_50 ? codes.binding : USHORT { BINDING_NONE };
    for (std::string_view line : layout.binding[binding])
        AppendSetupLine(&setup.matrix, line);
    return setup;
}

const PdfTextPlaces& PdfTextPlacesOf(const JobCodes& codes)
{
    return kTextPlaces[LayoutIndex(codes.layout)];
}

// Reads the clock at each call, so a single call for a document gives all its sheets the same
// stamp. A text that is switched off stays empty, and OutPdfOverlayFixed draws nothing for it.
PdfHeaderTexts PdfHeaderTextsOf(const Document& doc)
{
    const LayoutProlog& layout = LayoutPrologOf(doc.codes.layout);
    PdfHeaderTexts texts;
    if (doc.codes.fileNameHeader == 1)
        texts.name = FittedFileName(doc, FileNameRoom(doc, layout.overlay));
    if (doc.codes.dateStamp == 1) {
        DATETIME now {};
        DosGetDateTime(&now);
        char stamp[kDateStampLength + 1];
        FormatDateStamp(now, stamp);
        texts.stamp = stamp;
    }
    return texts;
}

void OutPdfOverlayFixed(
    std::string* out, const Document& doc, const PdfHeaderTexts& texts, bool boldUsed[256], PdfCidFonts* cidFonts)
{
    const JobCodes& codes = doc.codes;
    const PageOverlay& overlay = LayoutPrologOf(codes.layout).overlay;
    const OverlayPlaces& places = kOverlayPlaces[LayoutIndex(codes.layout)];
    const USHORT frames = overlay.framedPages;
    Append(out, "1 j\n");
    // Each grey is stroked round all frames before the next narrower one, so where the fountains
    // of two frames meet, a wide pale stroke cannot cover a darker one of its neighbour.
    if (codes.border == BORDER_FOUNTAIN) {
        for (const auto& stroke : kFountain) {
            AppendNumbers(out, { stroke[1] }, "G");
            AppendNumbers(out, { stroke[0] }, "w");
            for (USHORT p = 0; p < frames; p++)
                AppendBox(out, overlay.pageFrames[p][0], overlay.pageFrames[p][1], places);
            Append(out, "S\n");
        }
    }
    // Must follow the fountain: B fills the box white and strokes it black, which hides the inner
    // half of the wide strokes. Of the one 39 wide, 19.5 units stay visible outside the frame.
    if (codes.border == BORDER_THIN || codes.border == BORDER_FOUNTAIN) {
        Append(out, "1 g 0 G 1 w\n");
        for (USHORT p = 0; p < frames; p++) {
            AppendBox(out, overlay.pageFrames[p][0], overlay.pageFrames[p][1], places);
            Append(out, "B\n");
        }
    }
    const USHORT watermark = codes.watermark;
    // The range test also keeps the code a valid index into kShade.
    if (watermark >= WATERMARK_VERYLIGHT && watermark <= WATERMARK_OUTLINE) {
        const bool outline = watermark == WATERMARK_OUTLINE;
        AppendNumbers(out, { kShade[watermark] }, outline ? "G" : "g");
        for (int i = 0; i < kWatermarkLines; i++) {
            const char* text = doc.watermarkText[i];
            const double size = static_cast<double>(WatermarkSize(overlay.pagesPerSheet, text, doc.charset));
            // The outline font strokes 1000/54 units of its 1000 an em.
            if (outline) {
                AppendNumbers(out, { size / 54 }, "w");
                Append(out, "1 Tr\n");
            }
            const double width = BoldWidth(text, doc.charset, size);
            for (int p = 0; p < overlay.watermark.places; p++)
                AppendBoldText(out, text, size, places.watermarkX[p] + (places.centreWidth - width) / 2,
                    places.watermarkY[i], boldUsed, cidFonts);
            // The text rendering mode outlasts the text object, so without this reset the header
            // texts would be drawn as outlines too.
            if (outline)
                Append(out, "0 Tr\n");
        }
    }
    // The box and the watermark leave the fill white or grey; the header texts need black.
    Append(out, "0 g\n");
    // A header format is the sheet's own (OutPdfSheetTexts).
    if (doc.formats && doc.formats->header)
        return;
    if (!texts.name.empty())
        AppendBoldText(out, texts.name, 13, overlay.nameLeft, overlay.headerBaseline, boldUsed, cidFonts);
    if (!texts.stamp.empty())
        AppendBoldText(out, texts.stamp, 13, overlay.stampRight - BoldWidth(texts.stamp, doc.charset, 13),
            overlay.headerBaseline, boldUsed, cidFonts);
}

// Sets black itself, so it does not depend on the colour left by earlier operators. A sheet with
// two frames shows pageNum on the left one and pageNum + 1 on the right.
void OutPdfPageNumbers(
    std::string* out, const Document& doc, uint64_t pageNum, bool boldUsed[256], PdfCidFonts* cidFonts)
{
    const JobCodes& codes = doc.codes;
    if (codes.pageNumbers != 1)
        return;
    const PageOverlay& overlay = LayoutPrologOf(codes.layout).overlay;
    const OverlayPlaces& places = kOverlayPlaces[LayoutIndex(codes.layout)];
    Append(out, "0 g\n");
    for (USHORT p = 0; p < overlay.framedPages; p++)
        AppendBoldText(
            out, std::to_string(pageNum + p), 13, places.pageNumberX[p], overlay.footerBaseline, boldUsed, cidFonts);
}

// Header and footer are settled apart. A header format runs once across the whole sheet and shows
// pageNum, the first logical page; without a footer format the plain page numbers are still drawn
// if the job asks for them.
void OutPdfSheetTexts(
    std::string* out, const Document& doc, uint64_t pageNum, bool boldUsed[256], PdfCidFonts* cidFonts)
{
    const PageFormats* formats = doc.formats;
    if (!formats || (!formats->header && !formats->footer)) {
        OutPdfPageNumbers(out, doc, pageNum, boldUsed, cidFonts);
        return;
    }
    const PageOverlay& overlay = LayoutPrologOf(doc.codes.layout).overlay;
    Append(out, "0 g\n");
    if (formats->header)
        AppendFormatLine(out, doc, *formats->header, overlay.nameLeft, overlay.stampRight, overlay.headerBaseline,
            pageNum, boldUsed, cidFonts);
    if (!formats->footer) {
        OutPdfPageNumbers(out, doc, pageNum, boldUsed, cidFonts);
        return;
    }
    // Each logical page's own footer; with a count of the pages, only on
    // those that hold anything.
    for (USHORT p = 0; p < overlay.framedPages && p < std::size(overlay.pageFrames); p++) {
        // With 5 pages in 2-Up, the sheet from page 5 gets a footer on its left page, while page 6
        // is skipped.
        if (formats->countsPages && pageNum + p > formats->pageCount)
            continue;
        AppendFormatLine(out, doc, *formats->footer, overlay.pageFrames[p][0], overlay.pageFrames[p][1],
            overlay.footerBaseline, pageNum + p, boldUsed, cidFonts);
    }
}
