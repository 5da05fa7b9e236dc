// Helpers of the dialog tests: a dialog driven through its handle, as its
// procedure sees it (texts, list boxes, notifications, commands), the host
// widgets behind its controls, and answers that act on a modal dialog by
// its handle.
#pragma once

#include "platform/dialog.h"
#include "tests/gui/gui_testlib.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QListWidget;

using Strings = std::vector<std::string>;

// The handle behind the widget of one of the program's dialogs while it
// is up; 0 for any other widget.
HWND HandleOf(QWidget* widget);

// The host widget of a dialog's control, when it is a T.
template <typename T> T* Control(HWND dialog, USHORT id)
{
    return qobject_cast<T*>(static_cast<QWidget*>(WinQueryHostWidget(WinWindowFromID(dialog, id))));
}

bool IsUp(HWND dialog);

// A control's text as WinQueryDlgItemText gives it, at most a path long.
std::string Text(HWND dialog, USHORT id);

// A list box's entries in list order, and those of them selected.
Strings Items(HWND dialog, USHORT id);
Strings SelectedItems(HWND dialog, USHORT id);
// Selects the entry of that text, or takes it out of the selection; an
// entry that is not there is a test failure.
void Select(HWND dialog, USHORT id, const std::string& item, bool on = true);
void SelectAll(HWND dialog, USHORT id);

// A control's notification, as the dialog procedure gets it.
void Notify(HWND dialog, USHORT id, USHORT code);
// A command, as a push button sends it.
void Command(HWND dialog, USHORT id);

// A press and release, then the second press as a double click.
void DoubleClick(QListWidget* list, int row);

// Acts on a dialog through its handle. A dialog the action leaves up is
// cancelled, so that a failed expectation cannot leave a test hanging.
ModalAnswer OnDialog(std::function<void(HWND)> act);
