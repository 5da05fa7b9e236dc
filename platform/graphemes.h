// Extended grapheme clusters (Unicode's text segmentation), from
// utf8proc, opened at run time by the first document that has a
// character beyond the Latin ones to look at: a run that prints only
// Latin text does not load it. Without the library every character is a
// cluster of its own, as before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Whether c may belong to the cluster of the character before it: a
// combining or spacing mark, a joiner, an emoji modifier or tag, a
// regional indicator, a Hangul jamo, a prepended concatenation mark.
// A character for which this is false starts a cluster, but for the
// second regional indicator of a flag, which is true here as well.
bool MayJoinPrevious(char32_t c);

// The index of the first character of every cluster of text, in order,
// into *starts; text.size() is not among them.
void GraphemeStarts(std::span<const char32_t> text, std::vector<uint32_t>* starts);
