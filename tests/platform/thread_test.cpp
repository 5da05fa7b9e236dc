// Threads started with BeginThread, ended by returning or by EndThread.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <set>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;

// An upper limit, not a delay: wait() returns as soon as the count is reached, so only a failing
// run spends the full minute.
constexpr auto kPatience = 60s;

// Counts threads that have ended. Never destroyed, so a thread may still
// be leaving arrive() while a test is already over.
class Ended {
public:
    void arrive()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_count++;
        m_changed.notify_all();
    }
    // TRUE when count threads have arrived within the patience.
    bool wait(int count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The condition is checked before sleeping, so threads that arrived before this call count
        // too and no notification can be missed.
        return m_changed.wait_for(guard, kPatience, [&] { return m_count >= count; });
    }
    int count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_count;
    }
    void reset()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_count = 0;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

Ended& TheEnded()
{
    static Ended* ended = new Ended;
    return *ended;
}

// Destroyed as its thread exits, after the thread's procedure is over.
struct ExitWatch {
    // Stays false in a thread that never sets it, so the exit of the test's own main thread is not
    // counted.
    bool armed = false;
    ~ExitWatch()
    {
        if (armed)
            TheEnded().arrive();
    }
};
thread_local ExitWatch tExitWatch;

struct Work {
    int value = 0;
    int depth = 0;
    std::atomic<int> result { 0 };
    std::atomic<int> unwound { 0 };
    std::atomic<bool> pastEnd { false };
    std::atomic<bool> caughtElsewhere { false };
    size_t stackSize = 0;
};

// One of these stands in each frame of Deep(). Its destructor runs only when the frame is really
// unwound, so the counter shows whether EndThread() cleaned up the stack or just dropped it.
struct Local {
    Work* work;
    ~Local() { work->unwound++; }
};

// Recurses from level 0 down to work->depth and ends the thread there. With depth 1, levels 0 and
// 1 each hold a Local, so unwound must reach 2.
void Deep(Work* work, int level)
{
    // Reached only should EndThread() return: the deepest frame would then call one level further,
    // come back and set pastEnd, which the tests check.
    if (level > work->depth)
        return;
    Local local { work };
    if (level == work->depth) {
        work->result = work->value;
        EndThread();
    }
    // An ordinary handler on the way must not stop the thread's end.
    try {
        Deep(work, level + 1);
    } catch (const std::exception&) {
        work->caughtElsewhere = true;
    }
    work->pastEnd = true;
}

void Returns(void* argument)
{
    // Using the thread_local object here also constructs it for this thread, which is what makes
    // its destructor run at thread exit.
    tExitWatch.armed = true;
    Work* work = static_cast<Work*>(argument);
    pthread_attr_t attr;
    // Asks for the attributes the running thread really has. If that fails, stackSize stays 0 and
    // even the case that wants at least 1 fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &work->stackSize);
        pthread_attr_destroy(&attr);
    }
    work->result = work->value * 2;
}

void EndsDeep(void* argument)
{
    tExitWatch.armed = true;
    Deep(static_cast<Work*>(argument), 0);
}

class ThreadTest : public ::testing::Test {
protected:
    // The counter is shared by the whole process; without a reset, arrivals from an earlier test
    // would satisfy wait() at once.
    void SetUp() override { TheEnded().reset(); }
};

TEST_F(ThreadTest, RunsTheProcedureWithItsArgument)
{
    struct StackCase {
        ULONG asked;
        size_t atLeast;
    };
    const StackCase cases[] = { { 0, 1 }, { 4096, 4096 }, { 64 * 1024, 64 * 1024 }, { 32u << 20, 32u << 20 } };
    Work work[std::size(cases)];
    std::set<int> ids;
    for (size_t i = 0; i < std::size(cases); i++) {
        work[i].value = static_cast<int>(i) + 20;
        int id = BeginThread(Returns, cases[i].asked, &work[i]);
        EXPECT_NE(id, -1);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), std::size(cases)) << "thread ids repeat";
    // Besides waiting, this orders memory: stackSize is not atomic, and the mutex shared by
    // arrive() and wait() makes its value visible to the checks below.
    ASSERT_TRUE(TheEnded().wait(static_cast<int>(std::size(cases))));
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(work[i].result, work[i].value * 2);
        EXPECT_GE(work[i].stackSize, cases[i].atLeast) << "asked for " << cases[i].asked;
    }
}

TEST_F(ThreadTest, EndThreadUnwindsNestedCalls)
{
    for (int depth : { 0, 1, 50 }) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        // SetUp() runs once for the test, not for each depth, so each round has to clear the
        // arrival of the round before.
        TheEnded().reset();
        Work work;
        work.value = 1000 + depth;
        work.depth = depth;
        ASSERT_NE(BeginThread(EndsDeep, 0, &work), -1);
        ASSERT_TRUE(TheEnded().wait(1));
        EXPECT_EQ(work.result, 1000 + depth);
        EXPECT_EQ(work.unwound, depth + 1) << "every frame's local destroyed";
        EXPECT_FALSE(work.pastEnd);
        EXPECT_FALSE(work.caughtElsewhere);
    }
}

TEST_F(ThreadTest, ManyThreadsAllEnd)
{
    constexpr int kThreads = 200;
    std::unique_ptr<Work[]> work(new Work[kThreads]);
    for (int i = 0; i < kThreads; i++) {
        work[i].value = i;
        // Depths run from 0 to 6, so threads that end at different nesting levels overlap.
        work[i].depth = i % 7;
        ASSERT_NE(BeginThread(EndsDeep, 0, &work[i]), -1) << "thread " << i;
    }
    ASSERT_TRUE(TheEnded().wait(kThreads)) << TheEnded().count() << " of " << kThreads << " ended";
    for (int i = 0; i < kThreads; i++) {
        EXPECT_EQ(work[i].result, i);
        EXPECT_EQ(work[i].unwound, work[i].depth + 1);
        EXPECT_FALSE(work[i].pastEnd);
    }
}

} // namespace
