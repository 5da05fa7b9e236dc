// The output-file dialog after the Print dialog: its overwrite guard, an
// output that is one of the inputs, a file replaced only by a job that
// ends well, a device or FIFO written in place, Cancel and Esc, and the
// name kept from one opening to the next.
#include "tests/gui/print_dialog_fixture.h"

#include "dialogs/dialogs.h"
#include "engine/printjob.h"
#include "platform/drives.h"
#include "platform/process.h"
#include "resources/karvo.h"
#include "settings/settings.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Scripts the Print dialog and the output-file dialog that follows it, then checks the boxes
// shown, the program's globals and the files on disk. A ModalAnswerer is given one answer for each
// dialog or box expected, in the order they open; a run that ends well leaves two records, and a
// refusal or failed job adds a third, the message box. Where a job starts, WaitForJob comes before
// its output is read, because the dialogs close before the job is done. The cases also lean on
// state that outlives a dialog, such as OutputFileName, the current drive and directory, TMPDIR
// and HOME, so they set or restore it themselves.
const char kExistsText[] = "Output FileName Already Exists...Printing-To-File CANCELED.";
const char kIsInputText[] = "Output FileName is one of the files to print...Printing-To-File CANCELED.";

// ---- The output-file dialog -----------------------------------------------

TEST_F(PrintDialogTest, TheOverwriteGuard)
{
    // One row of the guard's truth table. Printing is refused in just one of the four
    // combinations: the file is present and the check box is still checked.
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
        // Drive numbers count from A: as 1, so 4 is D:. Drive and directory are process-wide, so
        // each case sets them again instead of relying on where the one before ended.
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        // A case that prints leaves a file behind, and the refused one leaves the old content, so
        // the file is removed first; otherwise the "absent" rows would start with it present.
        remove(out.c_str());
        if (c.present)
            WriteFile(out, old);
        // notes.txt is selected before Apple.txt on purpose: the header is expected to name
        // APPLE.TXT first, so the order of the job does not follow the order of selection.
        std::vector<ModalAnswer> answers = { OnDialog([](HWND dialog) {
                                                Select(dialog, IDC_FILELIST, "notes.txt");
                                                Select(dialog, IDC_FILELIST, "Apple.txt");
                                                Command(dialog, DID_OK);
                                            }),
            OutputTo(out, c.dontOverwrite) };
        // The third answer is for the refusal box. It is added only where that box is due, so an
        // answer left over means the box did not come.
        if (!c.prints)
            answers.push_back(PressButton(QMessageBox::Ok));
        ModalAnswerer answerer(answers);
        // The result 1 tells that the Print dialog was closed with OK. It says nothing about a
        // job: the refused case gives 1 as well.
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(DontOverwrite, c.dontOverwrite ? 1 : 0);
        if (c.prints) {
            ASSERT_TRUE(WaitForJob());
            std::string output = ReadFile(out);
            // rfind with position 0 can match only at the very start, so this is a "starts with"
            // test. Had the job appended, the file would start with "OLD CONTENT" and the result
            // would not be 0.
            EXPECT_EQ(output.rfind("%!PS-Adobe", 0), 0u) << "the old file was not deleted";
            EXPECT_EQ(HeaderNames(output), PsStrings(paths));
            EXPECT_EQ(DocumentCount(output), 2u);
            EXPECT_EQ(answerer.records().size(), 2u);
        } else {
            ASSERT_EQ(answerer.records().size(), 3u);
            ExpectWarningBox(answerer.records()[2], kExistsText);
            // After a refusal the program must be ready for another try: no job is marked as
            // running, the Print menu item is still enabled, and the old file has kept its bytes.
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
            // The check box comes up checked, so one click clears it. Without the click the guard
            // would refuse the existing file and the failing job under test would not start.
            WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_CLICK, 0, 0);
            Command(dialog, DID_OK);
        }),
        PressButton(QMessageBox::Ok) });
    EXPECT_EQ(OpenPrintDialog(), 1u);
    // The third answer belongs to the box that reports the failed job, so the wait must come
    // before the check for unused answers; in the refusal tests the box is part of the dialogs and
    // no wait is needed.
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(answerer.unused(), 0u);
    ASSERT_EQ(answerer.records().size(), 3u);
    EXPECT_TRUE(answerer.records()[2].text.contains("RC=1")) << answerer.records()[2].text.toStdString();
    EXPECT_EQ(ReadFile(out), old);
    // The one entry allowed is the old output file itself. A second one would be a partial new
    // file that the failed job had left in the folder.
    auto entries = std::filesystem::directory_iterator(tmp / "out");
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1) << "no new file is left beside it";
}

