/*
 * Maps drive D: onto a temporary folder and starts the main window with output going to a file,
 * then takes both down after each test. A test opens the dialog while its prepared answers act on
 * the controls; a result of 1 starts the job, and the test waits for it before reading the output.
 * Settings, OutputFileName, FileList and printing are globals shared with the program, so they are
 * set afresh for each test.
 */
#include "tests/gui/print_dialog_fixture.h"

#include "dialogs/dialogs.h"
#include "engine/printjob.h"
#include "platform/drives.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "resources/karvo.h"
#include "settings/saved.h"
#include "shell/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void TypeName(HWND dialog, const std::string& text)
{
    WinSetDlgItemText(dialog, IDC_FILENAME, text.c_str());
}

void EnterEntry(HWND dialog, const std::string& entry)
{
    // The notification names no entry, so the selection has to come first.
    Select(dialog, IDC_DIRLIST, entry);
    Notify(dialog, IDC_DIRLIST, LN_ENTER);
}

ModalAnswer OutputTo(const std::string& name, bool dontOverwrite)
{
    // The answer runs after this function has returned, so it holds copies of its arguments.
    return OnDialog([name, dontOverwrite](HWND dialog) {
        WinSetDlgItemText(dialog, IDC_OUTFILE, name.c_str());
        // A click toggles the box, so clearing it relies on the dialog opening with it checked.
        if (!dontOverwrite)
            WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_CLICK, 0, 0);
        Command(dialog, DID_OK);
    });
}

void MakeDir(const std::string& path)
{
    // A failed assertion leaves only this function; the caller carries on. A directory that
    // already exists fails too.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. An empty search text would never let the loop end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string PsString(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '(' || c == ')')
            out += '\\';
        out += c;
    }
    return out;
}

Strings FileListPaths()
{
    Strings paths;
    // The list ends at the first null or empty entry, or when the array is full.
    for (int k = 0; k < kFileListEntries && FileList.entry[k] && FileList.entry[k][0]; k++)
        paths.emplace_back(FileList.entry[k]);
    return paths;
}

Strings HeaderNames(const std::string& output)
{
    Strings names;
    const std::string tail = ") show";
    for (const std::string& line : SplitLines(output)) {
        // "(a.txt) show" has 12 characters and the tail 6, so 5 are taken from position 1: a.txt.
        // Text lines end in "show crlf" and do not match; escapes stay in the name.
        if (line.size() > tail.size() + 1 && line[0] == '('
            && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            names.push_back(line.substr(1, line.size() - tail.size() - 1));
    }
    return names;
}

size_t DocumentCount(const std::string& output)
{
    size_t n = 0;
    for (size_t at = 0; (at = output.find("%!PS-Adobe", at)) != std::string::npos; at++)
        n++;
    return n;
}

Strings PsStrings(const Strings& paths)
{
    Strings out;
    for (const std::string& p : paths)
        out.push_back(PsString(p));
    return out;
}

std::string DriveCText()
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return "?";
    std::string text = "C:\\";
    // Skipping the leading slash turns /home/x into C:\home\x.
    text += Replaced(cwd + 1, "/", "\\");
    return text;
}

std::string CurrentDir()
{
    char buffer[kPathSize];
    USHORT length = sizeof buffer;
    // Drive 0 means the current one; the path comes back without drive or leading backslash, as in
    // "Text".
    if (DosQCurDir(0, buffer, &length) != 0)
        return "?";
    return buffer;
}

USHORT CurrentDrive()
{
    USHORT drive;
    ULONG map;
    // Drives count from 1, so C: is 3 and D: is 4.
    DosQCurDisk(&drive, &map);
    return drive;
}

void ExpectWarningBox(const ModalRecord& r, const char* text)
{
    EXPECT_TRUE(r.messageBox);
    EXPECT_EQ(r.caption.toStdString(), "KARVO");
    EXPECT_EQ(r.text.toStdString(), text);
    EXPECT_EQ(r.icon, QMessageBox::Warning);
    EXPECT_EQ(r.buttons, std::vector<QMessageBox::StandardButton> { QMessageBox::Ok });
}

USHORT PrintItemDisabled()
{
    // TRUE extends the search to submenus.
    return static_cast<USHORT>(
        WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(IDM_PRINT, TRUE), MPFROMSHORT(MIA_DISABLED)));
}

// Opening the FIFO to read blocks until a writer comes, which lets a test hold a job running.
void PrintDialogTest::SetUp()
{
    root = tmp / "d";
    text = root + "/Text";
    MakeDir(root);
    MakeDir(text);
    MakeDir(text + "/Sub");
    MakeDir(text + "/archive");
    MakeDir(text + "/.config");
    MakeDir(tmp / "out");
    WriteFile(root + "/readme.txt", "Read me first.\n");
    WriteFile(text + "/notes.txt", "Notes\tfor the meeting\r\nSecond line\n\fA new page\n");
    WriteFile(text + "/Apple.txt", "Apple pie\n\tcinnamon\n");
    WriteFile(text + "/banana.TXT", "Banana bread\n");
    WriteFile(text + "/Cherry.txt", "Cherry (tart) \\ crumble\n");
    WriteFile(text + "/.hidden", "Hidden notes\n");
    WriteFile(text + "/Sub/inner.txt", "Inner text\n");
    ASSERT_EQ(mkfifo((text + "/pipe").c_str(), 0644), 0) << strerror(errno);
    out = tmp / "out/result.ps";
    ASSERT_LT(out.size(), 80u) << "the temporary folder's path is too long for the output-file dialog";

    DrivesReset();
    ASSERT_EQ(DosMapDrive('D', root.c_str()), 0);
    ASSERT_EQ(DosSelectDisk(4), 0);

    static char name[] = "karvo";
    static char* argv[] = { name, nullptr };
    frame = StartMainWindow(1, argv);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(hwndClient, 0u);
    ASSERT_NE(hwndMenu, 0u);
    Settings = kStartSettings;
    Settings.portId = IDM_TOFILE;
    Settings.dateStamp = 0;
    for (int i = 0; i < kWatermarkLines; i++)
        strcpy(WatermarkText[i], kDefaultWatermarkText[i]);
    printing = 0;
    strcpy(OutputFileName, out.c_str());
    FileListClear();
    TakePosted();
}

void PrintDialogTest::TearDown()
{
    // A job still running must end before its files go.
    {
        // Given no answers, since no dialog is expected here.
        ModalAnswerer unexpected;
        EXPECT_TRUE(WaitForJob());
    }
    // The frame is still 0 when SetUp stopped before the window was up.
    if (frame)
        WinDestroyWindow(frame);
    TakePosted();
    DrivesReset();
}

ULONG PrintDialogTest::OpenPrintDialog()
{
    ULONG result = WinDlgBox(HWND_DESKTOP, hwndClient, OPENDLGPROC, 0, IDD_OPEN, nullptr);
    if (result == 1)
        StartPrintJob(hwndClient);
    return result;
}

bool PrintDialogTest::WaitForJob()
{
    // Messages must be pumped while waiting, because the window's own handling of the job's end
    // clears the flag.
    return PumpUntil([] { return printing == 0; });
}
