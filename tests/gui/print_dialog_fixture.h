// The fixture of the Print dialog tests and what they share: drive D:
// over a folder of text files, the main window up with output to a file,
// the dialog opened as the menu opens it, the output-file dialog
// answered, and readers of the documents the print thread writes.
#pragma once

#include "platform/drives.h"
#include "tests/gui/dialog_testlib.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <string>

// Typed into the Print dialog's file name field.
void TypeName(HWND dialog, const std::string& text);

// A double click on an entry of the drives and directories list, as the
// dialog procedure sees it.
void EnterEntry(HWND dialog, const std::string& entry);

// The output-file dialog answered: the name typed over the one shown, the
// check box cleared unless dontOverwrite, then OK.
ModalAnswer OutputTo(const std::string& name, bool dontOverwrite = false);

void MakeDir(const std::string& path);

std::string Replaced(std::string text, const std::string& from, const std::string& to);

// A name as the documents show it, inside a PostScript string.
std::string PsString(const std::string& text);
Strings PsStrings(const Strings& paths);

Strings FileListPaths();

// The file name header of each document, as written (a PostScript string).
Strings HeaderNames(const std::string& output);

// Documents after the first begin after the end-of-job byte of the one
// before.
size_t DocumentCount(const std::string& output);

// "C:\" and the process's working directory, the current directory of C:
// after DrivesReset.
std::string DriveCText();

std::string CurrentDir();
USHORT CurrentDrive();

void ExpectWarningBox(const ModalRecord& r, const char* text);

USHORT PrintItemDisabled();

// Drive D: holds
//   readme.txt
//   Text: notes.txt Apple.txt banana.TXT Cherry.txt .hidden pipe (a FIFO)
//         and the directories Sub (with inner.txt), archive and .config
// and the main window is up, with output to FILE and no date stamp.
class PrintDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartWindowSystem(); }

    void SetUp() override;
    void TearDown() override;

    // The dialog's result; on 1 the job starts, as after the menu's Print...
    ULONG OpenPrintDialog();

    // Until the main window has handled WM_JOBDONE.
    static bool WaitForJob();

    void EnterText() { ASSERT_EQ(DosChDir("Text", 0), 0); }

    TempDir tmp;
    std::string root;
    std::string text;
    std::string out;
    HWND frame = 0;
};
