// Shared inside the body conversion only: a line of decoded text that
// holds clusters to shape or right-to-left characters, set on the grid a
// cell at a time. A cell is a character of the Latin font or a system
// font, or a shaped cluster of one or more grapheme clusters, and takes
// its columns; the line is cut into output lines between cells, never
// inside one; each output line is put in display order by the
// bidirectional algorithm, and one whose paragraph runs right to left is
// set flush right. The line-number prefix stays at the left edge for
// every line, where the fast path writes it, so that numbers stay in one
// column down the page whichever way the lines run.
#pragma once

#include "engine/bodystate.h"
#include "engine/printjob.h"
#include "platform/bidi.h"

#include <string_view>

struct DocumentCharset;

// The character rules a control goes through.
using ControlRule = void (*)(BodyState&, const DocumentCharset&, char32_t, bool formFeeds, TextMarks*);

// Converts line (decoded characters, its line end not among them) from
// where the output stands. Controls other than the tab go through
// control between the segments they cut the line into.
void ConvertClusterLine(BodyState& body, const DocumentCharset& charset, std::u32string_view line, bool formFeeds,
    LineDirection direction, ControlRule control, TextMarks* marks);
