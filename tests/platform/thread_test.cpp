// Threads started with BeginThread, ended by returning, by EndThread or by
// an exception, and joined with JoinThread.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// An upper bound, not a delay: waiting stops as soon as the count is reached, so only a failing
// run spends the full time.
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
        // The predicate is tested before sleeping, so threads that arrived before this call count
        // too. It yields false if the count is still short at the timeout.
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
    // Setting this from a thread is also the first use of its thread_local copy, which gets the
    // destructor run at that thread's exit. Threads that never set it are not counted.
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
    // Not atomic: it is written before the thread's arrive() and read after wait(), and the mutex
    // both take orders the two.
    size_t stackSize = 0;
};

struct Local {
    Work* work;
    // Runs on a normal return and on unwinding alike, so the total is the number of frames left
    // either way.
    ~Local() { work->unwound++; }
};

void Deep(Work* work, int level)
{
    // Reached only if EndThread() came back; it stops the recursion so that pastEnd gets set
    // instead.
    if (level > work->depth)
        return;
    // Levels 0 to depth each hold one, so a depth of 1 leaves unwound at 2.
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
    tExitWatch.armed = true;
    Work* work = static_cast<Work*>(argument);
    pthread_attr_t attr;
    // Asks for the running thread's actual attributes. On failure stackSize stays 0, which fails
    // even the smallest atLeast of 1.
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
    void SetUp() override { TheEnded().reset(); }
};

TEST_F(ThreadTest, RunsTheProcedureWithItsArgument)
{
    struct StackCase {
        ULONG asked;
        size_t atLeast;
    };
    // atLeast is a lower bound, so a stack rounded up passes. Asking for 0 only requires that some
    // size is reported.
    const StackCase cases[] = { { 0, 1 }, { 4096, 4096 }, { 64 * 1024, 64 * 1024 }, { 32u << 20, 32u << 20 } };
    Work work[std::size(cases)];
    std::set<int> ids;
    for (size_t i = 0; i < std::size(cases); i++) {
        work[i].value = static_cast<int>(i) + 20;
        int id = BeginThread(Returns, cases[i].asked, &work[i]);
        EXPECT_NE(id, -1);
        ids.insert(id);
    }
    // None of the threads has been joined yet, so each must still have an id of its own; the set
    // would swallow a repeat.
    EXPECT_EQ(ids.size(), std::size(cases)) << "thread ids repeat";
    ASSERT_TRUE(TheEnded().wait(static_cast<int>(std::size(cases))));
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(work[i].result, work[i].value * 2);
        EXPECT_GE(work[i].stackSize, cases[i].atLeast) << "asked for " << cases[i].asked;
    }
    for (int id : ids)
        EXPECT_TRUE(JoinThread(id)) << "thread " << id;
}

TEST_F(ThreadTest, EndThreadUnwindsNestedCalls)
{
    for (int depth : { 0, 1, 50 }) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        // SetUp() runs once per test, not per round. Without this, the arrival from the previous
        // depth would satisfy wait(1) at once.
        TheEnded().reset();
        Work work;
        work.value = 1000 + depth;
        work.depth = depth;
        const int id = BeginThread(EndsDeep, 0, &work);
        ASSERT_NE(id, -1);
        ASSERT_TRUE(TheEnded().wait(1));
        EXPECT_TRUE(JoinThread(id));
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
    int ids[kThreads];
    for (int i = 0; i < kThreads; i++) {
        work[i].value = i;
        // Depths cycle through 0 to 6, so threads unwinding different numbers of frames overlap.
        // All are started before the first join.
        work[i].depth = i % 7;
        ids[i] = BeginThread(EndsDeep, 0, &work[i]);
        ASSERT_NE(ids[i], -1) << "thread " << i;
    }
    ASSERT_TRUE(TheEnded().wait(kThreads)) << TheEnded().count() << " of " << kThreads << " ended";
    for (int i = 0; i < kThreads; i++) {
        EXPECT_TRUE(JoinThread(ids[i])) << "thread " << i;
        EXPECT_EQ(work[i].result, i);
        EXPECT_EQ(work[i].unwound, work[i].depth + 1);
        EXPECT_FALSE(work[i].pastEnd);
    }
}

