// The region path of the body: runs of text scanned a block of 16 bytes
// at a time and put straight into the stream's buffer with the At forms
// of the line rules (lines.h), windows of 64 bytes where the text and the
// room allow.
#include "engine/region.h"

#include "engine/lines.h"
#include "engine/output.h"
#include "platform/stream.h"
#include "prolog/pageturns.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// A bit for each byte of the block at `at` that may need more than a
// copy, bit i for byte i: a control byte (every byte of the third kind
// is one), '(', ')' or '\'.
inline unsigned FlaggedBits(const BYTE* at)
{
    Block block;
    memcpy(&block, at, kBlockSize);
    return BitsOf((block < kFirstNonControlByte) | ((block & 0xFE) == '(') | (block == '\\'));
}

// Puts the characters from `from` up to end that go on the open line
// before it is full and that need at most a backslash, and counts them in
// column, which is below kLineWidth. Stores up to twice as many bytes as
// the line has room for, and a block more. Returns where it stopped: at
// end, at a byte of the other kind, or where the line is full.
inline const BYTE* PutRun(const BYTE* from, const BYTE* const end, char8_t*& to, int& column)
{
    const BYTE* const first = from;
    const size_t room = static_cast<size_t>(kLineWidth - column);
    const BYTE* const full = static_cast<size_t>(end - from) > room ? from + room : end;
    char8_t* out = to;
    // A block goes out whole; what counts is the part up to its first
    // flagged byte, which is then escaped or ends the run.
    while (static_cast<size_t>(end - from) >= kBlockSize) {
        CopyBlock(out, from);
        const size_t plain = static_cast<unsigned>(std::countr_zero(FlaggedBits(from) | 1u << kBlockSize));
        if (plain >= static_cast<size_t>(full - from)) {
            out += full - from;
            from = full;
            break;
        }
        from += plain;
        out += plain;
        if (plain == kBlockSize)
            continue;
        // A flagged byte that is no control byte is '(', ')' or '\'; a
        // control byte is looked up.
        const BYTE byte = *from;
        if (byte >= kFirstNonControlByte)
            *out++ = u8'\\';
        else if (kByteKinds[byte] == ByteKind::Other)
            break;
        *out++ = static_cast<char8_t>(byte);
        from++;
    }
    // The last bytes read ahead, fewer than a block.
    for (; from < full; from++) {
        const BYTE byte = *from;
        const ByteKind kind = kByteKinds[byte];
        if (kind == ByteKind::Other)
            break;
        if (kind == ByteKind::Escaped)
            *out++ = u8'\\';
        *out++ = static_cast<char8_t>(byte);
    }
    to = out;
    column += static_cast<int>(from - first);
    return from;
}

// Room for a run: what Advance puts out, and for PutRun a line's room of
// 81 characters, each escaped, and a block; the line end after the run
// takes no more than the block.
constexpr size_t kRunRoom = kPieceRoom + 2 * kLineWidth + kBlockSize;

// Most of a region is taken a window at a time: 64 bytes of text, with a
// bit for each flagged byte, so that the plain bytes between two flagged
// ones go out as one copy and every flagged one is looked at once. A
// window is taken where at least kWindowReach bytes of text are left:
// the copies read up to a window past its end.
constexpr size_t kWindowSize = 4 * kBlockSize;
constexpr size_t kWindowReach = 2 * kWindowSize;

// The most that a window puts out: kPieceRoom for each byte, and the
// copy that reads a window ahead. And the lines before the wide line
// that a window needs: each byte takes a page at most (a feed), and a
// page must be left, so that no line or feed in a window is the one
// that the wide line goes ahead of. A DSC document's sheet marks are
// written in place like any other piece.
constexpr size_t kWindowRoom = kWindowSize * (kPieceRoom + 1);
constexpr uint64_t kWindowLinesLeft = kLinesPerPage * (kWindowSize + 1);

// The flagged bytes of a window, bit i for byte i, in two sets: the
// control bytes, and '(', ')' and '\\', which go out after a backslash.
struct WindowFlags {
    uint64_t control;
    uint64_t escaped;
};

