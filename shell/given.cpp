// The files and folders the program is given at its start or that are
// dropped on its window: each is printed by its own path, and one that
// cannot be is named.
//
// Files of one folder open the Print dialog there with them selected, as
// the user would have chosen them. Files of several folders (a file
// manager's "Open with" of a search result) cannot be one selection of
// the dialog, whose file list shows one folder and names what it shows
// by the name alone; they, and files the list does not show (a FIFO, a
// device), are listed in one box that asks to print them, each by its
// full path, and the job starts on OK.
#include "shell/shell.h"

#include "dialogs/dialogs.h"
#include "dialogs/resolve.h"
#include "engine/printjob.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "resources/karvo.h"
#include "settings/settings.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Paths a box lists before it says how many more there are.
constexpr size_t kListedPaths = 20;

std::vector<std::string> GivenPaths;
GivenBy GivenHow = GivenBy::CommandLine;

// One path given, as the program found it.
struct Given {
    std::string text;  // as given
    std::string linux; // the Linux path it stands for, when it is there
    bool there = false;
    bool oldName = false; // a name of the old system ("D:\TEXT"), not a Linux path
    FileIdentity identity {};
};

std::string Parent(const std::string& linux)
{
    const size_t last = linux.find_last_of('/');
    return last == 0 ? "/" : linux.substr(0, last);
}

Given Examine(const std::string& text)
{
    Given given { text };
    char cwd[4096];
    std::string linux = text;
    if (!text.empty() && text[0] != '/' && QueryWorkingDirectory(cwd, sizeof cwd))
        linux = std::string(cwd) + "/" + text;
    if (!text.empty() && QueryFileIdentity(linux.c_str(), &given.identity)) {
        given.linux = linux;
        given.there = true;
        // "dir/" is the folder dir.
        while (given.linux.size() > 1 && given.linux.back() == '/')
            given.linux.pop_back();
        return given;
    }
    // Not a Linux path that is there: a name of the old system, looked up
    // by its rules (drive letters, backslashes, any case).
    given.oldName = text.empty() || text[0] != '/';
    char host[kReplacementPathSize];
    if (given.oldName && QueryFileIdentity(text.c_str(), &given.identity)
        && ResolveHostPath(text.c_str(), host, sizeof host) == NO_ERROR) {
        given.linux = host;
        given.there = true;
    }
    return given;
}

// Enters the directory of text by the old system's rules: all of it when
// it ends in a separator, else what comes before its last one. For the
// old system's names, which keep their drive.
void EnterDirectoryByOldRules(const std::string& text)
{
    if (text.size() >= kPathSize)
        return;
    char copy[kPathSize];
    char resolved[kPathSize];
    strcpy(copy, text.c_str());
    ResolvePath(resolved, copy);
}

// Enters a Linux folder by its name on a drive; false when no drive holds
// it or the name would not fit.
bool EnterLinuxFolder(const std::string& folder)
{
    char dos[kPathSize];
    if (DosPathOfHostPath(folder.c_str(), dos, sizeof dos - 1) != NO_ERROR)
        return false;
    const size_t used = strlen(dos);
    if (dos[used - 1] != '\\')
        strcpy(dos + used, "\\");
    char resolved[kPathSize];
    return ResolvePath(resolved, dos) == ResolveResult::Entered;
}

// The folder the Print dialog is to open on for a folder given.
void EnterFolder(const Given& given)
{
    if (given.oldName)
        EnterDirectoryByOldRules(given.text);
    else
        EnterLinuxFolder(given.linux);
}

// Why a path given cannot be printed; empty when it can.
std::string Refusal(const Given& given, bool alone, std::string* dos)
{
    if (!given.there)
        return "it is not there";
    if (given.identity.directory)
        return alone ? "" : "it is a folder";
    if (!given.identity.readable)
        return "you may not read it";
    char path[kPathSize];
    switch (DosPathOfHostPath(given.linux.c_str(), path, sizeof path)) {
    case NO_ERROR:
        *dos = path;
        return "";
    case ERROR_FILENAME_EXCED_RANGE:
        return "its path is longer than " + std::to_string(kMaxPathLength) + " bytes";
    default:
        return "no drive holds it";
    }
}

