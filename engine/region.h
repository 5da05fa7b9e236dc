// Shared inside the body conversion only: the conversion of text straight
// into the stream's buffer, many bytes at a time.
#pragma once

#include "engine/bodystate.h"
#include "platform/types.h"

#include <atomic>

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
