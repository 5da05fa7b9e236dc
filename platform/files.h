// Input files: open, read and close by handle.
#pragma once

#include "platform/types.h"

// Open flags and modes the program uses.
constexpr USHORT OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr USHORT OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;

constexpr USHORT FILE_EXISTED = 1;

// Opens an existing file for reading; never creates one. A directory
// cannot be opened (ERROR_DIRECTORY). Sharing is not enforced on Linux.
// A FIFO is opened once it has a writer.
USHORT DosOpen2(const char* fileName, HFILE* file, USHORT* action, ULONG fileSize, USHORT attribute,
    USHORT openFlags, ULONG openMode, void* eaop, ULONG reserved);

// Reads up to count bytes; *bytesRead is 0 at the end of the file. Reads
// are served from a buffer, so one byte per call costs no system call.
USHORT DosRead(HFILE file, void* buffer, USHORT count, USHORT* bytesRead);

USHORT DosClose(HFILE file);
