// Start-up of the window program.
#include "shell/shell.h"

#include "dialogs/resolve.h"
#include "engine/printjob.h"
#include "platform/process.h"
#include "platform/window.h"
#include "resources/resources.h"

#include <cstring>

namespace {

HMQ hmq;

} // namespace

HWND StartMainWindow(int argc, char** argv)
{
    // The argument only sets the drive and directory the Print dialog
    // opens on; a longer one than a path can be is left alone.
    if (argc > 1 && strlen(argv[1]) < kPathSize)
        ResolvePath(InputPath, argv[1]);
    RegisterResources(&KarvoResources);
    // A port whose reader goes away (a pipe, a closed connection) is a
    // failed write for the job to report, not the end of the program.
    IgnoreWriteSignals();
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "KARVO", CLIENTWNDPROC, CS_SIZEREDRAW, 0);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_BORDER | FCF_TASKLIST | FCF_ICON;
    HWND client;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "KARVO", "KARVO", 0, 0, 301, &client);
    if (frame)
        PlaceMainWindow(frame);
    return frame;
}

int RunMainWindow(HWND frame)
{
    if (frame) {
        QMSG msg;
        while (WinGetMsg(hab, &msg, 0, 0, 0))
            WinDispatchMsg(hab, &msg);
        WinDestroyWindow(frame);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}

int RunKarvo(int argc, char** argv)
{
    return RunMainWindow(StartMainWindow(argc, argv));
}
