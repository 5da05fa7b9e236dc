// The main window: its two pictures, the end-of-job reports and the
// refusal to close while a job prints.
#include "shell/shell.h"

#include "dialogs/dialogs.h"
#include "engine/printit.h"
#include "engine/printjob.h"
#include "platform/dialog.h"
#include "platform/errors.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "resources/karvo.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstring>
#include <iterator>

HAB hab;
HWND hwndClient;
HWND hwndMenu;
SHORT ClientSize[2];

namespace {

// The menu items that show a picture in place of their text.
struct MenuPicture {
    USHORT item;
    USHORT bitmap;
};
const MenuPicture kMenuPictures[]
    = { { IDM_TOFILE, IDB_TODISK }, { IDM_ONEUP, IDB_ONEUP }, { IDM_TWOUP, IDB_TWOUP }, { IDM_FOURUP, IDB_FOURUP } };

// The menu's pictures, kept for the life of the window.
HBITMAP menuBitmaps[std::size(kMenuPictures)];

void Create(HWND hwnd)
{
    hwndClient = hwnd;
    HWND menu = WinWindowFromID(WinQueryWindow(hwnd, QW_PARENT, FALSE), FID_MENU);
    hwndMenu = menu;
    HPS hps = WinGetPS(hwnd);
    for (size_t i = 0; i < std::size(kMenuPictures); i++) {
        const MenuPicture& p = kMenuPictures[i];
        menuBitmaps[i] = GpiLoadBitmap(hps, 0, p.bitmap, 0, 0);
        // The item is rewritten whole with its attributes at 0, so LoadSettings must set the check
        // marks after this loop.
        MENUITEM item = { 0, MIS_BITMAP, 0, p.item, 0, menuBitmaps[i] };
        WinSendMsg(menu, MM_SETITEM, MPFROM2SHORT(0, TRUE), reinterpret_cast<MPARAM>(&item));
    }
    WinReleasePS(hps);
    LoadSettings(hab, menu);
}

void Destroy()
{
    ClosePreview();
    for (HBITMAP& bitmap : menuBitmaps) {
        if (bitmap)
            GpiDeleteBitmap(bitmap);
        bitmap = 0;
    }
}

// The picture follows printing, so code that changes printing must also invalidate the window, as
// Command and JobDone do.
void Paint(HWND hwnd)
{
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
    // Loaded at the client's size on every paint, and let go at once.
    HBITMAP picture = GpiLoadBitmap(hps, 0, printing ? IDB_PRINTING : IDB_IDLE, ClientSize[0], ClientSize[1]);
    if (picture) {
        POINTL origin = { 0, 0 };
        // DBM_NORMAL draws without stretching, which is why the picture is loaded at the client's
        // size.
        WinDrawBitmap(hps, picture, nullptr, &origin, CLR_NEUTRAL, CLR_BACKGROUND, DBM_NORMAL);
        GpiDeleteBitmap(picture);
    }
    WinEndPaint(hps);
}

// While a job prints, returning 0 without the default processing keeps the window open whatever
// the answer; the user has to close it again after JobDone.
MRESULT Close(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (printing != 1)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    USHORT answer = WinMessageBox(HWND_DESKTOP, hwnd,
        "KARVO is still printing!  CLOSE suspended at this time.  Press OK to signal printing to abort.", "KARVO", 0,
        MB_OKCANCEL | MB_ICONHAND | MB_DEFBUTTON2);
    // Cancel is the default button, so a stray Enter lets the job run on. OK only lowers the flag;
    // the end is still reported through WM_JOBDONE.
    if (answer != MBID_CANCEL)
        PrintJob.keepPrinting = 0;
    return 0;
}

void JobDone(HWND hwnd, ULONG result)
{
    if (PreviewJobDone(hwnd, result))
        return;
    // The job's results are whole once its thread has ended.
    JoinPrintThread();
    // An output file that was to be replaced is, only by a job that ended
    // well; a stopped or failed one leaves it as it was.
    const char* cause;
    if (FinishOutputReplacement(result == JOB_DONE && PrintJob.keepPrinting.load() == 1, &cause)) {
        result = JOB_WRITE_FAILED;
        JobFault.name = OutputFileName;
        JobFault.cause = cause;
    }
    if (const char* text = JobResultText(result)) {
        // Under the code's words, the file or port and what went wrong.
        char message[512];
        if (JobFault.name && JobFault.cause)
            snprintf(message, sizeof message, "%s\n\n%s: %s", text, JobFault.name, JobFault.cause);
        else
            snprintf(message, sizeof message, "%s", text);
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, message, "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
    }
    SetMenuItemEnabled(hwnd, IDM_PRINT, 1);
    SetMenuItemEnabled(hwnd, IDM_PREVIEW, 1);
    printing = 0;
    WinInvalidateRect(hwnd, nullptr, FALSE);
    if (PrintJob.keepPrinting.load() == 0)
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Printing is now stopped. You may now CLOSE the program.", "KARVO", 0,
            MB_OK | MB_ICONASTERISK);
}

