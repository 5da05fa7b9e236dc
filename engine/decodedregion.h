// Shared inside the body conversion only: a decoded text converted
// straight into the stream's buffer, a run of characters at a time, with
// a lookup in the glyph table for each character beyond ASCII.
#pragma once

#include "engine/bodystate.h"
#include "engine/printjob.h"
#include "platform/types.h"

#include <atomic>

struct DocumentCharset;

// Converts the decoded text from `from` up to end straight into the
// stream's buffer, as the character rules
// convert it one character at a time: runs of the Latin font as the
// region path takes ASCII, runs of a system font's codes, the mark for a
// character with no glyph (counted in marks). Returns where it stopped:
// at end, at kEndOfTextByte (held back by the caller), at bytes that make
// no character or one cut off at end, where the job is to stop, where
// the buffer has no room for a region, or on the last page before
// kWidePageNumberLine is due. What is left goes a character at a time
// through OutWrite. No Ctrl-Z is held back when it is called.
const BYTE* ConvertDecodedInPlace(BodyState& body, const DocumentCharset& charset, const BYTE* from, const BYTE* end,
    bool formFeeds, const std::atomic<USHORT>& keepPrinting, TextMarks* marks);
