// The Print dialog and the job launch behind it, driven through their
// messages on the offscreen platform: drives and directories, the file
// list, typed names, copies, the output-file dialog with its overwrite
// guard, and the documents that come out of the print thread.
#include "tests/gui/print_dialog_fixture.h"

#include "dialogs/dialogs.h"
#include "engine/printjob.h"
#include "platform/dialog.h"
#include "platform/drives.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "resources/karvo.h"
#include "resources/resources.h"
#include "settings/saved.h"
#include "shell/shell.h"
#include "tests/testlib.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any machine; only a failure ever waits this long.
constexpr auto kPatience = std::chrono::seconds(60);

const char kExistsText[] = "Output FileName Already Exists...Printing-To-File CANCELED.";
const char kIsInputText[] = "Output FileName is one of the files to print...Printing-To-File CANCELED.";

// ---- Lists and navigation -------------------------------------------------

TEST_F(PrintDialogTest, ListsShowDrivesFirstThenSortedDirectoriesAndFiles)
{
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
        // At the root: the drives and the directories, no "..".
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\");
        EXPECT_EQ(Items(dialog, IDC_DIRLIST), (Strings { " C:", " D:", "Text" }));
        EXPECT_EQ(Items(dialog, IDC_FILELIST), (Strings { "readme.txt" }));
        EXPECT_EQ(Text(dialog, IDC_FILENAME), "");

        EnterEntry(dialog, "Text");
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Text");
        // Without regard to case, hidden entries included; no "." and no
        // system files (the FIFO), no directories among the files.
        EXPECT_EQ(Items(dialog, IDC_DIRLIST), (Strings { " C:", " D:", "..", ".config", "archive", "Sub" }));
        EXPECT_EQ(Items(dialog, IDC_FILELIST),
            (Strings { ".hidden", "Apple.txt", "banana.TXT", "Cherry.txt", "notes.txt" }));
        Command(dialog, DID_CANCEL);
    }) });
    EXPECT_EQ(OpenPrintDialog(), 0u);
    EXPECT_EQ(answerer.unused(), 0u);
}

TEST_F(PrintDialogTest, EnteringDrivesAndDirectoriesFromTheList)
{
    struct Step {
        const char* entry;
        std::string dirText;
        const char* thirdEntry;   // after the drives; nullptr: not looked at
    };
    // What the working directory holds is not known: on C: only ".." is
    // looked for, and only away from the root.
    const bool cAtRoot = DriveCText() == "C:\\";
    const Step steps[] = {
        { "Text", "D:\\Text", ".." },
        { "Sub", "D:\\Text\\Sub", ".." },
        { "..", "D:\\Text", ".." },
        { " C:", DriveCText(), nullptr },
        { " D:", "D:\\Text", ".." },
        { "..", "D:\\", "Text" },
    };
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.entry);
            TypeName(dialog, "typed");
            EnterEntry(dialog, s.entry);
            EXPECT_EQ(Text(dialog, IDC_DIRECTORY), s.dirText);
            EXPECT_EQ(Text(dialog, IDC_FILENAME), "");
            Strings dirs = Items(dialog, IDC_DIRLIST);
            ASSERT_GE(dirs.size(), 2u);
            EXPECT_EQ(dirs[0], " C:");
            EXPECT_EQ(dirs[1], " D:");
            if (s.thirdEntry) {
                ASSERT_GE(dirs.size(), 3u);
                EXPECT_EQ(dirs[2], s.thirdEntry);
            } else {
                EXPECT_EQ(std::count(dirs.begin(), dirs.end(), ".."), cAtRoot ? 0 : 1);
            }
            EXPECT_TRUE(IsUp(dialog));
        }
        Command(dialog, DID_CANCEL);
    }) });
    EXPECT_EQ(OpenPrintDialog(), 0u);
    EXPECT_EQ(CurrentDrive(), 4);
    EXPECT_EQ(CurrentDir(), "");
}

TEST_F(PrintDialogTest, ASingleClickSelectsButDoesNotNavigate)
{
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
        Strings before = Items(dialog, IDC_DIRLIST);
        // LM_SELECTITEM brings LN_SELECT; sent again by hand for good measure.
        Select(dialog, IDC_DIRLIST, "Text");
        Notify(dialog, IDC_DIRLIST, LN_SELECT);
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\");
        EXPECT_EQ(Items(dialog, IDC_DIRLIST), before);
        EXPECT_EQ(SelectedItems(dialog, IDC_DIRLIST), (Strings { "Text" }));

        // With the mouse: one click selects, a double click enters.
        auto* list = Control<QListWidget>(dialog, IDC_DIRLIST);
        ASSERT_NE(list, nullptr);
        QRect dDrive = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, dDrive.center());
        EXPECT_EQ(SelectedItems(dialog, IDC_DIRLIST), (Strings { " D:" }));
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\");
        EXPECT_EQ(CurrentDir(), "");

        DoubleClick(list, 2);
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Text");
        EXPECT_EQ(CurrentDir(), "Text");

        // Enter in the list enters the selected entry, not the default button.
        Select(dialog, IDC_DIRLIST, "..");
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(IsUp(dialog));
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\");
        Command(dialog, DID_CANCEL);
    }) });
    EXPECT_EQ(OpenPrintDialog(), 0u);
}

TEST_F(PrintDialogTest, SelectingAFileCopiesItsNameToTheField)
{
    EnterText();
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
        Select(dialog, IDC_FILELIST, "banana.TXT");
        EXPECT_EQ(Text(dialog, IDC_FILENAME), "banana.TXT");
        // With several selected the field shows the first in list order.
        Select(dialog, IDC_FILELIST, "Apple.txt");
        EXPECT_EQ(Text(dialog, IDC_FILENAME), "Apple.txt");
        Select(dialog, IDC_FILELIST, "notes.txt");
        EXPECT_EQ(Text(dialog, IDC_FILENAME), "Apple.txt");
        Select(dialog, IDC_FILELIST, "Apple.txt", false);
        EXPECT_EQ(Text(dialog, IDC_FILENAME), "banana.TXT");
        EXPECT_EQ(SelectedItems(dialog, IDC_FILELIST), (Strings { "banana.TXT", "notes.txt" }));
        // Selecting touches neither the directory nor the lists.
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Text");
        EXPECT_EQ(Items(dialog, IDC_FILELIST).size(), 5u);
        Command(dialog, DID_CANCEL);
    }) });
    EXPECT_EQ(OpenPrintDialog(), 0u);
}

// ---- What gets printed ----------------------------------------------------

