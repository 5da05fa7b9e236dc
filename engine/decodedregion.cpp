// The in-place path of a decoded text: the region path's runs (region.cpp)
// widened to the characters of the Latin font beyond ASCII, and runs of a
// system font's codes beside them, each character looked up once in the
// glyph table.
#include "engine/decodedregion.h"

#include "engine/glyphtable.h"
#include "engine/lines.h"
#include "engine/output.h"
#include "engine/region.h"
#include "platform/stream.h"
#include "prolog/charset.h"
#include "prolog/pageturns.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr char8_t kEscapeToLatin[2] = { kFontEscape, kLatinFontByte };

// A bit for each byte of the block at `at` that may need more than a
// copy, bit i for byte i: a control byte, '(', ')', '\' or a byte beyond
// ASCII.
inline unsigned FlaggedBits(const BYTE* at)
{
    const Block block = BlockAt(at);
    return BitsOf((block < kFirstNonControlByte) | ((block & 0xFE) == '(') | (block == '\\') | (block > 0x7F));
}

// The character whose bytes start at `from`: its length, 0 when the bytes
// up to end make none. A sequence of two bytes, which holds the letters
// of the European scripts, is taken at a glance: a lead byte from C2 up
// starts no overlong form.
[[gnu::always_inline]] inline unsigned DecodeAt(bool latin1, const BYTE* from, const BYTE* end, char32_t* c)
{
    *c = *from;
    if (latin1)
        return 1;
    if (static_cast<unsigned>(from[0] - 0xC2) < 0xE0 - 0xC2 && end - from >= 2 && IsUtf8Continuation(from[1])) {
        *c = static_cast<char32_t>((from[0] & 0x1F) << 6 | (from[1] & 0x3F));
        return 2;
    }
    return DecodeUtf8(from, end, c);
}

// The entry of c for a run of the Latin font, which holds no character
// past the table.
inline uint32_t LatinEntryOf(const uint32_t* glyphs, char32_t c)
{
    return c < kGlyphTableSize ? glyphs[c] : 0;
}

// Puts the characters from `from` up to end that go on the open line
// before it is full and that print in the Latin font with at most a
// backslash: ASCII but the control bytes, and the characters beyond it
// with a Latin code, one column and one code byte each. column is below
// kLineWidth. Stores up to twice as many bytes as the line has room for,
// and a block more. Returns where it stopped: at end, at a control byte,
// at a character of another font, of no glyph or of zero width, at bytes
// that make no character, or where the line is full.
inline const BYTE* PutLatinRun(
    const uint32_t* glyphs, bool latin1, const BYTE* from, const BYTE* const end, char8_t*& to, int& column)
{
    char8_t* out = to;
    unsigned left = static_cast<unsigned>(kLineWidth - column);
    while (left > 0) {
        // A block goes out whole; what counts is the part up to its first
        // flagged byte, which is then looked at alone.
        if (end - from >= static_cast<ptrdiff_t>(kBlockSize)) {
            CopyBlock(out, from);
            const unsigned plain = static_cast<unsigned>(std::countr_zero(FlaggedBits(from) | 1u << kBlockSize));
            if (plain >= left) {
                out += left;
                from += left;
                left = 0;
                break;
            }
            out += plain;
            from += plain;
            left -= plain;
            if (plain == kBlockSize)
                continue;
        } else if (from == end) {
            break;
        }
        const BYTE byte = *from;
        if (byte < 0x80) {
            const ByteKind kind = kByteKinds[byte];
            if (kind == ByteKind::Other)
                break;
            if (kind == ByteKind::Escaped)
                *out++ = u8'\\';
            *out++ = static_cast<char8_t>(byte);
            from++;
            left--;
            continue;
        }
        char32_t c;
        const unsigned n = DecodeAt(latin1, from, end, &c);
        if (n == 0)
            break;
        const uint32_t entry = LatinEntryOf(glyphs, c);
        if (!IsLatinEntry(entry))
            break;
        *out++ = static_cast<char8_t>(CodeByteOf(entry));
        from += n;
        left--;
    }
    to = out;
    column = kLineWidth - static_cast<int>(left);
    return from;
}

// After a character of a system font, in font: the characters from
// `from` up to end of the system fonts that fit on the open line, each
// its code after its part's byte in a level, and the escape to its font
// where the font changes. Stores up to four bytes a column. Returns where
// it stopped.
inline const BYTE* PutFallbackRun(const BodyState& body, const DocumentCharset& charset, const BYTE* from,
    const BYTE* const end, char8_t*& to, int& column, BYTE& font)
{
    const bool latin1 = charset.encoding == TextEncoding::Latin1;
    char8_t* out = to;
    while (from < end && *from >= 0x80) {
        char32_t c;
        const unsigned n = DecodeAt(latin1, from, end, &c);
        if (n == 0)
            break;
        const uint32_t entry = GlyphEntry(body, charset, c);
        const int width = entry & kWideGlyph ? 2 : 1;
        const BYTE its = FontByteOf(entry);
        if (!entry || its == kLatinFontByte || column + width > kLineWidth)
            break;
        if (its != font) {
            out[0] = kFontEscape;
            out[1] = its;
            out += 2;
            font = its;
        }
        if (const BYTE partByte = PartByteOf(entry))
            *out++ = partByte;
        *out++ = CodeByteOf(entry);
        column += width;
        from += n;
    }
    to = out;
    return from;
}

