#include "tests/gui/dialog_testlib.h"

#include "engine/printjob.h"
#include "platform/window.h"

#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

HWND HandleOf(QWidget* widget)
{
    // Handles are handed out in turn, so one asked for now is newer than
    // every window that exists; the search walks back from there.
    HWND probe = WinCreateObjectWindow(WinCreateMsgQueue(0, 0));
    WinDestroyObjectWindow(probe);
    for (HWND h = probe; h > 0; h--) {
        if (WinQueryHostWidget(h) == widget)
            return h;
    }
    return 0;
}

bool IsUp(HWND dialog)
{
    auto* w = static_cast<QWidget*>(WinQueryHostWidget(dialog));
    return w && w->isVisible();
}

std::string Text(HWND dialog, USHORT id)
{
    char buffer[kPathSize];
    WinQueryDlgItemText(dialog, id, sizeof buffer, buffer);
    return buffer;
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
    while ((i = static_cast<SHORT>(WinSendDlgItemMsg(dialog, id, LM_QUERYSELECTION,
                MPFROMSHORT(static_cast<USHORT>(i)), 0)))
        != LIT_NONE)
        selected.push_back(all.at(static_cast<size_t>(i)));
    return selected;
}

void Select(HWND dialog, USHORT id, const std::string& item, bool on)
{
    Strings items = Items(dialog, id);
    for (size_t i = 0; i < items.size(); i++) {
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
    QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

ModalAnswer OnDialog(std::function<void(HWND)> act)
{
    return Do([act](QWidget* w) {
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
