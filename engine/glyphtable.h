// Shared inside the body conversion only: how each character of a
// decoded text prints in the document being converted, as one entry of a
// table looked up a character at a time.
#pragma once

#include "engine/bodystate.h"
#include "platform/types.h"
#include "prolog/fallback.h"

#include <cstdint>

struct DocumentCharset;

// An entry: 0 for the mark, else kHasGlyph with its code byte, its font's
// byte above it, kWideGlyph for two columns and above that its part's
// byte in a level.
constexpr uint32_t kHasGlyph = 1u << 31;
constexpr uint32_t kWideGlyph = 1u << 16;
constexpr unsigned kPartByteShift = 17;

uint32_t GlyphEntryOf(const DocumentCharset& charset, char32_t c);

inline BYTE CodeByteOf(uint32_t entry)
{
    return static_cast<BYTE>(entry);
}

inline BYTE FontByteOf(uint32_t entry)
{
    return static_cast<BYTE>(entry >> 8);
}

inline BYTE PartByteOf(uint32_t entry)
{
    return static_cast<BYTE>(entry >> kPartByteShift);
}

// Whether the entry is a glyph of the Latin font: one column, one byte.
inline bool IsLatinEntry(uint32_t entry)
{
    return entry != 0 && FontByteOf(entry) == kLatinFontByte;
}

// Makes body.glyphs for the characters of charset: the entries of those
// that have a glyph; the rest stay 0.
void FillGlyphTable(BodyState& body, const DocumentCharset& charset);

// The entry of c, from the table below kGlyphTableSize.
inline uint32_t GlyphEntry(const BodyState& body, const DocumentCharset& charset, char32_t c)
{
    return c < kGlyphTableSize ? body.glyphs[c] : GlyphEntryOf(charset, c);
}
