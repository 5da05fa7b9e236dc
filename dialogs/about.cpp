/*
 * Ends the dialog with 1 on OK and Cancel alike, leaving other messages to the default procedure.
 */
#include "dialogs/dialogs.h"

MRESULT ABOUTDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND && (SHORT1FROMMP(mp1) == DID_OK || SHORT1FROMMP(mp1) == DID_CANCEL)) {
        WinDismissDlg(dialog, 1);
        return 0;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