TEST_F(PrintDialogTest, PrintsTheChosenFiles)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        Strings paths;
    };
    const Case cases[] = {
        { "one file selected, OK",
            [](HWND d) {
                Select(d, IDC_FILELIST, "notes.txt");
                Command(d, DID_OK);
            },
            { "D:\\Text\\NOTES.TXT" } },
        { "one file selected, the field edited",
            [](HWND d) {
                Select(d, IDC_FILELIST, "Apple.txt");
                TypeName(d, "cherry.txt");
                Command(d, DID_OK);
            },
            { "D:\\Text\\CHERRY.TXT" } },
        { "several selected, in list order, whatever the field says",
            [](HWND d) {
                Select(d, IDC_FILELIST, "notes.txt");
                Select(d, IDC_FILELIST, "Cherry.txt");
                Select(d, IDC_FILELIST, "Apple.txt");
                TypeName(d, "banana.TXT");
                Command(d, DID_OK);
            },
            { "D:\\Text\\APPLE.TXT", "D:\\Text\\CHERRY.TXT", "D:\\Text\\NOTES.TXT" } },
        { "a hidden file",
            [](HWND d) {
                Select(d, IDC_FILELIST, ".hidden");
                Command(d, DID_OK);
            },
            { "D:\\Text\\.HIDDEN" } },
        { "Enter on one selected file",
            [](HWND d) {
                Select(d, IDC_FILELIST, "banana.TXT");
                Notify(d, IDC_FILELIST, LN_ENTER);
            },
            { "D:\\Text\\BANANA.TXT" } },
        { "a double click on a file",
            [](HWND d) {
                DoubleClick(Control<QListWidget>(d, IDC_FILELIST), 3);
            },
            { "D:\\Text\\CHERRY.TXT" } },
        { "a typed name",
            [](HWND d) {
                TypeName(d, "notes.txt");
                Command(d, DID_OK);
            },
            { "D:\\Text\\NOTES.TXT" } },
        { "a typed name and the Enter key",
            [](HWND d) {
                auto* field = Control<QLineEdit>(d, IDC_FILENAME);
                QTest::keyClicks(field, "Apple.txt");
                QTest::keyClick(field, Qt::Key_Return);
            },
            { "D:\\Text\\APPLE.TXT" } },
        { "a typed name from the root",
            [](HWND d) {
                TypeName(d, "\\readme.txt");
                Command(d, DID_OK);
            },
            { "D:\\README.TXT" } },
        { "a typed path with its drive",
            [](HWND d) {
                TypeName(d, "d:\\text\\sub\\inner.txt");
                Command(d, DID_OK);
            },
            { "D:\\Text\\Sub\\INNER.TXT" } },
        { "a typed relative path",
            [](HWND d) {
                TypeName(d, "sub\\inner.txt");
                Command(d, DID_OK);
            },
            { "D:\\Text\\Sub\\INNER.TXT" } },
        // Forward slashes wherever backslashes go; the paths have backslashes.
        { "a typed relative path with slashes",
            [](HWND d) {
                TypeName(d, "sub/inner.txt");
                Command(d, DID_OK);
            },
            { "D:\\Text\\Sub\\INNER.TXT" } },
        { "a typed path from the root with slashes",
            [](HWND d) {
                TypeName(d, "/text/sub/inner.txt");
                Command(d, DID_OK);
            },
            { "D:\\Text\\Sub\\INNER.TXT" } },
        { "a typed path with its drive and slashes",
            [](HWND d) {
                TypeName(d, "d:/Text\\Sub/inner.txt");
                Command(d, DID_OK);
            },
            { "D:\\Text\\Sub\\INNER.TXT" } },
        { "a typed name from the root with a slash",
            [](HWND d) {
                TypeName(d, "/readme.txt");
                Command(d, DID_OK);
            },
            { "D:\\README.TXT" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        remove(out.c_str());
        ModalAnswerer answerer({ OnDialog(c.act), OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(FileListPaths(), c.paths);
        ASSERT_TRUE(WaitForJob());
        std::string output = ReadFile(out);
        EXPECT_EQ(HeaderNames(output), PsStrings(c.paths));
        EXPECT_EQ(DocumentCount(output), c.paths.size());
        EXPECT_EQ(answerer.records().size(), 2u) << "a box after the job";
    }
}

TEST_F(PrintDialogTest, TypedDirectoriesNavigateAndClearTheField)
{
    struct Step {
        const char* typed;
        std::string dirText;
    };
    const Step steps[] = {
        { "TEXT", "D:\\Text" },
        { "sub", "D:\\Text\\Sub" },
        { "..", "D:\\Text" },
        { "\\", "D:\\" },
        { "text\\SUB\\", "D:\\Text\\Sub" },
        { "D:", "D:\\Text\\Sub" },
        { "", "D:\\Text\\Sub" },
        { "c:", DriveCText() },
        { "d:\\text\\", "D:\\Text" },
        { "/", "D:\\" },
        { "text/sub/", "D:\\Text\\Sub" },
        { "../", "D:\\Text" },
        { "d:/", "D:\\" },
        { "D:/TEXT/", "D:\\Text" },
    };
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.typed);
            TypeName(dialog, s.typed);
            Command(dialog, DID_OK);
            EXPECT_TRUE(IsUp(dialog));
            EXPECT_EQ(Text(dialog, IDC_DIRECTORY), s.dirText);
            EXPECT_EQ(Text(dialog, IDC_FILENAME), "");
        }
        EXPECT_EQ(Items(dialog, IDC_FILELIST).size(), 5u);
        Command(dialog, DID_CANCEL);
    }) });
    EXPECT_EQ(OpenPrintDialog(), 0u);
    EXPECT_EQ(answerer.records().size(), 1u);
    EXPECT_EQ(printing, 0);
}

TEST_F(PrintDialogTest, ARefusedNameKeepsTheDialogAndTheText)
{
    struct Case {
        const char* name;
        USHORT startDrive;
        std::function<void(HWND)> act;
        std::string typed;
        std::string dirText;
    };
    const Case cases[] = {
        { "a drive that does not exist", 4, [](HWND) {}, "q:x", "D:\\Text" },
        { "a directory that does not exist, from drive C:", 3, [](HWND) {}, "D:\\NONE\\X", "D:\\Text" },
        { "a relative directory that does not exist", 4, [](HWND) {}, "nosuch\\x.txt", "D:\\Text" },
        { "one file selected, then a refused name", 4,
            [](HWND d) { Select(d, IDC_FILELIST, "notes.txt"); }, "Q:notes.txt", "D:\\Text" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        DosSelectDisk(c.startDrive);
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
            c.act(dialog);
            TypeName(dialog, c.typed);
            Command(dialog, DID_OK);
            EXPECT_TRUE(IsUp(dialog));
            EXPECT_EQ(Text(dialog, IDC_FILENAME), c.typed);
            EXPECT_EQ(Text(dialog, IDC_DIRECTORY), c.dirText);
            // OK again gives the same: the text is still there to refuse.
            Command(dialog, DID_OK);
            EXPECT_TRUE(IsUp(dialog));
            EXPECT_EQ(Text(dialog, IDC_FILENAME), c.typed);
            Command(dialog, DID_CANCEL);
        }) });
        EXPECT_EQ(OpenPrintDialog(), 0u);
        EXPECT_EQ(answerer.records().size(), 1u);
        EXPECT_EQ(printing, 0);
        EXPECT_FALSE(FileExists(out));
        EXPECT_EQ(CurrentDrive(), 4);
    }
}

