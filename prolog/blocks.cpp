#include "prolog/blocks.h"

#include "prolog/charset.h"
#include "prolog/datestamp.h"
#include "prolog/fallback.h"
#include "prolog/headerformat.h"
#include "prolog/lines.h"
#include "prolog/namefit.h"
#include "prolog/version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::string_view kHeaderBlock[] = {
    "%!PS-Adobe-2.0            ",
    "%%Creator:KARVO-V2.00     ",
    "%%CreationDate:NOV-91     ",
    "%%Notice: KARVO prints plain text on PostScript printers",
    "%%EndComments             ",
    "save /pageNum 1 def       ",
};
// Stops the build when an edit changes the width of the one header line that has no trailing
// blanks.
static_assert(kHeaderBlock[3].size() == 56);

// The code is one less than the number of copies: code 0 prints 1 and code 9 prints 10. A row is
// four characters and the terminator that ends it for string_view.
const char kCopiesTokens[10][5] = { "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  7 ", "  8 ", "  9 ", " 10 " };
const char kHalftoneTokens[5][6] = { "  53 ", "  75 ", "  85 ", " 100 ", " 133 " };

// By watermark code, none first.
constexpr std::string_view kShadeLines[WATERMARK_OUTLINE + 1] = {
    "",
    ".98 setgray              %",
    ".95 setgray              %",
    ".92 setgray              %",
    ".88 setgray              %",
    ".74 setgray        %",
};

// MakeOutlineFont takes a base font name, a new name, a stroke width and a unique ID. It copies
// the base font without its FID, which definefont supplies, so the new dictionary gets one spare
// entry, and another when the base has no UniqueID to overwrite. The new ID is the base's plus
// one, so that the font cache keeps the two fonts apart.
constexpr std::string_view kOutlineFontDef[] = {
    "/makeoutlinedict 7 dict def                       ",
    "/MakeOutlineFont { makeoutlinedict begin          ",
    "  /uniqueid exch def  /strokewidth exch def       ",
    "  /newfontname exch def  /basefontname exch def   ",
    "  /basefontdict basefontname findfont def         ",
    "  /numentries basefontdict maxlength 1 add def    ",
    "  basefontdict /UniqueID known not                ",
    " { /numentries numentries 1 add def } if          ",
    " /outfontdict numentries dict def                 ",
    "basefontdict { exch dup /FID ne { exch outfontdict",
    "3 1 roll put } { pop pop } ifelse } forall        ",
    " outfontdict /FontName newfontname put            ",
    " outfontdict /PaintType 2 put                     ",
    " outfontdict /StrokeWidth strokewidth put         ",
    " outfontdict /UniqueID uniqueid put               ",
    " newfontname outfontdict definefont pop           ",
    " end } def                                        ",
    "/Helvetica-Bold /Helvetica-Outline1 1000 54 div   ",
    "/Helvetica-Bold findfont dup /UniqueID known      ",
    " { /UniqueID get 1 add } { pop 1 } ifelse         ",
    " MakeOutlineFont                                  ",
};

// Tokens and lines indexed by a code out of range fall back on code 0, so
// a damaged record still yields a valid document.
USHORT InRange(USHORT code, USHORT count)
{
    return code < count ? code : 0;
}

// A DSC comment holds at most 255 characters; the title's string is cut
// at a whole character within this many bytes, escapes and all.
constexpr size_t kTitleMost = 200;

// The text of a DSC comment as a PostScript string: ASCII as it is but for
// the backslash and parentheses, every other byte as an octal escape.
std::string DscString(const char* text)
{
    std::string s = "(";
    for (const char* p = text; *p; p++) {
        const auto c = static_cast<unsigned char>(*p);
        // Cut before a character, never inside one.
        if ((c & 0xC0) != 0x80 && s.size() > kTitleMost) {
            s += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\' || c == '(' || c == ')')
                s += '\\';
            s += static_cast<char>(c);
        } else {
            char octal[5];
            snprintf(octal, sizeof octal, "\\%03o", c);
            s += octal;
        }
    }
    return s + ")";
}

