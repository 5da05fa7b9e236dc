#include "platform/stream.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files_private.h"
#include "platform/posix_private.h"
#include "platform/replace_private.h"
#include "platform/spooler.h"
#include "platform/thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each buffer handed to the writer costs a wake-up of its thread, which
// on a virtual machine is dear: with 64 KiB buffers the wake-ups cost
// more than the overlap gains; from 256 KiB on, the overlap wins.
constexpr size_t kBufferSize = 256 * 1024;

// Buffers of at least this size are written by a thread of their own
// while the next one fills; smaller ones (tests, and whoever wants every
// write to reach the device at once) are written where they fill.
constexpr size_t kOverlapFrom = 64 * 1024;

std::atomic<size_t> gBufferSize { kBufferSize };

// The thread that writes one full buffer while the stream's owner fills
// the other. It takes what it is handed, one buffer at a time, writes it
// to the descriptor and says how that went; it never decides anything
// about the stream: the owner learns of a failure the next time it waits
// for it, and the failure then sticks as one of its own. Its waits for
// the device see the owner's stop flag.
class Writer {
public:
    Writer(int fd, const std::atomic<USHORT>* stopFlag, size_t capacity)
        : m_spare(new char8_t[capacity])
        , m_thread(&Writer::Run, this, fd, stopFlag)
    {
    }

    ~Writer()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_quit = true;
        }
        m_changed.notify_one();
        m_thread.join();
    }

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The buffer the owner fills while the writer has its other one.
    char8_t* spare() const { return m_spare.get(); }

    // Waits until the last buffer handed on is written: NO_ERROR, or the
    // failure that ended its writing.
    USHORT Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_data == nullptr; });
        return m_error;
    }

    // Hands size bytes at data on; the writer must be idle (Wait) and the
    // bytes stay untouched until it is again.
    void Write(const char8_t* data, size_t size)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_data = data;
            m_size = size;
        }
        m_changed.notify_one();
    }

private:
    void Run(int fd, const std::atomic<USHORT>* stopFlag)
    {
        SetThreadStopFlag(stopFlag);
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [this] { return m_data != nullptr || m_quit; });
            if (!m_data)
                return;
            const char8_t* data = m_data;
            size_t size = m_size;
            hold.unlock();
            USHORT rc = WriteDescriptor(fd, data, size);
            hold.lock();
            m_error = rc;
            m_data = nullptr;
            m_changed.notify_one();
        }
    }

    // The owner waits only while m_data is set, the writer only while it
    // is not, so one condition serves both.
    std::mutex m_lock;
    std::condition_variable m_changed;
    const char8_t* m_data = nullptr;
    size_t m_size = 0;
    USHORT m_error = NO_ERROR;
    bool m_quit = false;
    std::unique_ptr<char8_t[]> m_spare;
    std::thread m_thread; // last: it starts with everything above in place
};

// Of this file alone: a name such as Stream is a class of other libraries
// too (Poppler's), which the dynamic linker would bind to this one.
struct Stream : StreamCursor {
    int fd = -1;
    SpoolerJob* spool = nullptr;
    StreamSink* sink = nullptr;
    USHORT error = NO_ERROR;
    std::string cause; // the spooler's words for error, when it said any
    bool portDevice = false;
    // StreamKeepFrom's changes not yet reached, by offset, and whether the
    // bytes before the first of them are kept.
    std::vector<std::pair<uint64_t, bool>> keepChanges;
    bool keeping = true;
    bool restoreTerminal = false;
    struct termios savedTerminal { };
    bool locked = false;
    off_t keepLength = -1; // an appended file's length at the open
    size_t capacity = kBufferSize;
    const std::atomic<USHORT>* stopFlag = nullptr; // the opening thread's
    bool overlap = false;                          // full buffers may go to a writer
    bool drainedOnce = false;                      // the first full buffer is written
    std::unique_ptr<Writer> writer;                // from the second full buffer on
    char8_t buffer[kBufferSize];
};

