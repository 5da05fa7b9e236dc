// The body of a decoded text: the glyph table of the document's
// characters, runs of the Latin font converted in place (region.cpp),
// and the characters of the system fonts and the marks one at a time.
#include "engine/decoded.h"

#include "engine/lines.h"
#include "engine/region.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "prolog/charset.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Back to the Latin font for what follows, next, inside the open string;
// a line end closes the string, and the next one starts in Latin.
template <typename Out> void LatinFont(BodyState& body, Out& out, char32_t next)
{
    if (body.stringFont == kLatinFontByte)
        return;
    if (PrintThread.column > 0 && next != '\n') {
        static const char back[2] = { static_cast<char>(kFontEscape), static_cast<char>(kLatinFontByte) };
        out.Put(back, 2);
    }
    body.stringFont = kLatinFontByte;
}

// A character of a system font: one column or, for a wide one, two on
// one line, and its code after the escape to its font when the string is
// in another, in a level after its part's byte.
template <typename Out> void OutFallbackChar(BodyState& body, Out& out, const FallbackGlyph& glyph, bool wide)
{
    PrintThreadState& t = PrintThread;
    if (wide && t.column > 0 && t.column + 2 > kLineWidth) {
        StartContinuation(body, out);
        body.stringFont = kLatinFontByte;
    }
    if (!(t.column > 0 && t.column < kLineWidth))
        body.stringFont = kLatinFontByte; // Advance opens a string
    Advance(body, out);
    if (wide)
        Advance(body, out);
    if (body.stringFont != glyph.font) {
        const char escape[2] = { static_cast<char>(kFontEscape), static_cast<char>(glyph.font) };
        out.Put(escape, 2);
        body.stringFont = glyph.font;
    }
    if (glyph.partByte)
        out.Put(reinterpret_cast<const char*>(&glyph.partByte), 1);
    out.Put(reinterpret_cast<const char*>(&glyph.code), 1);
}

// How a character prints in the document being converted: 0 for the
// mark, else kHasGlyph with its code byte, its font's byte above it,
// kWideGlyph for two columns and above that its part's byte in a level.
constexpr uint32_t kHasGlyph = 1u << 31;
constexpr uint32_t kWideGlyph = 1u << 16;
constexpr unsigned kPartByteShift = 17;

uint32_t GlyphEntryOf(const DocumentCharset& charset, char32_t c)
{
    BYTE font, code, partByte;
    if (!CodeOf(charset, c, &font, &code, &partByte))
        return 0;
    const bool wide = font != kLatinFontByte && IsWideCharacter(c);
    return kHasGlyph | uint32_t { partByte } << kPartByteShift | (wide ? kWideGlyph : 0) | uint32_t { font } << 8
        | code;
}

BYTE PartByteOf(uint32_t entry)
{
    return static_cast<BYTE>(entry >> kPartByteShift);
}

// The entries of the characters that have a glyph; the rest stay 0.
void FillGlyphTable(BodyState& body, const DocumentCharset& charset)
{
    body.glyphs.reset(static_cast<uint32_t*>(calloc(kGlyphTableSize, sizeof(uint32_t))));
    uint32_t* const table = body.glyphs.get();
    if (!table)
        throw std::bad_alloc();
    auto set = [&](char32_t c) {
        if (c < kGlyphTableSize && !table[c])
            table[c] = GlyphEntryOf(charset, c);
    };
    for (const LatinGlyph& row : kLatinGlyphs)
        set(row.character);
    for (const FallbackGlyph& glyph : charset.fallback.glyphs)
        set(glyph.character);
}

uint32_t GlyphEntry(const BodyState& body, const DocumentCharset& charset, char32_t c)
{
    return c < kGlyphTableSize ? body.glyphs[c] : GlyphEntryOf(charset, c);
}

