/*
 * Copies WatermarkText into one entry field per line when the dialog opens and writes the fields
 * back only on OK, so edits stay in the controls until then.
 */
#include "dialogs/dialogs.h"

#include "resources/karvo.h"
#include "settings/settings.h"

namespace {

// Entry i is the field of WatermarkText[i]. Raising kWatermarkLines without adding an id here
// would leave a zero id for the loops below.
const USHORT kLineFields[kWatermarkLines] = { IDC_WMLINE1, IDC_WMLINE2, IDC_WMLINE3 };
// Fifteen characters of UTF-8 fill a line's field at most.
static_assert(4 * kWatermarkLineCharacters < kWatermarkLineSize);

} // namespace

MRESULT WMARKDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        for (int i = 0; i < kWatermarkLines; i++) {
            // A line is 15 characters, whatever bytes they take.
            WinSendDlgItemMsg(dialog, kLineFields[i], EM_SETTEXTLIMIT, MPFROMSHORT(kWatermarkLineCharacters), 0);
            WinSetDlgItemText(dialog, kLineFields[i], WatermarkText[i]);
        }
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            // Every line is read back, so a field the user emptied clears its line too.
            for (int i = 0; i < kWatermarkLines; i++)
                WinQueryDlgItemText(dialog, kLineFields[i], kWatermarkLineSize, WatermarkText[i]);
            WinDismissDlg(dialog, 1);
            return 0;
        case DID_CANCEL:
            // WatermarkText still holds its earlier lines here, so nothing needs restoring.
            WinDismissDlg(dialog, 0);
            return 0;
        }
        break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
