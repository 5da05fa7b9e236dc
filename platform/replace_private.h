// What the stream needs to know of the replacements. Shared inside
// platform/ only.
#pragma once

// Whether fd is open on the new file of a replacement of this process:
// one that is its own and is held locked for it until the commit, so that
// no other lock is to be waited for.
bool IsReplacementNewFile(int fd);
