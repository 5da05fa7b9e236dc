// Shared by the read-ahead and the body: how a line of decoded text is
// cut for the grid. A line with no character of a script that shapes,
// joins or runs right to left keeps the character-at-a-time path; the
// others go a segment at a time (the text between controls): words at
// blanks, words into runs of one script, each run whole grapheme
// clusters, and a run with marks, joiners or letters that change with
// their neighbours shaped as one.
#pragma once

#include "prolog/fallback.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Whether c makes its line take the cluster path: it may join the
// character before, belongs to a script whose letters change with their
// neighbours, or runs right to left.
bool IsComplexCharacter(char32_t c);

// A piece of a segment: characters first to first + count, either one
// character of its own or a run to be shaped.
struct SegmentUnit {
    uint32_t first;
    uint32_t count;
    bool shaped;
};

// Cuts segment (no control characters in it) into units, in order.
void SplitSegment(std::u32string_view segment, std::vector<SegmentUnit>* units);

// The columns of a cluster's characters: for each grapheme cluster in
// them the widest of its characters that join nothing (2 for a wide one,
// an emoji shown as one or a flag), at least 1.
int ClusterColumns(std::u32string_view characters);

// Whether a cluster of these characters joins its neighbours (Arabic,
// Syriac, N'Ko, Mongolian; the Indic scripts with a head line).
bool IsJoinedCluster(std::u32string_view characters);
