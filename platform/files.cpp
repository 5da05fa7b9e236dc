#include "platform/files.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files_private.h"
#include "platform/posix_private.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

FileReadAhead FileReadAheads[kMaxOpenFiles + 1];

namespace {

constexpr size_t kReadBufferSize = 64 * 1024;

struct OpenFile {
    int fd = -1;
    std::unique_ptr<BYTE[]> buffer;   // kept for the next file in this slot
};

// Handle n is slot n - 1, so no valid handle is 0.
OpenFile gFiles[kMaxOpenFiles];
std::mutex gSlotLock;

// With standard output closed, a file opened now would take its place,
// and writing to standard output would write into the file: the
// descriptor, moved above 2 when it is among them, or none with errno
// set.
Descriptor AboveStandardStreams(Descriptor fd)
{
    if (!fd || fd.get() > 2)
        return fd;
    return Descriptor(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

OpenFile* FromHandle(HFILE file)
{
    if (file < 1 || file > kMaxOpenFiles || gFiles[file - 1].fd < 0)
        return nullptr;
    return &gFiles[file - 1];
}

} // namespace

int FileDescriptor(HFILE file)
{
    OpenFile* f = FromHandle(file);
    return f ? f->fd : -1;
}

USHORT DosOpen2(const char* fileName, HFILE* file, USHORT* action, ULONG, USHORT, USHORT openFlags, ULONG,
    void*, ULONG)
{
    if (!(openFlags & OPEN_ACTION_OPEN_IF_EXISTS))
        return ERROR_INVALID_PARAMETER;
    char path[PATH_MAX];
    if (USHORT rc = ResolveHostPath(fileName, path, sizeof path))
        return rc;
    // Not blocking: a FIFO without a writer or a terminal without carrier
    // would hold the open up with no way to stop it. Reads of anything
    // but a plain file (which the flag does not touch) wait in poll
    // instead (DosReadSlow).
    Descriptor fd = AboveStandardStreams(
        Descriptor(RetryOnInterrupt([&] { return open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); })));
    if (!fd)
        return ErrorFromErrno(errno);
    struct stat st;
    int err = fstat(fd.get(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    USHORT rc = err ? ErrorFromErrno(err) : NO_ERROR;
    // A FIFO is taken once it has something to read or its writer has
    // come and gone, so an early reader does not take it for empty.
    if (rc == NO_ERROR && S_ISFIFO(st.st_mode))
        rc = WaitForDescriptor(fd.get(), POLLIN);
    if (rc != NO_ERROR)
        return rc;
    if ((rc = AdoptDescriptor(std::move(fd), file)) == NO_ERROR && action)
        *action = FILE_EXISTED;
    return rc;
}

USHORT AdoptDescriptor(Descriptor fd, HFILE* file)
{
    if (!(fd = AboveStandardStreams(std::move(fd))))
        return ErrorFromErrno(errno);
    std::lock_guard<std::mutex> guard(gSlotLock);
    for (int i = 0; i < kMaxOpenFiles; i++) {
        OpenFile& f = gFiles[i];
        if (f.fd >= 0)
            continue;
        if (!f.buffer)
            f.buffer.reset(new (std::nothrow) BYTE[kReadBufferSize]);
        if (!f.buffer)
            return ERROR_NOT_ENOUGH_MEMORY;
        f.fd = fd.Release();
        FileReadAheads[i + 1] = { f.buffer.get(), 0, 0 };
        *file = static_cast<HFILE>(i + 1);
        return NO_ERROR;
    }
    return ERROR_TOO_MANY_OPEN_FILES;
}

USHORT DosReadSlow(HFILE file, void* buffer, USHORT count, USHORT* bytesRead)
{
    *bytesRead = 0;
    OpenFile* f = FromHandle(file);
    if (!f)
        return ERROR_INVALID_HANDLE;
    FileReadAhead& ahead = FileReadAheads[file];
    BYTE* out = static_cast<BYTE*>(buffer);
    USHORT done = 0;
    while (done < count) {
        if (ahead.next == ahead.end) {
            // Give back what is here rather than wait for more.
            if (done > 0)
                break;
            ssize_t n;
            int idle = 0;
            for (;;) {
                n = RetryOnInterrupt([&] { return read(f->fd, f->buffer.get(), kReadBufferSize); });
                if (n >= 0)
                    break;
                if (errno != EAGAIN)
                    return ReadErrorFromErrno(errno);
                if (USHORT rc = WaitForDescriptor(f->fd, POLLIN, idle++))
                    return rc;
            }
            if (n == 0)
                break;
            ahead = { f->buffer.get(), 0, static_cast<uint32_t>(n) };
        }
        size_t take = ahead.end - ahead.next;
        if (take > static_cast<size_t>(count - done))
            take = count - done;
        memcpy(out + done, ahead.base + ahead.next, take);
        ahead.next += static_cast<uint32_t>(take);
        done = static_cast<USHORT>(done + take);
    }
    *bytesRead = done;
    return NO_ERROR;
}

USHORT DosClose(HFILE file)
{
    OpenFile* f = FromHandle(file);
    if (!f)
        return ERROR_INVALID_HANDLE;
    int fd = f->fd;
    std::lock_guard<std::mutex> guard(gSlotLock);
    f->fd = -1;
    FileReadAheads[file] = {};
    return close(fd) == 0 ? NO_ERROR : ErrorFromErrno(errno);
}
