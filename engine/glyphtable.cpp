/*
 * Packs a character's font, code, part byte and width into one 32-bit entry, and fills a table of
 * them ahead of the lookups; GlyphEntry works out characters past the table each time.
 */
#include "engine/glyphtable.h"

#include "prolog/charset.h"

#include <cstdlib>
#include <new>

uint32_t GlyphEntryOf(const DocumentCharset& charset, char32_t c)
{
    BYTE font, code, partByte;
    if (!CodeOf(charset, c, &font, &code, &partByte))
        return 0;
    // A Latin glyph is never wide, as PutLatinRun counts one column for each.
    const bool wide = font != kLatinFontByte && IsWideCharacter(c);
    return kHasGlyph | uint32_t { partByte } << kPartByteShift | (wide ? kWideGlyph : 0) | uint32_t { font } << 8
        | code;
}

void FillGlyphTable(BodyState& body, const DocumentCharset& charset)
{
    body.glyphs.reset(static_cast<uint32_t*>(calloc(kGlyphTableSize, sizeof(uint32_t))));
    uint32_t* const table = body.glyphs.get();
    if (!table)
        throw std::bad_alloc();
    auto set = [&](char32_t c) {
        // A character in both lists gets the same entry either way, so the second lookup is
        // skipped.
        if (c < kGlyphTableSize && !table[c])
            table[c] = GlyphEntryOf(charset, c);
    };
    for (const LatinGlyph& row : kLatinGlyphs)
        set(row.character);
    for (const FallbackGlyph& glyph : charset.fallback.glyphs)
        set(glyph.character);
}
