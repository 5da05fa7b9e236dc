// Threads: start one with one argument; a thread ends itself.
#pragma once

#include "platform/types.h"

typedef void (*PFNTHREAD)(void* argument);

// Starts proc(argument) on a new thread that nobody joins. stackSize is
// the least stack the thread needs; the host gives at least its own
// default. Returns the thread id, or -1 when no thread could be started.
int BeginThread(PFNTHREAD proc, ULONG stackSize, void* argument);

// Ends the calling thread, which must have been started by BeginThread.
// The thread's stack unwinds back to its start, so destructors run.
[[noreturn]] void EndThread();