TEST_F(PrintDialogTest, TheCopiesBoxOpensAtOneEveryTime)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> choose;
        USHORT copies;
        const char* shown;
    };
    const Case cases[] = {
        { "nothing chosen", [](HWND) {}, 0, " 1" },
        { "\"10\" chosen", [](HWND d) { WinSendDlgItemMsg(d, IDC_COPIES, LM_SELECTITEM, MPFROMSHORT(9), TRUE); }, 9,
            "10" },
        { "\" 5\" chosen", [](HWND d) { WinSendDlgItemMsg(d, IDC_COPIES, LM_SELECTITEM, MPFROMSHORT(4), TRUE); }, 4,
            " 5" },
        { "the End key", [](HWND d) { QTest::keyClick(Control<QComboBox>(d, IDC_COPIES), Qt::Key_End); }, 9, "10" },
        { "the Down key twice",
            [](HWND d) {
                auto* box = Control<QComboBox>(d, IDC_COPIES);
                QTest::keyClick(box, Qt::Key_Down);
                QTest::keyClick(box, Qt::Key_Down);
            },
            2, " 3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings.copies = 7;
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
            EXPECT_EQ(Items(dialog, IDC_COPIES), (Strings { " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10" }));
            EXPECT_EQ(Text(dialog, IDC_COPIES), " 1");
            EXPECT_EQ(Settings.copies, 0);
            c.choose(dialog);
            EXPECT_EQ(Text(dialog, IDC_COPIES), c.shown);
            EXPECT_EQ(Settings.copies, c.copies);
            Command(dialog, DID_CANCEL);
        }) });
        EXPECT_EQ(OpenPrintDialog(), 0u);
        EXPECT_EQ(Settings.copies, c.copies);
    }
}

TEST_F(PrintDialogTest, CancelAndEscCloseWithoutAJob)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> close;
    };
    const Case cases[] = {
        { "DID_CANCEL", [](HWND d) { Command(d, DID_CANCEL); } },
        { "the Cancel button", [](HWND d) { Control<QPushButton>(d, DID_CANCEL)->click(); } },
        { "Esc", [](HWND d) { QTest::keyClick(Control<QLineEdit>(d, IDC_FILENAME), Qt::Key_Escape); } },
        { "the close box", [](HWND d) { static_cast<QWidget*>(WinQueryHostWidget(d))->close(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        DosChDir("\\", 0);
        FileListClear();
        FileListAppend("KEPT");
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
            EnterEntry(dialog, "Text");
            Select(dialog, IDC_FILELIST, "notes.txt");
            c.close(dialog);
            EXPECT_FALSE(IsUp(dialog));
        }) });
        EXPECT_EQ(OpenPrintDialog(), 0u);
        EXPECT_EQ(answerer.records().size(), 1u);
        EXPECT_EQ(FileListPaths(), (Strings { "KEPT" }));
        EXPECT_EQ(printing, 0);
        EXPECT_EQ(PrintItemDisabled(), 0);
        EXPECT_FALSE(FileExists(out));
        // The directory stays where the user went.
        EXPECT_EQ(CurrentDir(), "Text");
    }
}

// ---- Selections the FileList cannot hold ----------------------------------

TEST_F(PrintDialogTest, ASelectionTheFileListCannotHoldIsRefused)
{
    // Each directory is "D:\ManyN\", 9 characters; a path takes its length
    // and a NUL, the list one byte more for its end.
    struct Case {
        const char* name;
        Strings names;
        bool fits;
    };
    auto numbered = [](int count, size_t length) {
        Strings names;
        for (int i = 0; i < count; i++) {
            char number[16];
            snprintf(number, sizeof number, "%04d", i);
            names.push_back(std::string(number) + std::string(length - 8, 'N') + ".TXT");
        }
        return names;
    };
    auto withLast = [&](size_t lastLength) {
        // 33 paths of 146 characters take 33 * 147 bytes; the last path and
        // its NUL, and the end byte, follow.
        Strings names = numbered(33, 137);
        names.push_back("9999" + std::string(lastLength - 8, 'L') + ".TXT");
        return names;
    };
    const Case cases[] = {
        { "250 files", numbered(250, 8), false },
        { "249 files", numbered(249, 8), true },
        { "names that fill the 5000 bytes", withLast(138), true },
        { "names one byte over", withLast(139), false },
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = root + "/Many" + std::to_string(run++);
        MakeDir(dir);
        for (const std::string& n : c.names)
            WriteFile(dir + "/" + n, n + "\n");
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir(("\\" + dir.substr(root.size() + 1)).c_str(), 0), 0);
        std::string prefix = "D:\\" + dir.substr(root.size() + 1) + "\\";
        Strings expected;
        for (const std::string& n : c.names)
            expected.push_back(prefix + n);
        std::sort(expected.begin(), expected.end());
        remove(out.c_str());

        if (!c.fits) {
            ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                        SelectAll(dialog, IDC_FILELIST);
                                        Command(dialog, DID_OK);
                                        EXPECT_TRUE(IsUp(dialog));
                                        Command(dialog, DID_CANCEL);
                                    }),
                PressButton(QMessageBox::Ok) });
            EXPECT_EQ(OpenPrintDialog(), 0u);
            ASSERT_EQ(answerer.records().size(), 2u);
            const ModalRecord& box = answerer.records()[1];
            EXPECT_TRUE(box.messageBox);
            EXPECT_EQ(box.caption.toStdString(), "KARVO");
            EXPECT_EQ(box.icon, QMessageBox::Warning);
            EXPECT_EQ(box.buttons, std::vector<QMessageBox::StandardButton> { QMessageBox::Ok });
            EXPECT_FALSE(box.text.isEmpty());
            EXPECT_EQ(printing, 0);
            EXPECT_FALSE(FileExists(out));
        } else {
            ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                        SelectAll(dialog, IDC_FILELIST);
                                        Command(dialog, DID_OK);
                                    }),
                OutputTo(out) });
            EXPECT_EQ(OpenPrintDialog(), 1u);
            EXPECT_EQ(answerer.unused(), 0u);
            Strings paths = FileListPaths();
            EXPECT_EQ(paths, expected);
            ASSERT_TRUE(WaitForJob());
            // Each document is its own file's: its header shows the path,
            // or, where the file's own name is too wide for it, the start
            // of that name, with its number, and its end.
            const Strings headers = HeaderNames(ReadFile(out));
            ASSERT_EQ(headers.size(), expected.size());
            for (size_t i = 0; i < headers.size(); i++) {
                const std::string path = PsString(expected[i]);
                const std::string own = path.substr(path.rfind('\\') + 1);
                const size_t dots = headers[i].find("...");
                if (headers[i] == path || dots == std::string::npos) {
                    EXPECT_EQ(headers[i], path);
                } else {
                    EXPECT_GE(dots, 4u) << headers[i];
                    EXPECT_EQ(own.compare(0, dots, headers[i], 0, dots), 0) << headers[i];
                    const std::string end = headers[i].substr(dots + 3);
                    EXPECT_EQ(path.compare(path.size() - end.size(), end.size(), end), 0) << headers[i];
                }
            }
        }
    }
}

