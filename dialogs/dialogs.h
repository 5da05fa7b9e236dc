// The dialog procedures.
#pragma once

#include "platform/dialog.h"

#include <string>
#include <vector>

// The Print dialog (template 501): fills FileList and Settings.copies and
// ends with 1 when the owner is to start the job, 0 when cancelled.
MRESULT OPENDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
// Names on disk of files of the current directory that the next Print
// dialog opens with selected; emptied as it opens.
extern std::vector<std::string> PrintDialogSelection;
// The watermark text dialog (template 2000): edits WatermarkText.
MRESULT WMARKDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
// The output-file dialog (template 503): OutputFileName and DontOverwrite.
MRESULT OUTFILEDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
// 1 when "DON'T over-write" was checked at OK.
extern USHORT DontOverwrite;
// The About dialog (template 502).
MRESULT ABOUTDLGPROC(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
