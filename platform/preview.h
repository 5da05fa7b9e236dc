// A window that shows the pages of a PDF document before they are printed,
// drawn by Poppler: one page at a time, Page Up and Page Down (and the
// mouse wheel at the ends of a page) for the next and the one before, Home
// and End for the first and the last, three zooms (the whole page, the
// page's width, 100 %) and Ctrl with the wheel for more or less. Its
// buttons send their commands to the owner as WM_COMMAND.
#pragma once

#include "platform/window.h"

#include <string>

// The preview's commands: Print asks the owner to print what is shown.
struct PreviewCommands {
    USHORT print;
};

// A new preview window, hidden, titled "Preview". Closing it hides it;
// WinDestroyWindow ends it.
HWND WinCreatePreview(HWND owner, const PreviewCommands& commands);

// Shows the pages of the PDF file at path, read whole at once (the file
// may go afterwards), staying on the page shown before when the document
// has it; the title becomes "Preview - " and name. FALSE, with Poppler's
// reason in *why, when the file is no PDF it reads.
BOOL WinPreviewShow(HWND preview, const char* path, const char* name, std::string* why);

// Shows text where the pages go, when none could be made.
void WinPreviewSetText(HWND preview, const char* text);
// Shows text while the pages are being made: over the pages shown, in
// the counter's place, until the next document comes; without pages,
// where they go.
void WinPreviewSetStatus(HWND preview, const char* text);

// For the tests: the pages of the document shown and the one shown, the
// first being 1; 0 and 0 without one.
struct PreviewPlace {
    int pages;
    int page;
};
PreviewPlace WinQueryPreviewPlace(HWND preview);

// The text the window shows under the pages: "Page k of n".
std::string WinQueryPreviewCounter(HWND preview);
