// The output-file dialog of the FILE port.
#include "dialogs/dialogs.h"

#include "engine/printjob.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "resources/karvo.h"

#include <cstring>
#include <string>
#include <vector>

// Set at OK; Cancel leaves the value of the last OK, as it leaves OutputFileName.
USHORT DontOverwrite;

namespace {

// The field takes one byte more than a name may hold, so that a name too
// long for Linux is refused whole rather than cut into another name (one
// whose ".pdf" is gone, say, and that gets PostScript).
constexpr USHORT kFieldBytes = kOutputNameSize;

std::string TooLongText()
{
    return "Output FileName Is Too Long: a path holds at most " + std::to_string(kOutputNameSize - 1)
        + " bytes...Enter a shorter name.";
}

// OK: the name, its leading "~" turned into the home folder, becomes
// OutputFileName; false, once the user has been told, when it is too long.
bool TakeName(HWND dialog)
{
    std::vector<char> field(kFieldBytes + 1);
    WinQueryDlgItemText(dialog, IDC_OUTFILE, static_cast<SHORT>(field.size()), field.data());
    const std::string name = ExpandHomeFolder(field.data());
    if (name.size() >= kOutputNameSize) {
        WinMessageBox(HWND_DESKTOP, dialog, TooLongText().c_str(), "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    memcpy(OutputFileName, name.c_str(), name.size() + 1);
    return true;
}

} // namespace

MRESULT OUTFILEDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinSendDlgItemMsg(dialog, IDC_OUTFILE, EM_SETBYTELIMIT, MPFROMSHORT(kFieldBytes), 0);
        WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_SETCHECK, MPFROMSHORT(1), 0);
        WinSetDlgItemText(dialog, IDC_OUTFILE, OutputFileName);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            DontOverwrite = static_cast<USHORT>(WinSendDlgItemMsg(dialog, IDC_DONTOVERWRITE, BM_QUERYCHECK, 0, 0));
            if (TakeName(dialog))
                WinDismissDlg(dialog, 1);
            return 0;
        case DID_CANCEL:
            WinDismissDlg(dialog, 0);
            return 0;
        }
        break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