// The flags of the block at `at`, shifted to its place in the window.
inline void AddBlockFlags(WindowFlags& flags, const BYTE* at, unsigned place)
{
    Block block;
    memcpy(&block, at, kBlockSize);
    flags.control |= uint64_t { BitsOf(block < kFirstNonControlByte) } << place;
    flags.escaped |= uint64_t { BitsOf(((block & 0xFE) == '(') | (block == '\\')) } << place;
}

inline WindowFlags FlagsOfWindow(const BYTE* at)
{
    static_assert(kWindowSize == 4 * kBlockSize);
    WindowFlags flags { 0, 0 };
    for (unsigned block = 0; block < 4; block++)
        AddBlockFlags(flags, at + block * kBlockSize, block * kBlockSize);
    return flags;
}

// Puts the count bytes at from, each of escapes' bits a byte that goes out
// after a backslash (bit i for from[i]; none at or past count). Each copy
// stores a window and reads one: both the text and the room reach that
// far.
inline char8_t* PutEscapedRun(char8_t* out, const BYTE* from, size_t count, uint64_t escapes)
{
    const BYTE* copied = from;
    for (; escapes; escapes &= escapes - 1) {
        const BYTE* const escaped = from + __builtin_ctzll(escapes);
        memcpy(out, copied, kWindowSize);
        out += escaped - copied;
        *out++ = u8'\\';
        copied = escaped;
    }
    memcpy(out, copied, kWindowSize);
    return out + (from + count - copied);
}

struct RegionPlace {
    const BYTE* from;
    char8_t* out;
};

// The windows of a region, from `from`, while the next one starts before
// stop and at or before lastWindow (so that it and its copies lie in the
// text), out is at or before lastOut (which leaves it kWindowRoom), and
// the lines before the wide line are at least kWindowLinesLeft. A turn
// takes the bytes before the next control byte, as many as the open line
// has room for ('(', ')' and '\\' each after a backslash, one column as
// any other), and then, when they all went, the control byte, or the next
// window. Returns where it stopped: at a window's start, or at
// kEndOfTextByte.
RegionPlace ConvertWindows(BodyState& body, const BYTE* from, char8_t* out, const BYTE* const stop,
    const BYTE* const lastWindow, char8_t* const lastOut, bool formFeeds)
{
    int column = PrintThread.column;
    while (from < stop && from <= lastWindow && out <= lastOut
        && (body.sheetMarks || body.linesBeforeMark >= kWindowLinesLeft)) {
        // The last byte of the 64 is left to the next window, so that the
        // bits are never all clear.
        const BYTE* const window = from;
        const WindowFlags flags = FlagsOfWindow(window);
        uint64_t bits = flags.control | uint64_t { 1 } << (kWindowSize - 1);
        for (;;) {
            const BYTE* const flagged = window + __builtin_ctzll(bits);
            // The bytes before the next control byte, none when two meet,
            // '(', ')' and '\\' among them after a backslash. On an open
            // line with room, Advance for the first only counts it, as the
            // rest are counted here.
            if ((column <= 0 || column >= kLineWidth) && from != flagged) {
                AdvanceAt(body, out, column);
                column--;
            }
            // Both below a window: flagged lies in it, from at or after its start.
            const size_t count
                = std::min(static_cast<size_t>(flagged - from), static_cast<size_t>(kLineWidth - column));
            const uint64_t escapes = (flags.escaped >> (from - window)) & ((uint64_t { 1 } << count) - 1);
            if (escapes == 0) {
                memcpy(out, from, kWindowSize);
                out += count;
            } else {
                out = PutEscapedRun(out, from, count, escapes);
            }
            from += count;
            column += static_cast<int>(count);
            if (from != flagged)
                continue;
            if (bits == uint64_t { 1 } << (kWindowSize - 1))
                break;
            bits &= bits - 1;
            const BYTE byte = *from;
            if (byte == '\n') {
                // The next line starts a window of its own, unless it is
                // empty: most lines end in their window, and then no
                // window ends in a line.
                EndOfLineAt(body, out, column);
                if (*++from != '\n')
                    break;
                continue;
            } else if (byte == '\t' && TabAt(body, out, column)) {
            } else if (byte == kEndOfTextByte) {
                PrintThread.column = static_cast<SHORT>(column);
                return { from, out };
            } else if (kByteKinds[byte] == ByteKind::Plain) {
                AdvanceAt(body, out, column);
                *out++ = static_cast<char8_t>(byte);
            } else if (byte != '\r') {
                out = ConvertByteAt(body, out, column, byte, formFeeds);
                column = PrintThread.column;
            }
            from++;
        }
    }
    PrintThread.column = static_cast<SHORT>(column);
    return { from, out };
}

