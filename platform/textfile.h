// Reading an open input file ahead of its reader, to see what its text is
// before the first DosRead: only a regular file can be read twice.
#pragma once

#include "platform/types.h"

// Whether file is a regular file, whose bytes DosReadAt can read.
bool DosIsRegularFile(HFILE file);

// Reads up to count bytes at offset, counted from where the next DosRead
// of file reads, without moving it: *bytesRead is 0 at the end of the
// file. ERROR_INVALID_HANDLE when file is not open.
USHORT DosReadAt(HFILE file, uint64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead);

