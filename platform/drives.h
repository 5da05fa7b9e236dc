// Drive letters, current directories and path names as the program sees
// them, on the Linux file system.
//
// A name is either a Linux path (it begins with "/": used as it stands) or
// a name of the old system: an optional drive letter and colon, then
// components separated by backslashes (forward slashes are accepted too).
// A relative name starts from the current directory of its drive. Each
// component is looked up by its exact name first and, when there is no
// such entry, among the entries that match it ignoring case (of every letter, by
// Unicode's simple case folding: SameIgnoringCase): the
// first in byte order of the kind looked for (a directory for every
// component of a directory to enter and for those before the last of a
// file to open, a file for that last one), else the first of any kind.
// So "C:\TMP\NOTES.TXT" finds /tmp/notes.txt, and "README" beside a file
// "readme" and a directory "Readme" opens the file but enters the
// directory. A component that matches nothing is kept as typed, so a new
// file can be created.
//
// A Linux name that holds a backslash cannot be named this way: the
// backslash separates components.
//
// By default there is one drive, C:, whose root is the Linux root; its
// current directory is the process's working directory at start, or the
// deepest directory above it that can be named.
#pragma once

#include "platform/types.h"

// Drive numbers count from 1 for A:.
constexpr USHORT kDriveCount = 26;

// Maps a drive letter to a Linux directory (NULL unmaps it). The drive's
// current directory becomes its root. Fails for a letter out of range or
// a root that is not a directory.
USHORT DosMapDrive(char letter, const char* linuxRoot);

// Back to the default: C: at "/", every other drive unmapped, the current
// drive and directory taken from the process's working directory.
void DrivesReset();

USHORT DosQCurDisk(USHORT* drive, ULONG* driveMap);
USHORT DosSelectDisk(USHORT drive);
// The current directory of a drive (0: the current drive) without the
// drive and the leading backslash, empty at the root, in the case the
// names have on disk. *length is the buffer size in, the length used out.
USHORT DosQCurDir(USHORT drive, char* dirPath, USHORT* length);
// Enters a directory, which must be one the user may read and search:
// ERROR_PATH_NOT_FOUND when it is not there (or is no directory),
// ERROR_ACCESS_DENIED when it may not be read or searched.
USHORT DosChDir(const char* dirPath, ULONG reserved);

// What a name is looked up as (see above).
enum class LookupKind { File, Directory };

// The name on disk of the entry of the current directory that name, one
// component, finds when looked up as kind. ERROR_FILE_NOT_FOUND when it
// finds none, ERROR_FILENAME_EXCED_RANGE when the name does not fit
// foundSize bytes with its NUL.
USHORT FindCurrentEntry(const char* name, LookupKind kind, char* found, size_t foundSize);

// Turns a name into the Linux path to open. Fails with
// ERROR_INVALID_DRIVE, or ERROR_FILENAME_EXCED_RANGE when the result does
// not fit outSize bytes.
USHORT ResolveHostPath(const char* name, char* out, size_t outSize);

// The old system's name of a Linux path (absolute, or relative to the
// working directory): the drive of the Linux root, or else the one whose
// root holds it most closely, then backslashes, "C:\home\ann\notes.txt". ERROR_PATH_NOT_FOUND when no
// drive holds it, ERROR_FILENAME_EXCED_RANGE when it does not fit out.
USHORT DosPathOfHostPath(const char* linuxPath, char* out, size_t outSize);
