/*
 * Maps errno values to the program's error codes and the codes back to texts, both from one table
 * searched from the top. Codes with no row, or whose row's text would not fit, get their words
 * from a switch that is consulted first.
 */
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace {

struct ErrnoCode {
    int err;
    USHORT code;
};

// Read from the top: the first row of a code also gives that code's text.
const ErrnoCode kErrnoCodes[] = {
    { ENOENT, ERROR_FILE_NOT_FOUND },
    { ENOTDIR, ERROR_PATH_NOT_FOUND },
    { ELOOP, ERROR_SYMLINK_LOOP },
    { EMFILE, ERROR_TOO_MANY_OPEN_FILES },
    { ENFILE, ERROR_TOO_MANY_OPEN_FILES },
    { EACCES, ERROR_ACCESS_DENIED },
    { EPERM, ERROR_ACCESS_DENIED },
    { EROFS, ERROR_ACCESS_DENIED },
    { EBADF, ERROR_INVALID_HANDLE },
    { ENOMEM, ERROR_NOT_ENOUGH_MEMORY },
    { ENXIO, ERROR_NOT_READY },
    { ENODEV, ERROR_NOT_READY },
    { EBUSY, ERROR_NOT_READY },
    { EAGAIN, ERROR_NOT_READY },
    { EIO, ERROR_WRITE_FAULT },
    { ETXTBSY, ERROR_SHARING_VIOLATION },
    { EINVAL, ERROR_INVALID_PARAMETER },
    { EPIPE, ERROR_BROKEN_PIPE },
    { ENOSPC, ERROR_DISK_FULL },
    { EDQUOT, ERROR_DISK_FULL },
    { EFBIG, ERROR_FILE_TOO_LARGE },
    { ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE },
    { EISDIR, ERROR_DIRECTORY },
    { EINTR, ERROR_INTERRUPT },
};

} // namespace

USHORT ErrorFromErrno(int err)
{
    for (const ErrnoCode& row : kErrnoCodes) {
        if (row.err == err)
            return row.code;
    }
    // An errno without a row ends here, so a failure does not come out as NO_ERROR.
    return ERROR_GEN_FAILURE;
}

USHORT ReadErrorFromErrno(int err)
{
    // The table gives EIO to ERROR_WRITE_FAULT, hence the exception for reads.
    return err == EIO ? ERROR_READ_FAULT : ErrorFromErrno(err);
}

const char* DosErrorText(USHORT code)
{
    switch (code) {
    case NO_ERROR:
        return "Success";
    // No row holds this code, so without the case it would come out as "Unknown error".
    case ERROR_READ_FAULT:
        return strerror(EIO);
    case ERROR_INVALID_DRIVE:
        return "No such drive";
    case ERROR_OPEN_FAILED:
        return "Open failed";
    case ERROR_SPOOLER:
        return "Print spooler error";
    case ERROR_GEN_FAILURE:
        return "Input/output error";
    case ERROR_INTERRUPT:
        return "Stopped while waiting";
    }
    for (const ErrnoCode& row : kErrnoCodes) {
        // ERROR_ACCESS_DENIED has three rows; the first, EACCES, supplies the text, so reordering
        // rows can change messages.
        if (row.code == code)
            return strerror(row.err);
    }
    return "Unknown error";
}
