// The body of a decoded text: straight into the stream's buffer
// (decodedregion.cpp) where it can be, and what that leaves one character
// at a time; a text with characters that shape, join or run right to left
// a line at a time, its Latin runs converted in place (region.cpp).
#include "engine/decoded.h"

#include "engine/clusterline.h"
#include "engine/clusters.h"
#include "engine/decodedregion.h"
#include "engine/glyphtable.h"
#include "engine/lines.h"
#include "engine/region.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "prolog/charset.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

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

// Which characters send their line down the cluster path: a bit for
// each of the Basic Multilingual Plane, the rest looked up.
class ComplexCharacters {
public:
    explicit ComplexCharacters(const std::vector<char32_t>& complex)
        : list_(complex)
    {
        for (char32_t c : complex) {
            if (c < 0x10000)
                bits_[c >> 6] |= uint64_t { 1 } << (c & 63);
        }
    }
    bool Has(char32_t c) const
    {
        if (c < 0x10000)
            return bits_[c >> 6] >> (c & 63) & 1;
        return std::binary_search(list_.begin(), list_.end(), c);
    }

private:
    const std::vector<char32_t>& list_;
    uint64_t bits_[0x10000 / 64] = {};
};

// The characters of a UTF-8 line; an invalid byte becomes U+FFFD, which
// prints as the mark, counted.
void DecodeLine(const BYTE* p, const BYTE* end, std::u32string* line, TextMarks* marks)
{
    // A character takes a byte at least.
    line->resize(static_cast<size_t>(end - p));
    char32_t* out = line->data();
    while (p < end) {
        char32_t c = *p;
        const unsigned n = *p < 0x80 ? 1 : DecodeUtf8(p, end, &c);
        if (n == 0) {
            *out++ = 0xFFFD;
            ++marks->invalidBytes;
            p++;
            continue;
        }
        *out++ = c;
        p += n;
    }
    line->resize(static_cast<size_t>(out - line->data()));
}

// Whether the line from p to end has a complex character and no
// invalid byte: a line with invalid bytes is not text to be cut into
// clusters, and goes a character at a time.
bool HasComplexCharacter(const ComplexCharacters& complex, const BYTE* p, const BYTE* end)
{
    bool found = false;
    while (p < end) {
        p = SkipAscii(p, end);
        if (p == end)
            break;
        char32_t c = *p;
        const unsigned n = DecodeUtf8(p, end, &c);
        if (n == 0)
            return false;
        found = found || complex.Has(c);
        p += n;
    }
    return found;
}

// A control of a line on the cluster path, through the character rules.
void ConvertDecodedCharacter(
    BodyState& body, const DocumentCharset& charset, char32_t c, bool formFeeds, TextMarks* marks)
{
    ChannelOut channel;
    ConvertCharacter(body, channel, charset, c, formFeeds, marks);
}

} // namespace