// ---- From the dialog to the documents -------------------------------------

TEST_F(PrintDialogTest, PrintsWhatKarvoPrintPrintsForTheSameFilesAndSettings)
{
    struct Case {
        const char* name;
        std::function<void()> settings;
        USHORT copiesIndex;
        Strings options;
    };
    const Case cases[] = {
        { "the start values", [] {}, 0, {} },
        { "1-Up and ten copies, every option changed",
            [] {
                Settings.layoutId = IDM_ONEUP;
                Settings.halftoneId = IDM_HALFTONE133;
                Settings.tabId = IDM_TAB2 + 2;
                Settings.bindingId = IDM_BIND50;
                Settings.borderId = IDM_BORDERTHIN;
                Settings.watermarkId = IDM_WMDARK;
                Settings.pageNumbers = 0;
                Settings.lineNumbers = 0;
                Settings.formFeeds = 0;
            },
            9,
            { "--layout", "1", "--halftone", "133", "--tab-size", "4", "--binding", ".50", "--border", "thin",
                "--watermark", "dark", "--no-page-numbers", "--no-line-numbers", "--no-form-feeds", "--copies",
                "10" } },
        { "4-Up, outline watermark of our own, no file name",
            [] {
                Settings.layoutId = IDM_FOURUP;
                Settings.halftoneId = IDM_HALFTONE53;
                Settings.watermarkId = IDM_WMOUTLINE;
                Settings.bindingId = IDM_BIND25;
                Settings.borderId = IDM_BORDERNONE;
                Settings.fileNameHeader = 0;
                strcpy(WatermarkText[0], "Top");
                strcpy(WatermarkText[1], "Middle line");
                strcpy(WatermarkText[2], "");
            },
            2,
            { "--layout", "4", "--halftone", "53", "--watermark", "outline", "--binding", ".25", "--border", "none",
                "--no-file-name", "--watermark-text", "Top", "--watermark-text", "Middle line", "--watermark-text",
                "", "--copies", "3" } },
    };
    const Strings names = { "Apple.txt", "Cherry.txt", "notes.txt" };
    const Strings dosPaths = { "D:\\Text\\APPLE.TXT", "D:\\Text\\CHERRY.TXT", "D:\\Text\\NOTES.TXT" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings = kStartSettings;
        Settings.portId = IDM_TOFILE;
        Settings.dateStamp = 0;
        for (int i = 0; i < kWatermarkLines; i++)
            strcpy(WatermarkText[i], kDefaultWatermarkText[i]);
        c.settings();
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        remove(out.c_str());

        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                    for (const std::string& n : names)
                                        Select(dialog, IDC_FILELIST, n);
                                    WinSendDlgItemMsg(dialog, IDC_COPIES, LM_SELECTITEM, MPFROMSHORT(c.copiesIndex),
                                        TRUE);
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(PrintJob.copies, c.copiesIndex);
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(answerer.records().size(), 2u);
        std::string window = ReadFile(out);

        std::string cliOut = tmp / "out/cli.ps";
        Strings args = { "--factory-settings", "--no-date-stamp" };
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), { "-o", cliOut });
        for (const std::string& n : names)
            args.push_back(text + "/" + n);
        ProcessResult r = RunKarvoPrint(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string expected = ReadFile(cliOut);
        ASSERT_EQ(DocumentCount(expected), names.size());
        for (size_t i = 0; i < names.size(); i++)
            expected = Replaced(expected, "(" + PsString(text + "/" + names[i]) + ") show",
                "(" + PsString(dosPaths[i]) + ") show");
        EXPECT_EQ(window.size(), expected.size());
        EXPECT_TRUE(window == expected) << "the documents differ from karvo-print's";
        if (Settings.fileNameHeader)
            EXPECT_EQ(HeaderNames(window), PsStrings(dosPaths));
        else
            EXPECT_TRUE(HeaderNames(window).empty());
    }
}

// ---- The output-file dialog -----------------------------------------------

TEST_F(PrintDialogTest, TheOverwriteGuard)
{
    struct Case {
        const char* name;
        bool present;
        bool dontOverwrite;
        bool prints;
    };
    const Case cases[] = {
        { "present, check box left checked", true, true, false },
        { "absent, check box left checked", false, true, true },
        { "present, check box cleared", true, false, true },
        { "absent, check box cleared", false, false, true },
    };
    const std::string old = "OLD CONTENT\n";
    const Strings paths = { "D:\\Text\\APPLE.TXT", "D:\\Text\\NOTES.TXT" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        remove(out.c_str());
        if (c.present)
            WriteFile(out, old);
        std::vector<ModalAnswer> answers = { OnDialog([](HWND dialog) {
                                                Select(dialog, IDC_FILELIST, "notes.txt");
                                                Select(dialog, IDC_FILELIST, "Apple.txt");
                                                Command(dialog, DID_OK);
                                            }),
            OutputTo(out, c.dontOverwrite) };
        if (!c.prints)
            answers.push_back(PressButton(QMessageBox::Ok));
        ModalAnswerer answerer(answers);
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(DontOverwrite, c.dontOverwrite ? 1 : 0);
        if (c.prints) {
            ASSERT_TRUE(WaitForJob());
            std::string output = ReadFile(out);
            EXPECT_EQ(output.rfind("%!PS-Adobe", 0), 0u) << "the old file was not deleted";
            EXPECT_EQ(HeaderNames(output), PsStrings(paths));
            EXPECT_EQ(DocumentCount(output), 2u);
            EXPECT_EQ(answerer.records().size(), 2u);
        } else {
            ASSERT_EQ(answerer.records().size(), 3u);
            ExpectWarningBox(answerer.records()[2], kExistsText);
            EXPECT_EQ(printing, 0);
            EXPECT_EQ(PrintItemDisabled(), 0);
            EXPECT_EQ(ReadFile(out), old);
        }
    }
}

