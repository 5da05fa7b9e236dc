// Start-up of the window program.
#include "shell/shell.h"

#include "dialogs/dialogs.h"
#include "engine/printjob.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/window.h"
#include "prolog/version.h"
#include "resources/karvo.h"
#include "resources/resources.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

HMQ hmq;

// The exit code of a command line the program does not take (sysexits'
// EX_USAGE).
constexpr int kUsageError = 64;

const char kUsageLine[] = "Usage: karvo [OPTION] [--] [DIRECTORY | FILE...]\nTry karvo --help for more.\n";

const char kUsage[] = R"(Usage: karvo [OPTION] [--] [DIRECTORY | FILE...]
Print plain text files on a PostScript printer from a small window whose
menu holds every option. With a DIRECTORY the Print dialog opens there.
FILEs of one directory open it at once, there, with them selected; FILEs
of several directories are printed each by its own path once you say so.
A FILE that can not be printed is named. Files and a directory dropped on
the window do the same.

  -h, --help     show this help and exit
      --version  show the version and exit
      --         what follows is a DIRECTORY or FILE, even if it begins
                 with "-"

karvo-print prints from the command line, without a window.
)";

} // namespace

HWND StartMainWindow(int argc, char** argv)
{
    const std::vector<std::string> paths(argv + 1, argv + argc);
    EnterStartFolder(paths);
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
    if (frame) {
        PlaceMainWindow(frame);
        TakeGivenPaths(paths, GivenBy::CommandLine);
    }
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
    // The paths the window is given, after the program's name; "--" ends
    // the options, so that a path may begin with "-".
    std::vector<char*> given = { argv[0] };
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!options || arg[0] != '-' || arg[1] == '\0') {
            given.push_back(argv[i]);
        } else if (strcmp(arg, "--") == 0) {
            options = false;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        } else if (strcmp(arg, "--version") == 0) {
            printf("karvo (KARVO) %s\n%s\n", kKarvoVersion, kKarvoCopyright);
            return 0;
        } else {
            fprintf(stderr, "karvo: unknown option %s\n%s", arg, kUsageLine);
            return kUsageError;
        }
    }
    const char* reason;
    if (!WinDisplayAvailable(&reason)) {
        fprintf(stderr, "karvo: %s\n", reason);
        return 1;
    }
    given.push_back(nullptr);
    return RunMainWindow(StartMainWindow(static_cast<int>(given.size() - 1), given.data()));
}
