#include "prolog/blocks.h"

#include "engine/output.h"
#include "engine/printjob.h"
#include "prolog/datestamp.h"

#include <cstring>

namespace {

constexpr std::string_view kHeaderBlock[] = {
    "%!PS-Adobe-2.0            ",
    "%%Creator:KARVO-V2.00     ",
    "%%CreationDate:NOV-91     ",
    "%%Notice: KARVO prints plain text on PostScript printers",
    "%%EndComments             ",
    "save /pageNum 1 def       ",
};
static_assert(kHeaderBlock[3].size() == 56);

const char kCopiesTokens[10][5] = { "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  7 ", "  8 ", "  9 ", " 10 " };
const char kHalftoneTokens[5][6] = { "  53 ", "  75 ", "  85 ", " 100 ", " 133 " };

constexpr std::string_view kShadeLines[6] = {
    "",
    ".98 setgray              %",
    ".95 setgray              %",
    ".92 setgray              %",
    ".88 setgray              %",
    ".74 setgray        %",
};

constexpr USHORT kOutline = 5;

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

void Out(std::string_view text)
{
    OutWrite(text.data(), static_cast<USHORT>(text.size()));
}

// Tokens and lines indexed by a code out of range fall back on code 0, so
// a damaged record still yields a valid document.
USHORT InRange(USHORT code, USHORT count)
{
    return code < count ? code : 0;
}

} // namespace

void OutLine(std::string_view text)
{
    Out(text);
    OutNewline();
}

void OutLines(std::span<const std::string_view> lines)
{
    for (std::string_view line : lines)
        OutLine(line);
}

void OutHeaderBlock()
{
    OutLines(kHeaderBlock);
}

void OutCopiesLine(USHORT copies)
{
    Out("/#copies  ");
    Out(kCopiesTokens[InRange(copies, 10)]);
    OutLine(" def ");
}

void OutScreenLine(USHORT halftone)
{
    Out(kHalftoneTokens[InRange(halftone, 5)]);
    OutLine("45 {dup mul exch dup mul add 1.0 exch sub } setscreen");
}

void OutWatermark(USHORT pagesPerSheet, USHORT watermark, const WatermarkPlaces& where)
{
    if (watermark < 1 || watermark > kOutline)
        return;
    OutLine(kShadeLines[watermark]);
    for (int i = 0; i < 3; i++) {
        const char* text = JobWatermarkText[i];
        if (watermark == kOutline)
            OutLine("/Helvetica-Outline1 findfont  ");
        OutWatermarkSize(pagesPerSheet, text);
        OutLine(watermark == kOutline ? "   scalefont setfont" : "  /Helvetica-Bold F     %");
        for (int p = 0; p < where.places; p++) {
            OutLine(where.moveto[i][p]);
            Out("(");
            OutPsString(text);
            OutLine(") centerjustify          %");
        }
    }
}

void OutPageOverlay(const PageOverlay& overlay, USHORT border, USHORT watermark, USHORT fileNameHeader,
    USHORT dateStamp, USHORT pageNumbers)
{
    if (border == 2)
        OutLines(overlay.fountain);
    if (border == 1 || border == 2)
        OutLine(overlay.borderBox);
    OutWatermark(overlay.pagesPerSheet, watermark, overlay.watermark);
    OutLine("   0 setgray 13  /Helvetica-Bold F               %");
    OutLine(overlay.fileNameMoveto);
    OutFileNameLine(fileNameHeader);
    OutLine(overlay.dateStampMoveto);
    OutDateStampLine(dateStamp);
    if (pageNumbers == 1)
        OutLines(overlay.pageNumbers);
}

void OutFileNameLine(USHORT fileNameHeader)
{
    if (fileNameHeader != 1)
        return;
    Out("(");
    OutPsString(InputPath);
    OutLine(") show");
}

void OutDateStampLine(USHORT dateStamp)
{
    if (dateStamp != 1)
        return;
    DATETIME now {};
    DosGetDateTime(&now);
    char stamp[kDateStampLength + 1];
    FormatDateStamp(now, stamp);
    Out("(");
    Out(stamp);
    OutLine(") rightjustify           %");
}

void OutPsString(const char* text)
{
    // Runs of plain bytes go out in one piece.
    const char* run = text;
    for (const char* p = text;; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool plain = c >= 0x20 && c != 0x7F && c != '\\' && c != '(' && c != ')';
        if (plain)
            continue;
        if (p > run)
            OutWrite(run, static_cast<USHORT>(p - run));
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
        OutWrite(escape, length);
        run = p + 1;
    }
}

void OutWatermarkSize(USHORT pagesPerSheet, const char* text)
{
    size_t n = strlen(text);
    bool oneUp = pagesPerSheet == kOneUp;
    if (n >= 1 && n <= 5)
        Out(oneUp ? " 100 " : "  64 ");
    else if (n == 6 || n == 7)
        Out(oneUp ? "  75 " : "  50 ");
    else
        Out(oneUp ? "  60 " : "  42 ");
}

void OutOutlineFontDef()
{
    OutLines(kOutlineFontDef);
}
