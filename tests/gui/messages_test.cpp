// The window program while a job prints: a stream of messages posted from
// other threads, each handled once and in posting order, the window
// answering all along and the job's end handled among them; and a job
// whose port is a pipe that closes, which is reported, not fatal.
#include "engine/printjob.h"
#include "platform/menu.h"
#include "platform/ports.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "resources/karvo.h"
#include "settings/saved.h"
#include "shell/shell.h"
#include "tests/gui/gui_testlib.h"
#include "tests/stress/stresslib.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr USHORT CMDSRC_MENU = 2;
constexpr ULONG WM_COUNTED = WM_USER + 1;
constexpr ULONG WM_PING = WM_USER + 2;

// Posted in turn: a toggle (Page Numbers), a counted message, a tab size,
// a counted message, and so on.
constexpr int kPosted = 10000;
constexpr int kCounted = kPosted / 2;
constexpr int kPings = 20;
constexpr USHORT kTabCount = IDM_TAB10 - IDM_TAB2 + 1;

USHORT TabOfStep(int i)
{
    return static_cast<USHORT>(IDM_TAB2 + (i / 4) % kTabCount);
}

// The poster keeps no more than this many counted messages ahead of the
// window, so that the stream lasts as long as the job and the window
// handles it while it comes.
constexpr int kAhead = 250;

// What the options were, and whether a job printed, when a counted
// message was handled.
struct Counted {
    LONG step;
    USHORT pageNumbers;
    USHORT tabId;
    USHORT printing;
};
std::vector<Counted> gCounted;
std::atomic<int> gHandled { 0 };
std::atomic<int> gPongs { 0 };

MRESULT WatcherProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_COUNTED:
        gCounted.push_back({ LONGFROMMP(mp1), Settings.pageNumbers, Settings.tabId, printing });
        gHandled.store(static_cast<int>(gCounted.size()));
        return 0;
    case WM_PING:
        gPongs.store(static_cast<int>(LONGFROMMP(mp1)));
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class MessagesTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartWindowSystem();
        ASSERT_TRUE(WinRegisterClass(0, "WATCHER", WatcherProc, 0, 0));
    }

    void SetUp() override
    {
        SetProfileFolder(profile.path().c_str());
        static char name[] = "karvo";
        static char* argv[] = { name, nullptr };
        frame = StartMainWindow(1, argv);
        ASSERT_NE(frame, 0u);
        Settings = kStartSettings;
        Settings.portId = IDM_LPT2;
        Settings.dateStamp = 0;
        printing = 0;
        device = dir / "device";
        ASSERT_EQ(DosSetDevicePath("LPT2", device.c_str()), 0);
        WriteFile(device, "");
        gCounted.clear();
        gHandled = 0;
        gPongs = 0;
        TakePosted();
    }

    void TearDown() override
    {
        if (frame)
            WinDestroyWindow(frame);
        if (watcherFrame)
            WinDestroyWindow(watcherFrame);
        TakePosted();
        DosSetDevicePath("LPT2", nullptr);
        SetProfileFolder(nullptr);
        printing = 0;
        PrintJob.keepPrinting = 0;
    }

    HWND MakeWatcher()
    {
        ULONG flags = FCF_TITLEBAR;
        HWND client = 0;
        watcherFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "WATCHER", "Watcher", 0, 0, 0, &client);
        return client;
    }

    bool Checked(USHORT id)
    {
        return WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_CHECKED)) != 0;
    }

    TempDir profile;
    TempDir dir;
    std::string device;
    HWND frame = 0;
    HWND watcherFrame = 0;
};

