// Threads: start one with one argument; a thread ends itself.
#pragma once

#include "platform/types.h"

#include <atomic>

typedef void (*PFNTHREAD)(void* argument);

// Starts proc(argument) on a new thread that nobody joins. stackSize is
// the least stack the thread needs; the host gives at least its own
// default. Returns the thread id, or -1 when no thread could be started.
int BeginThread(PFNTHREAD proc, ULONG stackSize, void* argument);

// Ends the calling thread, which must have been started by BeginThread.
// The thread's stack unwinds back to its start, so destructors run.
[[noreturn]] void EndThread();

// Gives the calling thread a stop flag. Where the platform waits for the
// outside world on this thread (a FIFO or device to open or to read from,
// a FIFO without a reader, a device or pipe that takes no bytes, a serial
// line still sending at close), it looks at *flag several times a second
// and gives up with ERROR_INTERRUPT once it is 0. Without a flag (NULL,
// the start value) such waits last as long as they must.
void SetThreadStopFlag(const std::atomic<USHORT>* flag);
