// A file that takes the place of another only once it is whole: what is
// written goes to a new file beside it, which a commit renames over it.
// Until then, and after a discard, the old file is as it was.
#pragma once

#include "platform/types.h"

#include <cstddef>

// Makes the new file for name (the old system's names, or a Linux path)
// in name's directory, with the mode of the old file or, without one,
// the usual mode of a new file; its Linux path goes to temporary.
// ERROR_ACCESS_DENIED, with nothing made, when name is there but is not
// a plain file.
USHORT DosCreateReplacement(const char* name, char* temporary, size_t size);

// Renames temporary over name.
USHORT DosCommitReplacement(const char* temporary, const char* name);

// Removes temporary.
void DosDiscardReplacement(const char* temporary);
