// The profiles: small settings kept between runs, each entry named by an
// application and a key, in text files a person can read.
//
// The user profile is OS2.INI, the system profile OS2SYS.INI beside it, in
// $XDG_CONFIG_HOME/karvo/ or, when that variable is unset or not an
// absolute path, in $HOME/.config/karvo/. A write creates the missing
// folders with mode 0700; a new profile file gets mode 0600.
//
// A file holds one "[application]" line per application, each followed by
// one "key=value" line per key, the value in hexadecimal with two
// lowercase digits per byte ("key=" when empty); every line ends with LF.
// Names are stored as they are, blanks included, and may be empty; a name
// holding "]", "=", LF or CR is refused. A line that is neither a section
// header nor a key with an even number of hex digits (either case) is
// ignored when reading and kept as it stands, in its place, by a write.
// When a key appears more than once in an application, the last one is
// what a query returns; a write replaces the first and drops the others.
//
// Only a regular file of at most kProfileMaxFileSize bytes is read; a
// larger one is not read at all and counts as damaged as a whole: it
// holds no entries, and a write refuses to replace it
// (ERROR_FILE_TOO_LARGE), as it refuses to make one.
//
// A write takes an exclusive flock on the ".lock" file beside the profile,
// reads the file again, and replaces it by renaming a synced temporary
// file over it, so writers in several processes keep each other's
// entries. A query takes no lock: the rename means it sees either the old
// or the new file, whole. When the profile is a symbolic link, the file
// at the end of its links is replaced, from a temporary file in that
// file's folder, and the link stays. The replaced file's mode is kept,
// and its owner where this user may give it. A file that is read-only,
// having no write permission bit (for root too) or not writable by this
// user, is not replaced (ERROR_ACCESS_DENIED); nor is one in a folder this
// user cannot write.
//
// The temporary file is made without a name (O_TMPFILE) and named only
// once it is whole, "<file>.saving-" and six letters or digits, just
// before the rename; where the file system cannot make unnamed files it
// has that name from the start. A save killed while the file has its
// name leaves it behind, and the next write of the profile removes it.
#pragma once

#include "platform/types.h"

enum class Profile { User, System };

// Every entry fits a USHORT count; a query or write moves at most this
// many bytes.
constexpr size_t kProfileMaxData = 65535;

// Copies the entry into buffer: at most *byteCount bytes (the buffer size
// in), the number copied out. Bytes after the copied ones are not
// touched. FALSE, with buffer and *byteCount left alone, when there is no
// such entry, the file is missing, unreadable or too large, or a name is
// refused.
BOOL ProfileQueryData(Profile profile, const char* appName, const char* keyName, void* buffer, USHORT* byteCount);

// One entry of a ProfileQueryEntries call: byteCount is the buffer's size
// in and the number of bytes copied out when found.
struct ProfileQuery {
    const char* keyName;
    void* buffer;
    USHORT byteCount;
    BOOL found;
};

// Queries several entries of one application from one reading of the
// file, each as ProfileQueryData would; the number found. An entry not
// found leaves its buffer and byteCount alone.
size_t ProfileQueryEntries(Profile profile, const char* appName, ProfileQuery* queries, size_t count);

// The largest profile file read or written: room for 32 entries of the
// largest size, and thousands of small ones.
constexpr size_t kProfileMaxFileSize = 4 * 1024 * 1024;

// Stores byteCount bytes of data as the entry, creating the application
// when it is new. FALSE when a name is refused or the folder or file
// cannot be written; the file is then as it was.
BOOL ProfileWriteData(Profile profile, const char* appName, const char* keyName, const void* data, USHORT byteCount);

// One entry of a ProfileWriteEntries call.
struct ProfileEntry {
    const char* keyName;
    const void* data;
    USHORT byteCount;
};

// Stores count entries of one application in one rewrite of the file:
// a reader, or another writer, sees all of them or none. The file then
// holds what count ProfileWriteData calls, one per entry in order, would
// have left. NO_ERROR, or the code (platform/errors.h) of why not:
// ERROR_INVALID_PARAMETER for a refused name or missing data,
// ERROR_FILE_TOO_LARGE for a file above kProfileMaxFileSize before or
// after, ERROR_ACCESS_DENIED for a read-only file, ERROR_PATH_NOT_FOUND
// when there is no folder, else what the system said. On any error the
// file is as it was, but for a failed sync of its folder after the
// rename, which leaves the new file. No entries: NO_ERROR and nothing
// touched.
USHORT ProfileWriteEntries(Profile profile, const char* appName, const ProfileEntry* entries, size_t count);

// The user profile; hab is not used.
BOOL WinQueryProfileData(HAB hab, const char* appName, const char* keyName, void* buffer, USHORT* byteCount);
BOOL WinWriteProfileData(HAB hab, const char* appName, const char* keyName, const void* data, USHORT byteCount);

// Puts both profiles in folder instead; NULL or "" goes back to the
// folder taken from the environment at each call.
void SetProfileFolder(const char* folder);

// The Linux path of a profile file, for messages; FALSE when there is no
// folder (neither variable is an absolute path) or the path does not fit
// size bytes.
BOOL QueryProfilePath(Profile profile, char* buffer, size_t size);
