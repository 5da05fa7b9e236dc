#include "platform/files.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files_private.h"
#include "platform/posix_private.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

FileReadAhead FileReadAheads[kMaxOpenFiles + 1];

namespace {

constexpr size_t kReadBufferSize = 64 * 1024;

struct OpenFile {
    int fd = -1;
    std::unique_ptr<BYTE[]> buffer; // kept for the next file in this slot
    // A descriptor that may block (standard input's, whose flags are not
    // ours to change): each read waits in poll until it is ready.
    bool pollFirst = false;
    // The byte DosRewind goes back to.
    off_t origin = 0;
    // The descriptor's offset, kept as the handle's reads, writes and
    // rewinds move it, for DosReadAt: -1 when not known, and then asked
    // of the descriptor. Nothing else moves it while the handle is open.
    off_t position = -1;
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

namespace {

// Descriptor 0 duplicated, as DosOpen2 opens kStandardInputName.
USHORT OpenStandardInput(HFILE* file)
{
    Descriptor fd(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!fd)
        return ErrorFromErrno(errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        return ErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode))
        return ErrorFromErrno(EISDIR);
    // Opened for writing only (0>file): nothing to read.
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY)
        return ErrorFromErrno(flags < 0 ? errno : EBADF);
    // A regular file is read from where it stands, and what DosReadAt
    // reads ahead is counted from there.
    const bool regular = S_ISREG(st.st_mode);
    const off_t origin = regular ? lseek(fd.get(), 0, SEEK_CUR) : 0;
    if (origin < 0)
        return ErrorFromErrno(errno);
    if (USHORT rc = AdoptDescriptor(std::move(fd), file))
        return rc;
    OpenFile& f = gFiles[*file - 1];
    f.pollFirst = !regular;
    f.origin = origin;
    f.position = regular ? origin : -1;
    return NO_ERROR;
}

} // namespace

USHORT DosOpen2(const char* fileName, HFILE* file, USHORT* action, ULONG, USHORT, USHORT openFlags, ULONG, void*, ULONG)
{
    if (!(openFlags & OPEN_ACTION_OPEN_IF_EXISTS))
        return ERROR_INVALID_PARAMETER;
    if (strcmp(fileName, kStandardInputName) == 0) {
        USHORT rc = OpenStandardInput(file);
        if (rc == NO_ERROR && action)
            *action = FILE_EXISTED;
        return rc;
    }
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
    if ((rc = AdoptDescriptor(std::move(fd), file)) != NO_ERROR)
        return rc;
    if (S_ISREG(st.st_mode))
        gFiles[*file - 1].position = 0;
    if (action)
        *action = FILE_EXISTED;
    return NO_ERROR;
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
        f.pollFirst = false;
        f.origin = 0;
        f.position = -1;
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
            for (bool wait = f->pollFirst;; wait = true) {
                if (wait) {
                    if (USHORT rc = WaitForDescriptor(f->fd, POLLIN, idle++))
                        return rc;
                }
                n = RetryOnInterrupt([&] { return read(f->fd, f->buffer.get(), kReadBufferSize); });
                if (n >= 0)
                    break;
                if (errno != EAGAIN)
                    return ReadErrorFromErrno(errno);
            }
            if (n == 0)
                break;
            if (f->position >= 0)
                f->position += n;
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

bool DosIsRegularFile(HFILE file)
{
    struct stat st;
    const int fd = FileDescriptor(file);
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool DosQueryModifiedTime(HFILE file, int64_t* secondsSinceEpoch)
{
    struct stat st;
    const int fd = FileDescriptor(file);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *secondsSinceEpoch = st.st_mtim.tv_sec;
    return true;
}

USHORT DosReadAt(HFILE file, uint64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead)
{
    *bytesRead = 0;
    OpenFile* f = FromHandle(file);
    if (!f)
        return ERROR_INVALID_HANDLE;
    const int fd = f->fd;
    // What is read ahead but not handed out lies before the descriptor's
    // position.
    const off_t position = f->position >= 0 ? f->position : lseek(fd, 0, SEEK_CUR);
    if (position < 0)
        return ErrorFromErrno(errno);
    const BYTE* ahead = nullptr;
    const off_t start = position - static_cast<off_t>(DosReadAhead(file, &ahead));
    const ssize_t n = RetryOnInterrupt([&] { return pread(fd, buffer, count, start + static_cast<off_t>(offset)); });
    if (n < 0)
        return ReadErrorFromErrno(errno);
    *bytesRead = static_cast<uint32_t>(n);
    return NO_ERROR;
}

USHORT DosWrite(HFILE file, const void* buffer, uint32_t count)
{
    OpenFile* f = FromHandle(file);
    if (!f)
        return ERROR_INVALID_HANDLE;
    const USHORT rc = WriteDescriptor(f->fd, buffer, count);
    // A write that failed may have written some of the bytes.
    f->position = rc == NO_ERROR && f->position >= 0 ? f->position + static_cast<off_t>(count) : -1;
    return rc;
}

USHORT DosRewind(HFILE file)
{
    OpenFile* f = FromHandle(file);
    if (!f)
        return ERROR_INVALID_HANDLE;
    if (lseek(f->fd, f->origin, SEEK_SET) < 0) {
        f->position = -1;
        return ErrorFromErrno(errno);
    }
    f->position = f->origin;
    FileReadAheads[file].next = FileReadAheads[file].end = 0;
    return NO_ERROR;
}

const char* QueryScratchFolder()
{
    const char* dir = getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

namespace {

// The one way a scratch file is made: with O_TMPFILE, nameless from the
// start, when named is NULL and the file system can; else by mkostemp
// (mode 0600), its name in *named, or removed at once when nameless was
// asked for. None, with errno set, on a failure.
Descriptor MakeScratchFile(std::string* named)
{
    const char* folder = QueryScratchFolder();
    if (!named) {
        Descriptor fd(RetryOnInterrupt([&] { return open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }));
        if (fd || (errno != EOPNOTSUPP && errno != EISDIR))
            return fd;
    }
    std::string path = std::string(folder) + "/karvo-XXXXXX";
    Descriptor fd(mkostemp(path.data(), O_CLOEXEC));
    if (fd && !named && unlink(path.c_str()) != 0)
        fd.Reset();
    if (fd && named)
        *named = std::move(path);
    return fd;
}

} // namespace

USHORT DosOpenScratchFile(HFILE* file)
{
    Descriptor fd = MakeScratchFile(nullptr);
    if (!fd)
        return ErrorFromErrno(errno);
    return AdoptDescriptor(std::move(fd), file);
}

USHORT DosCreateScratchFile(char* path, size_t size)
{
    // The name's length is known before the file is made.
    if (strlen(QueryScratchFolder()) + sizeof "/karvo-XXXXXX" > size)
        return ERROR_FILENAME_EXCED_RANGE;
    std::string named;
    if (!MakeScratchFile(&named))
        return ErrorFromErrno(errno);
    memcpy(path, named.c_str(), named.size() + 1);
    return NO_ERROR;
}
