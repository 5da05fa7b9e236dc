// The window program's main thread: its window, menu and commands.
#pragma once

#include "platform/window.h"

#include <string>
#include <vector>

// Main-thread values, each set once at start-up unless said otherwise.
extern HAB hab;
extern HWND hwndClient;
extern HWND hwndMenu;
extern SHORT ClientSize[2]; // width, height; replaced at every WM_SIZE

MRESULT CLIENTWNDPROC(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Puts the client area, 175 by 200 pixels, with its lower left corner at
// (200, 150) on the desktop, and activates the window.
void PlaceMainWindow(HWND frame);

// Reads the saved options and watermark lines and sets the check marks.
void LoadSettings(HAB anchor, HWND menu);
// Saves them and says how that went.
void SaveSettings(HAB anchor);

// An option command: a radio choice in its group or a toggle; false for
// an id that is neither.
bool SettingsCommand(USHORT id);

void SetMenuItemEnabled(HWND window, USHORT id, BOOL enable);

// Starts a job on FileList with the current Settings; for FILE it asks
// for the output file first. No result: a refused launch says why.
void StartPrintJob(HWND client);

// File > Preview...: the pages of FileList's files (the dialog asks for
// them when there are none yet) with the current Settings, made on the
// print thread and shown in the preview window.
void OpenPreview(HWND client);
// After WM_JOBDONE of a preview's job: shows its pages; false for any
// other job.
bool PreviewJobDone(HWND client, ULONG result);
// After a change of the settings: an open preview is made again.
void PreviewSettingsChanged(HWND client);
// The preview window, 0 before the first preview.
HWND PreviewWindow();
// Ends the preview window with the main window.
void ClosePreview();

// Opens the Print dialog, soon, with the files of paths (Linux paths, or
// the old system's) selected that lie in the current directory; first
// enters the directory of the first file when enterDirectory is true. For
// the files the program is given, and those dropped on its window.
void OpenPrintDialogWith(const std::vector<std::string>& paths, bool enterDirectory);

// Start-up: the resources, the queue, the class, the main window placed
// and shown; the frame, or 0 when it could not be made. One directory
// argument is where the Print dialog will open; files open it at once.
HWND StartMainWindow(int argc, char** argv);
// The message loop until WM_QUIT, then the window and the queue go; the
// exit code.
int RunMainWindow(HWND frame);
int RunKarvo(int argc, char** argv);
