// Paths the Print dialog is given: a directory deeper than a path of the
// old system can be, the start-up argument with slashes for backslashes,
// and directories the user may not enter.
#include "tests/gui/print_dialog_fixture.h"

#include "dialogs/dialogs.h"
#include "engine/printjob.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/resource.h"
#include "platform/window.h"
#include "resources/karvo.h"
#include "resources/resources.h"
#include "settings/settings.h"
#include "shell/shell.h"

#include <QChar>
#include <QLabel>
#include <QListWidget>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- Paths too long ---------------------------------------------------------

// A directory whose path is longer than a path of the old system can be:
// the directory line shows it, shortened in the middle; nothing in it can
// be printed, and a box says why.
TEST_F(PrintDialogTest, ADeepDirectoryIsShownAndItsFilesRefusedWithAReason)
{
    std::string deep = root;
    std::string dosDeep = "D:";
    for (char part = 'a'; part < 'a' + 3; part++) {
        std::string name(100, part);
        deep += "/" + name;
        dosDeep += "\\" + name;
        MakeDir(deep);
    }
    deep += "/last";
    dosDeep += "\\last";
    MakeDir(deep);
    WriteFile(deep + "/deep.txt", "deep down\n");
    ASSERT_GT(dosDeep.size(), kPathSize);
    DosSelectDisk(4);
    ASSERT_EQ(DosChDir(dosDeep.c_str(), 0), 0);

    struct Case {
        const char* name;
        std::function<void(HWND)> act;
    };
    const Case cases[] = {
        { "a double click", [](HWND d) { DoubleClick(Control<QListWidget>(d, IDC_FILELIST), 0); } },
        { "selected, OK",
            [](HWND d) {
                Select(d, IDC_FILELIST, "deep.txt");
                Command(d, DID_OK);
            } },
        { "typed, OK",
            [](HWND d) {
                TypeName(d, "deep.txt");
                Command(d, DID_OK);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalAnswerer answerer(
            { OnDialog([&](HWND dialog) {
                 char whole[4096];
                 WinQueryDlgItemText(dialog, IDC_DIRECTORY, sizeof whole, whole);
                 EXPECT_EQ(std::string(whole), dosDeep);
                 auto* line = Control<QLabel>(dialog, IDC_DIRECTORY);
                 ASSERT_NE(line, nullptr);
                 EXPECT_TRUE(line->text().startsWith("D:\\aaa")) << line->text().toStdString();
                 EXPECT_TRUE(line->text().endsWith("\\last")) << line->text().toStdString();
                 EXPECT_TRUE(line->text().contains(QChar(0x2026)));
                 EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
                 EXPECT_EQ(Items(dialog, IDC_FILELIST), (Strings { "deep.txt" }));
                 c.act(dialog);
                 EXPECT_TRUE(IsUp(dialog));
                 Command(dialog, DID_CANCEL);
             }),
                PressButton(QMessageBox::Ok) });
        EXPECT_EQ(OpenPrintDialog(), 0u);
        ASSERT_EQ(answerer.records().size(), 2u);
        const ModalRecord& box = answerer.records()[1];
        EXPECT_TRUE(box.messageBox);
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_TRUE(box.text.startsWith("Path too long: D:\\aaa")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("deep.txt")) << box.text.toStdString();
        EXPECT_EQ(printing, 0);
        EXPECT_FALSE(FileExists(out));
    }
}

// ---- The start-up argument --------------------------------------------------

// A Linux folder is entered with or without its trailing slash; a name of
// the old system keeps its rule (its last part is a file name unless a
// separator ends it). Forward slashes work as backslashes do, in the old
// system's names and in Linux paths; the dialog opens where the argument
// left the drive and directory, and shows it with backslashes. A file
// that is not there is named in a box.
TEST_F(PrintDialogTest, TheStartUpArgumentTakesSlashesAsBackslashes)
{
    std::string cText = "C:" + Replaced(text, "/", "\\");
    struct Case {
        std::string argument;
        std::string dirText;
        bool opens;           // a file: the dialog opens by itself
        bool missing = false; // a box names it first
    };
    const Case cases[] = {
        { "D:\\Text\\Sub\\", "D:\\Text\\Sub", false },
        { "D:/Text/Sub/", "D:\\Text\\Sub", false },
        { "d:/text/notes.txt", "D:\\Text", true },
        { "D:/Text/Sub", "D:\\Text", false },
        { "D:/none/x", "D:\\", false, true },
        { text + "/notes.txt", cText, true },
        { text + "/Sub/", cText + "\\Sub", false },
        { text + "/Sub", cText + "\\Sub", false },
        { text + "/Sub//", cText + "\\Sub", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        WinDestroyWindow(frame);
        frame = 0;
        DrivesReset();
        ASSERT_EQ(DosMapDrive('D', root.c_str()), 0);
        std::vector<char> argument(c.argument.begin(), c.argument.end());
        argument.push_back('\0');
        static char name[] = "karvo";
        char* argv[] = { name, argument.data(), nullptr };
        frame = StartMainWindow(2, argv);
        ASSERT_NE(frame, 0u);
        ModalAnswerer answerer;
        if (c.missing)
            answerer.Add(PressButton(QMessageBox::Ok));
        answerer.Add(OnDialog([&](HWND dialog) {
            EXPECT_EQ(Text(dialog, IDC_DIRECTORY), c.dirText);
            Command(dialog, DID_CANCEL);
        }));
        if (c.missing) {
            EXPECT_TRUE(PumpUntil([&] { return answerer.unused() == 1; })) << "the box named it";
            ExpectWarningBox(answerer.records()[0], ("Can not print:\n\n" + c.argument + ": it is not there").c_str());
        }
        if (c.opens) {
            EXPECT_TRUE(PumpUntil([&] { return answerer.unused() == 0; })) << "the dialog opened by itself";
        } else {
            EXPECT_EQ(OpenPrintDialog(), 0u);
        }
    }
}

// ---- Directories the user may not enter -------------------------------------

// Root may enter every directory, so this half runs in a process of its
// own as the user nobody, over the tree the test below made.
const char kUnprivilegedTree[] = "KARVO_TEST_UNPRIVILEGED_TREE";

class UnprivilegedPrintDialog : public ::testing::Test {
protected:
    void TestBody() override
    {
        StartWindowSystem();
        RegisterResources(&KarvoResources);
        DrivesReset();
        ASSERT_EQ(DosMapDrive('D', getenv(kUnprivilegedTree)), 0);
        ASSERT_EQ(DosSelectDisk(4), 0);
        ASSERT_EQ(DosChDir("\\Perm", 0), 0);
        struct Case {
            const char* name;
            std::function<void(HWND)> act;
            const char* names; // in the box's text
        };
        const Case cases[] = {
            { "a directory it may not read, double-clicked", [](HWND d) { EnterEntry(d, "noread"); },
                "D:\\Perm\\noread" },
            { "a directory it may not search, double-clicked", [](HWND d) { EnterEntry(d, "nosearch"); },
                "D:\\Perm\\nosearch" },
            { "a directory it may not read, typed",
                [](HWND d) {
                    TypeName(d, "NOREAD");
                    Command(d, DID_OK);
                },
                "NOREAD" },
            { "a file in a directory it may not search, typed",
                [](HWND d) {
                    TypeName(d, "nosearch/x.txt");
                    Command(d, DID_OK);
                },
                "nosearch" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(DosChDir("D:\\Perm", 0), 0);
            ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                        c.act(dialog);
                                        EXPECT_TRUE(IsUp(dialog));
                                        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Perm");
                                        EXPECT_EQ(Items(dialog, IDC_DIRLIST),
                                            (Strings { " C:", " D:", "..", "noread", "nosearch", "open" }));
                                        // What can be entered still is.
                                        EnterEntry(dialog, "open");
                                        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Perm\\open");
                                        Command(dialog, DID_CANCEL);
                                    }),
                PressButton(QMessageBox::Ok) });
            EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, OPENDLGPROC, 0, IDD_OPEN, nullptr), 0u);
            ASSERT_EQ(answerer.records().size(), 2u);
            const ModalRecord& box = answerer.records()[1];
            EXPECT_TRUE(box.messageBox);
            EXPECT_EQ(box.caption.toStdString(), "KARVO");
            EXPECT_EQ(box.icon, QMessageBox::Warning);
            EXPECT_TRUE(box.text.contains(c.names)) << box.text.toStdString();
            EXPECT_TRUE(box.text.contains("may not read or search")) << box.text.toStdString();
        }
        // A file typed by its exact name in the folder that may be
        // searched but not read is printed, as cat would read it.
        for (const char* typed : { "noread/inside.txt", "NOREAD\\inside.txt" }) {
            SCOPED_TRACE(typed);
            ASSERT_EQ(DosChDir("D:\\Perm", 0), 0);
            ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                TypeName(dialog, typed);
                Command(dialog, DID_OK);
            }) });
            EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, OPENDLGPROC, 0, IDD_OPEN, nullptr), 1u);
            EXPECT_EQ(answerer.records().size(), 1u) << "no box";
            EXPECT_EQ(FileListPaths(), (Strings { "D:\\Perm\\noread\\inside.txt" }));
            HFILE file;
            USHORT action;
            ASSERT_EQ(DosOpen2(FileListPaths()[0].c_str(), &file, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                          OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr, 0),
                NO_ERROR);
            DosClose(file);
        }
    }
};

