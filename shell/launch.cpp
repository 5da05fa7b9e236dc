// Job launch: the output-file guard for FILE, the job record from
// Settings, the print thread.
#include "shell/shell.h"

#include "dialogs/dialogs.h"
#include "engine/pdfwriter.h"
#include "engine/printit.h"
#include "engine/printjob.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "resources/karvo.h"
#include "settings/settings.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Deleting the output file when it is one of the files to print would
// destroy what is about to be printed.
bool OutputIsAnInput()
{
    std::vector<const char*> inputs;
    for (int k = 0; k < kFileListEntries && FileList.entry[k] && FileList.entry[k][0]; k++)
        inputs.push_back(FileList.entry[k]);
    return InputThatIsOutput(OutputFileName, inputs) != nullptr;
}

// True when the output file is there and is not a plain file (a device,
// a FIFO, a socket), which is written in place.
// Asks for the output file and guards it; false when no job is to start.
bool PrepareOutputFile(HWND client)
{
    if (WinDlgBox(HWND_DESKTOP, client, OUTFILEDLGPROC, 0, IDD_OUTFILE, nullptr) != 1)
        return false;
    // The folder, as the name gives it, before anything is deleted.
    std::string folder;
    if (OutputFolder state = QueryOutputFolder(OutputFileName, NameKind::AnyName, &folder);
        state != OutputFolder::There) {
        const std::string text = state == OutputFolder::Missing
            ? "Output Folder " + folder + " Does Not Exist...Printing-To-File CANCELED."
            : "Output Folder " + folder + " Is A File...Printing-To-File CANCELED.";
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (OutputIsAnInput()) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
            "Output FileName is one of the files to print...Printing-To-File CANCELED.", "KARVO", 0,
            MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (DontOverwrite == 1) {
        if (HSTREAM existing; StreamOpen(OutputFileName, "r", &existing) == NO_ERROR) {
            WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Output FileName Already Exists...Printing-To-File CANCELED.",
                "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
            StreamClose(existing);
            return false;
        }
    } else if (BeginOutputReplacement() != NO_ERROR) {
        // Neither a new file beside it nor a copy written back into it:
        // the old file cannot be written at all, and stays as it is.
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Output FileName Can Not Be Written...Printing-To-File CANCELED.",
            "KARVO", 0, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // A name ending in .pdf gets one PDF of the documents, written on the
    // print thread as they are made.
    if (IsPdfName(OutputFileName))
        BeginPdfWriting();
    return true;
}

} // namespace

void StartPrintJob(HWND client)
{
    if (Settings.portId == IDM_TOFILE && !PrepareOutputFile(client))
        return;
    FillPrintJob(Settings, WatermarkText);
    // The PDF writer reads the sheets of DSC documents.
    if (PdfWriting())
        PrintJob.dsc = 1;
    PrintJob.owner = client;
    PrintJob.keepPrinting = 1;
    if (StartPrintThread()) {
        SetMenuItemEnabled(client, IDM_PRINT, 0);
        SetMenuItemEnabled(client, IDM_PREVIEW, 0);
        printing = 1;
    } else {
        printing = 0;
        PrintJob.keepPrinting = 0;
    }
}
