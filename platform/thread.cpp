#include "platform/thread.h"

#include "platform/errors.h"
#include "platform/files_private.h"
#include "platform/posix_private.h"

#include <atomic>
#include <cerrno>
#include <cxxabi.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <time.h>

namespace {

// Thrown by EndThread and caught only by the trampoline below.
struct ThreadEnd { };

// A thread from its start to its join.
struct Started {
    PFNTHREAD proc;
    void* argument;
    pthread_t thread;
    // What left proc, written by the thread before it ends and read once
    // it is joined.
    std::exception_ptr escaped;
};

// The threads started and not yet joined, by id. The record stays where
// it is until the join, as its thread uses it to its end; the table is
// never destroyed, so that a thread still running at exit finds its own.
std::mutex gThreadsLock;
std::map<int, std::unique_ptr<Started>>& gThreads = *new std::map<int, std::unique_ptr<Started>>;
int gNextId = 1;

// Long enough to cost nothing while idle, short enough for a stop to
// feel immediate.
constexpr int kSliceMilliseconds = 50;

thread_local const std::atomic<USHORT>* tStopFlag = nullptr;

void* Trampoline(void* p)
{
    Started& started = *static_cast<Started*>(p);
    try {
        started.proc(started.argument);
    } catch (const ThreadEnd&) {
    } catch (abi::__forced_unwind&) {
        // A cancelled thread must go on unwinding to its end.
        throw;
    } catch (...) {
        started.escaped = std::current_exception();
    }
    return nullptr;
}

} // namespace

int BeginThread(PFNTHREAD proc, ULONG stackSize, void* argument)
{
    std::unique_ptr<Started> record(new (std::nothrow) Started { proc, argument, {}, {} });
    if (!record)
        return -1;
    Started* const started = record.get();
    int id;
    try {
        std::lock_guard<std::mutex> guard(gThreadsLock);
        id = gNextId++;
        gThreads.emplace(id, std::move(record));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    if (stackSize > size)
        pthread_attr_setstacksize(&attr, stackSize);
    int rc = pthread_create(&started->thread, &attr, Trampoline, started);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::lock_guard<std::mutex> guard(gThreadsLock);
        gThreads.erase(id);
        return -1;
    }
    return id;
}

bool JoinThread(int id, std::exception_ptr* escaped)
{
    std::unique_ptr<Started> started;
    {
        std::lock_guard<std::mutex> guard(gThreadsLock);
        auto it = gThreads.find(id);
        if (it == gThreads.end())
            return false;
        started = std::move(it->second);
        gThreads.erase(it);
    }
    pthread_join(started->thread, nullptr);
    if (escaped)
        *escaped = started->escaped;
    return true;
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
