// The window program from outside: files given at its start or dropped on
// its window open the Print dialog with them selected; the program's own
// options, its start without a display and its end after the first paint;
// and an output file named .pdf.
#include "tests/gui/print_dialog_fixture.h"

#include "engine/printjob.h"
#include "platform/drives.h"
#include "platform/window.h"
#include "resources/karvo.h"
#include "shell/shell.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ---- Files given to the program or dropped on its window ------------------

// What the Print dialog shows selected when it opens by itself.
Strings OpenedSelection()
{
    Strings selected;
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
        selected = SelectedItems(dialog, IDC_FILELIST);
        Command(dialog, DID_CANCEL);
    }) });
    for (int i = 0; i < 200 && answerer.unused() != 0; i++) {
        DispatchPosted();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(answerer.unused(), 0u) << "the Print dialog opened";
    return selected;
}

TEST_F(PrintDialogTest, FilesGivenAtStartOpenThePrintDialogWithThemSelected)
{
    WinDestroyWindow(frame);
    std::string notes = text + "/notes.txt";
    std::string apple = text + "/Apple.txt";
    char* argv[] = { const_cast<char*>("karvo"), notes.data(), apple.data(), nullptr };
    frame = StartMainWindow(3, argv);
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(OpenedSelection(), (Strings { "Apple.txt", "notes.txt" }));
    char directory[kPathSize];
    USHORT length = sizeof directory;
    ASSERT_EQ(DosQCurDir(0, directory, &length), 0);
    EXPECT_TRUE(std::string(directory).ends_with("\\Text")) << directory << ": the first file's directory";
}

TEST_F(PrintDialogTest, FilesDroppedOnTheWindowOpenThePrintDialog)
{
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(QString::fromStdString(text + "/Cherry.txt")),
        QUrl::fromLocalFile(QString::fromStdString(text + "/banana.TXT")) });
    auto* client = static_cast<QWidget*>(WinQueryHostWidget(hwndClient));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &drop);
    EXPECT_EQ(OpenedSelection(), (Strings { "banana.TXT", "Cherry.txt" }));
}

// The program's own options need no display; what it does not take is a
// usage error; without a display, or with one that does not answer, it
// says so in one line. None of these opens a window.
struct CommandLineCase {
    const char* what;
    std::vector<std::string> environment; // on top of no display at all
    std::vector<std::string> args;
    int exitCode;
    std::string out; // the start of standard output
    std::string err; // the whole of standard error, or its start with a "*" at the end
};

const CommandLineCase kCommandLineCases[] = {
    { "help", {}, { "--help" }, 0, "Usage: karvo [OPTION] [--] [DIRECTORY | FILE...]\n", "" },
    { "short help", {}, { "-h" }, 0, "Usage: karvo [OPTION] [--] [DIRECTORY | FILE...]\n", "" },
    { "version", {}, { "--version" }, 0, "karvo (KARVO) 2.00\n", "" },
    { "help after a file", {}, { "notes.txt", "--help" }, 0, "Usage: karvo", "" },
    { "unknown long option", {}, { "--bogus" }, 64, "",
        "karvo: unknown option --bogus\nUsage: karvo [OPTION] [--] [DIRECTORY | FILE...]\n*" },
    { "unknown short option", {}, { "-x", "notes.txt" }, 64, "", "karvo: unknown option -x\n*" },
    { "options end at --", {}, { "--", "--help" }, 1, "",
        "karvo: no display to open the window on (DISPLAY is not set)\n" },
    { "no display", {}, {}, 1, "", "karvo: no display to open the window on (DISPLAY is not set)\n" },
    { "a display that does not answer", { "DISPLAY=:77" }, {}, 1, "",
        "karvo: can not open the display :77 (DISPLAY)\n" },
    { "a Wayland display that does not answer", { "WAYLAND_DISPLAY=no-such-wayland", "XDG_RUNTIME_DIR=/tmp" }, {}, 1,
        "", "karvo: can not reach the Wayland display no-such-wayland (WAYLAND_DISPLAY)\n" },
    { "a platform named whose display does not answer", { "QT_QPA_PLATFORM=xcb", "DISPLAY=:77" }, {}, 1, "",
        "karvo: can not reach the display of the platform xcb (QT_QPA_PLATFORM)\n" },
};

TEST(KarvoProgramTest, CommandLinesThatOpenNoWindow)
{
    for (const CommandLineCase& c : kCommandLineCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = { "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
            "QT_QPA_PLATFORM", "-u", "XDG_SESSION_TYPE" };
        argv.insert(argv.end(), c.environment.begin(), c.environment.end());
        argv.insert(argv.end(), { "/usr/bin/timeout", "60", KARVO });
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult run = RunProcess(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
        if (c.err.ends_with('*'))
            EXPECT_EQ(run.err.rfind(c.err.substr(0, c.err.size() - 1), 0), 0u) << run.err;
        else
            EXPECT_EQ(run.err, c.err);
    }
}

// KARVO_QUIT_AFTER_PAINT=1, for timing the start-up: the program ends by
// itself, well, once its window has painted. timeout only guards against
// a program that never ends.
TEST(KarvoProgramTest, EndsAfterTheFirstPaintWhenAsked)
{
    TempDir profile;
    ProcessResult run = RunProcess({ "/usr/bin/timeout", "60", KARVO },
        { "QT_QPA_PLATFORM=offscreen", "KARVO_QUIT_AFTER_PAINT=1", "XDG_CONFIG_HOME=" + profile.path() });
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// An output file named .pdf gets one PDF of the documents, made once the
// job has ended; until then the old file stays.
TEST_F(PrintDialogTest, AnOutputFileNamedPdfGetsAPdf)
{
    if (access("/usr/bin/gs", X_OK) != 0)
        GTEST_SKIP() << "no Ghostscript";
    EnterText();
    const std::string pdf = tmp / "out/result.pdf";
    WriteFile(pdf, "OLD\n");
    ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                Select(dialog, IDC_FILELIST, "notes.txt");
                                Select(dialog, IDC_FILELIST, "Apple.txt");
                                Command(dialog, DID_OK);
                            }),
        OutputTo(pdf) });
    EXPECT_EQ(OpenPrintDialog(), 1u);
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(answerer.unused(), 0u);
    std::string got = ReadFile(pdf);
    EXPECT_EQ(got.rfind("%PDF-", 0), 0u) << got.substr(0, 40);
    auto entries = std::filesystem::directory_iterator(tmp / "out");
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1) << "no scratch or new file left beside it";
}

} // namespace
