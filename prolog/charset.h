// Characters beyond ASCII in a document: the Latin glyphs a PostScript
// printer's own Courier and Helvetica hold, the code byte each character
// a document uses gets in its re-encoded fonts, and the decoding of the
// text's bytes.
#pragma once

#include "platform/types.h"
#include "platform/utf8.h"
#include "prolog/document.h"
#include "prolog/fallback.h"
#include "prolog/widechars.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>

// A character of the printers' standard Latin set, its glyph name and
// the glyph's width in Helvetica-Bold (1/1000 of the type size).
struct LatinGlyph {
    char32_t character;
    const char* name;
    USHORT boldWidth;
};

// In the order of the characters.
extern const std::span<const LatinGlyph> kLatinGlyphs;
constexpr size_t kMaxLatinGlyphs = 256;

// The row of character in kLatinGlyphs, or -1.
int LatinGlyphIndex(char32_t character);

enum class TextEncoding : BYTE {
    Utf8,
    Latin1,
};

// Turns bytes into characters, a byte at a time, across reads, by the
// rules of DecodeUtf8 (utf8.h). Feed returns true when a character is
// complete in *character (ASCII bytes at once); kInvalidCharacter for the
// bytes of a broken sequence, InvalidBytes() of them.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding)
        : encoding_(encoding)
    {
    }
    bool Feed(BYTE byte, char32_t* character);
    // After each Feed: a byte that broke off a sequence is taken again
    // here, and may give a character of its own.
    bool TakePending(char32_t* character)
    {
        if (!hasPending_)
            return false;
        hasPending_ = false;
        return Feed(pending_, character);
    }
    // Between characters: no sequence open, no byte to take again.
    bool Idle() const { return missing_ == 0 && !hasPending_; }
    // At the end of the text: true, with kInvalidCharacter, when a
    // sequence was left open.
    bool Finish(char32_t* character);
    // The bytes (1 to 4) the last kInvalidCharacter given stood for: the
    // lead byte and the continuations of a sequence that broke off or
    // made no character, or one byte that starts none.
    unsigned InvalidBytes() const { return invalidBytes_; }

private:
    TextEncoding encoding_;
    char32_t partial_ = 0;
    unsigned length_ = 0;  // of the open sequence
    unsigned missing_ = 0; // continuation bytes still to come
    unsigned invalidBytes_ = 0;
    BYTE pending_ = 0;
    bool hasPending_ = false;
};

// The place of the first byte of 16 at p that is not ASCII, or 16.
inline unsigned FirstNonAscii16(const BYTE* p)
{
#if defined(__SSE2__)
    typedef char Bytes __attribute__((vector_size(16)));
    Bytes block;
    memcpy(&block, p, 16);
    const unsigned high = static_cast<unsigned>(__builtin_ia32_pmovmskb128(block));
    return high ? static_cast<unsigned>(std::countr_zero(high)) : 16;
#else
    for (unsigned i = 0; i < 16; i++) {
        if (p[i] >= 0x80)
            return i;
    }
    return 16;
#endif
}

// The first byte from p up to end that is not ASCII, or end; sixteen
// bytes at a time.
inline const BYTE* SkipAscii(const BYTE* p, const BYTE* end)
{
    while (end - p >= 16) {
        const unsigned n = FirstNonAscii16(p);
        if (n < 16)
            return p + n;
        p += 16;
    }
    while (p < end && *p < 0x80)
        p++;
    return p;
}

// Whether text is valid UTF-8, and whether it holds any byte above 127.
struct TextScan {
    bool nonAscii = false;
    bool validUtf8 = true;
};
TextScan ScanText(std::string_view text);

// The characters that take no column and print nothing: the zero width
// space, non-joiner and joiner (U+200B to U+200D), the word joiner
// (U+2060) and the zero width no-break space, which is also the byte
// order mark (U+FEFF).
constexpr bool IsZeroWidthCharacter(char32_t c)
{
    return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// The code bytes of one document's re-encoded fonts. Bytes below 128 are
// ASCII (with 0x27 and 0x60 as quotesingle and grave); the characters of
// kLatinGlyphs the document uses get the codes from 128 up, a Latin-1
// character its own code when it can.
struct DocumentCharset {
    TextEncoding encoding;
    bool used[kMaxLatinGlyphs];   // by row of kLatinGlyphs
    BYTE codeOf[kMaxLatinGlyphs]; // 0 when the row has no code
    SHORT glyphAt[128];           // the row of code 128 + i, -1 when none
    // The characters beyond those, from system fonts.
    FallbackFonts fallback;
};

// Empties charset for text in encoding.
void ResetCharset(DocumentCharset* charset, TextEncoding encoding);

// Notes the characters of text (decoded as encoding) as used; the ones
// that are none of kLatinGlyphs go to other, when it is given, but the
// zero-width ones, which need no glyph.
void NoteCharacters(DocumentCharset* charset, std::string_view text, TextEncoding encoding,
    const std::function<void(char32_t)>& other = {});

// Notes Latin-1 and the extra glyphs that fit beside it, for a text that
// cannot be read ahead.
void NoteCommonCharacters(DocumentCharset* charset);

// Gives the used characters their codes. The ones beyond 128 codes have
// none and print as the replacement mark.
void AssignCodes(DocumentCharset* charset);

// Whether character prints with a code of the Latin font.
bool HasLatinCode(const DocumentCharset& charset, char32_t character);

// The font character prints in, kLatinFontByte or a part's (or level's)
// byte after kFontEscape, its part's byte in a level (else 0) and its
// code there; false, with the Latin font, for a character that prints as
// the mark.
bool CodeOf(const DocumentCharset& charset, char32_t character, BYTE* font, BYTE* code, BYTE* partByte);

// Takes the system fonts' glyphs for the characters that have no Latin
// code. Code 255 of the Latin font is then the escape: a character that
// had it moves to a free code, or prints from a system font too.
void AddFallbackFonts(DocumentCharset* charset, std::vector<FontSubset> subsets);

// What a character prints as: its code byte, or the replacement mark.
constexpr char kReplacementMark = '?';

// Writes text, decoded as encoding, as code bytes into out: at most
// size - 1 bytes and a NUL, never a character's bytes in part. A
// character without a code is the mark, twice for a wide one; each
// invalid byte is one mark; a zero-width character is nothing.
void MapText(const DocumentCharset& charset, const char* text, TextEncoding encoding, char* out, size_t size);

// The columns a string of code bytes takes: its escapes take none, a
// wide character of a system font two, and in a level a character's two
// bytes its columns.
size_t MappedColumns(const DocumentCharset& charset, const char* text);

// The lines that re-encode Courier and Helvetica-Bold for the codes of
// doc.charset, under their own names, inside the document's outer save.
// A glyph the printer's font lacks prints as "question". With system
// fonts, both then become composites of themselves and those; lineEm is
// the body's line distance in ems of its font, which box drawing fills.
void OutCharsetBlock(const PrologOutput& out, const DocumentCharset& charset, double lineEm);
