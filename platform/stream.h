// Buffered output streams by name, the printer ports among them.
//
// The port names LPT1 to LPT3 and COM1 to COM3 (any case, an optional
// trailing colon) open devices: by default LPTn is /dev/lp(n-1) and COMn
// is /dev/ttyS(n-1). A device is opened for writing only, never created,
// and written raw: on a terminal device the output post-processing (such
// as LF to CR LF) is switched off while it is open; speed, parity and
// handshake are left as the system set them. Every other name is a file
// name (see drives.h). Bytes pass unchanged in every mode.
#pragma once

#include "platform/types.h"

struct Stream;
typedef Stream* HSTREAM;

constexpr int kPortCount = 6;

// Opens by name in mode "wb" (replace), "ab" (append) or "r" (read, only
// to learn whether the file can be opened). NULL on failure, with the
// reason in *error when error is not NULL.
HSTREAM StreamOpen(const char* name, const char* mode, USHORT* error = nullptr);

// Writes size * count bytes; returns the number of whole elements taken.
// A short result means the stream failed: the write that fails is the
// one that fills the buffer, or a later one; the failure sticks.
size_t StreamWrite(const void* data, size_t size, size_t count, HSTREAM stream);

// Writes out what is buffered; NO_ERROR or the stream's failure.
USHORT StreamFlush(HSTREAM stream);

// The failure the stream has met so far, NO_ERROR when none.
USHORT StreamError(HSTREAM stream);

// Flushes and closes; NO_ERROR only when every byte was delivered and the
// close succeeded. The stream is gone either way.
USHORT StreamClose(HSTREAM stream);

// Deletes a file by name; 0 on success, -1 on failure.
int StreamRemove(const char* name);

// TRUE when the stream writes to the same file as the open input file.
BOOL StreamIsFile(HSTREAM stream, HFILE file);

// The buffer of streams opened from now on, 1 byte to 64 KiB (the
// default). A small buffer hands each write to the device at once.
void SetStreamBufferSize(size_t bytes);

// The device a port name stands for, or NULL when name is no port name.
const char* DosQueryDevicePath(const char* portName);

// Points a port at another device path (NULL restores the default).
USHORT DosSetDevicePath(const char* portName, const char* devicePath);
