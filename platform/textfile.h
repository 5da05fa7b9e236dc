// Reading an open input file ahead of its reader, to see what its text is
// before the first DosRead: only a regular file can be read twice, so an
// input that can be read only once (a pipe, a FIFO, a device) is copied
// into a scratch file first.
#pragma once

#include "platform/types.h"

// Whether file is a regular file, whose bytes DosReadAt can read.
bool DosIsRegularFile(HFILE file);

// Reads up to count bytes at offset, counted from where the next DosRead
// of file reads, without moving it: *bytesRead is 0 at the end of the
// file. ERROR_INVALID_HANDLE when file is not open.
USHORT DosReadAt(HFILE file, uint64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead);

// A new empty regular file in QueryScratchFolder() (process.h), for its
// owner alone to read and write, and without a name there from the start:
// it is gone once its handle is closed, or once the process ends, however
// it ends. DosWrite fills it, DosRewind turns it round for DosRead.
USHORT DosOpenScratchFile(HFILE* file);

// Writes all count bytes at the file's position: NO_ERROR, or why they
// could not all be written (ERROR_DISK_FULL, ERROR_FILE_TOO_LARGE, ...).
USHORT DosWrite(HFILE file, const void* buffer, uint32_t count);

// The next DosRead of file reads from its first byte, and DosReadAt
// counts from there.
USHORT DosRewind(HFILE file);
