// The profiles: small settings kept between runs, each entry named by an
// application and a key, in text files a person can read.
//
// The user profile is OS2.INI, the system profile OS2SYS.INI beside it, in
// $XDG_CONFIG_HOME/karvo/ or, when that variable is unset or not an
// absolute path, in $HOME/.config/karvo/. A write creates the missing
// folders with mode 0700; the profile file gets mode 0600.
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
// A write takes an exclusive flock on the ".lock" file beside the profile,
// reads the file again, and replaces it by renaming a synced temporary
// file over it, so writers in several processes keep each other's
// entries. A query takes no lock: the rename means it sees either the old
// or the new file, whole.
#pragma once

#include "platform/types.h"

enum class Profile { User, System };

// Every entry fits a USHORT count; a query or write moves at most this
// many bytes.
constexpr size_t kProfileMaxData = 65535;

// Copies the entry into buffer: at most *byteCount bytes (the buffer size
// in), the number copied out. Bytes after the copied ones are not
// touched. FALSE, with buffer and *byteCount left alone, when there is no
// such entry, the file is missing or unreadable, or a name is refused.
BOOL ProfileQueryData(Profile profile, const char* appName, const char* keyName, void* buffer, USHORT* byteCount);

// Stores byteCount bytes of data as the entry, creating the application
// when it is new. FALSE when a name is refused or the folder or file
// cannot be written; the file is then as it was.
BOOL ProfileWriteData(Profile profile, const char* appName, const char* keyName, const void* data, USHORT byteCount);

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
