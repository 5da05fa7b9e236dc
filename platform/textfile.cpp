/*
 * Calls that work on the descriptor behind a file handle, and on the position the kernel keeps for
 * it. DosRead may have taken more bytes than it has handed out, so that position can lie past the
 * reader's own. DosReadAt therefore counts back over those bytes, and DosRewind drops them.
 */
#include "platform/textfile.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files_private.h"
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool DosIsRegularFile(HFILE file)
{
    struct stat st;
    const int fd = FileDescriptor(file);
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

USHORT DosReadAt(HFILE file, uint64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead)
{
    *bytesRead = 0;
    const int fd = FileDescriptor(file);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    // What is read ahead but not handed out lies before the descriptor's
    // position.
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0)
        return ErrorFromErrno(errno);
    const BYTE* ahead = nullptr;
    // With the descriptor at 4096 and 1000 bytes still held ahead, start is 3096, so offset 10
    // reads from byte 3106.
    const off_t start = position - static_cast<off_t>(DosReadAhead(file, &ahead));
    // pread leaves the descriptor's position alone, so the next DosRead goes on undisturbed.
    const ssize_t n = RetryOnInterrupt([&] { return pread(fd, buffer, count, start + static_cast<off_t>(offset)); });
    if (n < 0)
        return ErrorFromErrno(errno);
    *bytesRead = static_cast<uint32_t>(n);
    return NO_ERROR;
}


USHORT DosOpenScratchFile(HFILE* file)
{
    const char* folder = QueryScratchFolder();
    int fd = RetryOnInterrupt([&] { return open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    // A file system without nameless files: a named one (mkostemp makes
    // it 0600), its name removed at once.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        // EISDIR is the answer of a kernel that does not know O_TMPFILE and sees only a folder
        // opened for writing.
        std::string path = std::string(folder) + "/karvo-XXXXXX";
        fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0 && unlink(path.c_str()) != 0) {
            // close may change errno, and the return below must report why unlink failed.
            const int err = errno;
            close(fd);
            errno = err;
            fd = -1;
        }
    }
    if (fd < 0)
        return ErrorFromErrno(errno);
    return AdoptDescriptor(Descriptor(fd), file);
}

USHORT DosWrite(HFILE file, const void* buffer, uint32_t count)
{
    const int fd = FileDescriptor(file);
    return fd < 0 ? ERROR_INVALID_HANDLE : WriteDescriptor(fd, buffer, count);
}

USHORT DosRewind(HFILE file)
{
    const int fd = FileDescriptor(file);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (lseek(fd, 0, SEEK_SET) < 0)
        return ErrorFromErrno(errno);
    // Only after the seek has succeeded, so a failed rewind keeps the bytes held ahead.
    FileReadAheads[file].next = FileReadAheads[file].end = 0;
    return NO_ERROR;
}
