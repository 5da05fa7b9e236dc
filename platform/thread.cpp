#include "platform/thread.h"

#include "platform/errors.h"
#include "platform/files_private.h"
#include "platform/posix_private.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <time.h>

namespace {

// Thrown by EndThread and caught only by the trampoline below.
struct ThreadEnd {};

struct Start {
    PFNTHREAD proc;
    void* argument;
};

std::atomic<int> gNextId { 1 };

// Long enough to cost nothing while idle, short enough for a stop to
// feel immediate.
constexpr int kSliceMilliseconds = 50;

thread_local const std::atomic<USHORT>* tStopFlag = nullptr;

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

void SetThreadStopFlag(const std::atomic<USHORT>* flag)
{
    tStopFlag = flag;
}

const std::atomic<USHORT>* ThreadStopFlag()
{
    return tStopFlag;
}

bool ThreadStopped()
{
    return tStopFlag && tStopFlag->load(std::memory_order_relaxed) == 0;
}

void SleepSlice()
{
    struct timespec slice = { 0, kSliceMilliseconds * 1000000L };
    RetryOnInterrupt([&] { return nanosleep(&slice, &slice); });
}

USHORT WaitForDescriptor(int fd, short events, int idle)
{
    if (idle > 0) {
        if (ThreadStopped())
            return ERROR_INTERRUPT;
        SleepSlice();
    }
    // The first look does not wait, so a ready descriptor is taken even
    // after a stop, as a call that need not wait would be.
    int timeout = 0;
    for (;;) {
        struct pollfd pfd = { fd, events, 0 };
        const int n = RetryOnInterrupt([&] { return poll(&pfd, 1, timeout); });
        if (n > 0)
            return NO_ERROR;
        if (n < 0)
            return ErrorFromErrno(errno);
        if (ThreadStopped())
            return ERROR_INTERRUPT;
        timeout = tStopFlag ? kSliceMilliseconds : -1;
    }
}
