// The Print dialog: drives and directories, files, copies, and the paths
// handed to the print job.
#include "dialogs/dialogs.h"

#include "dialogs/resolve.h"
#include "engine/printjob.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/find.h"
#include "platform/msgbox.h"
#include "resources/karvo.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr USHORT kFileNameLimit = 250;
// The page field's text, as --pages takes it, and its NUL.
constexpr USHORT kPageFieldSize = 200;
constexpr USHORT kDirectorySearch = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
constexpr USHORT kFileSearch = FILE_READONLY | FILE_HIDDEN;
// Bytes of a path a message box shows from either end of a longer one.
constexpr size_t kShownPathEnd = 60;

char ItemText[kPathSize];
char ResolvedPath[kPathSize];
USHORT selectedCount;

// What the entries of the two lists stand for, in list order: names as
// they are on disk, which the lists only show. A drive entry holds its
// letter; a directory holds 0 there, whatever its name looks like.
struct DirEntry {
    std::string name;
    char drive;
};
std::vector<DirEntry> DirEntries;
std::vector<std::string> FileEntries;

// The file whose selection last filled the file name field, the field's
// text right after, and the directory it is in: OK on that text prints
// that very file rather than whichever entry the text finds again.
struct Pick {
    std::string file;
    std::string text;
    std::string directory;
};
Pick Picked;

// What one print job takes, for the user who chose more.
std::string TooManyText()
{
    std::string text = "Too many files selected: one print job takes at most ";
    text += std::to_string(kMaxJobFiles);
    text += " files, ";
    text += std::to_string(kFileNameBufferSize);
    text += " bytes of names.";
    return text;
}

// The current drive and directory as the directory text shows it, "D:\"
// at the root, however long.
std::string CurrentDirectoryText()
{
    USHORT drive;
    ULONG map;
    DosQCurDisk(&drive, &map);
    std::string text = { static_cast<char>('A' + drive - 1), ':', '\\' };
    char probe;
    USHORT length = 0;
    if (DosQCurDir(drive, &probe, &length) == ERROR_FILENAME_EXCED_RANGE) {
        std::vector<char> dir(length);
        if (DosQCurDir(drive, dir.data(), &length) == NO_ERROR)
            text += dir.data();
    }
    return text;
}

std::string InDirectory(const std::string& dir, const std::string& name)
{
    return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// A path for a message box: one too long for a line keeps its two ends.
std::string Shortened(const std::string& path)
{
    if (path.size() <= 2 * kShownPathEnd + 3)
        return path;
    // Cut between characters, not inside one of UTF-8's sequences.
    auto isContinuation = [&](size_t at) { return (static_cast<unsigned char>(path[at]) & 0xC0) == 0x80; };
    size_t head = kShownPathEnd;
    while (head > 0 && isContinuation(head))
        head--;
    size_t tail = path.size() - kShownPathEnd;
    while (tail < path.size() && isContinuation(tail))
        tail++;
    return path.substr(0, head) + "..." + path.substr(tail);
}

void Warn(HWND dialog, const std::string& text)
{
    WinMessageBox(HWND_DESKTOP, dialog, text.c_str(), "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
}

// Why a directory could not be entered or a path not made, for the
// causes the user cannot see in the lists; what names the directory or
// the path.
void Explain(HWND dialog, USHORT error, const std::string& what)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
        Warn(dialog, "Directory " + Shortened(what) + " can not be entered: you may not read or search it.");
        break;
    case ERROR_PATH_NOT_FOUND:
        Warn(dialog, "Directory " + Shortened(what) + " can not be entered: it is no longer there.");
        break;
    case ERROR_SYMLINK_LOOP:
        Warn(dialog, "Directory " + Shortened(what) + " can not be entered: its symbolic links make a loop.");
        break;
    case ERROR_FILENAME_EXCED_RANGE: {
        std::string text = "Path too long: ";
        text += Shortened(what);
        text += ". A path holds at most ";
        text += std::to_string(kMaxPathLength);
        text += " characters, and a name in it at most ";
        text += std::to_string(kMaxNamePart);
        text += ".";
        Warn(dialog, text);
        break;
    }
    }
}

