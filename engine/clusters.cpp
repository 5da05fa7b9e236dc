#include "engine/clusters.h"

#include "platform/bidi.h"
#include "platform/graphemes.h"
#include "prolog/charset.h"
#include "prolog/widechars.h"

#include <algorithm>
#include <span>

namespace {

struct Range {
    char32_t first, last;
};

bool InRanges(char32_t c, std::span<const Range> ranges)
{
    for (const Range& r : ranges) {
        if (c >= r.first && c <= r.last)
            return true;
    }
    return false;
}

// The letters that join their neighbours letter to letter.
constexpr Range kJoining[]
    = { { 0x600, 0x8FF }, { 0x900, 0xA7F }, { 0x1800, 0x18AF }, { 0xFB50, 0xFDFF }, { 0xFE70, 0xFEFF } };

// The scripts whose letters take other forms beside their neighbours, or
// reorder: Arabic, Syriac, N'Ko, Mandaic, the Indic scripts, Tibetan,
// Thai and Lao (whose marks stack), Myanmar, Khmer, Mongolian and a few
// of South-East Asia.
constexpr Range kContextShaping[]
    = { { 0x600, 0x74F }, { 0x750, 0x77F }, { 0x7C0, 0x7FF }, { 0x840, 0x85F }, { 0x860, 0x8FF }, { 0x900, 0xDFF },
          { 0xF00, 0xFFF }, { 0x1000, 0x109F }, { 0x1780, 0x17FF }, { 0x1800, 0x18AF }, { 0x1B00, 0x1B7F },
          { 0xA8E0, 0xA8FF }, { 0xA980, 0xA9FF }, { 0xAA60, 0xAA7F }, { 0xFB50, 0xFDFF }, { 0xFE70, 0xFEFF } };

bool NeedsContextShaping(char32_t c)
{
    return c >= 0x600 && InRanges(c, kContextShaping);
}

// The script a character's grapheme cluster belongs to, for cutting a
// word into runs: 0 for punctuation, digits and symbols of every script;
// a block of 128 code points otherwise, the Arabic blocks one, the
// Latin letters one.
uint32_t ScriptOf(char32_t c)
{
    if (c < 0x80)
        return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? 1 : 0;
    if (c < 0xC0)
        return 0;
    if (c < 0x250)
        return 1;
    if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F))
        return 0;
    if (InRanges(c, std::span<const Range>(kJoining, 1)) || (c >= 0xFB50 && c <= 0xFDFF)
        || (c >= 0xFE70 && c <= 0xFEFF))
        return 0x600;
    return c >> 7 << 7;
}

bool IsBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000;
}

// A character's traits for cutting a segment, as bits.
constexpr uint8_t kShapes = 1; // its letters change with their neighbours
constexpr uint8_t kJoins = 2;  // it may join the character before

uint8_t TraitsFor(char32_t c)
{
    return static_cast<uint8_t>((NeedsContextShaping(c) ? kShapes : 0) | (MayJoinPrevious(c) ? kJoins : 0));
}

// Of the Basic Multilingual Plane from a table made the first time a
// segment is cut, the rest looked up.
uint8_t TraitsOf(char32_t c)
{
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> traits(0x10000);
        for (char32_t k = 0x300; k < 0x10000; k++)
            traits[k] = TraitsFor(k);
        return traits;
    }();
    return c < 0x10000 ? table[c] : TraitsFor(c);
}

} // namespace

bool IsComplexCharacter(char32_t c)
{
    return c >= 0x300 && (NeedsContextShaping(c) || MayJoinPrevious(c) || IsRightToLeftCharacter(c));
}

void SplitSegment(std::u32string_view segment, std::vector<SegmentUnit>* units)
{
    units->clear();
    std::vector<uint32_t> starts;
    const auto n = static_cast<uint32_t>(segment.size());
    for (uint32_t at = 0; at < n;) {
        if (IsBlank(segment[at])) {
            units->push_back({ at, 1, false });
            at++;
            continue;
        }
        uint32_t end = at;
        bool complex = false;
        while (end < n && !IsBlank(segment[end])) {
            // A non-joiner only keeps letters apart that would join.
            const char32_t c = segment[end];
            complex = complex || (c >= 0x300 && c != 0x200C && TraitsOf(c) != 0);
            end++;
        }
        if (!complex) {
            for (; at < end; at++)
                units->push_back({ at, 1, false });
            continue;
        }
        // A word to cut into runs of one script, at grapheme clusters.
        const std::u32string_view word = segment.substr(at, end - at);
        GraphemeStarts(std::span<const char32_t>(word.data(), word.size()), &starts);
        starts.push_back(end - at);
        for (size_t k = 0; k + 1 < starts.size();) {
            const uint32_t script = ScriptOf(word[starts[k]]);
            size_t j = k + 1;
            if (script != 0) {
                while (j + 1 < starts.size() && ScriptOf(word[starts[j]]) == script)
                    j++;
            }
            const uint32_t first = starts[k], count = starts[j] - starts[k];
            bool shaped = false;
            for (uint32_t i = first; i < first + count; i++)
                shaped = shaped || (word[i] >= 0x300 && TraitsOf(word[i]) != 0);
            if (shaped) {
                units->push_back({ at + first, count, true });
            } else {
                for (uint32_t i = first; i < first + count; i++)
                    units->push_back({ at + i, 1, false });
            }
            k = j;
        }
        at = end;
    }
}

int ClusterColumns(std::u32string_view characters)
{
    std::vector<uint32_t> starts;
    GraphemeStarts(std::span<const char32_t>(characters.data(), characters.size()), &starts);
    starts.push_back(static_cast<uint32_t>(characters.size()));
    int columns = 0;
    for (size_t k = 0; k + 1 < starts.size(); k++) {
        int widest = 1;
        int indicators = 0;
        for (uint32_t i = starts[k]; i < starts[k + 1]; i++) {
            const char32_t c = characters[i];
            indicators += c >= 0x1F1E6 && c <= 0x1F1FF;
            // U+FE0F asks for the emoji form of the character before.
            if (c == 0xFE0F || (!MayJoinPrevious(c) && IsWideCharacter(c)) || indicators == 2)
                widest = 2;
        }
        columns += widest;
    }
    return std::max(columns, 1);
}

bool IsJoinedCluster(std::u32string_view characters)
{
    for (char32_t c : characters) {
        if (c >= 0x600 && InRanges(c, kJoining))
            return true;
    }
    return false;
}