// How EndsAsTold ends its thread, deep down.
enum class Ending { Returns, EndThread, RuntimeError, BadAlloc, NotAnException };

struct EndingWork : Work {
    Ending ending = Ending::Returns;
    std::atomic<bool> mayEnd { true };
};

void EndsAsTold(EndingWork* work, int level)
{
    Local local { work };
    if (level < work->depth)
        return EndsAsTold(work, level + 1);
    // Held at the deepest level with every Local alive and result unset, so a join returning too
    // soon would see 0 in both result and unwound.
    while (!work->mayEnd.load())
        std::this_thread::sleep_for(1ms);
    work->result = work->value;
    switch (work->ending) {
    case Ending::Returns:
        return;
    case Ending::EndThread:
        EndThread();
    case Ending::RuntimeError:
        throw std::runtime_error("the disk is on fire");
    case Ending::BadAlloc:
        throw std::bad_alloc();
    case Ending::NotAnException:
        throw 42;
    }
}

// The void* overload is the thread's entry. The cast is unchecked, so the argument must point to
// an EndingWork, not a plain Work.
void EndsAsTold(void* argument)
{
    tExitWatch.armed = true;
    EndsAsTold(static_cast<EndingWork*>(argument), 0);
}

// The text of what left the thread, "" for nothing.
std::string WhatEscaped(const std::exception_ptr& escaped)
{
    if (!escaped)
        return "";
    try {
        // bad_alloc is caught ahead of its base std::exception and given a fixed name, since its
        // what() text varies between libraries.
        std::rethrow_exception(escaped);
    } catch (const std::bad_alloc&) {
        return "bad_alloc";
    } catch (const std::exception& e) {
        return e.what();
    } catch (int n) {
        return "int " + std::to_string(n);
    }
}

TEST_F(ThreadTest, JoinWaitsForTheEndAndGivesBackWhatEscaped)
{
    struct Case {
        Ending ending;
        const char* escaped;
    } const cases[] = {
        { Ending::Returns, "" },
        { Ending::EndThread, "" },
        { Ending::RuntimeError, "the disk is on fire" },
        { Ending::BadAlloc, "bad_alloc" },
        { Ending::NotAnException, "int 42" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        TheEnded().reset();
        EndingWork work;
        work.value = 7;
        work.depth = 3;
        work.ending = c.ending;
        // The thread waits until the join has begun: a join that returned
        // early would find it running still.
        work.mayEnd = false;
        const int id = BeginThread(EndsAsTold, 0, &work);
        ASSERT_NE(id, -1);
        std::thread release([&] {
            std::this_thread::sleep_for(20ms);
            work.mayEnd = true;
        });
        // Filled beforehand so that a join leaving it untouched shows up as "not set", even where
        // the expected result is an empty pointer.
        std::exception_ptr escaped = std::make_exception_ptr(std::logic_error("not set"));
        EXPECT_TRUE(JoinThread(id, &escaped));
        // Must finish before work goes out of scope, as the lambda writes to it; destroying a
        // joinable std::thread would also terminate the program.
        release.join();
        // Read without wait(): the arrival has to have happened by the time JoinThread returns.
        EXPECT_EQ(TheEnded().count(), 1) << "the thread's own objects are gone by the join";
        EXPECT_EQ(work.result, 7);
        EXPECT_EQ(work.unwound, 4) << "every frame's local destroyed";
        EXPECT_EQ(WhatEscaped(escaped), c.escaped);
        // The first join used up the id, so a second one must report failure.
        EXPECT_FALSE(JoinThread(id)) << "joined twice";
    }
}

TEST_F(ThreadTest, JoinOfNoThreadReturnsAtOnce)
{
    for (int id : { -1, 0, 1 << 30 })
        EXPECT_FALSE(JoinThread(id)) << id;
}

} // namespace
