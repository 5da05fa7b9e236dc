// Message queues: posting from any thread, order, WM_QUIT and timers.
#include "platform/msgqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Long enough for any machine; only a failure ever waits this long.
constexpr auto kPatience = 60s;

// A queue belongs to the thread that creates it. gtest runs SetUp, the test and TearDown on one
// thread, so the tests read from this queue directly and use other threads for posting.
class MsgQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, 0u);
        hwnd = WinCreateObjectWindow(hmq);
        ASSERT_NE(hwnd, 0u);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the window belongs to the queue, and the queue
        // to the anchor block.
        WinDestroyObjectWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }

    // Waits until a message arrives. It expects WinGetMsg to give TRUE, so it does not suit
    // WM_QUIT, for which the result is FALSE.
    QMSG Next()
    {
        QMSG qmsg {};
        EXPECT_TRUE(WinGetMsg(hab, &qmsg, 0, 0, 0));
        return qmsg;
    }

    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwnd = 0;
};

TEST_F(MsgQueueTest, MessagesCarryTheirParameters)
{
    HWND other = WinCreateObjectWindow(hmq);
    ASSERT_NE(other, 0u);
    EXPECT_NE(other, hwnd);
    // Two windows share one queue and their messages come out in posting order, not grouped by
    // window. The parameters include the extremes of a pointer-sized integer, which a narrower
    // field would cut.
    const QMSG sent[] = {
        { hwnd, WM_USER, MPFROMLONG(-1), MPFROM2SHORT(0xFFFF, 2) },
        { other, WM_COMMAND, MPFROMSHORT(7), 0 },
        { hwnd, WM_USER + 0x0FFF, INTPTR_MIN, INTPTR_MAX },
        { other, 0x7FFFFFFF, 0, 0 },
    };
    for (const QMSG& m : sent)
        ASSERT_TRUE(WinPostMsg(m.hwnd, m.msg, m.mp1, m.mp2));
    for (const QMSG& m : sent) {
        QMSG got = Next();
        EXPECT_EQ(got.hwnd, m.hwnd);
        EXPECT_EQ(got.msg, m.msg);
        EXPECT_EQ(got.mp1, m.mp1);
        EXPECT_EQ(got.mp2, m.mp2);
    }
    EXPECT_TRUE(WinDestroyObjectWindow(other));
}

TEST_F(MsgQueueTest, ManyPostersEachInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    std::atomic<int> ready { 0 };
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; t++) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, as they are joined below.
        posters.emplace_back([&, t] {
            ready++;
            // Holds each poster until all four have started, so that their posts really overlap.
            while (ready < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kEach; i++)
                EXPECT_TRUE(WinPostMsg(hwnd, WM_USER + t, MPFROMLONG(t), MPFROMLONG(i)));
        });
    }
    // Read while they post.
    int next[kThreads] = {};
    for (int n = 0; n < kThreads * kEach; n++) {
        QMSG m = Next();
        EXPECT_EQ(m.hwnd, hwnd);
        int t = LONGFROMMP(m.mp1);
        // The check comes before t is used as an index into next. On failure the loop is left
        // rather than the test, because the threads still have to be joined.
        if (t < 0 || t >= kThreads) {
            ADD_FAILURE() << "a message from nowhere: " << t;
            break;
        }
        EXPECT_EQ(m.msg, static_cast<ULONG>(WM_USER + t));
        // Order is promised per poster only. Messages of different threads may interleave in any
        // way, so each thread has its own expected number.
        EXPECT_EQ(LONGFROMMP(m.mp2), next[t]) << "from thread " << t;
        next[t] = LONGFROMMP(m.mp2) + 1;
    }
    for (std::thread& p : posters)
        p.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(next[t], kEach);

    // Nothing more was queued.
    ASSERT_TRUE(WinPostMsg(hwnd, WM_NULL, 0, 0));
    // This message was posted last, so receiving it first shows that the queue was empty.
    EXPECT_EQ(Next().msg, WM_NULL);
}