// With over-writing allowed, the old output file stays until the new one
// is whole: a job that fails leaves it as it was, and no other file.
TEST_F(PrintDialogTest, AnOutputFileIsReplacedOnlyByAJobThatEndsWell)
{
    EnterText();
    const std::string old = "OLD CONTENT\n";
    WriteFile(out, old);
    ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                Select(dialog, IDC_FILELIST, "notes.txt");
                                Select(dialog, IDC_FILELIST, "Apple.txt");
                                Command(dialog, DID_OK);
                            }),
        OnDialog([&](HWND dialog) {
            // The second file goes before the job can open it.
            remove((text + "/notes.txt").c_str());
            WinSetDlgItemText(dialog, IDC_OUTFILE, out.c_str());
            WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_CLICK, 0, 0);
            Command(dialog, DID_OK);
        }),
        PressButton(QMessageBox::Ok) });
    EXPECT_EQ(OpenPrintDialog(), 1u);
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(answerer.unused(), 0u);
    ASSERT_EQ(answerer.records().size(), 3u);
    EXPECT_TRUE(answerer.records()[2].text.contains("RC=1")) << answerer.records()[2].text.toStdString();
    EXPECT_EQ(ReadFile(out), old);
    auto entries = std::filesystem::directory_iterator(tmp / "out");
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1) << "no new file is left beside it";
}

TEST_F(PrintDialogTest, AfterARefusalPrintingWorksAsBefore)
{
    EnterText();
    WriteFile(out, "OLD\n");
    auto chooseNotes = [] {
        return OnDialog([](HWND dialog) {
            Select(dialog, IDC_FILELIST, "notes.txt");
            Command(dialog, DID_OK);
        });
    };
    {
        ModalAnswerer answerer({ chooseNotes(), OutputTo(out, true), PressButton(QMessageBox::Ok) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
    }
    EXPECT_EQ(printing, 0);
    EXPECT_EQ(ReadFile(out), "OLD\n");
    // A job that appends: the file is new, the two documents follow.
    std::string fresh = tmp / "out/fresh.ps";
    {
        ModalAnswerer answerer({ chooseNotes(), OutputTo(fresh, true) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(answerer.records().size(), 2u);
    }
    EXPECT_EQ(HeaderNames(ReadFile(fresh)), (Strings { PsString("D:\\Text\\NOTES.TXT") }));
    EXPECT_EQ(ReadFile(out), "OLD\n");
}

TEST_F(PrintDialogTest, AnOutputFileThatIsAnInputIsRefusedBeforeAnythingIsDeleted)
{
    struct Case {
        const char* name;
        std::string output;
        bool dontOverwrite;
    };
    const Case cases[] = {
        { "its name as listed, check box cleared", "D:\\Text\\notes.txt", false },
        { "another case, check box cleared", "d:\\TEXT\\NOTES.TXT", false },
        { "its Linux path, check box cleared", text + "/notes.txt", false },
        { "its name as listed, check box checked", "D:\\Text\\notes.txt", true },
    };
    const std::string notes = ReadFile(text + "/notes.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                    Select(dialog, IDC_FILELIST, "Apple.txt");
                                    Select(dialog, IDC_FILELIST, "notes.txt");
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(c.output, c.dontOverwrite), PressButton(QMessageBox::Ok) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        ASSERT_EQ(answerer.records().size(), 3u);
        ExpectWarningBox(answerer.records()[2], kIsInputText);
        EXPECT_EQ(printing, 0);
        EXPECT_EQ(ReadFile(text + "/notes.txt"), notes);
        EXPECT_EQ(ReadFile(text + "/Apple.txt"), "Apple pie\n\tcinnamon\n");
    }
}

TEST_F(PrintDialogTest, CancelAndEscInTheOutputFileDialogStartNoJob)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> close;
    };
    const Case cases[] = {
        { "the Cancel button", [](HWND d) { WinSendDlgItemMsg(d, IDC_OUTCANCEL, BM_CLICK, 0, 0); } },
        { "Esc", [](HWND d) { QTest::keyClick(Control<QLineEdit>(d, IDC_OUTFILE), Qt::Key_Escape); } },
        { "DID_CANCEL", [](HWND d) { Command(d, DID_CANCEL); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        std::string other = tmp / "out/other.ps";
        ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                    Select(dialog, IDC_FILELIST, "notes.txt");
                                    Command(dialog, DID_OK);
                                }),
            OnDialog([&](HWND dialog) {
                WinSetDlgItemText(dialog, IDC_OUTFILE, other.c_str());
                WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_CLICK, 0, 0);
                c.close(dialog);
                EXPECT_FALSE(IsUp(dialog));
            }) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(answerer.records().size(), 2u);
        EXPECT_EQ(printing, 0);
        EXPECT_EQ(PrintItemDisabled(), 0);
        EXPECT_STREQ(OutputFileName, out.c_str());
        EXPECT_FALSE(FileExists(other));
        EXPECT_FALSE(FileExists(out));
    }
}

TEST_F(PrintDialogTest, TheOutputNameTakesEightyCharacters)
{
    EnterText();
    // "D:\" and 77 more: 80 characters, and one typed after them.
    const std::string name = "D:\\" + std::string(74, 'O') + ".PS";
    ASSERT_EQ(name.size(), 80u);
    ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                Select(dialog, IDC_FILELIST, "notes.txt");
                                Command(dialog, DID_OK);
                            }),
        OnDialog([&](HWND dialog) {
            auto* field = Control<QLineEdit>(dialog, IDC_OUTFILE);
            ASSERT_NE(field, nullptr);
            WinSetDlgItemText(dialog, IDC_OUTFILE, "");
            QTest::keyClicks(field, QString::fromLatin1((name + "X").c_str()));
            EXPECT_EQ(Text(dialog, IDC_OUTFILE), name);
            QTest::keyClick(field, Qt::Key_Return);
        }) });
    EXPECT_EQ(OpenPrintDialog(), 1u);
    EXPECT_EQ(answerer.unused(), 0u);
    EXPECT_EQ(std::string(OutputFileName), name);
    ASSERT_TRUE(WaitForJob());
    std::string written = root + "/" + name.substr(3);
    EXPECT_EQ(HeaderNames(ReadFile(written)), (Strings { PsString("D:\\Text\\NOTES.TXT") }));
}

