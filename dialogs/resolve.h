// The rules for a name typed into the Print dialog, chosen from its file
// list or given on the command line: a drive, a directory, or a file to
// print. Needs no window services, so the start-up and the tests use it
// alone.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <string_view>

// The longest name part, the name of one directory or file, in bytes.
constexpr size_t kMaxNamePart = 255;

// What a text typed, listed or given turned out to be.
enum class ResolveResult {
    Refused, // nothing done with it: the cause is in *error
    Entered, // a drive or directory became current, or the text was empty
    File,    // path holds the full path of a file to print
};

// Resolves text against the current drive and directory and leaves them
// changed. text is first turned to capitals in place (every letter whose
// capital takes as many bytes of UTF-8: CapitalizeInPlace), and a
// text with a "\" or "/" after its first character is split there: its
// last separator becomes a NUL. path is a buffer of kPathSize (262) bytes.
//
// Refused: a drive or directory that cannot be entered, a name part of
// 256 characters or more, or a path that would not fit path. Entered: a
// drive or directory was entered (or the text is empty). File: path holds
// the full path of a file, such as "D:\TEXT\NOTES.TXT"; whether that file
// exists is not tested. A refusal leaves its cause in *error when error
// is given: ERROR_INVALID_DRIVE, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED
// (a directory the user may not read or search) or
// ERROR_FILENAME_EXCED_RANGE (too long); the other results leave NO_ERROR.
//
// Names are looked up as typed, before the capitals: an entry of exactly
// that name wins over those that match it in another case (any letter's
// case, by Unicode's simple case folding). A directory that is there but
// may not be entered is refused, not taken for a file; but a file typed
// by its exact name inside a directory that may be searched and not read
// is File, its path named as typed, with the directory's parent entered.
//
// path always separates with "\". Its directory part has the case the
// names have on disk. Its name part is in capitals, unless the capitals
// would open another entry than the one the name finds; then it is that
// entry's name on disk, so that the file opened is the one meant.
ResolveResult ResolvePath(char* path, char* text, USHORT* error = nullptr);

// The full path of the file of the current directory whose name on disk
// is name (an entry of the Print dialog's file list), composed as
// ResolvePath composes a name without a directory but never taken for a
// directory: File, or Refused with ERROR_FILENAME_EXCED_RANGE in *error
// when the path would not fit path.
ResolveResult ResolveListedFile(char* path, const char* name, USHORT* error);

// Where ResolvePath splits a text into its directory and its name: the
// place of its last "\" or "/", npos when it has none.
size_t LastSeparatorOf(std::string_view text);
// The name part of a text so split: what follows that separator, all of
// the text when it has none.
std::string_view NamePartOf(std::string_view text);