// The comments of a DSC document: what it is, its paper and fonts, and
// that its pages are counted at the end.
void OutDscComments(const PrologOutput& out, const Document& doc)
{
    const bool a4 = doc.codes.paper == PAPER_A4;
    DATETIME now {};
    DosGetDateTime(&now);
    char stamp[kDateStampLength + 1];
    FormatDateStamp(now, stamp);
    OutLine(out, "%!PS-Adobe-3.0");
    OutLine(out, Joined({ "%%Title: ", DscString(doc.name ? doc.name : doc.path) }));
    OutLine(out, Joined({ "%%Creator: KARVO ", kKarvoVersion }));
    OutLine(out, Joined({ "%%CreationDate: (", stamp, ")" }));
    OutLine(out, "%%LanguageLevel: 2");
    OutLine(out, a4 ? "%%BoundingBox: 0 0 595 842" : "%%BoundingBox: 0 0 612 792");
    OutLine(out, a4 ? "%%DocumentMedia: A4 595 842 0 () ()" : "%%DocumentMedia: Letter 612 792 0 () ()");
    OutLine(out, doc.codes.layout == LAYOUT_2UP ? "%%Orientation: Landscape" : "%%Orientation: Portrait");
    OutLine(out, "%%Pages: (atend)");
    OutLine(out, "%%PageOrder: Ascend");
    OutLine(out, "%%DocumentNeededResources: font Courier Helvetica-Bold");
    if (doc.charset) {
        const FallbackFonts& fonts = doc.charset->fallback;
        for (size_t s = 0; s < fonts.subsets.size(); s++)
            OutLine(out,
                Joined({ s == 0 ? "%%DocumentSuppliedResources: font " : "%%+ font ", FallbackFaceName(fonts, s) }));
    }
    OutLine(out, "%%EndComments");
    OutLine(out, "%%BeginProlog");
    // The document's definitions, the fonts it redefines among them, last
    // only until its trailer: documents one after another in a file or a
    // job each find the printer's own fonts.
    OutLine(out, "/KarvoSave save def");
}

// One part of a format: its pieces as an array of strings, the page
// number of the logical page pageNum + page, at x y, by procedure
// (KarvoLeft, KarvoCenter or KarvoRight).
void OutFormatPart(
    const PrologOutput& out, const FormatPart& part, USHORT page, ULONG x, USHORT y, const char* procedure)
{
    if (part.empty())
        return;
    OutText(out, "   [");
    for (const FormatPiece& piece : part) {
        switch (piece.kind) {
        case FieldKind::Text:
            OutText(out, " (");
            OutPsString(out, piece.text.c_str());
            OutText(out, ")");
            break;
        case FieldKind::PageNumber:
            OutText(out, page == 0 ? " pageNum" : Joined({ " pageNum ", std::to_string(page), " add" }));
            OutText(out, " 11 string cvs");
            break;
        case FieldKind::PageCount:
            OutText(out, " KarvoPageCount 11 string cvs");
            break;
        }
    }
    OutLine(out, Joined({ " ] ", std::to_string(x), " ", std::to_string(y), " ", procedure }));
}

// A format on the line from left to right at baseline y, fitted to it,
// for the logical page pageNum + page.
void OutFormatLine(const PrologOutput& out, const Document& doc, const ExpandedFormat& format, USHORT left,
    USHORT right, USHORT y, USHORT page)
{
    ExpandedFormat fitted = format;
    FitFormat(&fitted, doc.charset, right - left, FormatFieldDigits(*doc.formats));
    OutFormatPart(out, fitted.parts[kLeftPart], page, left, y, "KarvoLeft");
    OutFormatPart(out, fitted.parts[kCenterPart], page, (ULONG { left } + right) / 2, y, "KarvoCenter");
    OutFormatPart(out, fitted.parts[kRightPart], page, right, y, "KarvoRight");
}

// The footer of each logical page the overlay draws; with a count of the
// pages, only on those that hold anything.
void OutFooters(const PrologOutput& out, const Document& doc, const PageOverlay& overlay)
{
    const PageFormats& formats = *doc.formats;
    for (USHORT p = 0; p < overlay.framedPages && p < std::size(overlay.pageFrames); p++) {
        if (formats.countsPages)
            OutLine(out,
                p == 0 ? "   pageNum KarvoPageCount le {"
                       : Joined({ "   pageNum ", std::to_string(p), " add KarvoPageCount le {" }));
        OutFormatLine(
            out, doc, *formats.footer, overlay.pageFrames[p][0], overlay.pageFrames[p][1], overlay.footerBaseline, p);
        if (formats.countsPages)
            OutLine(out, "   } if");
    }
}

} // namespace