Stream* Of(HSTREAM h)
{
    return static_cast<Stream*>(h);
}

void Fail(Stream* s, USHORT error, const std::string& cause = {})
{
    s->error = error;
    s->cause = cause;
    s->limit = s->used;
}

// The stream's failure, and its cause into *cause when cause is not NULL.
USHORT Report(const Stream* s, std::string* cause)
{
    if (cause)
        *cause = s->error ? s->cause : std::string();
    return s->error;
}

// Waits until the writer, if any, has written what it was handed; false
// when that failed, which is then the stream's failure.
bool Settle(Stream* s)
{
    if (s->writer && !s->error) {
        if (USHORT rc = s->writer->Wait())
            Fail(s, rc);
    }
    return !s->error;
}

// Writes everything here, after what the writer holds, or records why
// not.
bool WriteAll(Stream* s, const void* data, size_t n)
{
    if (!Settle(s))
        return false;
    USHORT rc = NO_ERROR;
    if (s->sink) {
        std::string cause;
        if ((rc = s->sink->Take(static_cast<const char8_t*>(data), n, &cause)) != NO_ERROR) {
            Fail(s, rc, cause);
            return false;
        }
    } else if (s->spool) {
        std::string cause;
        if ((rc = SpoolerWrite(s->spool, data, n, &cause)) != NO_ERROR) {
            Fail(s, rc, cause);
            return false;
        }
    } else if ((rc = WriteDescriptor(s->fd, data, n)) != NO_ERROR) {
        Fail(s, rc);
        return false;
    }
    return true;
}

// Starts the writer; false when no thread or memory is to be had, and
// the stream goes on writing where it fills.
bool StartWriter(Stream* s)
{
    if (!s->overlap)
        return false;
    try {
        s->writer = std::make_unique<Writer>(s->fd, s->stopFlag, s->capacity);
    } catch (const std::exception&) {
        s->overlap = false;
    }
    return s->overlap;
}

// Takes the bytes StreamKeepFrom left out of the n at data, which are
// the stream's bytes from offset at on: the kept ones are moved to the
// front. Returns how many are kept.
size_t KeptBytes(Stream* s, char8_t* data, size_t n, uint64_t at)
{
    if (s->keepChanges.empty())
        return s->keeping ? n : 0;
    size_t kept = 0;
    size_t from = 0; // the first byte not yet looked at
    size_t change = 0;
    for (; change < s->keepChanges.size() && s->keepChanges[change].first < at + n; change++) {
        const auto [offset, keep] = s->keepChanges[change];
        const size_t to = offset > at ? static_cast<size_t>(offset - at) : 0;
        if (s->keeping && to > from) {
            memmove(data + kept, data + from, to - from);
            kept += to - from;
        }
        from = std::max(from, to);
        s->keeping = keep;
    }
    s->keepChanges.erase(s->keepChanges.begin(), s->keepChanges.begin() + static_cast<ptrdiff_t>(change));
    if (s->keeping && n > from) {
        memmove(data + kept, data + from, n - from);
        kept += n - from;
    }
    return kept;
}

// Hands the buffered bytes on; the buffer is empty afterwards. The first
// full buffer is written here, so that a document of two buffers needs
// no second thread and an output that takes nothing (a full disk, a pipe
// without a reader) fails the write that fills the buffer; after it the
// writer takes each full buffer while the other one fills.
bool Drain(Stream* s)
{
    if (s->error)
        return false;
    const uint64_t at = s->delivered;
    s->delivered += s->used;
    size_t used = KeptBytes(s, s->base, s->used, at);
    s->used = 0;
    if (s->writer || (s->drainedOnce && StartWriter(s))) {
        if (!Settle(s))
            return false;
        s->writer->Write(s->base, used);
        s->base = s->base == s->buffer ? s->writer->spare() : s->buffer;
        return true;
    }
    s->drainedOnce = true;
    return WriteAll(s, s->base, used);
}

