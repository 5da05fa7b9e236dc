#include "platform/replace.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/paths_private.h"
#include "platform/posix_private.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

USHORT DosCreateReplacement(const char* name, char* temporary, size_t size)
{
    char path[PATH_MAX];
    if (USHORT rc = ResolveHostPath(name, path, sizeof path))
        return rc;
    struct stat st;
    mode_t mode;
    if (stat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return ERROR_ACCESS_DENIED;
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // ".NAME.XXXXXX" beside it: the same file system, so the rename is
    // atomic, and hidden from listings while it grows.
    std::string pattern = JoinPath(FolderOf(path), "." + std::string(NameOf(path)) + ".XXXXXX");
    if (pattern.size() + 1 > size)
        return ERROR_FILENAME_EXCED_RANGE;
    memcpy(temporary, pattern.c_str(), pattern.size() + 1);
    Descriptor fd(mkostemp(temporary, O_CLOEXEC));
    if (!fd) {
        temporary[0] = '\0';
        return ErrorFromErrno(errno);
    }
    fchmod(fd.get(), mode);
    return NO_ERROR;
}

USHORT DosCommitReplacement(const char* temporary, const char* name)
{
    char path[PATH_MAX];
    if (USHORT rc = ResolveHostPath(name, path, sizeof path))
        return rc;
    if (rename(temporary, path) != 0)
        return ErrorFromErrno(errno);
    return NO_ERROR;
}

void DosDiscardReplacement(const char* temporary)
{
    unlink(temporary);
}