TEST_F(PrintDialogTest, TheOutputNameIsKeptAndTheCheckBoxCheckedAtEveryOpening)
{
    EnterText();
    const std::string second = tmp / "out/second.ps";
    auto chooseNotes = [] {
        return OnDialog([](HWND dialog) {
            Select(dialog, IDC_FILELIST, "notes.txt");
            Command(dialog, DID_OK);
        });
    };
    struct Opening {
        const char* name;
        std::string shown;
        std::function<void(HWND)> act;
        std::string kept;
        bool prints;
    };
    const Opening openings[] = {
        { "a new name accepted", out,
            [&](HWND d) {
                WinSetDlgItemText(d, IDC_OUTFILE, second.c_str());
                WinSendDlgItemMsg(d, IDC_DONTOVERWRITE, BM_CLICK, 0, 0);
                Control<QPushButton>(d, DID_OK)->click();
            },
            second, true },
        { "edited, then Cancel", second,
            [&](HWND d) {
                WinSetDlgItemText(d, IDC_OUTFILE, "D:\\CANCELLED.PS");
                WinSendDlgItemMsg(d, IDC_DONTOVERWRITE, BM_CLICK, 0, 0);
                Control<QPushButton>(d, IDC_OUTCANCEL)->click();
            },
            second, false },
        { "edited, then Esc", second,
            [&](HWND d) {
                WinSetDlgItemText(d, IDC_OUTFILE, "D:\\ESCAPED.PS");
                QTest::keyClick(Control<QLineEdit>(d, IDC_OUTFILE), Qt::Key_Escape);
            },
            second, false },
        { "shown again, accepted with the check box cleared", second,
            [&](HWND d) {
                WinSendDlgItemMsg(d, IDC_DONTOVERWRITE, BM_CLICK, 0, 0);
                Command(d, DID_OK);
            },
            second, true },
    };
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        ModalAnswerer answerer({ chooseNotes(), OnDialog([&](HWND dialog) {
                                                   EXPECT_EQ(Text(dialog, IDC_OUTFILE), o.shown);
                                                   EXPECT_EQ(WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE,
                                                                 BM_QUERYCHECK, 0, 0),
                                                       1);
                                                   auto* field = Control<QLineEdit>(dialog, IDC_OUTFILE);
                                                   ASSERT_NE(field, nullptr);
                                                   EXPECT_EQ(field->maxLength(), 80);
                                                   o.act(dialog);
                                               }) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(std::string(OutputFileName), o.kept);
        if (!o.prints) {
            EXPECT_EQ(printing, 0);
        }
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(answerer.records().size(), 2u);
    }
    // The last job replaced the second file; the first was never written.
    EXPECT_EQ(DocumentCount(ReadFile(second)), 1u);
    EXPECT_FALSE(FileExists(out));
    EXPECT_FALSE(FileExists(root + "/CANCELLED.PS"));
    EXPECT_FALSE(FileExists(root + "/ESCAPED.PS"));
}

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

// ---- Names as they are on disk --------------------------------------------

// D:\Mixed holds Notes.txt and notes.txt, the file docs beside the
// directory Docs, and café.txt in UTF-8; each file's text is its own.
class NamesOnDiskTest : public PrintDialogTest {
protected:
    void SetUp() override
    {
        PrintDialogTest::SetUp();
        mixed = root + "/Mixed";
        MakeDir(mixed);
        MakeDir(mixed + "/Docs");
        WriteFile(mixed + "/Notes.txt", "Capital notes\n");
        WriteFile(mixed + "/notes.txt", "small notes\n");
        WriteFile(mixed + "/docs", "the file docs\n");
        WriteFile(mixed + "/Docs/inside.txt", "inside Docs\n");
        WriteFile(mixed + "/caf\xC3\xA9.txt", "coffee\n");
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
    }

    // Each document of an output, from its first line to the next one's.
    static Strings Documents(const std::string& output)
    {
        Strings documents;
        for (size_t at = output.find("%!PS-Adobe"); at != std::string::npos;) {
            size_t next = output.find("%!PS-Adobe", at + 1);
            documents.push_back(output.substr(at, next == std::string::npos ? next : next - at));
            at = next;
        }
        return documents;
    }

    std::string mixed;
};

