// The output-file dialog of the FILE port.
#include "dialogs/dialogs.h"

#include "engine/printjob.h"
#include "resources/karvo.h"

#include <cstring>

// Set at OK; Cancel leaves the value of the last OK, as it leaves OutputFileName.
USHORT DontOverwrite;

namespace {

constexpr USHORT kOutputNameLimit = 80;

} // namespace

MRESULT OUTFILEDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinSendDlgItemMsg(dialog, IDC_OUTFILE, EM_SETTEXTLIMIT, MPFROMSHORT(kOutputNameLimit), 0);
        // The box starts out checked at every opening, even when the last OK stored 0 in
        // DontOverwrite.
        WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_SETCHECK, MPFROMSHORT(1), 0);
        // The field opens with the present name, so OK without typing keeps it.
        WinSetDlgItemText(dialog, IDC_OUTFILE, OutputFileName);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            DontOverwrite = static_cast<USHORT>(WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_QUERYCHECK, 0, 0));
            char name[kPathSize];
            WinQueryDlgItemText(dialog, IDC_OUTFILE, kPathSize - 1, name);
            strcpy(OutputFileName, name);
            // Both globals are filled before this, so an owner that gets 1 can read them at once.
            WinDismissDlg(dialog, 1);
            return 0;
        }
        case DID_CANCEL:
            WinDismissDlg(dialog, 0);
            return 0;
        }
        break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
