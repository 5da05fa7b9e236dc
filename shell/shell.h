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

// Paths given to the program: its arguments, or files dropped on its
// window. A folder given alone is where the Print dialog opens (at once
// for a drop); files of one folder open it there with them selected;
// files of several folders, or that its list does not show, are printed
// by their full paths once the user says so in a box; a path that cannot
// be printed is named in a box. Paths are Linux paths, or names of the
// old system, which keep its rules for where the dialog opens.
enum class GivenBy { CommandLine, Drop };
// At the start, before the window: the folder the dialog is to open on,
// for one folder given or a file that is not there.
void EnterStartFolder(const std::vector<std::string>& paths);
// Keeps the paths and posts WM_GIVENPATHS to the client, which handles
// them from its message loop (OpenGivenPaths).
void TakeGivenPaths(const std::vector<std::string>& paths, GivenBy how);
void OpenGivenPaths();
constexpr ULONG WM_GIVENPATHS = WM_USER + 1;

// Start-up: the resources, the queue, the class, the main window placed
// and shown; the frame, or 0 when it could not be made. The arguments
// after argv[0] are paths given (TakeGivenPaths).
HWND StartMainWindow(int argc, char** argv);
// The message loop until WM_QUIT, then the window and the queue go; the
// exit code.
int RunMainWindow(HWND frame);
int RunKarvo(int argc, char** argv);
