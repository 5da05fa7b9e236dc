// The main window's menu while a job from the Print dialog runs: Print is
// disabled until the job has ended, and closing the window stops a job
// that waits for its input.
#include "tests/gui/print_dialog_fixture.h"

#include "engine/printjob.h"
#include "platform/menu.h"
#include "platform/resource.h"
#include "platform/window.h"
#include "resources/karvo.h"
#include "settings/settings.h"
#include "shell/shell.h"

#include <QAction>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any machine; only a failure ever waits this long.
constexpr auto kPatience = std::chrono::seconds(60);

// ---- The menu while a job runs --------------------------------------------

TEST_F(PrintDialogTest, PrintIsDisabledWhileTheJobRuns)
{
    EnterText();
    const MenuTemplate* menu = FindMenuTemplate(ID_RESOURCE);
    ASSERT_NE(menu, nullptr);
    std::map<SHORT, QAction*> actions = MenuActions(hwndMenu, *menu);
    ASSERT_TRUE(actions.count(IDM_PRINT));
    QAction* print = actions[IDM_PRINT];
    EXPECT_EQ(PrintItemDisabled(), 0);
    EXPECT_TRUE(print->isEnabled());

    // The FIFO keeps the job waiting for its input until the test writes.
    ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                TypeName(dialog, "pipe");
                                Command(dialog, DID_OK);
                            }),
        OutputTo(out) });
    print->trigger();
    ASSERT_TRUE(PumpUntil([&] { return answerer.unused() == 0 && WinQueryModalDepth() == 0; }));
    EXPECT_EQ(FileListPaths(), (Strings { "D:\\Text\\PIPE" }));
    EXPECT_EQ(printing, 1);
    EXPECT_EQ(PrintItemDisabled(), MIA_DISABLED);
    EXPECT_FALSE(print->isEnabled());

    // Still disabled a while later, with the main loop running.
    PumpUntil([start = Clock::now()] { return Clock::now() - start > std::chrono::milliseconds(100); });
    EXPECT_EQ(printing, 1);
    EXPECT_EQ(PrintItemDisabled(), MIA_DISABLED);

    int fd = -1;
    Clock::time_point end = Clock::now() + kPatience;
    while ((fd = open((text + "/pipe").c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(fd, 0) << "the print thread never opened its input: " << strerror(errno);
    const char line[] = "through the pipe\n";
    EXPECT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    close(fd);

    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(PrintItemDisabled(), 0);
    EXPECT_TRUE(print->isEnabled());
    EXPECT_EQ(answerer.records().size(), 2u);
    std::string output = ReadFile(out);
    EXPECT_NE(output.find("through the pipe"), std::string::npos);
    EXPECT_EQ(HeaderNames(output), (Strings { PsString("D:\\Text\\PIPE") }));
}

// A job that waits for a FIFO nobody writes is stopped by closing the
// window, as any job is: it ends, and the window says so.
TEST_F(PrintDialogTest, ClosingStopsAJobThatWaitsForItsInput)
{
    EnterText();
    {
        ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                    TypeName(dialog, "pipe");
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(out) });
        MenuActions(hwndMenu, *FindMenuTemplate(ID_RESOURCE))[IDM_PRINT]->trigger();
        ASSERT_TRUE(PumpUntil([&] { return answerer.unused() == 0 && WinQueryModalDepth() == 0; }));
    }
    ASSERT_EQ(printing, 1);
    // Long enough for the print thread to be waiting in its open.
    PumpUntil([start = Clock::now()] { return Clock::now() - start > std::chrono::milliseconds(200); });
    ASSERT_EQ(printing, 1);

    ModalAnswerer answerer({ PressButton(QMessageBox::Ok), PressKey(Qt::Key_Return) });
    EXPECT_EQ(WinSendMsg(hwndClient, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(PrintJob.keepPrinting.load(), 0);
    ASSERT_TRUE(WaitForJob());
    ASSERT_TRUE(PumpUntil([&] { return answerer.unused() == 0 && WinQueryModalDepth() == 0; }));
    ASSERT_EQ(answerer.records().size(), 2u);
    EXPECT_EQ(answerer.records()[1].text, "Printing is now stopped. You may now CLOSE the program.");
    EXPECT_TRUE(static_cast<QWidget*>(WinQueryHostWidget(frame))->isVisible());
}

} // namespace