TEST_F(NamesOnDiskTest, AnEntryPickedFromTheListIsTheOneOnDisk)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        Strings paths;
        Strings texts;   // a piece of each document's text
    };
    auto row = [](HWND d, const std::string& name) {
        Strings items = Items(d, IDC_FILELIST);
        return static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin());
    };
    const Case cases[] = {
        { "a double click on notes.txt",
            [&](HWND d) { DoubleClick(Control<QListWidget>(d, IDC_FILELIST), row(d, "notes.txt")); },
            { "D:\\Mixed\\notes.txt" }, { "small notes" } },
        { "a double click on Notes.txt",
            [&](HWND d) { DoubleClick(Control<QListWidget>(d, IDC_FILELIST), row(d, "Notes.txt")); },
            { "D:\\Mixed\\NOTES.TXT" }, { "Capital notes" } },
        { "notes.txt selected, OK",
            [](HWND d) {
                Select(d, IDC_FILELIST, "notes.txt");
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\notes.txt" }, { "small notes" } },
        { "all selected, OK",
            [](HWND d) {
                SelectAll(d, IDC_FILELIST);
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\CAF\xC3\xA9.TXT", "D:\\Mixed\\DOCS", "D:\\Mixed\\NOTES.TXT", "D:\\Mixed\\notes.txt" },
            { "coffee", "the file docs", "Capital notes", "small notes" } },
        { "Enter on the file docs beside the directory Docs",
            [](HWND d) {
                Select(d, IDC_FILELIST, "docs");
                Notify(d, IDC_FILELIST, LN_ENTER);
            },
            { "D:\\Mixed\\DOCS" }, { "the file docs" } },
        // Typed names: an entry of exactly that name wins.
        { "notes.txt typed",
            [](HWND d) {
                TypeName(d, "notes.txt");
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\notes.txt" }, { "small notes" } },
        { "NOTES.TXT typed",
            [](HWND d) {
                TypeName(d, "NOTES.TXT");
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\NOTES.TXT" }, { "Capital notes" } },
        { "docs typed",
            [](HWND d) {
                TypeName(d, "docs");
                Command(d, DID_OK);
            },
            { "D:\\Mixed\\DOCS" }, { "the file docs" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
        remove(out.c_str());
        ModalAnswerer answerer({ OnDialog(c.act), OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(FileListPaths(), c.paths);
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(answerer.records().size(), 2u) << "a box after the job";
        std::string output = ReadFile(out);
        EXPECT_EQ(HeaderNames(output), PsStrings(c.paths));
        Strings documents = Documents(output);
        ASSERT_EQ(documents.size(), c.texts.size());
        for (size_t i = 0; i < documents.size(); i++)
            EXPECT_NE(documents[i].find("( 1 " + c.texts[i] + ") show crlf"), std::string::npos) << c.texts[i];
        // Printing a file never changes the directory.
        EXPECT_EQ(CurrentDir(), "Mixed");
    }
}

TEST_F(NamesOnDiskTest, ADirectoryBesideAFileOfTheSameNameIsEntered)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
    };
    const Case cases[] = {
        { "a double click on Docs", [](HWND d) { EnterEntry(d, "Docs"); } },
        { "DOCS typed",
            [](HWND d) {
                TypeName(d, "DOCS");
                Command(d, DID_OK);
            } },
        { "Docs/ typed",
            [](HWND d) {
                TypeName(d, "Docs/");
                Command(d, DID_OK);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
            EXPECT_EQ(Items(dialog, IDC_DIRLIST), (Strings { " C:", " D:", "..", "Docs" }));
            c.act(dialog);
            EXPECT_TRUE(IsUp(dialog));
            EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Mixed\\Docs");
            EXPECT_EQ(Items(dialog, IDC_FILELIST), (Strings { "inside.txt" }));
            EXPECT_EQ(Text(dialog, IDC_FILENAME), "");
            Command(dialog, DID_CANCEL);
        }) });
        EXPECT_EQ(OpenPrintDialog(), 0u);
        EXPECT_EQ(answerer.records().size(), 1u);
    }
}

// Names are shown as UTF-8, a byte that is none as its Latin-1
// character; the bytes on disk are what is printed.
TEST_F(NamesOnDiskTest, NamesAreShownAsUtf8AndPrintedAsTheirBytes)
{
    const std::string latin1 = "r\xE9sum\xE9.txt";
    const std::string utf8Dir = "\xC3\x9C" "ber";
    WriteFile(mixed + "/" + latin1, "latin one\n");
    MakeDir(mixed + "/" + utf8Dir);
    struct Case {
        std::string name;
        QString shown;
        std::string path;
        const char* text;
    };
    const Case cases[] = {
        { "caf\xC3\xA9.txt", QString::fromUtf8("caf\xC3\xA9.txt"), "D:\\Mixed\\CAF\xC3\xA9.TXT", "coffee" },
        { latin1, QString::fromUtf8("r\xC3\xA9sum\xC3\xA9.txt"), "D:\\Mixed\\R\xE9SUM\xE9.TXT", "latin one" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
        remove(out.c_str());
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                    auto* files = Control<QListWidget>(dialog, IDC_FILELIST);
                                    ASSERT_NE(files, nullptr);
                                    EXPECT_EQ(files->findItems(c.shown, Qt::MatchExactly).size(), 1);
                                    auto* dirs = Control<QListWidget>(dialog, IDC_DIRLIST);
                                    QString utf8Shown = QString::fromUtf8(utf8Dir.c_str());
                                    EXPECT_EQ(dirs->findItems(utf8Shown, Qt::MatchExactly).size(), 1);
                                    Select(dialog, IDC_FILELIST, c.name);
                                    EXPECT_EQ(Control<QLineEdit>(dialog, IDC_FILENAME)->text(), c.shown);
                                    EXPECT_EQ(Text(dialog, IDC_FILENAME), c.name);
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(FileListPaths(), (Strings { c.path }));
        ASSERT_TRUE(WaitForJob());
        std::string output = ReadFile(out);
        EXPECT_EQ(HeaderNames(output), (Strings { PsString(c.path) }));
        EXPECT_NE(output.find(c.text), std::string::npos);
    }
    // The directory line too.
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
        EnterEntry(dialog, utf8Dir);
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Mixed\\" + utf8Dir);
        EXPECT_EQ(Control<QLabel>(dialog, IDC_DIRECTORY)->text(), QString::fromUtf8("D:\\Mixed\\\xC3\x9C" "ber"));
        Command(dialog, DID_CANCEL);
    }) });
    DosSelectDisk(4);
    ASSERT_EQ(DosChDir("\\Mixed", 0), 0);
    EXPECT_EQ(OpenPrintDialog(), 0u);
}

// The window program's document of notes.txt beside Notes.txt, and of a
// UTF-8 name, is karvo-print's, but for the name in the header.
TEST_F(NamesOnDiskTest, PrintsWhatKarvoPrintPrintsForNamesThatDifferInCase)
{
    const Strings names = { "caf\xC3\xA9.txt", "notes.txt" };
    const Strings dosPaths = { "D:\\Mixed\\CAF\xC3\xA9.TXT", "D:\\Mixed\\notes.txt" };
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                for (const std::string& n : names)
                                    Select(dialog, IDC_FILELIST, n);
                                Command(dialog, DID_OK);
                            }),
        OutputTo(out) });
    EXPECT_EQ(OpenPrintDialog(), 1u);
    ASSERT_TRUE(WaitForJob());
    std::string window = ReadFile(out);
    EXPECT_NE(window.find("( 1 small notes) show crlf"), std::string::npos);
    EXPECT_EQ(window.find("Capital notes"), std::string::npos);

    std::string cliOut = tmp / "out/cli.ps";
    Strings args = { "--factory-settings", "--no-date-stamp", "-o", cliOut };
    for (const std::string& n : names)
        args.push_back(mixed + "/" + n);
    ProcessResult r = RunKarvoPrint(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected = ReadFile(cliOut);
    for (size_t i = 0; i < names.size(); i++)
        expected = Replaced(expected, "(" + PsString(mixed + "/" + names[i]) + ") show",
            "(" + PsString(dosPaths[i]) + ") show");
    EXPECT_TRUE(window == expected) << "the documents differ from karvo-print's";
    EXPECT_EQ(HeaderNames(window), PsStrings(dosPaths));
}