// Converts pieces from `from` up to end into the stream's buffer, which
// has room bytes free (at least kRunRoom): windows while they fit, then
// runs and single bytes. Returns where it stopped: at end, at
// kEndOfTextByte, at the region's end, or on the last page before kWidePageNumberLine is
// due, which goes through OutWrite: no piece here opens more than two
// lines, so none writes that line.
const BYTE* ConvertRegion(
    BodyState& body, const BYTE* from, const BYTE* const end, bool formFeeds, HSTREAM stream, size_t room)
{
    PrintThreadState& t = PrintThread;
    char8_t* const start = StreamReserve(stream, room);
    char8_t* out = start;
    const BYTE* const stop = static_cast<size_t>(end - from) > kRegionSize ? from + kRegionSize : end;
    if (static_cast<size_t>(end - from) >= kWindowReach && room >= kWindowRoom) {
        const RegionPlace place = ConvertWindows(body, from, out, stop, end - kWindowReach,
            start + (std::min(room, kRegionSize + kWindowRoom) - kWindowRoom), formFeeds);
        from = place.from;
        out = place.out;
    }

    // The rest, near the end of the text, a run or a byte at a time. Each
    // piece starts at or before last, and so has its room.
    char8_t* const last = start + (std::min(room, kRegionSize + kRunRoom) - kRunRoom);
    int column = t.column;
    while (from < stop && out <= last && (body.sheetMarks || body.linesBeforeMark >= kLinesPerPage)) {
        const BYTE byte = *from;
        if (kByteKinds[byte] != ByteKind::Other) {
            AdvanceAt(body, out, column);
            column--;
            from = PutRun(from, end, out, column);
            // Most runs end the line.
            if (from != end && *from == '\n') {
                CloseLineAt(out, column);
                from++;
            }
            continue;
        }
        if (byte == kEndOfTextByte)
            break;
        ControlByteAt(body, out, column, byte, formFeeds);
        from++;
    }
    t.column = static_cast<SHORT>(column);
    StreamCommit(stream, static_cast<size_t>(out - start));
    JobProgress.bytesWritten.store(t.bytesBefore + StreamTell(stream), std::memory_order_relaxed);
    return from;
}

} // namespace

char8_t* ConvertByteAt(BodyState& body, char8_t* out, int column, BYTE byte, bool formFeeds)
{
    PrintThread.column = static_cast<SHORT>(column);
    InPlaceOut piece(out);
    ConvertByte(body, piece, byte, formFeeds);
    return piece.To();
}

const BYTE* ConvertInPlace(
    BodyState& body, const BYTE* from, const BYTE* const end, bool formFeeds, const std::atomic<USHORT>& keepPrinting)
{
    PrintThreadState& t = PrintThread;
    const HSTREAM stream = t.outputStream;
    while (from != end && *from != kEndOfTextByte && keepPrinting.load(std::memory_order_relaxed)
        && (body.sheetMarks || body.linesBeforeMark >= kLinesPerPage)) {
        const size_t room = StreamRoom(stream);
        if (room >= kRunRoom) {
            from = ConvertRegion(body, from, end, formFeeds, stream, room);
            continue;
        }
        char8_t* const out = StreamReserve(stream, kPieceRoom);
        if (!out)
            break;
        InPlaceOut piece(out);
        ConvertByte(body, piece, *from++, formFeeds);
        StreamCommit(stream, static_cast<size_t>(piece.To() - out));
        JobProgress.bytesWritten.store(t.bytesBefore + StreamTell(stream), std::memory_order_relaxed);
    }
    return from;
}
