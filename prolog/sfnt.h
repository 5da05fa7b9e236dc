// The TrueType font file (sfnt) of a system font, as the document carries
// it: its tables read and written again with their directory and
// checksums, the advances of its glyphs rewritten, glyphs added that
// place others further right, and the places its
// bytes may be cut into the strings of a Type 42 font. Numbers are
// big-endian; the advances are in the font's units.
#pragma once

#include "platform/fonts.h"
#include "platform/types.h"

#include <cstddef>
#include <utility>
#include <vector>

// One table, by tag, as a copy of its bytes.
struct SfntTable {
    ULONG tag;
    std::vector<BYTE> data;
};

// The tables of sfnt, in the order of its directory; none when the
// directory points past the end.
std::vector<SfntTable> ReadTables(const std::vector<BYTE>& sfnt);

// The table of tag ("head", "hmtx"), or NULL.
SfntTable* FindTable(std::vector<SfntTable>& tables, const char* tag);

// The font of tables, sorted by tag, each at a place of four bytes with
// its checksum in the directory, and head's checksum adjustment made for
// the whole. head's adjustment in tables is set to 0.
std::vector<BYTE> WriteTables(std::vector<SfntTable>& tables);

// The advance of every glyph of a face, from its hmtx; none without
// hhea, hmtx or maxp.
std::vector<USHORT> GlyphAdvances(std::vector<SfntTable>& tables);

// Rewrites hmtx with a metric for each glyph, of the advances given, and
// the left side bearings the font had; hhea then counts them all and
// holds the widest.
void SetGlyphAdvances(std::vector<SfntTable>& tables, const std::vector<USHORT>& advances);

// Adds to the glyphs of tables, for each of shifts (a glyph and a
// distance in the font's units), a composite glyph of that glyph moved to
// the right by the distance, of the same advance, and returns their
// numbers in that order. loca becomes long, hmtx holds a metric for every
// glyph, maxp counts them and allows a composite one level deeper.
// Returns none, and changes nothing, without glyf, loca, head, hhea, hmtx
// or maxp or with too many glyphs.
std::vector<USHORT> AddShiftedGlyphs(
    std::vector<SfntTable>& tables, const std::vector<std::pair<USHORT, SHORT>>& shifts);

// Adds to the glyphs of tables, for each of composed, a composite glyph
// of its glyphs at their places (in the font's units, from its origin),
// each scaled across and up by its scales, with its advance, and returns their numbers in that order; as
// AddShiftedGlyphs, loca becomes long, hmtx holds a metric for every
// glyph and maxp allows a composite one level deeper. Returns none, and
// changes nothing, without glyf, loca, head, hhea, hmtx or maxp or with
// too many glyphs. With ownBox, head's box of all glyphs becomes that of
// the new glyphs alone (the others are only their parts).
struct ComposedGlyph {
    std::vector<ClusterGlyph> parts;
    USHORT advance;
    double across = 1; // below 2
    double up = 1;
};
std::vector<USHORT> AddComposedGlyphs(
    std::vector<SfntTable>& tables, const std::vector<ComposedGlyph>& composed, bool ownBox);

// hhea's ascender less its descender: the height of the line the font
// designs its glyphs for, in its units; 0 without hhea.
int LineHeight(std::vector<SfntTable>& tables);

// head's box of all glyphs, xMin, yMin, xMax and yMax; false without head.
bool FontBox(const std::vector<BYTE>& sfnt, SHORT box[4]);

// Where sfnt's bytes may be cut into the strings of a Type 42 font's
// sfnts, from 0 to its size: at its tables, and inside glyf between its
// glyphs, each piece no longer than a string may be and, but for the
// last, of even length.
std::vector<size_t> SfntStringStarts(const std::vector<BYTE>& sfnt);