TEST_F(MsgQueueTest, PosterNeverWaitsForTheReader)
{
    // The queue size asked for is no limit: nobody reads while these go in.
    constexpr int kCount = 100000;
    HMQ small = WinCreateMsgQueue(hab, 10);
    // Asking again on the same thread gives the queue it already has, so there is no second one to
    // destroy.
    EXPECT_EQ(small, hmq);
    std::promise<void> done;
    std::thread poster([&] {
        for (int i = 0; i < kCount; i++) {
            if (!WinPostMsg(hwnd, WM_USER, MPFROMLONG(i), 0))
                ADD_FAILURE() << "post " << i;
        }
        done.set_value();
    });
    // A timed wait instead of a plain join, which would hang the run if a post blocked. The thread
    // is detached on failure because destroying a joinable thread ends the process.
    if (done.get_future().wait_for(kPatience) != std::future_status::ready) {
        poster.detach();
        FAIL() << "the poster waited";
    }
    poster.join();
    for (int i = 0; i < kCount; i++)
        ASSERT_EQ(LONGFROMMP(Next().mp1), i);
}

TEST_F(MsgQueueTest, EachThreadReadsItsOwnQueue)
{
    std::promise<HWND> created;
    std::promise<std::vector<ULONG>> received;
    std::thread reader([&] {
        HAB ab = WinInitialize(0);
        HMQ mq = WinCreateMsgQueue(ab, 0);
        // The window is created on the reader's thread, as its queue is, and handed over through
        // the promise. Posting can start only once the handle exists.
        created.set_value(WinCreateObjectWindow(mq));
        std::vector<ULONG> msgs;
        QMSG m;
        while (WinGetMsg(ab, &m, 0, 0, 0))
            msgs.push_back(m.msg);
        // WinGetMsg fills in the message even when it returns FALSE, so the WM_QUIT that ended the
        // loop can be recorded too.
        msgs.push_back(m.msg);
        WinDestroyMsgQueue(mq);
        WinTerminate(ab);
        // Set after the queue is destroyed, so that once the result is there, a post to its window
        // must fail.
        received.set_value(msgs);
    });
    HWND theirs = created.get_future().get();
    ASSERT_NE(theirs, 0u);
    EXPECT_NE(theirs, hwnd);
    EXPECT_TRUE(WinPostMsg(theirs, WM_USER + 1, 0, 0));
    EXPECT_TRUE(WinPostMsg(hwnd, WM_USER + 9, 0, 0));
    EXPECT_TRUE(WinPostMsg(theirs, WM_USER + 2, 0, 0));
    EXPECT_TRUE(WinPostMsg(theirs, WM_QUIT, 0, 0));
    auto msgs = received.get_future();
    ASSERT_EQ(msgs.wait_for(kPatience), std::future_status::ready);
    reader.join();
    EXPECT_EQ(msgs.get(), (std::vector<ULONG> { WM_USER + 1, WM_USER + 2, WM_QUIT }));
    EXPECT_EQ(Next().msg, WM_USER + 9u);

    // The queue is gone with its windows.
    EXPECT_FALSE(WinPostMsg(theirs, WM_USER, 0, 0));
}

TEST_F(MsgQueueTest, UnknownWindows)
{
    HWND gone = WinCreateObjectWindow(hmq);
    ASSERT_NE(gone, 0u);
    EXPECT_TRUE(WinDestroyObjectWindow(gone));
    EXPECT_FALSE(WinDestroyObjectWindow(gone));
    // No window, a destroyed one, a handle that was not given out, and one with all bits set.
    for (HWND bad : { HWND(0), gone, hwnd + 0x123456, ~HWND(0) }) {
        EXPECT_FALSE(WinPostMsg(bad, WM_USER, 0, 0)) << bad;
        EXPECT_FALSE(WinStartTimer(hab, bad, 1, 10)) << bad;
        EXPECT_FALSE(WinStopTimer(hab, bad, 1)) << bad;
    }
    // Nothing of it reached the queue.
    ASSERT_TRUE(WinPostMsg(hwnd, WM_USER + 5, 0, 0));
    EXPECT_EQ(Next().msg, WM_USER + 5u);
}

