/*
 * Gives each reading thread a queue of posted messages and timers, and maps window handles to
 * queues through one registry shared by the process. WinPostMsg and WinStartTimer find the queue
 * by handle, change it under its lock and wake its thread; WinGetMsg takes messages on that
 * thread, makes WM_TIMER when a timer is due, and otherwise sleeps or lets the host loop run
 * through the hooks. The registry lock and a queue's lock are not held at the same time, so there
 * is no lock order to keep.
 */
#include "platform/msgqueue.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    HWND hwnd;
    USHORT id;
    std::chrono::milliseconds period;
    Clock::time_point due;
};

struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<QMSG> messages;
    std::vector<Timer> timers;
    // Null means that WinGetMsg sleeps on the condition variable instead of running a host loop.
    const QueueHooks* hooks = nullptr;
};

struct Window {
    HWND hwnd;
    Queue* queue;
};

// The registry outlives every thread that may still post while the
// process ends, so it is never destroyed.
struct Registry {
    std::mutex lock;
    std::vector<Window> windows;
    std::vector<Queue*> queues; // every queue made, never freed
    // Counts up and is not reused, so a late post to a destroyed window fails instead of reaching
    // a newer one. It starts above 0, which stands for failure.
    HWND nextHandle = 0x10000;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// WinDestroyMsgQueue does not reset this, so a thread that creates a queue again gets its old one
// back.
thread_local Queue* tQueue = nullptr;

// The pointer stays valid after the registry lock is released, because queues are not freed.
Queue* QueueOf(HWND hwnd)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const Window& w : r.windows) {
        if (w.hwnd == hwnd)
            return w.queue;
    }
    return nullptr;
}

} // namespace

HAB WinInitialize(USHORT)
{
    return 1;
}

BOOL WinTerminate(HAB)
{
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB, SHORT)
{
    if (!tQueue) {
        tQueue = new Queue;
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.queues.push_back(tQueue);
    }
    return reinterpret_cast<HMQ>(tQueue);
}

BOOL WinDestroyMsgQueue(HMQ hmq)
{
    Queue* q = reinterpret_cast<Queue*>(hmq);
    if (!q || q != tQueue)
        return FALSE;
    Registry& r = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // Windows go first, so that posts begun after this fail in QueueOf and do not refill the
        // queue cleared below.
        std::erase_if(r.windows, [q](const Window& w) { return w.queue == q; });
    }
    // A poster that found the queue before its window was removed may
    // still hold it; the queue is therefore left in place, emptied.
    std::lock_guard<std::mutex> guard(q->lock);
    q->messages.clear();
    q->timers.clear();
    return TRUE;
}

HWND WinCreateObjectWindow(HMQ hmq)
{
    Queue* q = reinterpret_cast<Queue*>(hmq);
    if (!q)
        return 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    HWND hwnd = r.nextHandle++;
    r.windows.push_back({ hwnd, q });
    return hwnd;
}

// Drops the window's timers and its handle, but messages already posted to it stay in the queue
// and are still delivered.
BOOL WinDestroyObjectWindow(HWND hwnd)
{
    Queue* q = QueueOf(hwnd);
    if (!q)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        std::erase_if(q->timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    return std::erase_if(r.windows, [hwnd](const Window& w) { return w.hwnd == hwnd; }) > 0;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Queue* q = QueueOf(hwnd);
    if (!q)
        return FALSE;
    const QueueHooks* hooks;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        q->messages.push_back({ hwnd, msg, mp1, mp2 });
        q->ready.notify_one();
        // Copied under the lock but called after it is released, so wake may itself use the queue
        // without a deadlock.
        hooks = q->hooks;
    }
    if (hooks)
        hooks->wake();
    return TRUE;
}

// Sees posted messages only; a timer that is due shows up in WinGetMsg alone.
BOOL WinPeekMsg(HAB, QMSG* qmsg, HWND, ULONG, ULONG, ULONG flags)
{
    Queue* q = tQueue;
    if (!q)
        return FALSE;
    std::lock_guard<std::mutex> guard(q->lock);
    if (q->messages.empty())
        return FALSE;
    *qmsg = q->messages.front();
    if (flags & PM_REMOVE)
        q->messages.pop_front();
    return TRUE;
}

// Keeps the pointer and not a copy, so the hooks must outlive their use by the queue. hmq must be
// a real queue.
void SetQueueHooks(HMQ hmq, const QueueHooks* hooks)
{
    Queue* q = reinterpret_cast<Queue*>(hmq);
    std::lock_guard<std::mutex> guard(q->lock);
    q->hooks = hooks;
}

BOOL WinGetMsg(HAB, QMSG* qmsg, HWND, ULONG, ULONG)
{
    Queue* q = tQueue;
    if (!q)
        return FALSE;
    std::unique_lock<std::mutex> guard(q->lock);
    for (;;) {
        // Posted messages go ahead of due timers, so a steady stream of posts holds WM_TIMER back.
        if (!q->messages.empty()) {
            *qmsg = q->messages.front();
            q->messages.pop_front();
            return qmsg->msg != WM_QUIT;
        }
        Clock::time_point now = Clock::now();
        Timer* next = nullptr;
        for (Timer& t : q->timers) {
            if (!next || t.due < next->due)
                next = &t;
        }
        if (next && next->due <= now) {
            *qmsg = { next->hwnd, WM_TIMER, MPFROMSHORT(next->id), 0 };
            // Counted from now, so missed ticks are not made up: with a period of 100 ms, a timer
            // due at 1000 but read at 1030 is next due at 1130.
            next->due = now + next->period;
            return TRUE;
        }
        if (q->hooks) {
            const QueueHooks* hooks = q->hooks;
            int milliseconds = -1;
            if (next) {
                // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the timer is
                // due.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(next->due - now).count();
                milliseconds = static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
            }
            // Posting threads need this lock while the host loop runs.
            guard.unlock();
            hooks->wait(milliseconds);
            guard.lock();
        } else if (next) {
            q->ready.wait_until(guard, next->due);
        } else {
            q->ready.wait(guard);
        }
    }
}

BOOL WinStartTimer(HAB, HWND hwnd, USHORT id, USHORT timeout)
{
    Queue* q = QueueOf(hwnd);
    if (!q)
        return FALSE;
    const QueueHooks* hooks;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        // Starting a timer that already runs replaces it, with a full new period from now.
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        std::chrono::milliseconds period(timeout);
        q->timers.push_back({ hwnd, id, period, Clock::now() + period });
        q->ready.notify_one();
        hooks = q->hooks;
    }
    // A host loop waiting without a limit learns of the new deadline.
    if (hooks)
        hooks->wake();
    return TRUE;
}

// WM_TIMER is made on reading and not queued, so none is left over after a stop.
BOOL WinStopTimer(HAB, HWND hwnd, USHORT id)
{
    Queue* q = QueueOf(hwnd);
    if (!q)
        return FALSE;
    std::lock_guard<std::mutex> guard(q->lock);
    return std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}