// Names no path of the old system can hold: with a backslash they are
// left out of the lists; a leading blank and a name longer than the file
// name field are listed and reached like any other.
TEST_F(NamesOnDiskTest, NamesTheOldSystemCouldNotHold)
{
    const std::string odd = root + "/Odd";
    const std::string longName = std::string(248, 'L') + ".txt";   // 252 characters
    MakeDir(odd);
    MakeDir(odd + "/back\\slash");
    MakeDir(odd + "/ Blank");
    WriteFile(odd + "/ Blank/in blank.txt", "in the blank one\n");
    MakeDir(odd + "/c:x");
    WriteFile(odd + "/c:x/colon.txt", "behind a colon\n");
    WriteFile(odd + "/two\\parts.txt", "cannot be named\n");
    WriteFile(odd + "/ lead.txt", "leading blank\n");
    WriteFile(odd + "/" + longName, "a long name\n");
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        Strings paths;
        const char* text;
    };
    const Case cases[] = {
        { "a leading blank, double-clicked",
            [](HWND d) {
                Strings items = Items(d, IDC_FILELIST);
                int at = static_cast<int>(std::find(items.begin(), items.end(), " lead.txt") - items.begin());
                DoubleClick(Control<QListWidget>(d, IDC_FILELIST), at);
            },
            { "D:\\Odd\\ LEAD.TXT" }, "leading blank" },
        { "a name longer than the field, selected, OK",
            [&](HWND d) {
                Select(d, IDC_FILELIST, longName);
                EXPECT_EQ(Text(d, IDC_FILENAME), longName.substr(0, 250));
                Command(d, DID_OK);
            },
            { "D:\\Odd\\" + std::string(248, 'L') + ".TXT" }, "a long name" },
        { "a directory with a leading blank, entered, a file in it",
            [](HWND d) {
                EnterEntry(d, " Blank");
                EXPECT_EQ(Text(d, IDC_DIRECTORY), "D:\\Odd\\ Blank");
                Select(d, IDC_FILELIST, "in blank.txt");
                Command(d, DID_OK);
            },
            { "D:\\Odd\\ Blank\\IN BLANK.TXT" }, "in the blank one" },
        { "a directory whose name starts like a drive, entered, a file in it",
            [](HWND d) {
                EnterEntry(d, "c:x");
                EXPECT_EQ(Text(d, IDC_DIRECTORY), "D:\\Odd\\c:x");
                Select(d, IDC_FILELIST, "colon.txt");
                Command(d, DID_OK);
            },
            { "D:\\Odd\\c:x\\COLON.TXT" }, "behind a colon" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Odd", 0), 0);
        remove(out.c_str());
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                    // The drives come first; no entry holds a backslash.
                                    EXPECT_EQ(Items(dialog, IDC_DIRLIST),
                                        (Strings { " C:", " D:", " Blank", "..", "c:x" }));
                                    EXPECT_EQ(Items(dialog, IDC_FILELIST), (Strings { " lead.txt", longName }));
                                    c.act(dialog);
                                }),
            OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(FileListPaths(), c.paths);
        ASSERT_TRUE(WaitForJob());
        EXPECT_NE(ReadFile(out).find(c.text), std::string::npos);
    }
}

// A directory that went away after the list was filled: a box says so,
// and the lists show what is there now.
TEST_F(PrintDialogTest, ADirectoryThatIsGoneIsNotEnteredAndTheBoxSaysSo)
{
    EnterText();
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                ASSERT_EQ(rmdir((text + "/archive").c_str()), 0);
                                EnterEntry(dialog, "archive");
                                EXPECT_TRUE(IsUp(dialog));
                                EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\Text");
                                EXPECT_EQ(Items(dialog, IDC_DIRLIST),
                                    (Strings { " C:", " D:", "..", ".config", "Sub" }));
                                Command(dialog, DID_CANCEL);
                            }),
        PressButton(QMessageBox::Ok) });
    EXPECT_EQ(OpenPrintDialog(), 0u);
    ASSERT_EQ(answerer.records().size(), 2u);
    ExpectWarningBox(answerer.records()[1], "Directory D:\\Text\\archive can not be entered: it is no longer there.");
    EXPECT_EQ(CurrentDir(), "Text");
}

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
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                    char whole[4096];
                                    WinQueryDlgItemText(dialog, IDC_DIRECTORY, sizeof whole, whole);
                                    EXPECT_EQ(std::string(whole), dosDeep);
                                    auto* line = Control<QLabel>(dialog, IDC_DIRECTORY);
                                    ASSERT_NE(line, nullptr);
                                    EXPECT_TRUE(line->text().startsWith("D:\\aaa")) << line->text().toStdString();
                                    EXPECT_TRUE(line->text().endsWith("\\last")) << line->text().toStdString();
                                    EXPECT_TRUE(line->text().contains(QChar(0x2026)));
                                    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()),
                                        line->contentsRect().width());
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

// Forward slashes work as backslashes do, in the old system's names and
// in Linux paths; the dialog opens where the argument left the drive and
// directory, and shows it with backslashes.
TEST_F(PrintDialogTest, TheStartUpArgumentTakesSlashesAsBackslashes)
{
    std::string cText = "C:" + Replaced(text, "/", "\\");
    struct Case {
        std::string argument;
        std::string dirText;
        bool opens;         // a file: the dialog opens by itself
    };
    const Case cases[] = {
        { "D:\\Text\\Sub\\", "D:\\Text\\Sub", false },
        { "D:/Text/Sub/", "D:\\Text\\Sub", false },
        { "d:/text/notes.txt", "D:\\Text", true },
        { "D:/Text/Sub", "D:\\Text", false },
        { "D:/none/x", "D:\\", false },
        { text + "/notes.txt", cText, true },
        { text + "/Sub/", cText + "\\Sub", false },
        { text + "/Sub", cText, false },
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
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
            EXPECT_EQ(Text(dialog, IDC_DIRECTORY), c.dirText);
            Command(dialog, DID_CANCEL);
        }) });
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
            const char* names;   // in the box's text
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
    ASSERT_EQ(chmod((perm + "/noread").c_str(), 0311), 0);
    ASSERT_EQ(chmod((perm + "/nosearch").c_str(), 0644), 0);
    ProcessResult r = RunProcess({ "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self,
                                     "--gtest_filter=UnprivilegedPrintDialog.*" },
        { std::string(kUnprivilegedTree) + "=" + root, "TMPDIR=/tmp" });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

} // namespace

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

// --help and --version need no display; without one the program says so.
TEST(KarvoProgramTest, HelpVersionAndNoDisplay)
{
    const std::vector<std::string> noDisplay = { "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
        "QT_QPA_PLATFORM", KARVO };
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = noDisplay;
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv);
    };
    ProcessResult help = run({ "--help" });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: karvo [DIRECTORY | FILE...]\n", 0), 0u) << help.out;
    ProcessResult version = run({ "--version" });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "karvo (KARVO) 2.00\n");
    ProcessResult none = run({});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "karvo: no display to open the window on (DISPLAY is not set)\n");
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

} // namespace

namespace {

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