// Inserts text where the list sorts it, and entry at the same place of
// entries.
template <typename Entry>
void InsertSorted(HWND dialog, USHORT list, const char* text, std::vector<Entry>* entries, Entry entry)
{
    auto at = static_cast<SHORT>(WinSendDlgItemMsg(dialog, list, LM_INSERTITEM,
        MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)), reinterpret_cast<MPARAM>(const_cast<char*>(text))));
    if (at >= 0 && static_cast<size_t>(at) <= entries->size())
        entries->insert(entries->begin() + at, std::move(entry));
}

void FillDirList(HWND dialog)
{
    USHORT drive;
    ULONG map;
    DosQCurDisk(&drive, &map);
    WinSetDlgItemText(dialog, IDC_DIRECTORY, CurrentDirectoryText().c_str());

    WinSendDlgItemMsg(dialog, IDC_DIRLIST, LM_DELETEALL, 0, 0);
    DirEntries.clear();
    // The directories first, sorted among themselves, and then the drives
    // in front of them: no name sorts in among the drives, not even one
    // that begins with a blank.
    HDIR dir = HDIR_SYSTEM;
    FILEFINDBUF found;
    USHORT count = 1;
    DosFindFirst("*.*", &dir, kDirectorySearch, &found, sizeof found, &count, 0);
    while (count != 0) {
        if ((found.attrFile & FILE_DIRECTORY) && strcmp(found.achName, ".") != 0)
            InsertSorted(dialog, IDC_DIRLIST, found.achName, &DirEntries, DirEntry { found.achName, 0 });
        DosFindNext(dir, &found, sizeof found, &count);
    }
    USHORT drives = 0;
    for (int bit = 0; bit < 26; bit++) {
        if (map & (1u << bit)) {
            char entry[4] = { ' ', static_cast<char>('A' + bit), ':', '\0' };
            WinSendDlgItemMsg(dialog, IDC_DIRLIST, LM_INSERTITEM, MPFROMSHORT(drives), reinterpret_cast<MPARAM>(entry));
            DirEntries.insert(DirEntries.begin() + drives, DirEntry { entry, entry[1] });
            drives++;
        }
    }
}

void FillFileList(HWND dialog)
{
    WinSendDlgItemMsg(dialog, IDC_FILELIST, LM_DELETEALL, 0, 0);
    FileEntries.clear();
    HDIR dir = HDIR_SYSTEM;
    FILEFINDBUF found;
    USHORT count = 1;
    DosFindFirst2("*.*", &dir, kFileSearch, &found, sizeof found, &count, 1, 0);
    while (count != 0) {
        InsertSorted(dialog, IDC_FILELIST, found.achName, &FileEntries, std::string(found.achName));
        DosFindNext(dir, &found, sizeof found, &count);
    }
}

void Refresh(HWND dialog)
{
    FillDirList(dialog);
    FillFileList(dialog);
}

SHORT NextSelected(HWND dialog, USHORT list, SHORT after)
{
    return static_cast<SHORT>(
        WinSendDlgItemMsg(dialog, list, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(after)), 0));
}

void FetchItem(HWND dialog, USHORT list, SHORT index)
{
    ItemText[0] = '\0';
    if (index != LIT_NONE)
        WinSendDlgItemMsg(dialog, list, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(index), kPathSize - 1),
            reinterpret_cast<MPARAM>(ItemText));
}

// The name on disk of an entry of the file list; empty for none.
std::string FileEntry(SHORT index)
{
    if (index < 0 || static_cast<size_t>(index) >= FileEntries.size())
        return {};
    return FileEntries[static_cast<size_t>(index)];
}

USHORT CountSelectedFiles(HWND dialog)
{
    selectedCount = 0;
    for (SHORT i = NextSelected(dialog, IDC_FILELIST, LIT_FIRST); i != LIT_NONE;
         i = NextSelected(dialog, IDC_FILELIST, i))
        selectedCount++;
    return selectedCount;
}

