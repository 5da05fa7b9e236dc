// Threads: start one with one argument; a thread ends itself, and its
// starter waits for its end.
#pragma once

#include "platform/types.h"

#include <atomic>
#include <exception>

typedef void (*PFNTHREAD)(void* argument);

// Starts proc(argument) on a new thread, whose end JoinThread waits for,
// once; until then the thread's id and stack are kept. stackSize is the
// least stack the thread needs; the host gives at least its own default.
// Returns the thread id, or -1 when no thread could be started.
int BeginThread(PFNTHREAD proc, ULONG stackSize, void* argument);

// Ends the calling thread, which must have been started by BeginThread.
// The thread's stack unwinds back to its start, so destructors run.
[[noreturn]] void EndThread();

// Waits until thread id has ended: proc has returned or called EndThread,
// and the thread's own thread_local objects are destroyed. An exception
// that leaves proc ends the thread, not the program; *escaped gets it
// (empty when none), when escaped is given. False, at once, when id is no
// thread of BeginThread's, or one already joined.
bool JoinThread(int id, std::exception_ptr* escaped = nullptr);

// Gives the calling thread a stop flag. Where the platform waits for the
// outside world on this thread (a FIFO or device to open or to read from,
// a FIFO without a reader, a device or pipe that takes no bytes, a serial
// line still sending at close), it looks at *flag several times a second
// and gives up with ERROR_INTERRUPT once it is 0. Without a flag (NULL,
// the start value) such waits last as long as they must.
void SetThreadStopFlag(const std::atomic<USHORT>* flag);