// With over-writing allowed, an output file that is a device node or a
// FIFO is written into as it is: never removed, never replaced by a plain
// file. The node is still the same device afterwards, a reader of the
// FIFO gets both documents (or, for a name ending in .pdf, their PDF),
// and nothing else is left in the folder.
TEST_F(PrintDialogTest, ADeviceOrFifoAsTheOutputFileIsWrittenInPlace)
{
    enum class Kind { Device, Fifo };
    const struct {
        const char* name;
        Kind kind;
        const char* file;
    } cases[] = {
        { "a FIFO", Kind::Fifo, "fifo" },
        { "a FIFO named for a PDF", Kind::Fifo, "fifo.pdf" },
        // Last: where no device node can be made, the rest is skipped.
        { "a character device (the null device's numbers)", Kind::Device, "mynull" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        const std::string output = tmp / ("out/" + std::string(c.file));
        // The name alone decides the kind of output, so "fifo.pdf" must receive PDF bytes and
        // "fifo" PostScript, though both are the same kind of node.
        const bool pdf = IsPdfName(output.c_str());
        if (c.kind == Kind::Device) {
            if (mknod(output.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                GTEST_SKIP() << "no device node can be made here (mknod: " << strerror(errno) << ")";
        } else {
            ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
        }
        // Opening a FIFO for writing blocks until some process or thread has it open for reading.
        // The reader is therefore set up before the dialogs start a job that would otherwise wait
        // for good.
        std::unique_ptr<FifoReader> reader;
        if (c.kind == Kind::Fifo)
            reader = std::make_unique<FifoReader>(output);
        ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                    Select(dialog, IDC_FILELIST, "notes.txt");
                                    Select(dialog, IDC_FILELIST, "Apple.txt");
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(output, false) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        ASSERT_TRUE(WaitForJob());
        // Finish is called after the job has ended, so the text holds the whole output. The device
        // case has no reader and checks the node alone.
        const std::string got = reader ? reader->Finish() : std::string();
        EXPECT_EQ(answerer.records().size(), 2u) << "no box: the job ended well";
        struct stat st;
        // lstat looks at the name itself and does not follow a link, so a symbolic link put in the
        // node's place would be noticed. For the device, the major and minor numbers must match
        // too, not just the file type.
        ASSERT_EQ(lstat(output.c_str(), &st), 0) << "the output is still there";
        if (c.kind == Kind::Device) {
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            EXPECT_EQ(st.st_rdev, makedev(1, 3));
        } else if (pdf) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            EXPECT_EQ(got.rfind("%PDF-", 0), 0u) << got.substr(0, 200);
            EXPECT_NE(got.find("%%EOF"), std::string::npos);
        } else {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            EXPECT_EQ(HeaderNames(got), PsStrings({ "D:\\Text\\APPLE.TXT", "D:\\Text\\NOTES.TXT" }));
            EXPECT_EQ(DocumentCount(got), 2u);
        }
        auto entries = std::filesystem::directory_iterator(tmp / "out");
        EXPECT_EQ(std::distance(begin(entries), end(entries)), 1) << "no file is left beside it";
        // The folder is emptied for the next case, whose count of exactly one entry would
        // otherwise include this node.
        remove(output.c_str());
    }
}

// An output file named .pdf whose scratch copy cannot be made: the box
// names the scratch folder and the cause, as karvo-print does; no job
// starts and the old file stays.
TEST_F(PrintDialogTest, APdfNeedsNoScratchFolder)
{
    const std::string pdf = tmp / "out/result.pdf";
    WriteFile(pdf, "OLD\n");
    // A plain file used as TMPDIR fails in another way than a missing folder: the path exists, but
    // nothing can be created under it.
    WriteFile(tmp / "a-file", "");
    const struct {
        const char* name;
        std::string scratch;
    } cases[] = {
        { "a scratch folder that is not there", tmp / "no-such-folder" },
        { "a scratch folder that is a file", tmp / "a-file" },
    };
    // The value is copied because setenv may invalidate the text that getenv returned. The pointer
    // is afterwards used just to tell a variable that was unset from one that was set, perhaps to
    // nothing.
    const char* const old = getenv("TMPDIR");
    const std::string kept = old ? old : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        // TMPDIR is unusable for the whole job, yet both cases expect it to end with no box and
        // the old file to be replaced by a PDF. Making a PDF must therefore not depend on this
        // folder.
        setenv("TMPDIR", c.scratch.c_str(), 1);
        ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                    Select(dialog, IDC_FILELIST, "notes.txt");
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(pdf, false) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        // The result is held back until TMPDIR is restored. ASSERT_TRUE returns from the test when
        // it fails, and asserting here would leave the bad folder set for the tests that follow.
        const bool ended = WaitForJob();
        if (old)
            setenv("TMPDIR", kept.c_str(), 1);
        else
            unsetenv("TMPDIR");
        ASSERT_TRUE(ended);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(answerer.records().size(), 2u);
        EXPECT_EQ(ReadFile(pdf).rfind("%PDF-", 0), 0u);
        // The old content is put back so that the next case again has to replace something; the
        // PDF from this case would satisfy its check by itself.
        WriteFile(pdf, "OLD\n");
    }
}

// Runs a refusal and then a good job in one test, with nothing reset between them, so any state
// the refusal left set would show in the second opening. The first answerer goes out of scope
// before the second is made.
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
        // The check box stays checked here: fresh.ps does not exist yet, so the guard lets it
        // through.
        ModalAnswerer answerer({ chooseNotes(), OutputTo(fresh, true) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(answerer.records().size(), 2u);
    }
    EXPECT_EQ(HeaderNames(ReadFile(fresh)), (Strings { PsString("D:\\Text\\NOTES.TXT") }));
    EXPECT_EQ(ReadFile(out), "OLD\n");
}

// The output is compared with the inputs as a file, not as text: a drive name, the same name in
// other case and the Linux path must all be recognised as the selected notes.txt.
TEST_F(PrintDialogTest, AnOutputFileThatIsAnInputIsRefusedBeforeAnythingIsDeleted)
{
    struct Case {
        const char* name;
        std::string output;
        bool dontOverwrite;
    };
    // In the last row both refusals apply, since notes.txt exists and the check box is checked.
    // The box expected is still the one about an input, so that check has to come before the
    // overwrite guard.
    const Case cases[] = {
        { "its name as listed, check box cleared", "D:\\Text\\notes.txt", false },
        { "another case, check box cleared", "d:\\TEXT\\NOTES.TXT", false },
        { "its Linux path, check box cleared", text + "/notes.txt", false },
        { "its name as listed, check box checked", "D:\\Text\\notes.txt", true },
    };
    // Read before the first case, so that a deletion or change made by any of the cases is
    // measured against the untouched content.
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

// An output file in a folder that is not there, or whose folder is a
// file, is refused at once with a box naming the folder as given; no
// job starts.
TEST_F(PrintDialogTest, AnOutputFileInAMissingFolderIsRefused)
{
    struct Case {
        const char* name;
        std::string output;
        std::string box;
    };
    // The box names the output path up to its last separator, in the style it was typed:
    // "D:\Nowhere\Deeper\OUT.PS" gives "D:\Nowhere\Deeper", with the drive letter kept and not the
    // Linux path behind it.
    const Case cases[] = {
        { "a Linux path", tmp / "nowhere/out.ps",
            "Output Folder " + tmp / "nowhere" + " Does Not Exist...Printing-To-File CANCELED." },
        { "a name of the old system", "D:\\Nowhere\\Deeper\\OUT.PS",
            "Output Folder D:\\Nowhere\\Deeper Does Not Exist...Printing-To-File CANCELED." },
        { "a folder that is a file", text + "/notes.txt/out.ps",
            "Output Folder " + text + "/notes.txt Is A File...Printing-To-File CANCELED." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                    Select(dialog, IDC_FILELIST, "notes.txt");
                                    Command(dialog, DID_OK);
                                }),
            OutputTo(c.output, false), PressButton(QMessageBox::Ok) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        ASSERT_EQ(answerer.records().size(), 3u);
        ExpectWarningBox(answerer.records()[2], c.box.c_str());
        EXPECT_EQ(printing, 0);
    }
}

TEST_F(PrintDialogTest, CancelAndEscInTheOutputFileDialogStartNoJob)
{
    struct Case {
        const char* name;
        // Closes the output-file dialog in one of three ways. The Esc key is sent to the name
        // field, so it must get from there to the dialog.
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
                // The name and check box are changed before closing, so that a dialog which stored
                // its fields on the way out would be caught by the OutputFileName check below.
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

// The output name is taken whole, however long Linux lets a path be, a
// leading "~" is the home folder, and the kind of output is the one the
// whole name asks for. A name longer than Linux takes is refused whole,
// never cut into another.
TEST_F(PrintDialogTest, TheOutputNameIsTakenWholeAndItsTildeExpanded)
{
    const std::string home = tmp / "home";
    MakeDir(home);
    MakeDir(out + ".d");
    // One Linux file name may have 255 bytes at most, so the length is split between a folder and
    // a file. The folder's 200, a slash and the file's 103 make 304 bytes, past 261 before the
    // leading path is even counted.
    const std::string deep = out + ".d/" + std::string(200, 'd');
    MakeDir(deep);
    const char* userHome = getenv("HOME");
    const std::string savedHome = userHome ? userHome : "";
    setenv("HOME", home.c_str(), 1);
    struct Case {
        const char* what;
        std::string typed;
        std::string name;    // OutputFileName after OK
        std::string written; // the Linux file the documents go to
        bool pdf;
    };
    const std::string pdfName = out + ".d/report-for-the-quarterly-meeting-of-the-board-of-directors.pdf";
    // The first name has 3 + 74 + 4 = 81 characters. Cut at eighty it would end in ".PS" and be
    // another file, so the exact name and the file under the drive's root are both checked.
    const Case cases[] = {
        { "a name of the drive past eighty characters", "D:\\" + std::string(74, 'O') + ".PSX",
            "D:\\" + std::string(74, 'O') + ".PSX", root + "/" + std::string(74, 'O') + ".PSX", false },
        { "a PDF name past eighty characters", pdfName, pdfName, pdfName, true },
        { "a path of more than 261 bytes", deep + "/" + std::string(100, 'n') + ".ps",
            deep + "/" + std::string(100, 'n') + ".ps", deep + "/" + std::string(100, 'n') + ".ps", false },
        { "the home folder", "~/x.ps", home + "/x.ps", home + "/x.ps", false },
        { "the home folder alone in a PDF name", "~/board.pdf", home + "/board.pdf", home + "/board.pdf", true },
        { "a tilde inside a name", out + ".d/a~b.ps", out + ".d/a~b.ps", out + ".d/a~b.ps", false },
    };
    // The length depends on where the temporary folder lies, so it is checked: a shorter name
    // would pass even if long names were cut and lost their ".pdf".
    ASSERT_GT(pdfName.size(), 83u);
    // The PDF rows are left out where Ghostscript is not installed at this path; the other rows
    // still run.
    const bool gs = access("/usr/bin/gs", X_OK) == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pdf && !gs)
            continue;
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                    Select(dialog, IDC_FILELIST, "notes.txt");
                                    Command(dialog, DID_OK);
                                }),
            OnDialog([&](HWND dialog) {
                auto* field = Control<QLineEdit>(dialog, IDC_OUTFILE);
                ASSERT_NE(field, nullptr);
                // The field is emptied and the name typed key by key, so that it passes through
                // the field's own input limit as a user's typing does. The tilde must still stand
                // in the field and is expanded only in OutputFileName.
                WinSetDlgItemText(dialog, IDC_OUTFILE, "");
                QTest::keyClicks(field, QString::fromUtf8(c.typed.c_str()));
                EXPECT_EQ(Text(dialog, IDC_OUTFILE), c.typed);
                WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_CLICK, 0, 0);
                QTest::keyClick(field, Qt::Key_Return);
            }) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(std::string(OutputFileName), c.name);
        ASSERT_TRUE(WaitForJob());
        const std::string written = ReadFile(c.written);
        if (c.pdf)
            EXPECT_EQ(written.rfind("%PDF-", 0), 0u) << written.substr(0, 40);
        else
            EXPECT_EQ(HeaderNames(written), (Strings { PsString("D:\\Text\\NOTES.TXT") }));
    }

    // Too long for Linux, as typed or once its "~" is the home folder: a
    // box says so, the dialog stays with the name, and nothing is taken.
    const std::string before = OutputFileName;
    // The first name has 4096 bytes, one over the limit as typed. The second has only 4092 and is
    // too long just when "~" is replaced.
    const Strings tooLong = { "/" + std::string(4095, 'a'), "~/" + std::string(4090, 'h') };
    // The twenty extra slashes make the second name too long whatever the length of the home
    // folder: 20 + 1 + 4090 is already 4111 bytes without it.
    setenv("HOME", (home + std::string(20, '/')).c_str(), 1);
    for (const std::string& typed : tooLong) {
        SCOPED_TRACE(typed.substr(0, 3));
        DosSelectDisk(4);
        ASSERT_EQ(DosChDir("\\Text", 0), 0);
        ModalAnswerer answerer({ OnDialog([](HWND dialog) {
                                    Select(dialog, IDC_FILELIST, "notes.txt");
                                    Command(dialog, DID_OK);
                                }),
            OnDialog([&](HWND dialog) {
                WinSetDlgItemText(dialog, IDC_OUTFILE, typed.c_str());
                Command(dialog, DID_OK);
                EXPECT_TRUE(IsUp(dialog));
                EXPECT_EQ(Text(dialog, IDC_OUTFILE), typed);
                // After the refusal the dialog stays up, so the script has to cancel it; otherwise
                // OpenPrintDialog would not return.
                Command(dialog, DID_CANCEL);
            }),
            PressButton(QMessageBox::Ok) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        ASSERT_EQ(answerer.records().size(), 3u);
        ExpectWarningBox(answerer.records()[2],
            "Output FileName Is Too Long: a path holds at most 4095 bytes...Enter a shorter name.");
        EXPECT_EQ(std::string(OutputFileName), before);
        EXPECT_EQ(PrintItemDisabled(), 0) << "no job started";
    }
    if (userHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

// The four openings form one chain and their order matters: the name each one shows is the name
// the one before left in OutputFileName, starting from out and staying at second.ps after the
// first.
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
    // The last opening clears the check box because second.ps has existed since the first job;
    // left checked, the guard would refuse it and a third record would appear.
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
                                    // Checked again even after an opening that cleared it and was
                                    // accepted. The name is carried over from one opening to the
                                    // next, but leave to overwrite is not.
                                    EXPECT_EQ(WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_QUERYCHECK, 0, 0), 1);
                                    auto* field = Control<QLineEdit>(dialog, IDC_OUTFILE);
                                    ASSERT_NE(field, nullptr);
                                    // A whole Linux path and a byte more, in
                                    // bytes: never fewer UTF-16 units.
                                    EXPECT_EQ(field->maxLength(), 4096);
                                    o.act(dialog);
                                }) });
        EXPECT_EQ(OpenPrintDialog(), 1u);
        EXPECT_EQ(answerer.unused(), 0u);
        EXPECT_EQ(std::string(OutputFileName), o.kept);
        if (!o.prints) {
            EXPECT_EQ(printing, 0);
        }
        // Also reached after Cancel and Esc, where no job was started; the wait is expected to
        // succeed then too.
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(answerer.records().size(), 2u);
    }
    // The last job replaced the second file; the first was never written.
    EXPECT_EQ(DocumentCount(ReadFile(second)), 1u);
    EXPECT_FALSE(FileExists(out));
    // Drive D: is mapped to root, so this is where "D:\CANCELLED.PS" would have been written had
    // the cancelled name been used.
    EXPECT_FALSE(FileExists(root + "/CANCELLED.PS"));
    EXPECT_FALSE(FileExists(root + "/ESCAPED.PS"));
}

} // namespace
