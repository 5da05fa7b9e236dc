// The Print dialog driven through its messages on the offscreen platform:
// the drives and directories in its lists and how they are entered, the
// files chosen, selected or typed, names refused, the copies box, and
// closing it without a job.
#include "tests/gui/print_dialog_fixture.h"

#include "engine/printjob.h"
#include "platform/drives.h"
#include "platform/window.h"
#include "resources/karvo.h"
#include "settings/settings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// ---- Lists and navigation -------------------------------------------------

TEST_F(PrintDialogTest, ListsShowDrivesFirstThenSortedDirectoriesAndFiles)
{
    // The checks sit in the answerer's lambda because they need the dialog on screen:
    // OpenPrintDialog below comes back after the dialog has closed, so the answerer has to be set
    // up before that call.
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
        // The order ignores case: "banana.TXT" stands before "Cherry.txt", while a plain byte
        // comparison would put the capital C first. The directories follow the same rule,
        // "archive" before "Sub".
        EXPECT_EQ(
            Items(dialog, IDC_FILELIST), (Strings { ".hidden", "Apple.txt", "banana.TXT", "Cherry.txt", "notes.txt" }));
        Command(dialog, DID_CANCEL);
    }) });
    EXPECT_EQ(OpenPrintDialog(), 0u);
    // Without this check the test could pass with no dialog opened at all, as the expectations
    // inside the lambda would simply not run.
    EXPECT_EQ(answerer.unused(), 0u);
}