// Writes out what is buffered and waits for it.
bool Finish(Stream* s)
{
    if (s->error)
        return false;
    const uint64_t at = s->delivered;
    s->delivered += s->used;
    size_t used = KeptBytes(s, s->base, s->used, at);
    s->used = 0;
    return WriteAll(s, s->base, used);
}

// A port's device, never created and never emptied. O_APPEND: a port
// whose device is a plain file gains each document after the ones before,
// as the FILE port's file does, and an abandoned one is cut back (see
// LockPlainFile); to a real device the flag makes no difference.
int OpenDevice(const char* path, USHORT* error, Stream* s)
{
    // O_NONBLOCK: a serial line without carrier must not hold up the open.
    Descriptor fd(open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_APPEND));
    if (!fd) {
        *error = ErrorFromErrno(errno);
        return -1;
    }
    // It stays non-blocking: WriteDescriptor waits in poll, where a stop
    // is seen.
    if (isatty(fd.get()) && tcgetattr(fd.get(), &s->savedTerminal) == 0) {
        struct termios raw = s->savedTerminal;
        raw.c_oflag &= ~OPOST;
        if (tcsetattr(fd.get(), TCSANOW, &raw) == 0)
            s->restoreTerminal = true;
    }
    return fd.Release();
}

// Opens a file name without blocking (the flag does not touch a plain
// file). A FIFO to write to has to wait for its reader; it does so in
// slices, so that a stop ends the wait (errno EINTR then).
int OpenPath(const char* path, int flags)
{
    for (;;) {
        int fd = RetryOnInterrupt([&] { return open(path, flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666); });
        if (fd >= 0)
            return fd;
        // ENXIO is also a device node without its device, which no wait
        // brings.
        const int err = errno;
        struct stat st;
        if (err != ENXIO || stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) {
            errno = err;
            return -1;
        }
        if (ThreadStopped()) {
            errno = EINTR;
            return -1;
        }
        SleepSlice();
    }
}

// A plain file is written by one document at a time: the lock is held
// from the open to the close, so documents of other processes appended to
// the same file never interleave with this one, and an appended file's
// length at the open is where an abandoned document is cut back to. The
// wait for another writer sees a stop. The new file of a replacement is
// this job's alone and already held locked for it.
USHORT LockPlainFile(Stream* s)
{
    struct stat st;
    if (fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return NO_ERROR;
    while (!IsReplacementNewFile(s->fd) && RetryOnInterrupt([&] { return flock(s->fd, LOCK_EX | LOCK_NB); }) != 0) {
        if (errno != EWOULDBLOCK)
            return NO_ERROR; // a file system without locks: written unlocked
        if (ThreadStopped())
            return ERROR_INTERRUPT;
        SleepSlice();
    }
    s->locked = true;
    int flags = fcntl(s->fd, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND) && fstat(s->fd, &st) == 0)
        s->keepLength = st.st_size;
    return NO_ERROR;
}

// The descriptor may share its open file with the shell (standard
// output), which would keep the lock after our close.
int CloseFile(Stream* s)
{
    if (s->locked)
        flock(s->fd, LOCK_UN);
    return close(s->fd);
}

// The process's own standard output, whatever it is connected to. A pipe
// or a terminal is opened anew, non-blocking, so that the flag does not
// touch the description the shell shares; anything else, a plain file
// above all (its offset and append mode belong to the shell), is
// duplicated.
int OpenStandardOutput()
{
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        int fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
}

// Waits until a terminal has sent what it holds. A stop discards the
// rest rather than wait for a line that may never take it.
USHORT DrainTerminal(int fd)
{
    int queued;
    while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (ThreadStopped()) {
            tcflush(fd, TCOFLUSH);
            return ERROR_INTERRUPT;
        }
        SleepSlice();
    }
    // What the driver still holds in the hardware is gone in moments.
    tcdrain(fd);
    return NO_ERROR;
}

} // namespace