// A run of characters of the Latin font, as its code bytes: ASCII, and
// characters with a code, which like ASCII take one byte and one column.
// The body converts them in place as it does the bytes of a document of
// the printer's own encoding.
//
// Puts the codes of the characters from text up to end that make such a
// run into body.latinCodes, at most kLatinRunMost; returns how many, and
// in *bytes how many bytes of text they took.
uint32_t LatinRun(
    BodyState& body, const DocumentCharset& charset, const BYTE* const text, const BYTE* const end, uint32_t* bytes)
{
    const bool latin1 = charset.encoding == TextEncoding::Latin1;
    const BYTE* in = text;
    BYTE* out = body.latinCodes;
    BYTE* const full = body.latinCodes + kLatinRunMost;
    while (out < full) {
        // ASCII a block at a time, stored whole and counted up to its
        // first other byte.
        if (end - in >= 16) {
            memcpy(out, in, 16);
            const unsigned n = std::min<unsigned>(FirstNonAscii16(in), static_cast<unsigned>(full - out));
            in += n;
            out += n;
            if (n == 16)
                continue;
        } else {
            while (in < end && out < full && *in < 0x80)
                *out++ = *in++;
        }
        if (in == end || out == full)
            break;
        char32_t c = *in;
        const unsigned n = latin1 ? 1 : DecodeUtf8(in, end, &c);
        if (n == 0)
            break;
        const uint32_t entry = GlyphEntry(body, charset, c);
        if (!entry || static_cast<BYTE>(entry >> 8) != kLatinFontByte)
            break;
        *out++ = static_cast<BYTE>(entry);
        in += n;
    }
    *bytes = static_cast<uint32_t>(in - text);
    return static_cast<uint32_t>(out - body.latinCodes);
}

// The bytes of text that the first codes of its run came from.
uint32_t LatinRunBytes(const DocumentCharset& charset, const BYTE* text, uint32_t codes)
{
    if (charset.encoding == TextEncoding::Latin1)
        return codes;
    const BYTE* p = text;
    for (uint32_t k = 0; k < codes; k++)
        p += Utf8SequenceLength(*p);
    return static_cast<uint32_t>(p - text);
}

// The Ctrl-Z bytes held back, in the Latin font, once a character after
// them shows that they do not end the text.
void PutHeldCtrlZInLatin(BodyState& body, ChannelOut& out)
{
    if (body.heldCtrlZ == 0)
        return;
    LatinFont(body, out, kEndOfTextByte);
    PutHeldCtrlZ(body, out);
}

// The invalid bytes of a UTF-8 text, the mark each, one column each.
void MarkInvalidBytes(BodyState& body, ChannelOut& out, unsigned bytes, TextMarks* marks)
{
    PutHeldCtrlZInLatin(body, out);
    LatinFont(body, out, kReplacementMark);
    const char mark = kReplacementMark;
    for (unsigned k = 0; k < bytes; k++)
        OutChar(body, out, &mark, 1);
    marks->invalidBytes += bytes;
}

// One character of a decoded text; a Ctrl-Z is held back. A zero-width
// character takes no column and prints nothing: the line stays as it
// was, unopened too.
void ConvertCharacter(
    BodyState& body, ChannelOut& out, const DocumentCharset& charset, char32_t c, bool formFeeds, TextMarks* marks)
{
    if (c == kEndOfTextByte) {
        body.heldCtrlZ++;
        return;
    }
    PutHeldCtrlZInLatin(body, out);
    if (IsZeroWidthCharacter(c))
        return;
    if (c < 0x80) {
        LatinFont(body, out, c);
        ConvertByte(body, out, static_cast<BYTE>(c), formFeeds);
        return;
    }
    const uint32_t entry = GlyphEntry(body, charset, c);
    const BYTE font = static_cast<BYTE>(entry >> 8);
    if (entry && font != kLatinFontByte) {
        const FallbackGlyph glyph { c, font, static_cast<BYTE>(entry), PartByteOf(entry) };
        OutFallbackChar(body, out, glyph, entry & kWideGlyph);
        return;
    }
    LatinFont(body, out, c);
    if (entry) {
        const char code = static_cast<char>(entry);
        OutChar(body, out, &code, 1);
        return;
    }
    ++marks->missingGlyphs;
    const char mark = kReplacementMark;
    if (IsWideCharacter(c)) {
        // Both columns on one line.
        if (PrintThread.column > 0 && PrintThread.column + 2 > kLineWidth)
            StartContinuation(body, out);
        OutChar(body, out, &mark, 1);
    }
    OutChar(body, out, &mark, 1);
}