TEST_F(MsgQueueTest, QuitEndsTheLoop)
{
    ASSERT_TRUE(WinPostMsg(hwnd, WM_USER, 1, 0));
    ASSERT_TRUE(WinPostMsg(hwnd, WM_QUIT, 2, 3));
    ASSERT_TRUE(WinPostMsg(hwnd, WM_USER, 4, 0));
    QMSG m {};
    EXPECT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.mp1, 1);
    EXPECT_FALSE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, WM_QUIT);
    EXPECT_EQ(m.hwnd, hwnd);
    EXPECT_EQ(m.mp1, 2);
    EXPECT_EQ(m.mp2, 3);
    // The queue goes on after it.
    EXPECT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.mp1, 4);
}

TEST_F(MsgQueueTest, QuitFromAnotherThreadWakesTheReader)
{
    std::thread poster([this] {
        // The pause lets the reader block in WinGetMsg first. The result is the same if the post
        // wins the race, so the test does not depend on timing.
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(WinPostMsg(hwnd, WM_QUIT, 0, 0));
    });
    QMSG m {};
    EXPECT_FALSE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, WM_QUIT);
    poster.join();
}

TEST_F(MsgQueueTest, TimerTicksUntilStopped)
{
    HWND other = WinCreateObjectWindow(hmq);
    ASSERT_NE(other, 0u);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WinStartTimer(hab, hwnd, 7, 10));
    for (int tick = 0; tick < 3; tick++) {
        QMSG m = Next();
        EXPECT_EQ(m.msg, WM_TIMER);
        EXPECT_EQ(m.hwnd, hwnd);
        EXPECT_EQ(SHORT1FROMMP(m.mp1), 7);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience);

    // Once stopped, timer 7 (due every 10 ms) never comes before a timer
    // due much later.
    EXPECT_TRUE(WinStopTimer(hab, hwnd, 7));
    EXPECT_FALSE(WinStopTimer(hab, hwnd, 7));
    // The same id on another window is a separate timer. In its 150 ms the stopped one would have
    // been due about 15 times, so a tick that escaped the stop would arrive first.
    ASSERT_TRUE(WinStartTimer(hab, other, 7, 150));
    QMSG m = Next();
    EXPECT_EQ(m.msg, WM_TIMER);
    EXPECT_EQ(m.hwnd, other);
    EXPECT_EQ(SHORT1FROMMP(m.mp1), 7);
    EXPECT_TRUE(WinStopTimer(hab, other, 7));

    // Posted messages still arrive while no timer runs.
    ASSERT_TRUE(WinPostMsg(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(Next().msg, WM_USER);
    EXPECT_TRUE(WinDestroyObjectWindow(other));
}

TEST_F(MsgQueueTest, DestroyingAWindowEndsItsTimers)
{
    HWND other = WinCreateObjectWindow(hmq);
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(WinStartTimer(hab, other, 3, 10));
    // One tick shows that the timer was running before its window goes.
    EXPECT_EQ(Next().hwnd, other);
    ASSERT_TRUE(WinDestroyObjectWindow(other));
    // Nothing could stop it now: WinStopTimer no longer knows the window.
    ASSERT_TRUE(WinStartTimer(hab, hwnd, 4, 150));
    QMSG m = Next();
    EXPECT_EQ(m.hwnd, hwnd) << "a WM_TIMER for a destroyed window";
    EXPECT_EQ(SHORT1FROMMP(m.mp1), 4);
    EXPECT_TRUE(WinStopTimer(hab, hwnd, 4));
}

TEST_F(MsgQueueTest, TimersKeepTheirIds)
{
    ASSERT_TRUE(WinStartTimer(hab, hwnd, 1, 15));
    ASSERT_TRUE(WinStartTimer(hab, hwnd, 2, 25));
    int seen[3] = {};
    // Within 75 ms timer 1 is due five times and timer 2 three times, so twelve ticks leave room
    // for both without fixing their order.
    for (int n = 0; n < 12; n++) {
        QMSG m = Next();
        ASSERT_EQ(m.msg, WM_TIMER);
        USHORT id = SHORT1FROMMP(m.mp1);
        ASSERT_TRUE(id == 1 || id == 2) << id;
        seen[id]++;
    }
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    EXPECT_TRUE(WinStopTimer(hab, hwnd, 1));
    EXPECT_TRUE(WinStopTimer(hab, hwnd, 2));
    EXPECT_FALSE(WinStopTimer(hab, hwnd, 2));
}

} // namespace