USHORT StreamOpen(const char* name, const char* mode, HSTREAM* stream, const char* title, std::string* cause)
{
    *stream = nullptr;
    if (cause)
        cause->clear();

    int flags;
    if (mode[0] == 'w')
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (mode[0] == 'a')
        flags = O_WRONLY | O_CREAT | O_APPEND;
    else if (mode[0] == 'r')
        flags = O_RDONLY;
    else
        return ERROR_INVALID_PARAMETER;

    Stream* s = new (std::nothrow) Stream;
    if (!s)
        return ERROR_NOT_ENOUGH_MEMORY;
    s->capacity = gBufferSize.load();
    s->stopFlag = ThreadStopFlag();
    s->base = s->buffer;
    s->used = 0;
    s->limit = static_cast<uint32_t>(s->capacity);
    s->delivered = 0;
    USHORT rc = NO_ERROR;
    int port = PortIndex(name);
    char path[PATH_MAX];
    if (port >= 0) {
        PortTarget target;
        QueryPortTarget(port, &target);
        if (target.kind == PortTargetKind::Device) {
            s->fd = OpenDevice(target.name, &rc, s);
            s->portDevice = true;
        } else if (mode[0] != 'r') {
            rc = SpoolerOpen(target.name[0] ? target.name : nullptr, title ? title : name, &s->spool, cause);
            if (rc == NO_ERROR) {
                *stream = s;
                return NO_ERROR;
            }
        } else {
            rc = ERROR_ACCESS_DENIED;
        }
    } else if ((rc = ResolveHostPath(name, path, sizeof path)) == NO_ERROR) {
        if (strcmp(path, "/dev/stdout") == 0 && flags != O_RDONLY)
            s->fd = OpenStandardOutput();
        else
            s->fd = OpenPath(path, flags);
        if (s->fd < 0)
            rc = ErrorFromErrno(errno);
    }
    if (s->fd >= 0 && flags != O_RDONLY && (rc = LockPlainFile(s)) != NO_ERROR) {
        close(s->fd);
        s->fd = -1;
    }
    if (s->fd < 0) {
        delete s;
        return rc;
    }
    s->overlap = s->capacity >= kOverlapFrom;
    *stream = s;
    return NO_ERROR;
}

USHORT StreamOpenSink(StreamSink* sink, HSTREAM* stream)
{
    *stream = nullptr;
    Stream* s = new (std::nothrow) Stream;
    if (!s)
        return ERROR_NOT_ENOUGH_MEMORY;
    s->capacity = gBufferSize.load();
    s->base = s->buffer;
    s->used = 0;
    s->limit = static_cast<uint32_t>(s->capacity);
    s->delivered = 0;
    s->sink = sink;
    *stream = s;
    return NO_ERROR;
}

size_t StreamWriteSlow(const void* data, size_t size, size_t count, HSTREAM h)
{
    Stream* s = Of(h);
    size_t n = size * count;
    if (s->error)
        return 0;
    const BYTE* p = static_cast<const BYTE*>(data);
    size_t room = s->limit - s->used;
    if (n < room) {
        memcpy(s->base + s->used, p, n);
        s->used += static_cast<uint32_t>(n);
        return count;
    }
    memcpy(s->base + s->used, p, room);
    s->used += static_cast<uint32_t>(room);
    if (!Drain(s))
        return 0;
    p += room;
    n -= room;
    if (n >= s->capacity && s->keepChanges.empty() && s->keeping) {
        s->delivered += n;
        return WriteAll(s, p, n) ? count : 0;
    }
    // What is left out is left out of the buffer: a write of more than
    // a buffer goes through it piece by piece, each drained at once.
    while (n >= s->capacity) {
        memcpy(s->base, p, s->capacity);
        s->used = static_cast<uint32_t>(s->capacity);
        if (!Drain(s))
            return 0;
        p += s->capacity;
        n -= s->capacity;
    }
    memcpy(s->base, p, n);
    s->used = static_cast<uint32_t>(n);
    return count;
}

