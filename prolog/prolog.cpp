/*
 * Writes the PostScript prolog and setup of a document by sending the blocks of one LayoutProlog
 * in a fixed order, with the parts that depend on the job codes in between. Definitions precede
 * the setup lines that run them. The layout's procedures end inside the open body of pageoverlay,
 * so OutPageOverlay and then kOverlayEnd must follow at once to fill and close it.
 */
#include "prolog/prolog.h"

#include "prolog/blocks.h"
#include "prolog/charset.h"
#include "prolog/layouts.h"
#include "prolog/lines.h"

#include <iterator>

namespace {

// The close of pageoverlay, and of the prolog, alike in every layout.
constexpr std::string_view kOverlayEnd[] = {
    "   0 setgray points /Courier F                   %",
    "} bind def                                       %",
};
constexpr std::string_view kPrologEnd[] = {
    "%%EndProlog",
    "%%BeginSetup",
};

} // namespace

const LayoutProlog& LayoutPrologOf(USHORT layout)
{
    switch (layout) {
    case LAYOUT_1UP:
        return kOneUpProlog;
    case LAYOUT_2UP:
        return kTwoUpProlog;
    default:
        return kFourUpProlog;
    }
}

void OutProlog(const PrologOutput& out, const Document& doc)
{
    const JobCodes& codes = doc.codes;
    const LayoutProlog& layout = LayoutPrologOf(codes.layout);
    OutHeaderBlock(out, doc);
    if (doc.charset)
        OutCharsetBlock(out, *doc.charset, layout.lineEm);
    OutCopiesLine(out, codes.copies);
    OutLines(out, layout.beforeOutlineFont);
    if (codes.watermark == WATERMARK_OUTLINE)
        OutOutlineFontDef(out, doc.charset);
    OutLines(out, layout.afterOutlineFont);
    if (codes.formFeeds == 1)
        OutLines(out, layout.feed);
    OutLines(out, layout.procedures);
    OutPageOverlay(out, doc, layout.overlay);
    OutLines(out, kOverlayEnd);
    const bool dsc = codes.dsc == 1;
    // These turns define crlf again, and in PostScript the later definition wins, so they have to
    // come after the layout's own.
    if (dsc) {
        OutLines(out, layout.dscTurns);
        OutLine(out, "/KarvoPageEnd { showpage saveobj restore } bind def");
        OutFormatProcedures(out, doc);
    }
    OutLines(out, kPrologEnd);
    OutPaperSetup(out, doc, layout.a4);
    const USHORT binding = codes.binding < std::size(layout.binding) ? codes.binding : USHORT { BINDING_NONE };
    OutLines(out, layout.binding[binding]);
    OutScreenLine(out, codes.halftone);
    // With DSC each page is opened by KarvoPage, so the setup just ends; otherwise setupEnd itself
    // draws the first overlay and sets the starting point.
    if (dsc)
        OutLine(out, "%%EndSetup");
    else
        OutLines(out, layout.setupEnd);
}
