// Shared inside the body conversion only: the body of a text decoded in
// its encoding, each character as its code in the document's fonts.
#pragma once

#include "engine/bodystate.h"
#include "engine/printjob.h"
#include "platform/types.h"

#include <atomic>

struct DocumentCharset;
struct PrintThreadState;

// The text of a document with its own code bytes: runs of characters
// straight into the stream's buffer, runs of the Latin font as the bytes
// of a document of the printer's own encoding are, and what cannot go
// there (invalid bytes, a character cut off where the read-ahead ends,
// a shortage of room) one at a time through OutWrite. Returns the
// characters and the invalid bytes that printed as the mark.
TextMarks ConvertText(
    BodyState& body, const DocumentCharset& charset, bool formFeeds, const std::atomic<USHORT>& keepPrinting);

// The next byte of the input, read alone into *byte: false at the input's
// end, or when the read failed, the fault kept in t.readError unless the
// read gave up for the stop (the document's end then ends the job).
bool ReadInputByte(PrintThreadState& t, BYTE* byte);
