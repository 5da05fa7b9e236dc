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

// Files given at the start or dropped: each printed by its own path. Files
// of one folder open the Print dialog there with them selected; files of
// several are listed in one box that asks, then printed by their full
// paths; what cannot be printed is named in a box; a folder alone is
// where the dialog opens. The tree:
//   two/a: x.txt Y.TXT   two/b: y.txt
struct GivenCase {
    const char* what;
    GivenBy how;
    Strings paths;         // under tmp
    std::string refused;   // the lines of the "Can not print" box, if any
    bool asks;             // the box that asks to print by full paths
    bool answerOk;         // its answer
    Strings printed;       // under tmp, as the job's FileList holds them
    std::string dialogDir; // the Print dialog opened on this folder (under tmp), with selected in it
    Strings selected;
};

TEST_F(PrintDialogTest, FilesGivenOrDroppedArePrintedByTheirOwnPaths)
{
    const std::string two = tmp / "two";
    MakeDir(two);
    MakeDir(two + "/a");
    MakeDir(two + "/b");
    WriteFile(two + "/a/x.txt", "x in a\n");
    WriteFile(two + "/a/Y.TXT", "Y in a\n");
    WriteFile(two + "/b/y.txt", "y in b\n");
    auto dos = [](const std::string& linux) { return "C:" + Replaced(linux, "/", "\\"); };
    const GivenCase cases[] = {
        { "two folders", GivenBy::CommandLine, { "two/a/x.txt", "two/b/y.txt" }, "", true, true,
            { "two/a/x.txt", "two/b/y.txt" }, "", {} },
        { "two folders dropped", GivenBy::Drop, { "two/b/y.txt", "two/a/x.txt" }, "", true, true,
            { "two/b/y.txt", "two/a/x.txt" }, "", {} },
        { "two folders, not wanted after all", GivenBy::CommandLine, { "two/a/x.txt", "two/b/y.txt" }, "", true, false,
            {}, "", {} },
        { "one folder", GivenBy::CommandLine, { "two/a/x.txt", "two/a/Y.TXT" }, "", false, false, {}, "two/a",
            { "x.txt", "Y.TXT" } },
        { "a file that is not there, among others", GivenBy::CommandLine,
            { "two/a/x.txt", "two/a/gone.txt", "two/b/y.txt" }, "two/a/gone.txt: it is not there", true, true,
            { "two/a/x.txt", "two/b/y.txt" }, "", {} },
        { "a file that is not there, alone", GivenBy::Drop, { "two/b/gone.txt" }, "two/b/gone.txt: it is not there",
            false, false, {}, "", {} },
        { "a folder among files", GivenBy::CommandLine, { "two/a", "two/b/y.txt" }, "two/a: it is a folder", false,
            false, {}, "two/b", { "y.txt" } },
        { "a folder dropped", GivenBy::Drop, { "two/b" }, "", false, false, {}, "two/b", {} },
    };
    for (const GivenCase& c : cases) {
        SCOPED_TRACE(c.what);
        Strings full;
        for (const std::string& path : c.paths)
            full.push_back(tmp / path);
        Strings printed;
        for (const std::string& path : c.printed)
            printed.push_back(dos(tmp / path));
        FileListClear();
        remove(out.c_str());
        ModalAnswerer answerer;
        if (!c.refused.empty())
            answerer.Add(PressButton(QMessageBox::Ok));
        if (c.asks)
            answerer.Add(PressButton(c.answerOk ? QMessageBox::Ok : QMessageBox::Cancel));
        if (!printed.empty())
            answerer.Add(OutputTo(out));
        Strings selected;
        std::string shown;
        if (!c.dialogDir.empty())
            answerer.Add(OnDialog([&](HWND dialog) {
                selected = SelectedItems(dialog, IDC_FILELIST);
                shown = Text(dialog, IDC_DIRECTORY);
                Command(dialog, DID_CANCEL);
            }));
        if (c.how == GivenBy::CommandLine) {
            WinDestroyWindow(frame);
            std::vector<std::vector<char>> args;
            for (const std::string& path : full)
                args.emplace_back(path.c_str(), path.c_str() + path.size() + 1);
            std::vector<char*> argv = { const_cast<char*>("karvo") };
            for (std::vector<char>& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            frame = StartMainWindow(static_cast<int>(argv.size() - 1), argv.data());
            ASSERT_NE(frame, 0u);
        } else {
            QMimeData mime;
            QList<QUrl> urls;
            for (const std::string& path : full)
                urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
            mime.setUrls(urls);
            // The drop goes where the drag entered.
            auto* client = static_cast<QWidget*>(WinQueryHostWidget(hwndClient));
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(client, &enter);
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(client, &drop);
        }
        EXPECT_TRUE(PumpUntil([&] { return answerer.unused() == 0; }));
        if (!printed.empty()) {
            ASSERT_TRUE(WaitForJob());
        }
        size_t box = 0;
        if (!c.refused.empty()) {
            ASSERT_GT(answerer.records().size(), box);
            ExpectWarningBox(answerer.records()[box++], ("Can not print:\n\n" + (tmp / c.refused)).c_str());
        }
        if (c.asks) {
            ASSERT_GT(answerer.records().size(), box);
            const ModalRecord& ask = answerer.records()[box++];
            std::string want
                = "Print these " + std::to_string(c.paths.size() - (c.refused.empty() ? 0 : 1)) + " files?\n";
            for (const std::string& path : full) {
                if (c.refused.empty() || path != tmp / c.refused.substr(0, c.refused.find(':')))
                    want += "\n" + path;
            }
            EXPECT_EQ(ask.text.toStdString(), want);
            EXPECT_EQ(ask.icon, QMessageBox::Question);
        }
        EXPECT_EQ(FileListPaths(), printed);
        if (!printed.empty()) {
            EXPECT_EQ(HeaderNames(ReadFile(out)), PsStrings(printed));
        } else {
            EXPECT_FALSE(FileExists(out)) << "no job";
        }
        if (!c.dialogDir.empty()) {
            EXPECT_EQ(shown, dos(tmp / c.dialogDir));
            EXPECT_EQ(selected, c.selected);
        }
    }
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
    { "version", {}, { "--version" }, 0, "karvo (KARVO) 2.00\nCopyright (c) 2027 The KARVO developers\n", "" },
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
