// Buffered output streams by name, the printer ports among them.
//
// The port names LPT1 to LPT3 and COM1 to COM3 (any case, an optional
// trailing colon) open what the port prints on (ports.h): a job of the
// print spooler, or a device. A device is opened for writing only, never
// created, and written raw: on a terminal device the output
// post-processing (such as LF to CR LF) is switched off while it is open;
// speed, parity and handshake are left as the system set them. It is
// appended to in every mode, so a port whose device is a plain file keeps
// what the file holds and gains each document after it. Every other name
// is a file name (see drives.h). Bytes pass unchanged in every mode.
#pragma once

#include "platform/ports.h"
#include "platform/types.h"

#include <string>

// The part of a stream that the inline write below works on, as getc and
// putc work on a FILE's buffer: bytes go to base[used] up to limit. Once
// the stream has failed, limit is used, so every write takes the slow
// path.
//
// The buffer holds char8_t, not char, and the positions are numbers, not
// pointers: a store through char may alias any object, and one pointer
// may alias another, either of which would make the compiler reload every
// pointer of the caller's loop after each byte.
struct StreamCursor {
    char8_t* base;
    uint32_t used;
    uint32_t limit;
    uint64_t delivered; // bytes handed on from the buffer so far
};
typedef StreamCursor* HSTREAM;

// Opens by name in mode "wb" (replace a file), "ab" (append) or "r" (read, only
// to learn whether the file can be opened): NO_ERROR with the stream in
// *stream, or why not, *stream NULL. title names a spooler's job.
//
// Here and below, a failure of the print spooler (ERROR_SPOOLER) comes
// with what it said in *cause, when cause is not NULL; for every other
// code the cause is empty (see ErrorText, errors.h).
USHORT StreamOpen(
    const char* name, const char* mode, HSTREAM* stream, const char* title = nullptr, std::string* cause = nullptr);

// What takes a sink stream's bytes instead of a file or a port: the
// bytes as they were written (less what StreamKeepFrom leaves out), in
// pieces of any size, on the thread that writes them, at the write that
// fills the buffer, a flush or the close; never those of an abandoned
// stream's buffer. NO_ERROR, or a failure that becomes the stream's, with
// its words in *cause.
class StreamSink {
public:
    virtual USHORT Take(const char8_t* data, size_t n, std::string* cause) = 0;

protected:
    ~StreamSink() = default;
};

// Opens a stream whose bytes go to sink, which must outlive it; its
// target counts as a file. NO_ERROR, or ERROR_NOT_ENOUGH_MEMORY.
USHORT StreamOpenSink(StreamSink* sink, HSTREAM* stream);

// What a stream writes to: a job of the print spooler, the device of a
// port, or a file by its name (a device, FIFO or socket among them).
enum class StreamTarget { File, PortDevice, Spooler };
StreamTarget StreamTargetOf(HSTREAM stream);

// Writes size * count bytes; returns the number of whole elements taken.
// A short result means the stream failed: the write that fails is the
// one that fills the buffer, or a later one; the failure sticks. A
// buffer that a second thread writes while the next one fills (see
// SetStreamBufferSize) fails the next write that fills a buffer, or the
// flush or the close.
size_t StreamWriteSlow(const void* data, size_t size, size_t count, HSTREAM stream);
inline size_t StreamWrite(const void* data, size_t size, size_t count, HSTREAM stream)
{
    size_t n = size * count;
    // Strictly less: a write that fills the buffer also drains it.
    if (n <= 16 && n < stream->limit - stream->used) {
        const BYTE* from = static_cast<const BYTE*>(data);
        char8_t* to = stream->base + stream->used;
        for (size_t i = 0; i < n; i++)
            to[i] = static_cast<char8_t>(from[i]);
        stream->used += static_cast<uint32_t>(n);
        return count;
    }
    return StreamWriteSlow(data, size, count, stream);
}

// Room in the buffer for up to count bytes written in place: where they
// go, or NULL when count bytes would fill the buffer (or the stream has
// failed), in which case StreamWrite is the way. StreamCommit then counts
// the bytes put there, at most count. A write in place never fills the
// buffer, so it never drains it: the bytes go on with the next write that
// does, or the flush.
inline char8_t* StreamReserve(HSTREAM stream, size_t count)
{
    return count < stream->limit - stream->used ? stream->base + stream->used : nullptr;
}

// The most that StreamReserve gives room for now: count up to this many
// bytes has room. 0 once the stream has failed.
inline size_t StreamRoom(HSTREAM stream)
{
    const size_t free = stream->limit - stream->used;
    return free > 0 ? free - 1 : 0;
}

inline void StreamCommit(HSTREAM stream, size_t count)
{
    stream->used += static_cast<uint32_t>(count);
}

// The count StreamTell gives for the byte at `at`, in room StreamReserve
// gave.
inline uint64_t StreamOffsetOf(HSTREAM stream, const char8_t* at)
{
    return stream->delivered + static_cast<uint64_t>(at - stream->base);
}

// Bytes written so far, buffered ones included.
inline uint64_t StreamTell(HSTREAM stream)
{
    return stream->delivered + stream->used;
}

// Writes out what is buffered and waits until it is written; NO_ERROR or
// the stream's failure.
USHORT StreamFlush(HSTREAM stream, std::string* cause = nullptr);

// From the byte at offset on (as StreamTell counts them, and not handed
// on yet: at or after StreamTell's count when the last write drained),
// the stream leaves its bytes out of the output (keep false) or puts them
// in again (keep true), up to the next call. StreamTell goes on counting
// every byte written.
void StreamKeepFrom(HSTREAM stream, uint64_t offset, bool keep);

// The failure the stream has met so far, NO_ERROR when none.
USHORT StreamError(HSTREAM stream, std::string* cause = nullptr);

// Flushes and closes; NO_ERROR only when every byte was delivered and the
// close succeeded. The stream is gone either way.
USHORT StreamClose(HSTREAM stream, std::string* cause = nullptr);

// Closes a stream whose document is not to be kept: a plain file is cut
// back to its length at the open, so it holds only whole documents; a
// print job is cancelled; a device or pipe keeps what it was sent. The
// stream is gone either way.
USHORT StreamAbandon(HSTREAM stream, std::string* cause = nullptr);

// Deletes a file by name: NO_ERROR, or why not (ERROR_ACCESS_DENIED for a
// port name).
USHORT StreamRemove(const char* name);

// TRUE when the stream writes to the same file as the open input file.
BOOL StreamIsFile(HSTREAM stream, HFILE file);

// The buffer of streams opened from now on, 1 byte to 256 KiB (the
// default). A small buffer hands each write to the device at once. From
// 64 KiB on, a stream of a device or file has two: from the second time
// one is full, a thread of the stream's own writes it while the other
// fills, so that the write system calls overlap the caller's work; that
// thread's waits for the device see the opening thread's stop flag. A
// job of the print spooler is written by the thread that fills it.
void SetStreamBufferSize(size_t bytes);
