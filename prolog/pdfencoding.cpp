/*
 * Finds the glyph name and character that one code byte draws, and builds from those answers the
 * ToUnicode map of a font with one-byte codes. PdfToUnicodeCMap asks PdfGlyphOfCode about each of
 * the 256 codes, so a change to a code's character there also changes the map. A null charset
 * selects the standard encoding's tables; otherwise the charset's own table decides the codes from
 * 0x80 up. Nothing is kept between calls.
 */
#include "prolog/pdfencoding.h"

#include "prolog/charset.h"

#include <cstdio>

namespace {

// The printable ASCII codes, 0x20 to 0x7E, by the names both fonts give
// them; the re-encoded fonts have quotesingle and grave at 0x27 and 0x60.
constexpr const char* kAsciiNames[95] = { "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one",
    "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde" };

// The standard encoding's codes from 0xA1 up, by name and character.
struct StandardCode {
    BYTE code;
    const char* name;
    // Often differs from the code: 0xA6 is florin, U+0192.
    char32_t character;
};
// Codes left out, such as 0xB0 or 0xC9, draw nothing. The straight quote and the grave stand here,
// at 0xA9 and 0xC1, because the curly quotes take 0x27 and 0x60 in this encoding.
constexpr StandardCode kStandardHigh[] = { { 0xA1, "exclamdown", 0xA1 }, { 0xA2, "cent", 0xA2 },
    { 0xA3, "sterling", 0xA3 }, { 0xA4, "fraction", 0x2044 }, { 0xA5, "yen", 0xA5 }, { 0xA6, "florin", 0x192 },
    { 0xA7, "section", 0xA7 }, { 0xA8, "currency", 0xA4 }, { 0xA9, "quotesingle", 0x27 },
    { 0xAA, "quotedblleft", 0x201C }, { 0xAB, "guillemotleft", 0xAB }, { 0xAC, "guilsinglleft", 0x2039 },
    { 0xAD, "guilsinglright", 0x203A }, { 0xAE, "fi", 0xFB01 }, { 0xAF, "fl", 0xFB02 }, { 0xB1, "endash", 0x2013 },
    { 0xB2, "dagger", 0x2020 }, { 0xB3, "daggerdbl", 0x2021 }, { 0xB4, "periodcentered", 0xB7 },
    { 0xB6, "paragraph", 0xB6 }, { 0xB7, "bullet", 0x2022 }, { 0xB8, "quotesinglbase", 0x201A },
    { 0xB9, "quotedblbase", 0x201E }, { 0xBA, "quotedblright", 0x201D }, { 0xBB, "guillemotright", 0xBB },
    { 0xBC, "ellipsis", 0x2026 }, { 0xBD, "perthousand", 0x2030 }, { 0xBF, "questiondown", 0xBF },
    { 0xC1, "grave", 0x60 }, { 0xC2, "acute", 0xB4 }, { 0xC3, "circumflex", 0x2C6 }, { 0xC4, "tilde", 0x2DC },
    { 0xC5, "macron", 0xAF }, { 0xC6, "breve", 0x2D8 }, { 0xC7, "dotaccent", 0x2D9 }, { 0xC8, "dieresis", 0xA8 },
    { 0xCA, "ring", 0x2DA }, { 0xCB, "cedilla", 0xB8 }, { 0xCD, "hungarumlaut", 0x2DD }, { 0xCE, "ogonek", 0x2DB },
    { 0xCF, "caron", 0x2C7 }, { 0xD0, "emdash", 0x2014 }, { 0xE1, "AE", 0xC6 }, { 0xE3, "ordfeminine", 0xAA },
    { 0xE8, "Lslash", 0x141 }, { 0xE9, "Oslash", 0xD8 }, { 0xEA, "OE", 0x152 }, { 0xEB, "ordmasculine", 0xBA },
    { 0xF1, "ae", 0xE6 }, { 0xF5, "dotlessi", 0x131 }, { 0xF8, "lslash", 0x142 }, { 0xF9, "oslash", 0xF8 },
    { 0xFA, "oe", 0x153 }, { 0xFB, "germandbls", 0xDF } };

} // namespace

PdfCodeGlyph PdfGlyphOfCode(const DocumentCharset* charset, BYTE code)
{
    if (code >= 0x20 && code < 0x7F) {
        if (!charset && code == 0x27)
            return { "quoteright", 0x2019 };
        if (!charset && code == 0x60)
            return { "quoteleft", 0x2018 };
        // In this range the code is its own character. The table starts at the space, so 0x41
        // reads entry 33, "A", and 0x7E the last one, 94.
        return { kAsciiNames[code - 0x20], code };
    }
    if (charset && code >= 0x80) {
        const SHORT row = charset->glyphAt[code - 0x80];
        // A negative row marks a code the charset has no glyph for; it must be caught before the
        // cast to size_t makes it a huge index.
        if (row >= 0)
            return { kLatinGlyphs[static_cast<size_t>(row)].name, kLatinGlyphs[static_cast<size_t>(row)].character };
        return { nullptr, 0 };
    }
    // With a charset, the codes that get this far are the controls below 0x20 and 0x7F, which draw
    // nothing.
    if (!charset) {
        for (const StandardCode& c : kStandardHigh) {
            if (c.code == code)
                return { c.name, c.character };
        }
    }
    return { nullptr, 0 };
}

std::string PdfToUnicodeCMap(const DocumentCharset* charset, const bool used[256])
{
    // The code space is one byte wide, so every entry's code below has two hexadecimal digits.
    std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                      "1 begincodespacerange <00> <FF> endcodespacerange\n";
    // At most 100 entries to a block.
    std::string block;
    int count = 0;
    // A block's count comes before its entries, so they are gathered first. With none gathered
    // nothing is written, which avoids an empty block when the entries end exactly at a multiple
    // of 100.
    auto flush = [&] {
        if (count) {
            map += std::to_string(count) + " beginbfchar\n" + block + "endbfchar\n";
            block.clear();
            count = 0;
        }
    };
    for (int code = 0; code < 256; code++) {
        const PdfCodeGlyph glyph = PdfGlyphOfCode(charset, static_cast<BYTE>(code));
        // A code that was used but has no glyph gets no entry, rather than one mapping it to
        // U+0000.
        if (!used[code] || !glyph.name)
            continue;
        char entry[40];
        const char32_t c = glyph.character;
        // Beyond the BMP the character becomes a UTF-16 surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, giving D83D and DE00.
        if (c > 0xFFFF)
            snprintf(entry, sizeof entry, "<%02X> <%04X%04X>\n", code,
                static_cast<unsigned>(0xD800 + ((c - 0x10000) >> 10)),
                static_cast<unsigned>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        else
            snprintf(entry, sizeof entry, "<%02X> <%04X>\n", code, static_cast<unsigned>(c));
        block += entry;
        if (++count == 100)
            flush();
    }
    // Writes the last, partly filled block: 230 entries make blocks of 100, 100 and 30.
    flush();
    map += "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    return map;
}
