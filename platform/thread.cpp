#include "platform/thread.h"

#include <atomic>
#include <new>
#include <pthread.h>

namespace {

// Thrown by EndThread and caught only by the trampoline below.
struct ThreadEnd {};

struct Start {
    PFNTHREAD proc;
    void* argument;
};

std::atomic<int> gNextId { 1 };

void* Trampoline(void* p)
{
    Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    try {
        start.proc(start.argument);
    } catch (const ThreadEnd&) {
    }
    return nullptr;
}

} // namespace

int BeginThread(PFNTHREAD proc, ULONG stackSize, void* argument)
{
    Start* start = new (std::nothrow) Start { proc, argument };
    if (!start)
        return -1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    if (stackSize > size)
        pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, Trampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return -1;
    }
    return gNextId.fetch_add(1);
}

void EndThread()
{
    throw ThreadEnd {};
}