MRESULT Command(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    USHORT id = SHORT1FROMMP(mp1);
    switch (id) {
    case IDM_PRINT:
        // The dialog ends with 1 once it has filled FileList.
        if (WinDlgBox(HWND_DESKTOP, hwnd, OPENDLGPROC, 0, IDD_OPEN, nullptr) != 0) {
            StartPrintJob(hwnd);
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case IDM_PREVIEW:
        OpenPreview(hwnd);
        return 0;
    case IDM_PREVIEWPRINT:
        // The files shown, with the settings shown.
        if (!printing) {
            StartPrintJob(hwnd);
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case IDM_EDITTEXT:
        WinDlgBox(HWND_DESKTOP, hwnd, WMARKDLGPROC, 0, IDD_WATERMARK, nullptr);
        return 0;
    case IDM_SAVESETTINGS:
        SaveSettings(hab);
        return 0;
    case IDM_ABOUT:
        WinDlgBox(HWND_DESKTOP, hwnd, ABOUTDLGPROC, 0, IDD_ABOUT, nullptr);
        return 0;
    }
    if (SettingsCommand(id)) {
        PreviewSettingsChanged(hwnd);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

MRESULT CLIENTWNDPROC(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        Create(hwnd);
        return 0;
    case WM_DESTROY:
        Destroy();
        return 0;
    case WM_SIZE:
        ClientSize[0] = static_cast<SHORT>(SHORT1FROMMP(mp2));
        ClientSize[1] = static_cast<SHORT>(SHORT2FROMMP(mp2));
        return 0;
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_COMMAND:
        return Command(hwnd, msg, mp1, mp2);
    case WM_CLOSE:
        return Close(hwnd, msg, mp1, mp2);
    case WM_JOBDONE:
        JobDone(hwnd, static_cast<ULONG>(LONGFROMMP(mp1)));
        return 0;
    case WM_DROPFILES: {
        std::vector<std::string> paths;
        for (const char* p = reinterpret_cast<const char*>(mp1); p && *p; p += strlen(p) + 1)
            paths.emplace_back(p);
        TakeGivenPaths(paths, GivenBy::Drop);
        return 0;
    }
    case WM_GIVENPATHS:
        OpenGivenPaths();
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void PlaceMainWindow(HWND frame)
{
    RECTL rect = { 200, 150, 375, 350 };
    // FALSE turns a client rectangle into its frame's: the 375 - 200 = 175 by 350 - 150 = 200 area
    // keeps its size, the borders grow outwards, and the window's size is taken afterwards.
    WinCalcFrameRect(frame, &rect, FALSE);
    WinSetWindowPos(frame, 0, rect.xLeft, rect.yBottom, rect.xRight - rect.xLeft, rect.yTop - rect.yBottom,
        SWP_SIZE | SWP_MOVE | SWP_ACTIVATE);
}