void OutFormatProcedures(const PrologOutput& out, const Document& doc)
{
    if (doc.codes.dsc != 1 || !doc.formats)
        return;
    // Each takes an array of strings and the point where the part starts,
    // is centred or ends.
    OutLine(out, "/KarvoLeft { moveto { show } forall } bind def");
    OutLine(out, "/KarvoWidth { 0 exch { stringwidth pop add } forall } bind def");
    OutLine(out, "/KarvoCenter { moveto dup KarvoWidth -2 div 0 rmoveto { show } forall } bind def");
    OutLine(out, "/KarvoRight { moveto dup KarvoWidth neg 0 rmoveto { show } forall } bind def");
    if (doc.formats->countsPages)
        OutLine(out, Joined({ "/KarvoPageCount ", std::to_string(doc.formats->pageCount), " def" }));
}

void OutHeaderBlock(const PrologOutput& out, const Document& doc)
{
    if (doc.codes.dsc == 1) {
        OutDscComments(out, doc);
        return;
    }
    const std::span<const std::string_view> lines = kHeaderBlock;
    constexpr size_t kEndComments = 4;
    static_assert(kHeaderBlock[kEndComments].starts_with("%%EndComments"));
    OutLines(out, lines.first(kEndComments));
    if (doc.codes.paper == PAPER_A4)
        OutLine(out, "%%DocumentMedia: A4 595 842 0 () ()");
    OutLines(out, lines.subspan(kEndComments));
}

void OutPaperSetup(const PrologOutput& out, const Document& doc, const PaperPlacement& a4)
{
    if (doc.codes.paper != PAPER_A4)
        return;
    OutLine(out, "/setpagedevice where { pop << /PageSize [595 842] >> setpagedevice } if");
    // The placement must follow the page request, because setpagedevice resets the transformation
    // matrix.
    OutLine(out, a4.translateScale);
}

void OutCopiesLine(const PrologOutput& out, USHORT copies)
{
    OutText(out, "/#copies  ");
    OutText(out, kCopiesTokens[InRange(copies, 10)]);
    OutLine(out, " def ");
}

void OutScreenLine(const PrologOutput& out, USHORT halftone)
{
    OutText(out, kHalftoneTokens[InRange(halftone, 5)]);
    OutLine(out, "45 {dup mul exch dup mul add 1.0 exch sub } setscreen");
}

void OutWatermark(const PrologOutput& out, const Document& doc, USHORT pagesPerSheet, const WatermarkPlaces& where)
{
    const USHORT watermark = doc.codes.watermark;
    if (watermark < WATERMARK_VERYLIGHT || watermark > WATERMARK_OUTLINE)
        return;
    const bool outline = watermark == WATERMARK_OUTLINE;
    OutLine(out, kShadeLines[watermark]);
    for (int i = 0; i < kWatermarkLines; i++) {
        const char* text = doc.watermarkText[i];
        if (outline)
            OutLine(out, "/Helvetica-Outline1 findfont  ");
        OutWatermarkSize(out, pagesPerSheet, text, doc.charset);
        OutLine(out, outline ? "   scalefont setfont" : "  /Helvetica-Bold F     %");
        for (int p = 0; p < where.places; p++) {
            OutLine(out, where.moveto[i][p]);
            OutText(out, "(");
            OutPsString(out, text);
            OutLine(out, ") centerjustify          %");
        }
    }
}

void OutPageOverlay(const PrologOutput& out, const Document& doc, const PageOverlay& overlay)
{
    const JobCodes& codes = doc.codes;
    if (codes.border == BORDER_FOUNTAIN)
        OutLines(out, overlay.fountain);
    if (codes.border == BORDER_THIN || codes.border == BORDER_FOUNTAIN)
        OutLine(out, overlay.borderBox);
    OutWatermark(out, doc, overlay.pagesPerSheet, overlay.watermark);
    OutLine(out, "   0 setgray 13  /Helvetica-Bold F               %");
    const PageFormats* formats = codes.dsc == 1 ? doc.formats : nullptr;
    if (formats && formats->header) {
        OutFormatLine(out, doc, *formats->header, overlay.nameLeft, overlay.stampRight, overlay.headerBaseline, 0);
    } else {
        OutFileNameAndDate(out, doc, overlay);
    }
    if (formats && formats->footer) {
        OutFooters(out, doc, overlay);
        return;
    }
    OutPageNumbers(out, doc, overlay);
}

ULONG FileNameRoom(const Document& doc, const PageOverlay& overlay)
{
    // The name keeps a blank of the type's size before the widest stamp.
    constexpr ULONG kGap = 13;
    ULONG room = overlay.stampRight - overlay.nameLeft;
    if (doc.codes.dateStamp == 1)
        room -= std::min(room, WidestDateStamp() * 13 / 1000 + 1 + kGap);
    return room;
}

