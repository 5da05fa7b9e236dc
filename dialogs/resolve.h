// The rules for a name typed into the Print dialog, chosen from its file
// list or given on the command line: a drive, a directory, or a file to
// print. Needs no window services, so the start-up and the tests use it
// alone.
#pragma once

#include "platform/types.h"

// Resolves text against the current drive and directory and leaves them
// changed. text is first turned to capitals (a to z only) in place, and a
// text with a "\" after its first character is split there: its last "\"
// becomes a NUL. path is a buffer of kPathSize (262) bytes.
//
// Returns 0 when the text is refused: a drive or directory that cannot be
// entered, a name part of 256 characters or more, or a path that would
// not fit path. Returns 1 when a drive or directory was entered (or the
// text is empty), 2 when path holds the full path of a file, such as
// "D:\TEXT\NOTES.TXT"; whether that file exists is not tested. The
// directory part of path has the case the names have on disk, the name
// part the case of the text.
USHORT ResolvePath(char* path, char* text);