TEST_F(PrintDialogTest, EnteringDrivesAndDirectoriesFromTheList)
{
    // One walk through the lists. Each step starts in the directory where the step before it
    // ended, so the rows can't be reordered or dropped singly.
    struct Step {
        const char* entry;
        std::string dirText;
        const char* thirdEntry; // after the drives; nullptr: not looked at
    };
    // What the working directory holds is not known: on C: only ".." is
    // looked for, and only away from the root.
    const bool cAtRoot = DriveCText() == "C:\\";
    // Text, Sub and ".." lead to D:\Text; after the visit to C:, entering " D:" comes back to
    // D:\Text and not to the root, because each drive keeps its own current directory. The last
    // ".." reaches the root, which has no "..", so the entry after the two drives is "Text".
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
            // Text is put into the field first, so that finding it empty afterwards shows that
            // entering an entry clears it.
            TypeName(dialog, "typed");
            EnterEntry(dialog, s.entry);
            EXPECT_EQ(Text(dialog, IDC_DIRECTORY), s.dirText);
            EXPECT_EQ(Text(dialog, IDC_FILENAME), "");
            Strings dirs = Items(dialog, IDC_DIRLIST);
            // Guards the indexing below. A failed ASSERT returns from this lambda alone and so
            // also skips the remaining steps and the Cancel at its end.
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
    // Drives count from 1 for A:, so 4 is D:. Cancel does not undo the walk: the process stays
    // where the last step went, the root, whose directory text is empty.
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
        // Row 1 is " D:", after " C:". The rectangle is in the coordinates of the list's viewport,
        // so the click below is sent to the viewport and not to the list itself.
        QRect dDrive = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, dDrive.center());
        EXPECT_EQ(SelectedItems(dialog, IDC_DIRLIST), (Strings { " D:" }));
        EXPECT_EQ(Text(dialog, IDC_DIRECTORY), "D:\\");
        EXPECT_EQ(CurrentDir(), "");

        // Rows count from 0: " C:", " D:", "Text", so row 2 is the directory to enter.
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
    // Moves to D:\Text before the dialog opens, so its file list starts out with the five files
    // there.
    EnterText();
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
        Select(dialog, IDC_FILELIST, "banana.TXT");
        EXPECT_EQ(Text(dialog, IDC_FILENAME), "banana.TXT");
        // With several selected the field shows the first in list order.
        Select(dialog, IDC_FILELIST, "Apple.txt");
        EXPECT_EQ(Text(dialog, IDC_FILENAME), "Apple.txt");
        // Adding notes.txt leaves the field alone, as Apple.txt still comes first in the list.
        // Taking Apple.txt out again, with the false below, leaves banana.TXT and notes.txt, and
        // the field goes to banana.TXT.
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
    // The act works on the open dialog and has to end in something that accepts it, or the output
    // name is never asked for. The paths are those expected in the file list afterwards, in
    // printing order.
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        Strings paths;
    };
    // Directories come out as they are spelled on the drive and the file name in capitals:
    // "sub\inner.txt" typed in D:\Text becomes D:\Text\Sub\INNER.TXT. The relative names count on
    // each case starting in D:\Text.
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
                // With a single file selected the field decides: Apple.txt is selected, but the
                // edited name cherry.txt is printed.
                TypeName(d, "cherry.txt");
                Command(d, DID_OK);
            },
            { "D:\\Text\\CHERRY.TXT" } },
        { "several selected, in list order, whatever the field says",
            [](HWND d) {
                Select(d, IDC_FILELIST, "notes.txt");
                Select(d, IDC_FILELIST, "Cherry.txt");
                Select(d, IDC_FILELIST, "Apple.txt");
                // With more than one file selected the field no longer counts, so banana.TXT must
                // not turn up among the paths. The files were selected from last to first, yet are
                // expected in list order.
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
        { "a double click on a file", [](HWND d) { DoubleClick(Control<QListWidget>(d, IDC_FILELIST), 3); },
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
                // Goes through real key events, so that the field's own handling of typing and of
                // Return is tested too.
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
        // The drive is chosen first because a path without a drive letter, as in the DosChDir
        // below, applies to the current drive.
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        // Takes away the output of the case before, so that what is read below can come from this
        // case's job alone.
        remove(out.c_str());
        // Two answers in the order the boxes come: the Print dialog, then the request for the
        // output file's name.
        ModalAnswerer answerer({ OnDialog(c.act), OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(FileListPaths(), c.paths);
        // The dialog's 1 says that a job was started, not that it is done; the output can be read
        // only after the job has ended.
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
    // The steps build on each other. From D:\Text\Sub, "D:" names the drive's current directory
    // and so stays there, as does an empty field. "c:" changes the drive, and "d:\text\" comes
    // back with a full path. A trailing slash of either kind changes nothing.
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
        // The last step leaves the dialog in D:\Text, so the list has to hold its five files
        // again.
        EXPECT_EQ(Items(dialog, IDC_FILELIST).size(), 5u);
        Command(dialog, DID_CANCEL);
    }) });
    EXPECT_EQ(OpenPrintDialog(), 0u);
    // One record is the Print dialog itself: neither a refusal nor a request for an output name
    // came up on the way.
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
    // In the second case the process starts on C:, but the typed D: takes effect even though the
    // directory after it is refused: the dialog then shows D:\Text, the directory D: already had.
    const Case cases[] = {
        { "a drive that does not exist", 4, [](HWND) {}, "q:x", "D:\\Text" },
        { "a directory that does not exist, from drive C:", 3, [](HWND) {}, "D:\\NONE\\X", "D:\\Text" },
        { "a relative directory that does not exist", 4, [](HWND) {}, "nosuch\\x.txt", "D:\\Text" },
        { "one file selected, then a refused name", 4, [](HWND d) { Select(d, IDC_FILELIST, "notes.txt"); },
            "Q:notes.txt", "D:\\Text" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        // Comes after DosChDir, which has to act on D:. A start on C: thus still finds D: in
        // \Text.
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
        // The dialog alone: a refused name brings no message box, either at the first OK or at the
        // second.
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
        // The setting is the row in the list and not the number shown: 0 stands for " 1", 9 for
        // "10".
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
        // A value that is neither the one expected on opening nor any case's result, so that the 0
        // read in the dialog must come from its opening.
        Settings.copies = 7;
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
            EXPECT_EQ(
                Items(dialog, IDC_COPIES), (Strings { " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10" }));
            EXPECT_EQ(Text(dialog, IDC_COPIES), " 1");
            EXPECT_EQ(Settings.copies, 0);
            c.choose(dialog);
            EXPECT_EQ(Text(dialog, IDC_COPIES), c.shown);
            EXPECT_EQ(Settings.copies, c.copies);
            Command(dialog, DID_CANCEL);
        }) });
        EXPECT_EQ(OpenPrintDialog(), 0u);
        // The choice is stored as soon as it is made and outlives Cancel.
        EXPECT_EQ(Settings.copies, c.copies);
    }
}

TEST_F(PrintDialogTest, CancelAndEscCloseWithoutAJob)
{
    struct Case {
        const char* name;
        // Has to close the dialog by itself; no Cancel follows it here, unlike in the tests above.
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
        // A marker entry: if closing the dialog emptied or filled the file list, "KEPT" would not
        // be the one path found afterwards.
        FileListClear();
        FileListAppend("KEPT");
        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
            // A directory entered and a file selected first give the dialog something it could
            // print, so that a close taken for OK would show.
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

} // namespace
