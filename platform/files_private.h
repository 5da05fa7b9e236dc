// Shared inside platform/ only.
#pragma once

#include "platform/posix_private.h"
#include "platform/types.h"

#include <atomic>
#include <cstddef>

// The descriptor behind an open handle, or -1.
int FileDescriptor(HFILE file);

// Gives the open descriptor fd a handle that DosRead and DosClose take;
// a descriptor among 0 to 2 is moved above them first. On a failure fd is
// closed.
USHORT AdoptDescriptor(Descriptor fd, HFILE* file);

// TRUE when the calling thread has a stop flag and it is 0.
bool ThreadStopped();

// The calling thread's stop flag, NULL when it has none: for a thread
// that waits on another's behalf, which gives it to SetThreadStopFlag.
const std::atomic<USHORT>* ThreadStopFlag();

// Waits until fd is ready for events (POLLIN or POLLOUT; a hang-up counts
// as ready), in slices so that the thread's stop flag is seen:
// NO_ERROR, ERROR_INTERRUPT, or the failure of poll. idle is how many
// waits in a row have found the descriptor ready and yet got nothing from
// it; from the second on the wait sleeps a slice first, so that a driver
// that always reports ready does not make the caller spin.
USHORT WaitForDescriptor(int fd, short events, int idle = 0);

// Sleeps one slice of such a wait.
void SleepSlice();

// Writes all n bytes to fd, waiting while a descriptor that does not
// block takes nothing, but not past a stop of the calling thread:
// NO_ERROR, ERROR_INTERRUPT, or why not (ERROR_WRITE_FAULT when it takes
// none at all).
USHORT WriteDescriptor(int fd, const void* data, size_t n);
