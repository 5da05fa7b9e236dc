// The prolog of each page format as data: the lines that differ from
// one layout to the next, in the order OutProlog writes them, each group
// around the line groups of blocks.h. The sequence itself is written
// once, in OutProlog:
//
//   header block, copies line, beforeOutlineFont, the outline
//   watermark's font (for WATERMARK_OUTLINE), afterOutlineFont, feed
//   (for form feeds), procedures, the page overlay, the end of the
//   prolog, the A4 placement, the binding's lines, the screen line,
//   setupEnd.
//
// A DSC document has the DSC comments instead of the header comments,
// dscTurns and KarvoPageEnd after the page overlay, and no setupEnd: its
// sheets begin with KarvoPage.
#pragma once

#include "prolog/blocks.h"
#include "prolog/jobcodes.h"

#include <span>
#include <string_view>

struct LayoutProlog {
    std::span<const std::string_view> beforeOutlineFont;
    // Up to the feed procedure: crlf and what it calls.
    std::span<const std::string_view> afterOutlineFont;
    std::span<const std::string_view> feed;
    // The border boxes, rightjustify, centerjustify, lastpage and the
    // lines that open pageoverlay.
    std::span<const std::string_view> procedures;
    PageOverlay overlay;
    PaperPlacement a4;
    // The setup's scaling for each binding code; a code out of range has
    // BINDING_NONE's.
    std::span<const std::string_view> binding[BINDING_50 + 1];
    std::span<const std::string_view> setupEnd;
    // The body's line distance in ems of Courier, which box drawing of
    // the system fonts fills.
    double lineEm;
    // For a DSC document, after pageoverlay: the turns redefined to stay
    // on the sheet (the document turns the sheets, pageturns.h), and
    // KarvoPage, which begins a sheet: "n KarvoPage" saves, sets pageNum
    // to n, draws the overlay and moves to the first line.
    std::span<const std::string_view> dscTurns;
};

// One portrait page per sheet, Courier 11, 66 lines a page.
extern const LayoutProlog kOneUpProlog;
// Two logical pages side by side on a landscape sheet.
extern const LayoutProlog kTwoUpProlog;
// Four logical pages, two pairs, on a portrait sheet.
extern const LayoutProlog kFourUpProlog;

// A layout code's table; a code out of range has 4-Up's.
const LayoutProlog& LayoutPrologOf(USHORT layout);
