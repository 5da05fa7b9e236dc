// File > Preview...: the pages of the files to print, as a PDF the print
// thread makes with the current settings into a scratch file of the
// user's own, shown in the preview window. The job is an ordinary one to
// the FILE port, so it is stopped, reported and closed as any other; the
// window stays responsive while it runs.
#include "shell/shell.h"

#include "dialogs/dialogs.h"
#include "engine/printit.h"
#include "engine/printjob.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/preview.h"
#include "platform/stream.h"
#include "resources/karvo.h"
#include "settings/settings.h"

#include <cstring>
#include <string>

namespace {

HWND gPreview;
// While a preview's job runs: the PDF it makes, and the output file name
// the user chose, which the job borrows.
bool gPreviewJob;
char gPdf[kPathSize];
char gUserOutput[sizeof OutputFileName];
bool gAgain; // the settings changed while the job ran

const char* FirstFileName()
{
    return FileList.entry[0] && FileList.entry[0][0] ? DocumentTitle(FileList.entry[0]) : "";
}

void Refuse(const std::string& text)
{
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
}

void StartPreviewJob(HWND client)
{
    gAgain = false;
    if (USHORT rc = DosCreateScratchFile(gPdf, sizeof gPdf)) {
        Refuse(
            std::string("No scratch file for the preview in ") + QueryScratchFolder() + " (" + DosErrorText(rc) + ").");
        return;
    }
    memcpy(gUserOutput, OutputFileName, sizeof gUserOutput);
    FillPrintJob(Settings, WatermarkText);
    PrintJob.port = PORT_FILE;
    strcpy(OutputFileName, gPdf);
    if (USHORT rc = BeginPdfOutput()) {
        memcpy(OutputFileName, gUserOutput, sizeof gUserOutput);
        StreamRemove(gPdf);
        Refuse(
            std::string("No scratch file for the preview in ") + QueryScratchFolder() + " (" + DosErrorText(rc) + ").");
        return;
    }
    PrintJob.owner = client;
    PrintJob.keepPrinting = 1;
    if (!StartPrintThread()) {
        FinishOutputReplacement(false);
        memcpy(OutputFileName, gUserOutput, sizeof gUserOutput);
        StreamRemove(gPdf);
        return;
    }
    gPreviewJob = true;
    printing = 1;
    SetMenuItemEnabled(client, IDM_PRINT, 0);
    SetMenuItemEnabled(client, IDM_PREVIEW, 0);
    WinPreviewSetStatus(gPreview, "Making the pages...");
    WinInvalidateRect(client, nullptr, FALSE);
}

} // namespace

void OpenPreview(HWND client)
{
    if (printing)
        return;
    // The files of the last job or the dialog's choice; without them the
    // dialog asks first.
    if (!FileList.entry[0] || !FileList.entry[0][0]) {
        if (WinDlgBox(HWND_DESKTOP, client, OPENDLGPROC, 0, IDD_OPEN, nullptr) == 0)
            return;
    }
    if (!gPreview)
        gPreview = WinCreatePreview(client, { IDM_PREVIEWPRINT });
    StartPreviewJob(client);
}

bool PreviewJobDone(HWND client, ULONG result)
{
    if (!gPreviewJob)
        return false;
    gPreviewJob = false;
    JoinPrintThread();
    const char* cause = nullptr;
    const bool made = result == JOB_DONE && PrintJob.keepPrinting.load() == 1;
    USHORT rc = FinishOutputReplacement(made, &cause);
    memcpy(OutputFileName, gUserOutput, sizeof gUserOutput);
    printing = 0;
    SetMenuItemEnabled(client, IDM_PRINT, 1);
    SetMenuItemEnabled(client, IDM_PREVIEW, 1);
    WinInvalidateRect(client, nullptr, FALSE);
    if (made && rc == NO_ERROR) {
        std::string why;
        if (!WinPreviewShow(gPreview, gPdf, FirstFileName(), &why))
            WinPreviewSetText(gPreview, ("The pages could not be shown: " + why).c_str());
    } else {
        std::string text = "No pages to show";
        if (const char* words = JobResultText(made ? JOB_WRITE_FAILED : result))
            text += std::string(": ") + words;
        if (cause)
            text += std::string(" (") + cause + ")";
        else if (JobFault.name && JobFault.cause)
            text += std::string(" (") + JobFault.name + ": " + JobFault.cause + ")";
        WinPreviewSetText(gPreview, text.c_str());
    }
    StreamRemove(gPdf);
    if (gAgain)
        StartPreviewJob(client);
    return true;
}

void PreviewSettingsChanged(HWND client)
{
    if (!gPreview || WinQueryPreviewPlace(gPreview).pages == 0)
        return;
    if (printing) {
        gAgain = gPreviewJob;
        return;
    }
    StartPreviewJob(client);
}

HWND PreviewWindow()
{
    return gPreview;
}

void ClosePreview()
{
    if (gPreview)
        WinDestroyWindow(gPreview);
    gPreview = 0;
}
