#include "dialogs/dialogs.h"

// The Print dialog is not built yet: without its template WinDlgBox
// returns 0 and no job starts.
MRESULT OPENDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
