// Directory searches: the entries of the current directory of the current
// drive, one per call, filtered by their attributes.
//
// What a Linux entry counts as:
// - directory: a directory, or a symbolic link to one;
// - hidden: a name beginning with "." (but not "." and "..");
// - read-only: an existing entry the user may not write (never set for
//   root, who may write everything);
// - system: neither a regular file nor a directory once links are
//   followed: devices, sockets, FIFOs and broken links.
// The archive bit is never set: Linux keeps no such flag.
//
// An entry is found when each of its hidden, system and directory bits is
// also in the search's attribute mask; read-only and archive never keep an
// entry out. "." and ".." come in every directory but the root of a drive
// (the root DosMapDrive gave it; "/" for C:). Entries come in byte order
// of their names, "." and ".." among them; names longer than 255 bytes and
// names with a backslash, which no path of the old system can name, are
// skipped. The directory is read when the search starts: later changes to
// it, or to the current directory, do not change what the search returns.
#pragma once

#include "platform/types.h"

typedef USHORT HDIR;

// The one search handle. DosFindFirst on it ends any search it holds and
// starts a new one.
constexpr HDIR HDIR_SYSTEM = 1;

constexpr USHORT FILE_NORMAL = 0x00;
constexpr USHORT FILE_READONLY = 0x01;
constexpr USHORT FILE_HIDDEN = 0x02;
constexpr USHORT FILE_SYSTEM = 0x04;
constexpr USHORT FILE_DIRECTORY = 0x10;
constexpr USHORT FILE_ARCHIVED = 0x20;

// The information level DosFindFirst2 supports: one FILEFINDBUF.
constexpr USHORT FIL_STANDARD = 1;

constexpr USHORT ERROR_NO_MORE_FILES = 18;
constexpr USHORT ERROR_BUFFER_OVERFLOW = 111;
constexpr USHORT ERROR_INVALID_LEVEL = 124;

// One entry found. Date and time are those of the last write, in local
// time, packed as the old system packs them.
struct FILEFINDBUF {
    USHORT writeDate; // bits 15-9 years since 1980, 8-5 month, 4-0 day
    USHORT writeTime; // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
    ULONG fileSize;   // bytes; 0 but for regular files, 0xFFFFFFFF from 4 GiB
    USHORT attrFile;  // FILE_ bits
    BYTE cchName;     // bytes in achName before its NUL
    char achName[256];
};
// The program passes a result buffer of 280 bytes.
static_assert(sizeof(FILEFINDBUF) <= 280);

// Starts a search of the current directory. fileSpec must be "*.*" (every
// entry); anything else fails with ERROR_INVALID_PARAMETER. *dirHandle
// must be HDIR_SYSTEM. *searchCount asks for at least one entry and gives
// the number returned: 1, or 0 when nothing matches (ERROR_NO_MORE_FILES)
// or the call fails; either way no search is left open. resultSize is the
// size of result in bytes; less than a FILEFINDBUF fails with
// ERROR_BUFFER_OVERFLOW.
USHORT DosFindFirst(const char* fileSpec, HDIR* dirHandle, USHORT attribute, FILEFINDBUF* result, USHORT resultSize,
    USHORT* searchCount, ULONG reserved);

// DosFindFirst with an information level; only FIL_STANDARD is known,
// others fail with ERROR_INVALID_LEVEL. result points to a FILEFINDBUF.
USHORT DosFindFirst2(const char* fileSpec, HDIR* dirHandle, USHORT attribute, void* result, USHORT resultSize,
    USHORT* searchCount, USHORT infoLevel, ULONG reserved);

// The next entry of the search, *searchCount as for DosFindFirst. Past the
// last entry, and every time after, the count is 0 with
// ERROR_NO_MORE_FILES; without a search, 0 with ERROR_INVALID_HANDLE.
USHORT DosFindNext(HDIR dirHandle, FILEFINDBUF* result, USHORT resultSize, USHORT* searchCount);

// Ends the search; DosFindNext then fails until the next DosFindFirst.
USHORT DosFindClose(HDIR dirHandle);
