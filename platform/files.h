// Files by handle: open, read, read at an offset, write and close; and
// scratch files.
//
// Only a regular file can be read twice, so an input that can be read
// only once (a pipe, a FIFO, a device) is copied into a nameless scratch
// file first when its text must be seen before its first DosRead.
#pragma once

#include "platform/types.h"

// Open flags and modes the program uses.
constexpr USHORT OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr USHORT OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;

constexpr USHORT FILE_EXISTED = 1;

// The name DosOpen2 takes for the process's standard input.
inline constexpr char kStandardInputName[] = "/dev/stdin";

// Opens an existing file for reading; never creates one. A directory
// cannot be opened (ERROR_DIRECTORY). Sharing is not enforced on Linux.
// A FIFO is opened once it has something to read or its writer has come
// and gone. Waits for a FIFO or a device, here and in DosRead, end with
// ERROR_INTERRUPT when the thread's stop flag is cleared (thread.h).
//
// kStandardInputName is descriptor 0 as it is, never opened again by
// name: a pipe, a socket, a terminal, or a regular file from its current
// offset, which the handle's reads advance (the descriptor is shared with
// whoever gave it). Its reads wait in poll first, so a stop ends them,
// and its flags stay as they were: O_NONBLOCK would reach the other
// holders of the descriptor (a shell sharing the terminal).
USHORT DosOpen2(const char* fileName, HFILE* file, USHORT* action, ULONG fileSize, USHORT attribute, USHORT openFlags,
    ULONG openMode, void* eaop, ULONG reserved);

constexpr int kMaxOpenFiles = 16;

// What each handle has read ahead, for the inline path of DosRead; index
// is the handle, entry 0 is never used. Positions are numbers, so that
// advancing one cannot alias a pointer of the caller.
struct FileReadAhead {
    const BYTE* base;
    uint32_t next;
    uint32_t end;
};
extern FileReadAhead FileReadAheads[kMaxOpenFiles + 1];

USHORT DosReadSlow(HFILE file, void* buffer, USHORT count, USHORT* bytesRead);

// Reads up to count bytes; *bytesRead is 0 at the end of the file. Reads
// are served from a buffer, so one byte per call costs no system call.
inline USHORT DosRead(HFILE file, void* buffer, USHORT count, USHORT* bytesRead)
{
    if (count == 1 && file <= kMaxOpenFiles) {
        FileReadAhead& ahead = FileReadAheads[file];
        if (ahead.next != ahead.end) {
            *static_cast<BYTE*>(buffer) = ahead.base[ahead.next++];
            *bytesRead = 1;
            return 0;
        }
    }
    return DosReadSlow(file, buffer, count, bytesRead);
}

// The bytes that file has read ahead and not yet handed out, for a reader
// that takes them where they are: sets *bytes and returns their number, 0
// when there are none (the next DosRead reads on) or the handle is not
// open. DosReadSkip then takes count of them, at most that number; they
// stay valid until the next DosRead or DosClose of the handle.
inline uint32_t DosReadAhead(HFILE file, const BYTE** bytes)
{
    if (file > kMaxOpenFiles)
        return 0;
    const FileReadAhead& ahead = FileReadAheads[file];
    const uint32_t count = ahead.end - ahead.next;
    if (count > 0)
        *bytes = ahead.base + ahead.next;
    return count;
}

inline void DosReadSkip(HFILE file, uint32_t count)
{
    FileReadAheads[file].next += count;
}

USHORT DosClose(HFILE file);

// Whether file is a regular file, whose bytes DosReadAt can read.
bool DosIsRegularFile(HFILE file);

// When file is a regular file, the time its bytes were last changed, in
// seconds since 1970-01-01 UTC.
bool DosQueryModifiedTime(HFILE file, int64_t* secondsSinceEpoch);

// Reads up to count bytes at offset, counted from where the next DosRead
// of file reads, without moving it: *bytesRead is 0 at the end of the
// file. ERROR_INVALID_HANDLE when file is not open.
USHORT DosReadAt(HFILE file, uint64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead);

// Writes all count bytes at the file's position: NO_ERROR, or why they
// could not all be written (ERROR_DISK_FULL, ERROR_FILE_TOO_LARGE, ...).
USHORT DosWrite(HFILE file, const void* buffer, uint32_t count);

// The next DosRead of file reads from its first byte (standard input:
// from where it stood when it was opened), and DosReadAt counts from
// there.
USHORT DosRewind(HFILE file);

// The folder of scratch files: $TMPDIR, or /tmp when it is not set.
const char* QueryScratchFolder();

// Scratch files are made in QueryScratchFolder(), for their owner alone
// to read and write (mode 0600), in one of two ways:

// A new empty regular file without a name there from the start: it is
// gone once its handle is closed, or once the process ends, however it
// ends. DosWrite fills it, DosRewind turns it round for DosRead.
USHORT DosOpenScratchFile(HFILE* file);

// A new empty file with a name, for a program that is handed its path
// (Ghostscript); its Linux path goes to path, and the caller removes it.
USHORT DosCreateScratchFile(char* path, size_t size);