void StreamKeepFrom(HSTREAM h, uint64_t offset, bool keep)
{
    Stream* s = Of(h);
    s->keepChanges.emplace_back(offset, keep);
}

USHORT StreamFlush(HSTREAM h, std::string* cause)
{
    Finish(Of(h));
    return Report(Of(h), cause);
}

USHORT StreamError(HSTREAM h, std::string* cause)
{
    return Report(Of(h), cause);
}

USHORT StreamClose(HSTREAM h, std::string* cause)
{
    Stream* s = Of(h);
    Finish(s);
    s->writer.reset();
    // A sink has had every byte and has nothing to close.
    if (s->spool) {
        // A failed document is cancelled, not left queued half-sent.
        std::string closing;
        USHORT rc = SpoolerClose(s->spool, s->error != NO_ERROR, &closing);
        if (s->error == NO_ERROR && rc != NO_ERROR)
            Fail(s, rc, closing);
    } else if (!s->sink) {
        if (s->restoreTerminal) {
            USHORT rc = DrainTerminal(s->fd);
            if (s->error == NO_ERROR && rc != NO_ERROR)
                Fail(s, rc);
            tcsetattr(s->fd, TCSANOW, &s->savedTerminal);
        }
        if (CloseFile(s) != 0 && s->error == NO_ERROR && errno != EINTR)
            Fail(s, ErrorFromErrno(errno));
    }
    const USHORT error = Report(s, cause);
    delete s;
    return error;
}

USHORT StreamAbandon(HSTREAM h, std::string* cause)
{
    Stream* s = Of(h);
    if (cause)
        cause->clear();
    if (s->sink) {
        delete s;
        return NO_ERROR;
    }
    if (s->spool) {
        USHORT rc = SpoolerClose(s->spool, true, cause);
        delete s;
        return rc;
    }
    if (s->keepLength < 0)
        return StreamClose(h, cause);
    // What is buffered is dropped with the rest of the document; what the
    // writer has is written before the cut, which it must not follow.
    s->writer.reset();
    USHORT error = NO_ERROR;
    if (ftruncate(s->fd, s->keepLength) != 0)
        error = ErrorFromErrno(errno);
    if (CloseFile(s) != 0 && error == NO_ERROR && errno != EINTR)
        error = ErrorFromErrno(errno);
    delete s;
    return error;
}

USHORT StreamRemove(const char* name)
{
    if (PortIndex(name) >= 0)
        return ERROR_ACCESS_DENIED;
    char path[PATH_MAX];
    if (USHORT rc = ResolveHostPath(name, path, sizeof path))
        return rc;
    return unlink(path) == 0 ? NO_ERROR : ErrorFromErrno(errno);
}

BOOL StreamIsFile(HSTREAM h, HFILE file)
{
    int fd = FileDescriptor(file);
    struct stat a, b;
    if (fd < 0 || Of(h)->fd < 0 || fstat(Of(h)->fd, &a) != 0 || fstat(fd, &b) != 0)
        return FALSE;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void SetStreamBufferSize(size_t bytes)
{
    gBufferSize.store(bytes < 1 ? 1 : bytes > kBufferSize ? kBufferSize : bytes);
}

USHORT WriteDescriptor(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    int idle = 0;
    while (n > 0) {
        const ssize_t w = RetryOnInterrupt([&] { return write(fd, p, n); });
        if (w < 0 && errno == EAGAIN) {
            if (USHORT rc = WaitForDescriptor(fd, POLLOUT, idle++))
                return rc;
            continue;
        }
        idle = 0;
        if (w <= 0)
            return w < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return NO_ERROR;
}

StreamTarget StreamTargetOf(HSTREAM stream)
{
    const Stream* s = Of(stream);
    return s->spool ? StreamTarget::Spooler : s->portDevice ? StreamTarget::PortDevice : StreamTarget::File;
}