// After a character of a system font: the characters from p up to end
// of the system fonts that fit on the open line, their codes in one
// piece, with the escape to each part where the part changes. Returns
// where it stopped.
const BYTE* PutFallbackRun(
    BodyState& body, ChannelOut& out, const DocumentCharset& charset, const BYTE* p, const BYTE* const end)
{
    const bool latin1 = charset.encoding == TextEncoding::Latin1;
    BYTE font = body.stringFont;
    // A code, and a part's byte and an escape before it, a column.
    char codes[4 * kLineWidth];
    USHORT n = 0;
    int column = PrintThread.column;
    while (p < end && *p >= 0x80) {
        char32_t c = *p;
        const unsigned length = latin1 ? 1 : DecodeUtf8(p, end, &c);
        if (length == 0)
            break;
        const uint32_t entry = GlyphEntry(body, charset, c);
        const int width = entry & kWideGlyph ? 2 : 1;
        const BYTE its = static_cast<BYTE>(entry >> 8);
        if (!entry || its == kLatinFontByte || column + width > kLineWidth)
            break;
        // The escape is stored always and kept when the part changes,
        // which in a text of many parts it does at random.
        codes[n] = static_cast<char>(kFontEscape);
        codes[n + 1] = static_cast<char>(its);
        n = static_cast<USHORT>(n + (its != font ? 2 : 0));
        font = its;
        if (const BYTE partByte = PartByteOf(entry))
            codes[n++] = static_cast<char>(partByte);
        codes[n++] = static_cast<char>(entry);
        column += width;
        p += length;
    }
    if (n > 0) {
        out.Put(codes, n);
        PrintThread.column = static_cast<SHORT>(column);
        body.stringFont = font;
    }
    return p;
}

} // namespace

// The other characters go straight from what is read ahead when they are
// whole in it.
TextMarks ConvertText(
    BodyState& body, const DocumentCharset& charset, bool formFeeds, const std::atomic<USHORT>& keepPrinting)
{
    PrintThreadState& t = PrintThread;
    ChannelOut channel;
    TextDecoder decoder(charset.encoding);
    const bool latin1 = charset.encoding == TextEncoding::Latin1;
    TextMarks marks;
    FillGlyphTable(body, charset);
    // A character of the byte-at-a-time decoder, or the invalid bytes it
    // met.
    auto decoded = [&](char32_t c) {
        if (c != kInvalidCharacter)
            ConvertCharacter(body, channel, charset, c, formFeeds, &marks);
        else
            MarkInvalidBytes(body, channel, decoder.InvalidBytes(), &marks);
    };
    for (;;) {
        if (!keepPrinting.load(std::memory_order_relaxed))
            return marks;
        const BYTE* text = nullptr;
        const uint32_t count = decoder.Idle() ? DosReadAhead(t.inputFile, &text) : 0;
        uint32_t latinBytes = 0;
        const uint32_t latin = count > 0 ? LatinRun(body, charset, text, text + count, &latinBytes) : 0;
        if (latin > 0) {
            // A Ctrl-Z is held back below, and may end the text: nothing
            // is written for it yet, not even the way back to Latin.
            if (text[0] != kEndOfTextByte) {
                PutHeldCtrlZInLatin(body, channel);
                LatinFont(body, channel, text[0]);
            }
            const BYTE* const codesAt = body.latinCodes;
            const BYTE* const stop = ConvertInPlace(body, codesAt, codesAt + latin, formFeeds, keepPrinting);
            if (stop != codesAt) {
                const uint32_t codes = static_cast<uint32_t>(stop - codesAt);
                DosReadSkip(t.inputFile, codes == latin ? latinBytes : LatinRunBytes(charset, text, codes));
                continue;
            }
        } else if (count > 0) {
            const BYTE* p = text;
            const BYTE* const end = text + count;
            while (p < end && *p >= 0x80) {
                char32_t c = *p;
                const unsigned n = latin1 ? 1 : DecodeUtf8(p, end, &c);
                if (n == 0)
                    break;
                ConvertCharacter(body, channel, charset, c, formFeeds, &marks);
                p += n;
                if (body.stringFont != kLatinFontByte)
                    p = PutFallbackRun(body, channel, charset, p, end);
            }
            if (p != text) {
                DosReadSkip(t.inputFile, static_cast<uint32_t>(p - text));
                continue;
            }
        }
        BYTE byte;
        USHORT got;
        if (USHORT rc = DosRead(t.inputFile, &byte, 1, &got)) {
            if (rc != ERROR_INTERRUPT)
                t.readError = rc;
            break;
        }
        if (got == 0)
            break;
        char32_t c;
        if (decoder.Feed(byte, &c))
            decoded(c);
        if (decoder.TakePending(&c))
            decoded(c);
    }
    char32_t c;
    if (decoder.Finish(&c))
        decoded(c);
    return marks;
}