// 10,000 messages from another thread while a job reads a FIFO that is
// written as they go; pings from a third thread are each answered. The
// window's own loop runs it all, as in the program.
TEST_F(MessagesTest, StreamOfMessagesWhileAJobPrints)
{
    HWND watcher = MakeWatcher();
    ASSERT_NE(watcher, 0u);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FileListClear();
    ASSERT_TRUE(FileListAppend(fifo.c_str()));
    ModalAnswerer unexpected;
    StartPrintJob(hwndClient);
    ASSERT_EQ(printing, 1);
    const SettingsRecord before = Settings;

    std::atomic<int> posted { 0 };
    HWND client = hwndClient;
    std::thread poster([&] {
        for (int i = 0; i < kPosted; i++) {
            while (i / 2 - gHandled.load() > kAhead)
                std::this_thread::yield();
            if (i % 2)
                WinPostMsg(watcher, WM_COUNTED, MPFROMLONG(i), 0);
            else
                WinPostMsg(client, WM_COMMAND, MPFROMSHORT(i % 4 == 0 ? IDM_PAGENUMBERS : TabOfStep(i)),
                    MPFROM2SHORT(CMDSRC_MENU, 0));
            posted.store(i + 1);
        }
    });
    // A line of text each thousand messages; the end of the text, and so
    // of the job, while they still come.
    const int kLines = 7;
    std::thread writer([&] {
        int w = open(fifo.c_str(), O_WRONLY);
        for (int k = 0; k < kLines && w >= 0; k++) {
            while (posted.load() < k * 1000)
                std::this_thread::yield();
            std::string line = "line " + std::to_string(k) + " of the stream\n";
            if (write(w, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                break;
        }
        if (w >= 0)
            close(w);
    });
    std::atomic<int> unanswered { 0 };
    std::thread pinger([&] {
        for (int k = 1; k <= kPings; k++) {
            while (posted.load() < k * kPosted / (kPings + 1))
                std::this_thread::yield();
            WinPostMsg(watcher, WM_PING, MPFROMLONG(k), 0);
            if (!Until([&] { return gPongs.load() >= k; }))
                unanswered++;
        }
    });

    {
        Watchdog watchdog("the window's loop under a stream of messages");
        QMSG msg;
        while (!(gCounted.size() == static_cast<size_t>(kCounted) && printing == 0 && gPongs.load() == kPings)) {
            if (!WinGetMsg(hab, &msg, 0, 0, 0))
                break;
            WinDispatchMsg(hab, &msg);
        }
    }
    poster.join();
    writer.join();
    pinger.join();

    EXPECT_EQ(unanswered.load(), 0);
    ASSERT_EQ(gCounted.size(), static_cast<size_t>(kCounted));
    for (int n = 0; n < kCounted; n++) {
        SCOPED_TRACE(n);
        const Counted& c = gCounted[static_cast<size_t>(n)];
        const int i = 2 * n + 1;
        ASSERT_EQ(c.step, i) << "in posting order";
        // Every command posted before it was handled, and none after.
        const int toggles = (i - 1) / 4 + 1;
        ASSERT_EQ(c.pageNumbers, toggles % 2 ? 1 - before.pageNumbers : before.pageNumbers);
        ASSERT_EQ(c.tabId, i >= 3 ? TabOfStep(i % 4 == 3 ? i - 1 : i - 3) : before.tabId);
        // Printing from the first message on, until the job's end was
        // handled, and idle from then on.
        if (n == 0)
            ASSERT_EQ(c.printing, 1);
        else
            ASSERT_LE(c.printing, gCounted[static_cast<size_t>(n) - 1].printing);
    }
    const USHORT lastTab = TabOfStep(kPosted - 2);
    EXPECT_EQ(Settings.tabId, lastTab);
    EXPECT_EQ(Settings.pageNumbers, before.pageNumbers);
    for (USHORT id = IDM_TAB2; id <= IDM_TAB10; id++)
        EXPECT_EQ(Checked(id), id == lastTab) << id;
    EXPECT_EQ(Checked(IDM_PAGENUMBERS), before.pageNumbers == 1);

    // The job ended and was handled: idle again, Print offered, and its
    // document has every line of the text.
    EXPECT_EQ(printing, 0);
    EXPECT_EQ(PrintJob.keepPrinting.load(), 1);
    EXPECT_EQ(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(IDM_PRINT, TRUE), MPFROMSHORT(MIA_DISABLED)), 0);
    std::string body;
    for (int k = 0; k < kLines; k++)
        body += "( " + std::to_string(k + 1) + " line " + std::to_string(k) + " of the stream) show crlf \r\n";
    EXPECT_EQ(BodyOf(ReadFile(device)),
        "%%Page: 1-2 1\r\n1 KarvoPage\r\n" + body
            + "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 1\r\n%%EOF\r\n\x04")
        << "a port's printer is told the job's end";
    EXPECT_TRUE(unexpected.records().empty());
    EXPECT_TRUE(TakePosted().empty());
}

// A port on a pipe whose reader goes away while the job writes: the
// window reports the failed write and goes back to idle; the program
// does not end.
TEST_F(MessagesTest, APipeThatClosesIsAFailedWrite)
{
    const std::string input = dir / "long.txt";
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += "a line of the long text\n";
    WriteFile(input, text);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int r = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(r, 0);
    ASSERT_EQ(DosSetDevicePath("LPT2", fifo.c_str()), 0);
    FileListClear();
    ASSERT_TRUE(FileListAppend(input.c_str()));
    JobProgress.bytesWritten = 0;

    ModalAnswerer answerer({ PressButton(QMessageBox::Ok) });
    Watchdog watchdog("a job on a pipe that closes");
    StartPrintJob(hwndClient);
    ASSERT_EQ(printing, 1);
    EXPECT_TRUE(Until([] { return JobProgress.bytesWritten.load() > 0; }));
    close(r);
    EXPECT_TRUE(PumpUntil([] { return printing == 0; }));
    ASSERT_EQ(answerer.records().size(), 1u);
    EXPECT_EQ(answerer.records()[0].text, "RC=3 - Can Not Write To Printer Port.\n\nLPT2: Broken pipe")
        << "the box names the port and the cause";
    EXPECT_STREQ(JobFault.cause, "Broken pipe");
    EXPECT_EQ(printing, 0);
}

} // namespace