void OutFileNameAndDate(const PrologOutput& out, const Document& doc, const PageOverlay& overlay)
{
    OutLine(out, overlay.fileNameMoveto);
    OutFileNameLine(out, doc, FileNameRoom(doc, overlay));
    OutLine(out, overlay.dateStampMoveto);
    OutDateStampLine(out, doc);
}

void OutPageNumbers(const PrologOutput& out, const Document& doc, const PageOverlay& overlay)
{
    const JobCodes& codes = doc.codes;
    if (codes.pageNumbers != 1)
        return;
    if (codes.dsc != 1) {
        OutLines(out, overlay.pageNumbers);
        return;
    }
    // The same lines with a string for any page number: a DSC page cannot
    // count on the widening an earlier page would make (pageturns.h).
    for (std::string_view line : overlay.pageNumbers) {
        std::string wide(line);
        if (const size_t at = wide.find("/pgstr 4 string"); at != std::string::npos)
            wide.replace(at, 15, "/pgstr 11 string");
        OutLine(out, wide);
    }
}

void OutFileNameLine(const PrologOutput& out, const Document& doc, ULONG room)
{
    if (doc.codes.fileNameHeader != 1)
        return;
    OutText(out, "(");
    OutPsString(out, FittedFileName(doc, room).c_str());
    OutLine(out, ") show");
}

std::string FittedFileName(const Document& doc, ULONG room)
{
    if (room < kUnlimitedRoom && BoldTextWidth(doc.path, doc.charset) * 13 > room * 1000) {
        // Room for "..." and the escapes that keep each piece in its font.
        std::string fitted(strlen(doc.path) + 12, '\0');
        FitFileName(doc.path, doc.charset, room, fitted.data(), fitted.size());
        fitted.resize(strlen(fitted.c_str()));
        return fitted;
    }
    return doc.path;
}

void OutDateStampLine(const PrologOutput& out, const Document& doc)
{
    if (doc.codes.dateStamp != 1)
        return;
    DATETIME now {};
    DosGetDateTime(&now);
    char stamp[kDateStampLength + 1];
    FormatDateStamp(now, stamp);
    OutText(out, "(");
    OutText(out, stamp);
    OutLine(out, ") rightjustify           %");
}

void OutPsString(const PrologOutput& out, const char* text)
{
    // Runs of plain bytes go out in one piece.
    const char* run = text;
    for (const char* p = text;; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool plain = c >= 0x20 && c != 0x7F && c != '\\' && c != '(' && c != ')';
        if (plain)
            continue;
        if (p > run)
            OutText(out, std::string_view(run, static_cast<size_t>(p - run)));
        if (c == '\0')
            return;
        char escape[4] = { '\\', static_cast<char>(c), 0, 0 };
        USHORT length = 2;
        if (c < 0x20 || c == 0x7F) {
            escape[1] = static_cast<char>('0' + (c >> 6));
            escape[2] = static_cast<char>('0' + ((c >> 3) & 7));
            escape[3] = static_cast<char>('0' + (c & 7));
            length = 4;
        }
        out.write(escape, length);
        run = p + 1;
    }
}

size_t WatermarkSize(USHORT pagesPerSheet, const char* text, const DocumentCharset* charset)
{
    size_t n = charset ? MappedColumns(*charset, text) : strlen(text);
    bool oneUp = pagesPerSheet == kOneUp;
    if (n >= 1 && n <= 5)
        return oneUp ? 100 : 64;
    if (n == 6 || n == 7)
        return oneUp ? 75 : 50;
    if (n <= kWatermarkLineCharacters)
        return oneUp ? 60 : 42;
    // Past 15 columns (wide characters take two) the size shrinks in
    // proportion, so that the line is as wide as 15 columns at 60 (42)
    // points and stays on the page.
    return std::max<size_t>((oneUp ? 60 : 42) * kWatermarkLineCharacters / n, 1);
}

void OutWatermarkSize(const PrologOutput& out, USHORT pagesPerSheet, const char* text, const DocumentCharset* charset)
{
    std::string token = std::to_string(WatermarkSize(pagesPerSheet, text, charset)) + " ";
    token.insert(0, 5 - std::min<size_t>(token.size(), 5), ' ');
    OutText(out, token);
}

void OutOutlineFontDef(const PrologOutput& out, const DocumentCharset* charset)
{
    OutLines(out, kOutlineFontDef);
    // Comes after the lines above, so that Helvetica-Outline1 already exists.
    if (charset && !charset->fallback.parts.empty())
        OutFallbackOutline(out, charset->fallback);
}
