// From the Print dialog to the documents: selections the FileList cannot
// hold are refused, and what the window program prints for the files and
// settings chosen is what karvo-print prints for them.
#include "tests/gui/print_dialog_fixture.h"

#include "engine/printjob.h"
#include "platform/drives.h"
#include "resources/karvo.h"
#include "settings/settings.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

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
    // Builds names of exactly length characters: four digits, length - 8 letters N and ".TXT", so
    // length 8 gives "0000.TXT". A length below 8 would wrap the unsigned subtraction. The
    // zero-padded number keeps the names in number order when they are sorted as text.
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
        // "9999" sorts behind "0032", the highest of the 33 numbered names, and can not collide
        // with one of them.
        names.push_back("9999" + std::string(lastLength - 8, 'L') + ".TXT");
        return names;
    };
    // The first pair tests the number of files, the second the bytes. 250 paths of 9 + 8
    // characters take 250 * 18 + 1 = 4501 bytes, well under 5000, so only their count can refuse
    // them. In the second pair 33 * 147 = 4851 bytes come first: a last name of 138 adds 9 + 138 +
    // 1 = 148, and the end byte makes 5000; 139 makes 5001.
    const Case cases[] = {
        { "250 files", numbered(250, 8), false },
        { "249 files", numbered(249, 8), true },
        { "names that fill the 5000 bytes", withLast(138), true },
        { "names one byte over", withLast(139), false },
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory of its own for each case, so that selecting all takes only that case's
        // files. The number must stay one digit: "D:\Many10\" would be 10 characters and upset the
        // byte sums.
        std::string dir = root + "/Many" + std::to_string(run++);
        MakeDir(dir);
        for (const std::string& n : c.names)
            WriteFile(dir + "/" + n, n + "\n");
        // Drive 4 is D:, counted from A: as 1. The directory in the next call names no drive and
        // so applies to the current one, which is why the disk is selected first.
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir(("\\" + dir.substr(root.size() + 1)).c_str(), 0), 0);
        std::string prefix = "D:\\" + dir.substr(root.size() + 1) + "\\";
        Strings expected;
        for (const std::string& n : c.names)
            expected.push_back(prefix + n);
        std::sort(expected.begin(), expected.end());
        // The output of the case before must go, or a refused case would find a file and a printed
        // one could read old documents.
        remove(out.c_str());

        if (!c.fits) {
            ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                        SelectAll(dialog, IDC_FILELIST);
                                        Command(dialog, DID_OK);
                                        // A refused OK leaves the dialog open with the user still
                                        // in it; the Cancel after it is what lets OpenPrintDialog
                                        // return, with 0.
                                        EXPECT_TRUE(IsUp(dialog));
                                        Command(dialog, DID_CANCEL);
                                    }),
                PressButton(QMessageBox::Ok) });
            EXPECT_EQ(OpenPrintDialog(), 0u);
            // Record 0 is the Print dialog and record 1 the box; the exact count also rules out a
            // further box or a request for an output file.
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
            // Compares order as well as content: the list must hold the files sorted by name, each
            // by its full path.
            EXPECT_EQ(paths, expected);
            ASSERT_TRUE(WaitForJob());
            // Each document is its own file's: its header shows the path,
            // or, where the file's own name is too wide for it, the start
            // of that name, with its number, and its end.
            const Strings headers = HeaderNames(ReadFile(out));
            // Must stop the test on a mismatch, because the loop uses one index for both lists.
            ASSERT_EQ(headers.size(), expected.size());
            for (size_t i = 0; i < headers.size(); i++) {
                const std::string path = PsString(expected[i]);
                // The part after the last backslash, so a shortened header is compared from the
                // start of the file's name and not from the drive.
                const std::string own = path.substr(path.rfind('\\') + 1);
                const size_t dots = headers[i].find("...");
                // A header without "..." has to be the whole path, so one that was merely cut off
                // fails here.
                if (headers[i] == path || dots == std::string::npos) {
                    EXPECT_EQ(headers[i], path);
                } else {
                    // The names of a case share their letters and differ in the four digits at the
                    // front; with fewer than four characters before the dots, a header could not
                    // tell its document from the next.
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
    // settings and options say the same thing twice, once for the window and once for
    // karvo-print's command line, so a change to one needs the same change to the other.
    // copiesIndex is the row in the copies list, counted from 0: row 9 is ten copies, row 2 is
    // "--copies 3".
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
                // The tab size ids are consecutive from size 2, so two further on is size 4, the
                // "--tab-size" given below.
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
                "--no-file-name", "--watermark-text", "Top", "--watermark-text", "Middle line", "--watermark-text", "",
                "--copies", "3" } },
    };
    const Strings names = { "Apple.txt", "Cherry.txt", "notes.txt" };
    // Paired by index with names. The window's headers show the file name in capitals, while the
    // directory keeps its own case.
    const Strings dosPaths = { "D:\\Text\\APPLE.TXT", "D:\\Text\\CHERRY.TXT", "D:\\Text\\NOTES.TXT" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same values, so nothing set by the case before leaks in. The
        // port and the date stamp are set before c.settings() runs: the job has to go to a file,
        // and a date could differ between the two runs compared.
        Settings = kStartSettings;
        Settings.portId = IDM_TOFILE;
        Settings.dateStamp = 0;
        // The watermark lines are kept outside Settings, so the assignment above does not bring
        // them back.
        for (int i = 0; i < kWatermarkLines; i++)
            strcpy(WatermarkText[i], kDefaultWatermarkText[i]);
        c.settings();
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        remove(out.c_str());

        ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                    // Each Select adds to the selection, so all three files are
                                    // chosen when OK is pressed.
                                    for (const std::string& n : names)
                                        Select(dialog, IDC_FILELIST, n);
                                    WinSendDlgItemMsg(
                                        dialog, IDC_COPIES, LM_SELECTITEM, MPFROMSHORT(c.copiesIndex), TRUE);
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(out) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        // The job keeps the row of the list, not the number of copies: 9 stands for ten.
        EXPECT_EQ(PrintJob.copies, c.copiesIndex);
        ASSERT_TRUE(WaitForJob());
        // The dialog and the output file's box, and no warning between them.
        EXPECT_EQ(answerer.records().size(), 2u);
        std::string window = ReadFile(out);

        std::string cliOut = tmp / "out/cli.ps";
        // These two options put karvo-print on the same footing as the resets above; the case's
        // own options then follow the changes made by c.settings().
        Strings args = { "--factory-settings", "--no-date-stamp" };
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), { "-o", cliOut });
        for (const std::string& n : names)
            args.push_back(text + "/" + n);
        ProcessResult r = RunKarvoPrint(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string expected = ReadFile(cliOut);
        // Makes sure there is something to compare: two empty outputs would be equal too.
        ASSERT_EQ(DocumentCount(expected), names.size());
        // karvo-print was given Linux paths and shows those in its headers. Matching the
        // parentheses and the show operator as well limits the change to text that is printed.
        // With the file name header off, there is nothing to replace.
        for (size_t i = 0; i < names.size(); i++)
            expected = Replaced(
                expected, "(" + PsString(text + "/" + names[i]) + ") show", "(" + PsString(dosPaths[i]) + ") show");
        expected = WithoutDscNamesAndDates(expected);
        // The sizes are compared first because a failure then prints two numbers; the comparison
        // of the text is wrapped in EXPECT_TRUE so that it does not print both documents whole.
        EXPECT_EQ(WithoutDscNamesAndDates(window).size(), expected.size());
        EXPECT_TRUE(WithoutDscNamesAndDates(window) == expected) << "the documents differ from karvo-print's";
        if (Settings.fileNameHeader)
            EXPECT_EQ(HeaderNames(window), PsStrings(dosPaths));
        else
            EXPECT_TRUE(HeaderNames(window).empty());
    }
}

