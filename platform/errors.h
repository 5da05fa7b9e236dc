// Error codes of the control-program services, and their texts.
#pragma once

#include "platform/types.h"

#include <string>

constexpr USHORT NO_ERROR = 0;
constexpr USHORT ERROR_FILE_NOT_FOUND = 2;
constexpr USHORT ERROR_PATH_NOT_FOUND = 3;
constexpr USHORT ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr USHORT ERROR_ACCESS_DENIED = 5;
constexpr USHORT ERROR_INVALID_HANDLE = 6;
constexpr USHORT ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr USHORT ERROR_INVALID_DRIVE = 15;
constexpr USHORT ERROR_NOT_READY = 21;
constexpr USHORT ERROR_WRITE_FAULT = 29;
constexpr USHORT ERROR_READ_FAULT = 30;
constexpr USHORT ERROR_GEN_FAILURE = 31;
constexpr USHORT ERROR_SHARING_VIOLATION = 32;
constexpr USHORT ERROR_INVALID_PARAMETER = 87;
// A wait given up because the calling thread was asked to stop (thread.h).
constexpr USHORT ERROR_INTERRUPT = 95;
constexpr USHORT ERROR_BROKEN_PIPE = 109;
constexpr USHORT ERROR_OPEN_FAILED = 110;
constexpr USHORT ERROR_DISK_FULL = 112;
constexpr USHORT ERROR_FILENAME_EXCED_RANGE = 206;
constexpr USHORT ERROR_DIRECTORY = 267;
// The print spooler's own failures; the call that fails with it gives
// what the spooler said as its cause.
constexpr USHORT ERROR_SPOOLER = 0x8001;
// A file grown past the size limit of the process or of its file system:
// no disk is full, so the text must not say so.
constexpr USHORT ERROR_FILE_TOO_LARGE = 0x8002;
// A path whose symbolic links make a loop, or more of them than the
// system follows: no folder is missing, so the text must not say so.
constexpr USHORT ERROR_SYMLINK_LOOP = 0x8003;

// The one place where a POSIX errno becomes one of the codes above.
USHORT ErrorFromErrno(int err);

// The same for the errno of a failed read, where EIO is a fault of the
// medium being read (ERROR_READ_FAULT) rather than of a write.
USHORT ReadErrorFromErrno(int err);

// A short human text for a code, in the words the host system uses for it
// ("No such file or directory"); never NULL.
const char* DosErrorText(USHORT code);

// A call that can fail for reasons its code alone does not tell (the
// print spooler's: "No printer named office") returns the code and fills
// a cause, a std::string* the caller may pass as NULL; an empty cause
// means the code's text says it all. The words for such a failure:
inline const char* ErrorText(USHORT code, const std::string& cause)
{
    return cause.empty() ? DosErrorText(code) : cause.c_str();
}
