// The Print dialog: drives and directories, files, copies, and the paths
// handed to the print job.
#include "dialogs/dialogs.h"

#include "dialogs/resolve.h"
#include "engine/printjob.h"
#include "platform/drives.h"
#include "platform/find.h"
#include "platform/msgbox.h"
#include "resources/karvo.h"
#include "settings/settings.h"

#include <cstring>

namespace {

constexpr USHORT kFileNameLimit = 250;
constexpr USHORT kDirectorySearch = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
constexpr USHORT kFileSearch = FILE_READONLY | FILE_HIDDEN;

char ItemText[kPathSize];
char ResolvedPath[kPathSize];
USHORT selectedCount;

const char kTooMany[] = "Too many files selected: one print job takes at most 249 files, 5000 bytes of names.";

void FillDirList(HWND dialog, char* buffer)
{
    USHORT drive;
    ULONG map;
    DosQCurDisk(&drive, &map);
    buffer[0] = static_cast<char>('A' + drive - 1);
    buffer[1] = ':';
    buffer[2] = '\\';
    USHORT length = kPathSize - 3;
    if (DosQCurDir(drive, buffer + 3, &length) != 0)
        buffer[3] = '\0';
    WinSetDlgItemText(dialog, IDC_DIRECTORY, buffer);

    WinSendDlgItemMsg(dialog, IDC_DIRLIST, LM_DELETEALL, 0, 0);
    for (int bit = 0; bit < 26; bit++) {
        if (map & (1u << bit)) {
            char entry[4] = { ' ', static_cast<char>('A' + bit), ':', '\0' };
            WinSendDlgItemMsg(dialog, IDC_DIRLIST, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                reinterpret_cast<MPARAM>(entry));
        }
    }
    HDIR dir = HDIR_SYSTEM;
    FILEFINDBUF found;
    USHORT count = 1;
    DosFindFirst("*.*", &dir, kDirectorySearch, &found, sizeof found, &count, 0);
    while (count != 0) {
        if ((found.attrFile & FILE_DIRECTORY) && strcmp(found.achName, ".") != 0)
            WinSendDlgItemMsg(dialog, IDC_DIRLIST, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)),
                reinterpret_cast<MPARAM>(found.achName));
        DosFindNext(dir, &found, sizeof found, &count);
    }
}

void FillFileList(HWND dialog)
{
    WinSendDlgItemMsg(dialog, IDC_FILELIST, LM_DELETEALL, 0, 0);
    HDIR dir = HDIR_SYSTEM;
    FILEFINDBUF found;
    USHORT count = 1;
    DosFindFirst2("*.*", &dir, kFileSearch, &found, sizeof found, &count, 1, 0);
    while (count != 0) {
        WinSendDlgItemMsg(dialog, IDC_FILELIST, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)),
            reinterpret_cast<MPARAM>(found.achName));
        DosFindNext(dir, &found, sizeof found, &count);
    }
}

void Refresh(HWND dialog)
{
    FillDirList(dialog, ResolvedPath);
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

USHORT CountSelectedFiles(HWND dialog)
{
    selectedCount = 0;
    for (SHORT i = NextSelected(dialog, IDC_FILELIST, LIT_FIRST); i != LIT_NONE;
         i = NextSelected(dialog, IDC_FILELIST, i))
        selectedCount++;
    return selectedCount;
}

// Ends the dialog with FileList filled; its owner starts the job.
void Print(HWND dialog)
{
    WinDismissDlg(dialog, 1);
}

void EnterDirectory(HWND dialog)
{
    if (ItemText[0] == ' ')
        DosSelectDisk(static_cast<USHORT>(ItemText[1] - 64));
    else
        DosChDir(ItemText, 0);
    Refresh(dialog);
    WinSetDlgItemText(dialog, IDC_FILENAME, "");
}

void PrintSelectedFile(HWND dialog)
{
    if (CountSelectedFiles(dialog) != 1)
        return;
    FileListClear();
    FetchItem(dialog, IDC_FILELIST, NextSelected(dialog, IDC_FILELIST, LIT_FIRST));
    if (ResolvePath(ResolvedPath, ItemText) == 2 && FileListAppend(ResolvedPath))
        Print(dialog);
}

void PrintChosen(HWND dialog)
{
    FileListClear();
    if (CountSelectedFiles(dialog) > 1) {
        SHORT index = LIT_FIRST;
        for (USHORT k = 0; k < selectedCount; k++) {
            index = NextSelected(dialog, IDC_FILELIST, index);
            FetchItem(dialog, IDC_FILELIST, index);
            if (ResolvePath(ResolvedPath, ItemText) == 2 && !FileListAppend(ResolvedPath)) {
                // The list is full: no job starts and the dialog stays.
                WinMessageBox(HWND_DESKTOP, dialog, kTooMany, "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
                Refresh(dialog);
                return;
            }
        }
        Print(dialog);
        return;
    }
    WinQueryDlgItemText(dialog, IDC_FILENAME, kPathSize - 1, ItemText);
    switch (ResolvePath(ResolvedPath, ItemText)) {
    case 0:
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        Refresh(dialog);
        break;
    case 1:
        Refresh(dialog);
        WinSetDlgItemText(dialog, IDC_FILENAME, "");
        break;
    case 2:
        FileListClear();
        FileListAppend(ResolvedPath);
        Print(dialog);
        break;
    }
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

MRESULT OPENDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        Refresh(dialog);
        WinSendDlgItemMsg(dialog, IDC_FILENAME, EM_SETTEXTLIMIT, MPFROMSHORT(kFileNameLimit), 0);
        InitCopies(dialog);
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
            WinSetDlgItemText(dialog, IDC_FILENAME, ItemText);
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