// ---- Pages ------------------------------------------------------------------

size_t SheetCount(const std::string& output)
{
    // Counts the DSC page marks, one a sheet: "%%Page: 1-2 1" is a single sheet holding two pages.
    // The colon and space keep "%%Pages: 1" out, and the leading newline accepts a mark only at
    // the start of a line.
    size_t count = 0;
    for (size_t at = output.find("\n%%Page: "); at != std::string::npos; at = output.find("\n%%Page: ", at + 1))
        count++;
    return count;
}

// The page field takes what --pages takes, and the job prints the sheets
// that hold a page asked for (2-Up: two pages a sheet); empty is every
// page. A list that is none is a box that says why, the dialog stays and
// no job starts.
TEST_F(PrintDialogTest, ThePageFieldPrintsThePagesAskedFor)
{
    EnterText();
    // Five form feeds make six pages, and 2-Up puts them on three sheets: 1-2, 3-4 and 5-6.
    WriteFile(text + "/six.txt", "one\ftwo\fthree\ffour\ffive\fsix\n");
    struct Case {
        const char* pages;
        // Sheets are counted, not pages: "1,5-" asks for pages 1, 5 and 6 and gets the first and
        // third sheets, while "2-3" asks for two pages that lie on two different sheets.
        size_t sheets; // 0: refused
        // Part of the box's text, looked at only when the list is refused.
        const char* why = "";
    };
    const Case cases[] = {
        { "", 3 },
        { "3", 1 },
        { "1,5-", 2 },
        { "-2", 1 },
        { "2-3", 2 },
        { "0", 0, "Pages \"0\" can not be printed: page numbers from 1" },
        { "5-2", 0, "a range whose last page comes before its first" },
        { "x", 0, "page numbers from 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        remove(out.c_str());
        ModalAnswerer answerer;
        answerer.Add(OnDialog([&](HWND dialog) {
            auto* field = Control<QLineEdit>(dialog, IDC_PAGES);
            ASSERT_NE(field, nullptr);
            EXPECT_TRUE(field->isEnabled());
            EXPECT_EQ(Text(dialog, IDC_PAGES), "") << "every opening starts with every page";
            WinSetDlgItemText(dialog, IDC_PAGES, c.pages);
            Select(dialog, IDC_FILELIST, "six.txt");
            Command(dialog, DID_OK);
            if (c.sheets == 0) {
                EXPECT_TRUE(IsUp(dialog));
                // The refused list stays in the field for the user to correct.
                EXPECT_EQ(Text(dialog, IDC_PAGES), c.pages);
                Command(dialog, DID_CANCEL);
            }
        }));
        // Answers are used in the order they were added, so the second must suit the case: the box
        // that refuses, or the request for an output file.
        if (c.sheets == 0)
            answerer.Add(PressButton(QMessageBox::Ok));
        else
            answerer.Add(OutputTo(out));
        const ULONG result = OpenPrintDialog();
        EXPECT_EQ(answerer.unused(), 0u);
        if (c.sheets == 0) {
            EXPECT_EQ(result, 0u);
            ASSERT_EQ(answerer.records().size(), 2u);
            EXPECT_TRUE(answerer.records()[1].text.contains(c.why)) << answerer.records()[1].text.toStdString();
            // A refused list must leave no page ranges behind, which a later job would otherwise
            // take up.
            EXPECT_EQ(JobPages.count, 0u);
            EXPECT_FALSE(FileExists(out));
            continue;
        }
        EXPECT_EQ(result, 1u);
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(SheetCount(ReadFile(out)), c.sheets);
        // The same pages as karvo-print's --pages.
        const std::string cli = tmp / "out/cli.ps";
        Strings args = { "--factory-settings", "--no-date-stamp", "-o", cli };
        if (c.pages[0])
            args.insert(args.end(), { "--pages", c.pages });
        args.push_back(text + "/six.txt");
        ProcessResult r = RunKarvoPrint(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(SheetCount(ReadFile(cli)), c.sheets);
    }

    // Without DSC page marks the printer turns the pages: the field is
    // greyed, and every page prints.
    Settings.dsc = 0;
    // The last case above may have printed nothing, but an earlier output must not pass for this
    // job's either.
    remove(out.c_str());
    ModalAnswerer answerer({ OnDialog([&](HWND dialog) {
                                auto* field = Control<QLineEdit>(dialog, IDC_PAGES);
                                ASSERT_NE(field, nullptr);
                                EXPECT_FALSE(field->isEnabled());
                                // Text can be set by program even while the field is greyed. The
                                // job has to ignore it: "3" would otherwise limit the output to
                                // the sheet with pages 3 and 4.
                                WinSetDlgItemText(dialog, IDC_PAGES, "3");
                                Select(dialog, IDC_FILELIST, "six.txt");
                                Command(dialog, DID_OK);
                            }),
        OutputTo(out) });
    EXPECT_EQ(OpenPrintDialog(), 1u);
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(JobPages.count, 0u);
    const std::string output = ReadFile(out);
    // SheetCount is no use here, as it counts the marks that are now switched off. The words
    // looked for belong to pages 6 and 1, neither of which shares a sheet with page 3.
    EXPECT_NE(output.find("six"), std::string::npos);
    EXPECT_NE(output.find("one"), std::string::npos);
    // Settings is a global, so the value is put back once the test is through.
    Settings.dsc = 1;
}

} // namespace
