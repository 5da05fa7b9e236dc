/*
 * Dialogs are driven here by messages to their window handle, so the dialog procedure runs as it
 * does for a user. A test usually enters through OnDialog, which turns the modal widget into a
 * handle with HandleOf and passes that to the test's action. The list helpers agree on zero-based
 * entry positions: texts are read by position, and selections are set and queried by the same
 * numbers.
 */
#include "tests/gui/dialog_testlib.h"

#include "engine/printjob.h"
#include "platform/window.h"
#include "resources/karvo.h"

#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

HWND HandleOf(QWidget* widget)
{
    // WinDlgBox enters a dialog in the window table under its template's
    // id and no parent window, so WinWindowFromID(0, id) finds the one up.
    const USHORT kDialogs[] = { IDD_OPEN, IDD_OUTFILE, IDD_WATERMARK, IDD_ABOUT };
    for (USHORT id : kDialogs) {
        HWND h = WinWindowFromID(0, id);
        if (h && WinQueryHostWidget(h) == widget)
            return h;
    }
    return 0;
}

bool IsUp(HWND dialog)
{
    auto* w = static_cast<QWidget*>(WinQueryHostWidget(dialog));
    return w && w->isVisible();
}

// The buffer starts zeroed, so a query that writes nothing gives an empty string.
std::string Text(HWND dialog, USHORT id)
{
    // As much as any field holds: the output file's takes a whole path.
    std::vector<char> buffer(2 * kOutputNameSize);
    WinQueryDlgItemText(dialog, id, static_cast<SHORT>(buffer.size()), buffer.data());
    return buffer.data();
}

Strings Items(HWND dialog, USHORT id)
{
    Strings items;
    auto count = static_cast<SHORT>(WinSendDlgItemMsg(dialog, id, LM_QUERYITEMCOUNT, 0, 0));
    for (SHORT i = 0; i < count; i++) {
        char buffer[kPathSize];
        WinSendDlgItemMsg(dialog, id, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof buffer),
            reinterpret_cast<MPARAM>(buffer));
        items.emplace_back(buffer);
    }
    return items;
}

Strings SelectedItems(HWND dialog, USHORT id)
{
    Strings all = Items(dialog, id);
    Strings selected;
    SHORT i = LIT_FIRST;
    // Each reply is passed back as the place to search on from. With entries 1 and 3 selected the
    // replies are 1, 3 and LIT_NONE.
    while ((i = static_cast<SHORT>(
                WinSendDlgItemMsg(dialog, id, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(i)), 0)))
        != LIT_NONE)
        selected.push_back(all.at(static_cast<size_t>(i)));
    return selected;
}

void Select(HWND dialog, USHORT id, const std::string& item, bool on)
{
    Strings items = Items(dialog, id);
    for (size_t i = 0; i < items.size(); i++) {
        // The first match wins: of two equal entries only the upper one changes.
        if (items[i] == item) {
            WinSendDlgItemMsg(dialog, id, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(i)), on);
            return;
        }
    }
    ADD_FAILURE() << "no entry \"" << item << "\" in list " << id;
}

void SelectAll(HWND dialog, USHORT id)
{
    auto count = static_cast<SHORT>(WinSendDlgItemMsg(dialog, id, LM_QUERYITEMCOUNT, 0, 0));
    for (SHORT i = 0; i < count; i++)
        WinSendDlgItemMsg(dialog, id, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(i)), TRUE);
}

void Notify(HWND dialog, USHORT id, USHORT code)
{
    // Sent rather than posted, so the procedure has dealt with it when this returns.
    WinSendMsg(dialog, WM_CONTROL, MPFROM2SHORT(id, code), static_cast<MPARAM>(WinWindowFromID(dialog, id)));
}

void Command(HWND dialog, USHORT id)
{
    WinSendMsg(dialog, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(1, 0));
}

void DoubleClick(QListWidget* list, int row)
{
    ASSERT_NE(list, nullptr);
    ASSERT_LT(row, list->count());
    // The item's rectangle is in viewport coordinates, so the clicks must go to the viewport and
    // not to the list itself.
    QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

ModalAnswer OnDialog(std::function<void(HWND)> act)
{
    return Do([act](QWidget* w) {
        // The action may close and destroy the dialog; the guard then turns null and the check
        // after it stays valid.
        QPointer<QWidget> guard(w);
        HWND dialog = HandleOf(w);
        if (!dialog) {
            ADD_FAILURE() << "no handle behind \"" << w->windowTitle().toStdString() << "\"";
            QTest::keyClick(w, Qt::Key_Escape);
            return;
        }
        act(dialog);
        if (guard && guard->isVisible())
            Command(dialog, DID_CANCEL);
    });
}
