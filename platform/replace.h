// A file that takes the place of another only once it is whole: what is
// written goes to a new file, and the commit puts it in the old one's
// place. Until then, and after a discard, the old file is as it was.
#pragma once

#include "platform/types.h"

#include <cstddef>

// Makes the new file for name (the old system's names, or a Linux path)
// and puts the Linux path the job writes to in temporary. Symbolic links
// are followed: the file they lead to is the one replaced.
//
// Where it can, the new file is made beside the old file, with its mode,
// owner and group (or, without an old file, the usual mode of a new
// one), and the commit renames it over the old file. It is nameless
// (O_TMPFILE, reached through /proc) until the commit gives it a name
// to rename, so a run that dies leaves nothing; where the file system
// cannot make a nameless file it is ".NAME.karvo~" and six characters,
// a name no other file is given, held under an exclusive flock until it
// is renamed or removed. Such files for the same name that a killed run
// left (this user's, plain, unlocked) are removed when the next is made.
//
// A file with other hard links, one whose owner or group we may not give
// a new file, or one in a folder where no file can be made, is written in
// place instead: the new file is a scratch copy in the scratch folder
// (nameless in the same way where it can), and the commit writes it
// over the old file, which keeps its links, owner, group and mode.
//
// ERROR_ACCESS_DENIED, with nothing made, when name is there but is not
// a plain file; the error of the open when it is to be written in place
// and cannot be opened for writing.
USHORT DosCreateReplacement(const char* name, char* temporary, size_t size);

// Puts what was written to temporary in the place of the file it was
// made for; the new file is gone afterwards, however it went. A copy in
// place takes the room for the new length first: where it cannot be had
// (the disk full, a quota, a file size limit), its error is returned and
// the old file is whole. Only on a file system that cannot reserve room,
// or a write that fails after the reservation, is the old file left cut.
USHORT DosCommitReplacement(const char* temporary, const char* name);

// Removes the new file made for temporary; the old file is as it was.
// Nothing once it was committed.
void DosDiscardReplacement(const char* temporary);
