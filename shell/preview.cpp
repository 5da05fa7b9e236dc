// File > Preview...: the pages of the files to print, as a PDF the print
// thread makes with the current settings into a scratch file of the
// user's own, shown in the preview window. The job is an ordinary one to
// the FILE port, so it is stopped, reported and closed as any other; the
// window stays responsive while it runs. Every page asked for is shown
// in two rounds: the first sheets at once, then all of them, so that a
// long file shows its first page as soon as the engine has turned it.
#include "shell/shell.h"

#include "dialogs/dialogs.h"
#include "engine/pdfwriter.h"
#include "engine/printit.h"
#include "engine/printjob.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/preview.h"
#include "platform/stream.h"
#include "prolog/pageturns.h"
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
// The first round's pages: the first sheets of a job that prints every
// page; the user's own page selection meanwhile.
constexpr uint64_t kFirstRoundPages = 8;
bool gFirstRound;
PageSelection gUserPages;

const char* FirstFileName()
{
    return FileList.entry[0] && FileList.entry[0][0] ? DocumentTitle(FileList.entry[0]) : "";
}

// The preview's file could not be made.
void RefuseScratch(USHORT rc)
{
    const std::string text
        = std::string("No scratch file for the preview in ") + QueryScratchFolder() + " (" + DosErrorText(rc) + ").";
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
}

void StartPreviewJob(HWND client, bool firstRound)
{
    gAgain = false;
    if (USHORT rc = DosCreateScratchFile(gPdf, sizeof gPdf)) {
        RefuseScratch(rc);
        return;
    }
    gUserPages = JobPages;
    gFirstRound = firstRound && JobPages.count == 0;
    if (gFirstRound) {
        JobPages.count = 1;
        JobPages.ranges[0] = { 1, kFirstRoundPages };
    }
    memcpy(gUserOutput, OutputFileName, sizeof gUserOutput);
    FillPrintJob(Settings, WatermarkText);
    PrintJob.port = PORT_FILE;
    // The PDF writer reads the sheets of DSC documents.
    PrintJob.dsc = 1;
    strcpy(OutputFileName, gPdf);
    if (USHORT rc = BeginOutputReplacement()) {
        JobPages = gUserPages;
        memcpy(OutputFileName, gUserOutput, sizeof gUserOutput);
        StreamRemove(gPdf);
        RefuseScratch(rc);
        return;
    }
    BeginPdfWriting();
    PrintJob.owner = client;
    PrintJob.keepPrinting = 1;
    if (!StartPrintThread()) {
        JobPages = gUserPages;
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
    StartPreviewJob(client, true);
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
    JobPages = gUserPages;
    printing = 0;
    SetMenuItemEnabled(client, IDM_PRINT, 1);
    SetMenuItemEnabled(client, IDM_PREVIEW, 1);
    WinInvalidateRect(client, nullptr, FALSE);
    bool rest = false;
    if (made && rc == NO_ERROR) {
        std::string why;
        if (!WinPreviewShow(gPreview, gPdf, FirstFileName(), &why))
            WinPreviewSetText(gPreview, ("The pages could not be shown: " + why).c_str());
        // A first round that shows fewer sheets than it may is the whole.
        const PreviewPlace place = WinQueryPreviewPlace(gPreview);
        rest = gFirstRound && uint64_t(place.pages) * PagesPerSheet(PrintJob) >= kFirstRoundPages;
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
        StartPreviewJob(client, true);
    else if (rest)
        StartPreviewJob(client, false);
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
    StartPreviewJob(client, true);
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