// The page field into JobPages: every page when it is empty or greyed
// (a document without DSC page marks turns no pages of its own); false,
// once the user has been told why, for a list that is no page list.
bool TakePages(HWND dialog)
{
    JobPages.count = 0;
    if (Settings.dsc == 0)
        return true;
    char text[kPageFieldSize];
    WinQueryDlgItemText(dialog, IDC_PAGES, sizeof text, text);
    std::string why;
    if (text[0] == '\0' || ParsePageSelection(text, &JobPages, &why))
        return true;
    JobPages.count = 0;
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    Warn(dialog,
        "Pages \"" + std::string(text) + "\" can not be printed: " + why
            + ". Leave the field empty to print every page.");
    return false;
}

// Ends the dialog with FileList filled; its owner starts the job. A page
// list that is wrong keeps it open.
void Print(HWND dialog)
{
    if (TakePages(dialog))
        WinDismissDlg(dialog, 1);
}

// The path of a file of the current directory, by its name on disk, into
// ResolvedPath; false, once the user has been told why, when it is too
// long for a path.
bool ResolveFile(HWND dialog, const std::string& name)
{
    USHORT error;
    if (ResolveListedFile(ResolvedPath, name.c_str(), &error) == ResolveResult::File)
        return true;
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    Explain(dialog, error, InDirectory(CurrentDirectoryText(), name));
    return false;
}

void EnterDirectory(HWND dialog)
{
    SHORT index = NextSelected(dialog, IDC_DIRLIST, LIT_FIRST);
    if (index >= 0 && static_cast<size_t>(index) < DirEntries.size()) {
        DirEntry entry = DirEntries[static_cast<size_t>(index)];
        if (entry.drive) {
            DosSelectDisk(static_cast<USHORT>(entry.drive - 64));
        } else {
            // ".\" first, so that no name is taken for a drive ("C:x").
            if (USHORT rc = DosChDir((".\\" + entry.name).c_str(), 0)) {
                WinAlarm(HWND_DESKTOP, WA_ERROR);
                Explain(dialog, rc, InDirectory(CurrentDirectoryText(), entry.name));
            }
        }
    }
    Refresh(dialog);
    WinSetDlgItemText(dialog, IDC_FILENAME, "");
}

void TakeSelection(HWND dialog)
{
    WinSetDlgItemText(dialog, IDC_FILENAME, ItemText);
    Picked.file = FileEntry(NextSelected(dialog, IDC_FILELIST, LIT_FIRST));
    // Read back as OK reads it: the field may hold less than the name.
    char shown[kPathSize];
    WinQueryDlgItemText(dialog, IDC_FILENAME, kPathSize - 1, shown);
    Picked.text = shown;
    Picked.directory = CurrentDirectoryText();
}

bool FieldShowsPick(const char* field)
{
    return !Picked.file.empty() && Picked.text == field && Picked.directory == CurrentDirectoryText();
}

void PrintSelectedFile(HWND dialog)
{
    if (CountSelectedFiles(dialog) != 1)
        return;
    FileListClear();
    SHORT index = NextSelected(dialog, IDC_FILELIST, LIT_FIRST);
    FetchItem(dialog, IDC_FILELIST, index);
    if (ResolveFile(dialog, FileEntry(index)) && FileListAppend(ResolvedPath))
        Print(dialog);
}

// The part of a typed text that names a directory: all of it, or what
// comes before its last separator.
std::string TypedDirectory(const std::string& typed)
{
    size_t last = LastSeparatorOf(typed);
    return last == std::string::npos || last == 0 ? typed : typed.substr(0, last);
}

void PrintTyped(HWND dialog)
{
    const std::string typed = ItemText;
    USHORT error;
    switch (ResolvePath(ResolvedPath, ItemText, &error)) {
    case ResolveResult::Refused:
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        Refresh(dialog);
        if (error == ERROR_ACCESS_DENIED)
            Explain(dialog, error, TypedDirectory(typed));
        else if (error == ERROR_FILENAME_EXCED_RANGE)
            Explain(dialog, error, InDirectory(CurrentDirectoryText(), std::string(NamePartOf(typed))));
        break;
    case ResolveResult::Entered:
        Refresh(dialog);
        WinSetDlgItemText(dialog, IDC_FILENAME, "");
        break;
    case ResolveResult::File:
        FileListClear();
        FileListAppend(ResolvedPath);
        Print(dialog);
        break;
    }
}