// The next byte of the input, read alone: false at its end, or when the
// read failed (kept in t.readError unless the job is being stopped).
bool ReadInputByte(PrintThreadState& t, BYTE* byte)
{
    USHORT got = 0;
    if (USHORT rc = DosRead(t.inputFile, byte, 1, &got)) {
        if (rc != ERROR_INTERRUPT)
            t.readError = rc;
        return false;
    }
    return got != 0;
}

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
    // A text with characters that shape, join or run right to left is
    // taken a line at a time: a line with any of them, or whole only
    // past what is read ahead, goes down the cluster path; the others as
    // before, up to their line end.
    std::unique_ptr<ComplexCharacters> complex;
    const LineDirection direction = charset.fallback.direction;
    if (!charset.fallback.complex.empty() || direction == LineDirection::RightToLeft)
        complex = std::make_unique<ComplexCharacters>(charset.fallback.complex);
    bool atLineStart = true;
    std::string lineBytes;
    std::u32string line;
    for (;;) {
        if (!keepPrinting.load(std::memory_order_relaxed))
            return marks;
        const BYTE* text = nullptr;
        uint32_t count = decoder.Idle() ? DosReadAhead(t.inputFile, &text) : 0;
        if (complex && atLineStart && !latin1 && decoder.Idle()) {
            const BYTE* newline = count > 0 ? static_cast<const BYTE*>(memchr(text, '\n', count)) : nullptr;
            if (newline && (direction == LineDirection::RightToLeft || HasComplexCharacter(*complex, text, newline))) {
                // The whole line where it is read ahead.
                DecodeLine(text, newline, &line, &marks);
                DosReadSkip(t.inputFile, static_cast<uint32_t>(newline - text) + 1);
                PutHeldCtrlZInLatin(body, channel);
                ConvertClusterLine(body, charset, line, formFeeds, direction, ConvertDecodedCharacter, &marks);
                ConvertCharacter(body, channel, charset, '\n', formFeeds, &marks);
                continue;
            }
            if (!newline) {
                // The line's bytes, read on past what was read ahead; its
                // first byte read alone when nothing is read ahead yet.
                lineBytes.clear();
                bool ended = false;
                if (count == 0) {
                    BYTE byte;
                    if (!ReadInputByte(t, &byte))
                        break;
                    lineBytes.push_back(static_cast<char>(byte));
                    ended = byte == '\n';
                    if (!ended)
                        count = DosReadAhead(t.inputFile, &text);
                }
                while (count > 0 && !ended) {
                    const BYTE* nl = static_cast<const BYTE*>(memchr(text, '\n', count));
                    const uint32_t take = nl ? static_cast<uint32_t>(nl - text) + 1 : count;
                    lineBytes.append(reinterpret_cast<const char*>(text), take);
                    DosReadSkip(t.inputFile, take);
                    ended = nl != nullptr;
                    if (!ended)
                        count = DosReadAhead(t.inputFile, &text);
                }
                const auto* bytes = reinterpret_cast<const BYTE*>(lineBytes.data());
                const size_t length = lineBytes.size() - (ended ? 1 : 0);
                if (direction != LineDirection::RightToLeft && !HasComplexCharacter(*complex, bytes, bytes + length)) {
                    // A character at a time, as the decoder takes them.
                    for (const char b : lineBytes) {
                        char32_t c;
                        if (decoder.Feed(static_cast<BYTE>(b), &c))
                            decoded(c);
                        if (decoder.TakePending(&c))
                            decoded(c);
                    }
                    continue;
                }
                DecodeLine(bytes, bytes + length, &line, &marks);
                PutHeldCtrlZInLatin(body, channel);
                ConvertClusterLine(body, charset, line, formFeeds, direction, ConvertDecodedCharacter, &marks);
                if (ended)
                    ConvertCharacter(body, channel, charset, '\n', formFeeds, &marks);
                continue;
            }
            count = static_cast<uint32_t>(newline - text) + 1;
        }
        if (!complex && count > 0) {
            // Straight into the stream's buffer; where that stops, a
            // character through OutWrite, and bytes that make none, or
            // a Ctrl-Z, through the decoder below.
            if (text[0] != kEndOfTextByte)
                PutHeldCtrlZInLatin(body, channel);
            const BYTE* const stop
                = ConvertDecodedInPlace(body, charset, text, text + count, formFeeds, keepPrinting, &marks);
            uint32_t taken = static_cast<uint32_t>(stop - text);
            char32_t c = text[0];
            if (taken == 0 && text[0] != kEndOfTextByte) {
                if (const unsigned n = text[0] < 0x80 || latin1 ? 1 : DecodeUtf8(text, text + count, &c)) {
                    ConvertCharacter(body, channel, charset, c, formFeeds, &marks);
                    taken = n;
                }
            }
            if (taken > 0) {
                DosReadSkip(t.inputFile, taken);
                continue;
            }
        } else if (uint32_t latinBytes = 0,
                   latin = count > 0 ? LatinRun(body, charset, text, text + count, &latinBytes) : 0;
                   latin > 0) {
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
                const uint32_t skip = codes == latin ? latinBytes : LatinRunBytes(charset, text, codes);
                atLineStart = text[skip - 1] == '\n';
                DosReadSkip(t.inputFile, skip);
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
                atLineStart = false;
                DosReadSkip(t.inputFile, static_cast<uint32_t>(p - text));
                continue;
            }
        }
        BYTE byte;
        if (!ReadInputByte(t, &byte))
            break;
        atLineStart = byte == '\n';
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