// Lines of paths for a box, the first few and how many more.
std::string Listed(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size() && i < kListedPaths; i++)
        text += "\n" + lines[i];
    if (lines.size() > kListedPaths)
        text += "\n... and " + std::to_string(lines.size() - kListedPaths) + " more";
    return text;
}

void Warn(const std::string& text)
{
    WinMessageBox(HWND_DESKTOP, hwndClient, text.c_str(), "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
}

// Asks once, then starts the job on the files by their own paths.
void PrintByFullPaths(const std::vector<Given>& files, const std::vector<std::string>& dos)
{
    std::vector<std::string> shown;
    for (const Given& given : files)
        shown.push_back(given.linux);
    const std::string question = "Print these " + std::to_string(files.size()) + " files?\n" + Listed(shown);
    if (WinMessageBox(HWND_DESKTOP, hwndClient, question.c_str(), "KARVO", 0, MB_OKCANCEL | MB_ICONQUESTION) != MBID_OK)
        return;
    FileListClear();
    for (const std::string& path : dos) {
        if (!FileListAppend(path.c_str())) {
            Warn("Too many files: one print job takes at most " + std::to_string(kMaxJobFiles) + " files, "
                + std::to_string(kFileNameBufferSize) + " bytes of names.");
            return;
        }
    }
    Settings.copies = 0;
    JobPages.count = 0;
    StartPrintJob(hwndClient);
    WinInvalidateRect(hwndClient, nullptr, FALSE);
}

} // namespace

void EnterStartFolder(const std::vector<std::string>& paths)
{
    if (paths.size() != 1)
        return;
    const Given given = Examine(paths[0]);
    if (given.there && given.identity.directory)
        EnterFolder(given);
    else if (!given.there)
        // Where the program was told to start, by the old rules, even when
        // the file is not there.
        EnterDirectoryByOldRules(paths[0]);
}

void TakeGivenPaths(const std::vector<std::string>& paths, GivenBy how)
{
    if (paths.empty())
        return;
    GivenPaths = paths;
    GivenHow = how;
    // Posted: the boxes and the dialog come from the message loop, not
    // from inside a drop or before the window is up.
    WinPostMsg(hwndClient, WM_GIVENPATHS, 0, 0);
}

void OpenGivenPaths()
{
    const std::vector<std::string> paths = std::move(GivenPaths);
    GivenPaths.clear();
    if (paths.empty())
        return;
    if (printing == 1) {
        Warn("KARVO is printing: give the files again once the job has ended." + Listed(paths));
        return;
    }
    const bool alone = paths.size() == 1;
    std::vector<Given> files;
    std::vector<std::string> dos;
    std::vector<std::string> refused;
    for (const std::string& path : paths) {
        Given given = Examine(path);
        std::string name;
        if (std::string why = Refusal(given, alone, &name); !why.empty()) {
            refused.push_back(path + ": " + why);
        } else if (given.identity.directory) {
            // The start folder is entered already.
            if (GivenHow == GivenBy::Drop) {
                EnterFolder(given);
                WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_PRINT), 0);
            }
            return;
        } else {
            files.push_back(given);
            dos.push_back(name);
        }
    }
    if (!refused.empty())
        Warn("Can not print:\n" + Listed(refused));
    if (files.empty())
        return;
    bool oneFolder = true;
    for (const Given& given : files)
        oneFolder = oneFolder && given.identity.regular && Parent(given.linux) == Parent(files[0].linux);
    if (!oneFolder) {
        PrintByFullPaths(files, dos);
        return;
    }
    if (files[0].oldName)
        EnterDirectoryByOldRules(files[0].text);
    else
        EnterLinuxFolder(Parent(files[0].linux));
    PrintDialogSelection.clear();
    for (const Given& given : files)
        PrintDialogSelection.emplace_back(given.linux.substr(given.linux.find_last_of('/') + 1));
    WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_PRINT), 0);
}