void PrintChosen(HWND dialog)
{
    FileListClear();
    if (CountSelectedFiles(dialog) > 1) {
        SHORT index = LIT_FIRST;
        for (USHORT k = 0; k < selectedCount; k++) {
            index = NextSelected(dialog, IDC_FILELIST, index);
            FetchItem(dialog, IDC_FILELIST, index);
            // A file the job cannot take ends the choice: no job starts
            // and the dialog stays.
            if (!ResolveFile(dialog, FileEntry(index))) {
                Refresh(dialog);
                return;
            }
            if (!FileListAppend(ResolvedPath)) {
                Warn(dialog, TooManyText());
                Refresh(dialog);
                return;
            }
        }
        Print(dialog);
        return;
    }
    WinQueryDlgItemText(dialog, IDC_FILENAME, kPathSize - 1, ItemText);
    if (FieldShowsPick(ItemText)) {
        if (ResolveFile(dialog, Picked.file)) {
            FileListClear();
            FileListAppend(ResolvedPath);
            Print(dialog);
        }
        return;
    }
    PrintTyped(dialog);
}

// The files the program was given, or that were dropped on its window.
void SelectGiven(HWND dialog)
{
    for (const std::string& name : PrintDialogSelection) {
        auto at = std::find(FileEntries.begin(), FileEntries.end(), name);
        if (at != FileEntries.end())
            WinSendDlgItemMsg(
                dialog, IDC_FILELIST, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(at - FileEntries.begin())), TRUE);
    }
    PrintDialogSelection.clear();
}

void InitCopies(HWND dialog)
{
    static const char* const counts[] = { " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10" };
    for (const char* text : counts)
        WinSendDlgItemMsg(dialog, IDC_COPIES, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)),
            reinterpret_cast<MPARAM>(const_cast<char*>(text)));
    Settings.copies = 0;
    WinSendDlgItemMsg(dialog, IDC_COPIES, LM_SELECTITEM, MPFROMSHORT(0), TRUE);
}

} // namespace

std::vector<std::string> PrintDialogSelection;

MRESULT OPENDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        Picked = Pick {};
        Refresh(dialog);
        WinSendDlgItemMsg(dialog, IDC_FILENAME, EM_SETTEXTLIMIT, MPFROMSHORT(kFileNameLimit), 0);
        InitCopies(dialog);
        WinSendDlgItemMsg(dialog, IDC_PAGES, EM_SETBYTELIMIT, MPFROMSHORT(kPageFieldSize - 1), 0);
        WinEnableControl(dialog, IDC_PAGES, Settings.dsc != 0);
        SelectGiven(dialog);
        return 0;
    case WM_CONTROL: {
        USHORT id = SHORT1FROMMP(mp1);
        USHORT code = SHORT2FROMMP(mp1);
        if (id == IDC_DIRLIST || id == IDC_FILELIST)
            FetchItem(dialog, id, NextSelected(dialog, id, LIT_FIRST));
        if (id == IDC_DIRLIST && code == LN_ENTER) {
            EnterDirectory(dialog);
            return 0;
        }
        if (id == IDC_FILELIST && code == LN_SELECT) {
            TakeSelection(dialog);
            return 0;
        }
        if (id == IDC_FILELIST && code == LN_ENTER) {
            PrintSelectedFile(dialog);
            return 0;
        }
        if (id == IDC_COPIES && code == CBN_EFCHANGE) {
            USHORT index = static_cast<USHORT>(NextSelected(dialog, IDC_COPIES, LIT_FIRST));
            Settings.copies = index <= 9 ? index : 9;
        }
        break;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            PrintChosen(dialog);
            return 0;
        case DID_CANCEL:
            WinDismissDlg(dialog, 0);
            return 0;
        }
        break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
