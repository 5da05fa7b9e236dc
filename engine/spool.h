// The copy of an input that can be read only once (standard input, a
// pipe, a FIFO, a device), made so that its text can be read ahead.
#pragma once

#include "engine/output.h"

// A piece of the copy, in bytes; the platform reads ahead twice as much,
// so each of its reads goes on in two whole pieces.
constexpr USHORT kSpoolPiece = 1 << 15;

// Under a character set that is read ahead of the text, an input that can
// be read only once is first copied to its end into a scratch file, in
// pieces through buffer, and the copy is printed in its place as a
// regular file would be, under the input's own name: t.inputFile is then
// the copy. The copy has no name and goes with its handle, at the end of
// the document or of the job, whatever ends it. A stop while the copy is
// made ends the job before anything of the document is written; a failed
// read ends the copy (noted in t.readError), and the document is what was
// read before it, as for any input whose read fails.
void SpoolInput(const PrintJobRecord& job, PrintThreadState& t, BYTE (&buffer)[kSpoolPiece]);