// The most a turn of the region's loop puts out: a piece (kPieceRoom)
// before a run, and another for a wide character's continuation, the run
// of a line's columns at up to four bytes each, and the block a copy
// stores past it.
constexpr size_t kTurnRoom = 2 * kPieceRoom + 4 * kLineWidth + kBlockSize;

// Converts from `from` up to end into the stream's buffer, which has room
// bytes free (at least kTurnRoom), no more than kRegionSize bytes of text
// and the turns that start in the first kRegionSize bytes of output.
// Returns where it stopped.
const BYTE* ConvertDecodedRegion(BodyState& body, const DocumentCharset& charset, const BYTE* from,
    const BYTE* const end, bool formFeeds, HSTREAM stream, size_t room, TextMarks* marks)
{
    PrintThreadState& t = PrintThread;
    const bool latin1 = charset.encoding == TextEncoding::Latin1;
    const uint32_t* const glyphs = body.glyphs.get();
    char8_t* const start = StreamReserve(stream, room);
    char8_t* out = start;
    const BYTE* const stop = static_cast<size_t>(end - from) > kRegionSize ? from + kRegionSize : end;
    char8_t* const last = start + (std::min(room, kRegionSize + kTurnRoom) - kTurnRoom);
    int column = t.column;
    BYTE font = body.stringFont;
    while (from < stop && out <= last && (body.sheetMarks || body.linesBeforeMark >= kLinesPerPage)) {
        const BYTE byte = *from;
        if (byte < 0x80) {
            // A Ctrl-Z may end the text: nothing is written for it yet,
            // not even the way back to Latin.
            if (byte == kEndOfTextByte)
                break;
            // Back to the Latin font inside the open string; a line end
            // closes the string, and the next one starts in Latin.
            if (font != kLatinFontByte) {
                if (column > 0 && byte != '\n') {
                    memcpy(out, kEscapeToLatin, 2);
                    out += 2;
                }
                font = kLatinFontByte;
            }
            if (kByteKinds[byte] == ByteKind::Other) {
                ControlByteAt(body, out, column, byte, formFeeds);
                from++;
                continue;
            }
        } else {
            char32_t c;
            const unsigned n = DecodeAt(latin1, from, end, &c);
            if (n == 0)
                break;
            const uint32_t entry = GlyphEntry(body, charset, c);
            if (!IsLatinEntry(entry)) {
                from += n;
                if (IsZeroWidthCharacter(c))
                    continue;
                if (entry) {
                    // A wide one takes both its columns on one line; the
                    // string that a line or a continuation opens starts in
                    // Latin.
                    const bool wide = entry & kWideGlyph;
                    if (wide && column > 0 && column + 2 > kLineWidth) {
                        StartContinuationAt(body, out, column);
                        font = kLatinFontByte;
                    }
                    if (!(column > 0 && column < kLineWidth))
                        font = kLatinFontByte;
                    AdvanceAt(body, out, column);
                    if (wide)
                        AdvanceAt(body, out, column);
                    const BYTE its = FontByteOf(entry);
                    if (font != its) {
                        out[0] = kFontEscape;
                        out[1] = its;
                        out += 2;
                        font = its;
                    }
                    if (const BYTE partByte = PartByteOf(entry))
                        *out++ = partByte;
                    *out++ = CodeByteOf(entry);
                    from = PutFallbackRun(body, charset, from, end, out, column, font);
                    continue;
                }
                ++marks->missingGlyphs;
                if (font != kLatinFontByte) {
                    if (column > 0) {
                        memcpy(out, kEscapeToLatin, 2);
                        out += 2;
                    }
                    font = kLatinFontByte;
                }
                if (IsWideCharacter(c)) {
                    if (column > 0 && column + 2 > kLineWidth)
                        StartContinuationAt(body, out, column);
                    AdvanceAt(body, out, column);
                    *out++ = kReplacementMark;
                }
                AdvanceAt(body, out, column);
                *out++ = kReplacementMark;
                continue;
            }
            if (font != kLatinFontByte) {
                if (column > 0) {
                    memcpy(out, kEscapeToLatin, 2);
                    out += 2;
                }
                font = kLatinFontByte;
            }
        }
        // A run of the Latin font; most end the line.
        AdvanceAt(body, out, column);
        column--;
        from = PutLatinRun(glyphs, latin1, from, end, out, column);
        if (from != end && *from == '\n') {
            CloseLineAt(out, column);
            from++;
        }
    }
    t.column = static_cast<SHORT>(column);
    body.stringFont = font;
    StreamCommit(stream, static_cast<size_t>(out - start));
    JobProgress.bytesWritten.store(t.bytesBefore + StreamTell(stream), std::memory_order_relaxed);
    return from;
}

} // namespace

const BYTE* ConvertDecodedInPlace(BodyState& body, const DocumentCharset& charset, const BYTE* from,
    const BYTE* const end, bool formFeeds, const std::atomic<USHORT>& keepPrinting, TextMarks* marks)
{
    const HSTREAM stream = PrintThread.outputStream;
    while (from != end && keepPrinting.load(std::memory_order_relaxed)
        && (body.sheetMarks || body.linesBeforeMark >= kLinesPerPage)) {
        const size_t room = StreamRoom(stream);
        if (room < kTurnRoom)
            break;
        const BYTE* const next = ConvertDecodedRegion(body, charset, from, end, formFeeds, stream, room, marks);
        if (next == from)
            break;
        from = next;
    }
    return from;
}
