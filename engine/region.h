// Shared inside the body conversion only: the conversion of text straight
// into the stream's buffer, many bytes at a time.
#pragma once

#include "engine/bodystate.h"
#include "engine/lines.h"
#include "platform/types.h"

#include <array>
#include <atomic>
#include <cstring>

// How a run of text is taken: a byte that goes out as it is, one that goes
// out after a backslash, or one for ConvertByte alone. A form feed is
// of the third kind whether it is honoured or not.
enum class ByteKind : uint8_t { Plain, Escaped, Other };

constexpr std::array<ByteKind, 256> MakeByteKinds()
{
    std::array<ByteKind, 256> kinds {};
    for (BYTE c : { '\\', '(', ')' })
        kinds[c] = ByteKind::Escaped;
    for (BYTE c : { kInterruptByte, EndOfJobByte, kResumeByte, kPauseByte, kStatusByte, BYTE('\t'), BYTE('\r'),
             BYTE('\n'), BYTE('\f'), kEndOfTextByte })
        kinds[c] = ByteKind::Other;
    return kinds;
}
constexpr std::array<ByteKind, 256> kByteKinds = MakeByteKinds();

// Copies a block; both ends may be anywhere.
inline void CopyBlock(char8_t* to, const BYTE* from)
{
    Block block;
    memcpy(&block, from, kBlockSize);
    memcpy(to, &block, kBlockSize);
}

// A region converts up to kRegionSize bytes of text, and no more pieces
// than start in its first kRegionSize bytes of output, into one
// reservation of the stream's buffer, counted in the stream and told to
// the progress display once at its end. The stop flag is seen between
// regions: once it is cleared, what still goes into the buffer is the
// rest of the region at hand, at most kRegionSize bytes of text and
// kRegionSize plus kWindowRoom bytes of output.
constexpr size_t kRegionSize = 4096;

// ConvertByte at column; PrintThread.column then holds the column after
// it. Out of line, so that the callers' loops keep their variables in
// registers.
[[gnu::noinline]] char8_t* ConvertByteAt(BodyState& body, char8_t* out, int column, BYTE byte, bool formFeeds);

// A byte of no run at out: a newline ends the line, a carriage return
// prints nothing, a tab that fits moves on, anything else goes through
// ConvertByteAt.
inline void ControlByteAt(BodyState& body, char8_t*& out, int& column, BYTE byte, bool formFeeds)
{
    if (byte == '\n') {
        EndOfLineAt(body, out, column);
    } else if (byte != '\r' && !(byte == '\t' && TabAt(body, out, column))) {
        out = ConvertByteAt(body, out, column, byte, formFeeds);
        column = PrintThread.column;
    }
}

// Converts the text from `from` up to end straight into the stream's
// buffer, a region at a time, or a byte through ConvertByte where the
// buffer has no room for a region. Returns where it stopped: at end, at
// kEndOfTextByte (which the caller holds back until it sees what follows
// the run), where the job is to stop, where the buffer has no room
// for the next byte (which then goes through OutWrite, which drains it),
// or on the last page before kWidePageNumberLine is due: that page goes
// through OutWrite, so that the rooms need not hold the line. The sheet
// marks of a DSC document are written in place.
const BYTE* ConvertInPlace(
    BodyState& body, const BYTE* from, const BYTE* end, bool formFeeds, const std::atomic<USHORT>& keepPrinting);
