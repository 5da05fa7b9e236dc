// Job launch: the output-file guard for FILE, the job record from
// Settings, the print thread.
#include "shell/settings.h"
#include "shell/shell.h"

#include "dialogs/dialogs.h"
#include "engine/printjob.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "resources/karvo.h"

#include <cstring>

namespace {

// Deleting the output file when it is one of the files to print would
// destroy what is about to be printed.
bool OutputIsAnInput()
{
    FileIdentity out;
    if (!QueryFileIdentity(OutputFileName, &out))
        return false;
    for (int k = 0; k < kFileListEntries && FileList.entry[k] && FileList.entry[k][0]; k++) {
        FileIdentity in;
        if (QueryFileIdentity(FileList.entry[k], &in) && in.device == out.device && in.inode == out.inode)
            return true;
    }
    return false;
}

// Asks for the output file and guards it; false when no job is to start.
bool PrepareOutputFile(HWND client)
{
    if (WinDlgBox(HWND_DESKTOP, client, OUTFILEDLGPROC, 0, IDD_OUTFILE, nullptr) != 1)
        return false;
    if (OutputIsAnInput()) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
            "Output FileName is one of the files to print...Printing-To-File CANCELED.", "KARVO", 0,
            MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (DontOverwrite == 1) {
        if (HSTREAM existing = StreamOpen(OutputFileName, "r")) {
            WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Output FileName Already Exists...Printing-To-File CANCELED.",
                "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
            StreamClose(existing);
            return false;
        }
    } else {
        StreamRemove(OutputFileName);
    }
    return true;
}

} // namespace

void StartPrintJob(HWND client)
{
    if (Settings.portId == IDM_TOFILE && !PrepareOutputFile(client))
        return;
    PrintJob.port = static_cast<USHORT>(Settings.portId - IDM_LPT1);
    PrintJob.halftone = static_cast<USHORT>(Settings.halftoneId - IDM_HALFTONE53);
    PrintJob.layout = static_cast<USHORT>(Settings.layoutId - IDM_ONEUP);
    PrintJob.tabIndex = static_cast<USHORT>(Settings.tabId - IDM_TAB2);
    PrintJob.pageNumbers = Settings.pageNumbers;
    PrintJob.dateStamp = Settings.dateStamp;
    PrintJob.fileNameHeader = Settings.fileNameHeader;
    PrintJob.binding = static_cast<USHORT>(Settings.bindingId - IDM_BINDNONE);
    PrintJob.lineNumbers = Settings.lineNumbers;
    PrintJob.border = static_cast<USHORT>(Settings.borderId - IDM_BORDERNONE);
    PrintJob.watermark = static_cast<USHORT>(Settings.watermarkId - IDM_WMNONE);
    PrintJob.formFeeds = Settings.formFeeds;
    PrintJob.copies = Settings.copies;
    PrintJob.owner = client;
    PrintJob.keepPrinting = 1;
    for (int i = 0; i < kWatermarkLines; i++) {
        memcpy(JobWatermarkText[i], WatermarkText[i], kWatermarkLineSize);
        JobWatermarkText[i][kWatermarkLineSize - 1] = '\0';
    }
    if (StartPrintThread()) {
        SetMenuItemEnabled(client, IDM_PRINT, 0);
        printing = 1;
    } else {
        printing = 0;
        PrintJob.keepPrinting = 0;
    }
}