const bool kUnprivilegedRegistered = [] {
    if (getenv(kUnprivilegedTree))
        testing::RegisterTest("UnprivilegedPrintDialog", "DirectoriesThatCannotBeEntered", nullptr, nullptr, __FILE__,
            __LINE__, []() -> ::testing::Test* { return new UnprivilegedPrintDialog; });
    return true;
}();

TEST_F(PrintDialogTest, ADirectoryTheUserMayNotEnterIsRefusedWithAReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: the half that needs another user cannot change to it";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv to run the other half as nobody";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // The tree must be open to nobody down to D:\Perm.
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const std::string perm = root + "/Perm";
    MakeDir(perm);
    for (const char* d : { "open", "noread", "nosearch" })
        MakeDir(perm + "/" + d);
    WriteFile(perm + "/noread/inside.txt", "inside a folder that cannot be listed\n");
    ASSERT_EQ(chmod((perm + "/noread/inside.txt").c_str(), 0644), 0);
    ASSERT_EQ(chmod((perm + "/noread").c_str(), 0311), 0);
    ASSERT_EQ(chmod((perm + "/nosearch").c_str(), 0644), 0);
    ProcessResult r = RunProcess({ "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self,
                                     "--gtest_filter=UnprivilegedPrintDialog.*" },
        { std::string(kUnprivilegedTree) + "=" + root, "TMPDIR=/tmp" });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

} // namespace
