// Window services: posted messages inside modal loops, dialogs and their
// controls, menus and message boxes.
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "tests/gui/dialog_testlib.h"
#include "tests/gui/gui_testlib.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Ids under which the templates and the bitmap stand in gTable. RunDialog, WinCreateStdWindow and
// GpiLoadBitmap are given these numbers, so an id must agree with its entry in kDialogs, kMenus or
// gBitmaps.
constexpr USHORT kKeysDialog = 100;
constexpr USHORT kLayoutDialog = 101;
constexpr USHORT kWaitDialog = 102;
constexpr USHORT kTextDialog = 103;
constexpr USHORT kMenuId = 300;
constexpr USHORT kPictureBitmap = 310;

constexpr USHORT kEntry = 10;
constexpr USHORT kOther = 7;

// The entry field stands first and is a tab stop, so the dialog opens with the focus in it. Return
// pressed there has to reach the button with BS_DEFAULT. There is no Cancel button, so DID_CANCEL
// can only come from Esc or from closing the dialog.
constexpr ControlTemplate kKeysControls[] = {
    { ControlKind::EntryField, kEntry, "", 10, 60, 80, 8, ES_MARGIN | WS_TABSTOP },
    { ControlKind::PushButton, DID_OK, "~OK", 10, 10, 40, 14, BS_DEFAULT | WS_TABSTOP },
    { ControlKind::PushButton, kOther, "~Other", 60, 10, 40, 14, WS_TABSTOP },
};

// Template order differs from the order on the screen: 25 stands beside
// 21 at the top but comes last.
constexpr ControlTemplate kLayoutControls[] = {
    { ControlKind::EntryField, 21, "", 10, 70, 60, 8, ES_MARGIN | WS_TABSTOP },
    { ControlKind::StaticText, 22, "Label", 10, 50, 60, 8, DT_LEFT },
    { ControlKind::CheckBox, 23, "~Check", 10, 30, 60, 10, WS_TABSTOP },
    { ControlKind::PushButton, 24, "~Push", 80, 0, 30, 14, WS_TABSTOP },
    { ControlKind::EntryField, 25, "", 80, 70, 30, 8, ES_MARGIN | WS_TABSTOP },
};

// No button and no tab stop: this dialog ends through its procedure or by Esc, which suits the
// tests that keep it open until all messages have come.
constexpr ControlTemplate kWaitControls[] = {
    { ControlKind::StaticText, 31, "Waiting", 5, 5, 60, 8, DT_LEFT },
};

// The static line is 60 units wide on purpose: "D:\" fits in it, while the long path of the
// shortening test does not.
constexpr USHORT kTextEntry = 41, kTextLine = 42, kTextList = 43;
constexpr ControlTemplate kTextControls[] = {
    { ControlKind::EntryField, kTextEntry, "", 10, 100, 100, 8, ES_MARGIN | WS_TABSTOP },
    { ControlKind::StaticText, kTextLine, "", 10, 85, 60, 8, DT_LEFT },
    { ControlKind::ListBox, kTextList, "", 10, 10, 100, 70, WS_TABSTOP },
};

// The order counts: the placement test takes the Layout template as kDialogs[1].
constexpr DialogTemplate kDialogs[] = {
    { kKeysDialog, "Keys", 10, 10, 120, 90, kKeysControls },
    { kLayoutDialog, "Layout", 20, 30, 120, 90, kLayoutControls },
    { kWaitDialog, "Wait", 10, 10, 80, 30, kWaitControls },
    { kTextDialog, "Texts", 10, 10, 120, 120, kTextControls },
};

// Ids of the items that can be chosen or queried. Separators and the openers of submenus below the
// bar have MIT_NONE instead, so no test can address them by id.
constexpr USHORT kOne = 401, kPicture = 402, kAlpha = 411, kBeta = 412, kGamma = 421;

// Each menu names its submenu's array, so the innermost is defined first. Gamma is reached through
// File, Sub and Deep, which makes it the test of searches that must go down more than one level.
constexpr MenuItemTemplate kDeep[] = { { "Gamma", kGamma, MIS_TEXT, 0, {} } };
constexpr MenuItemTemplate kSub[] = {
    { "Alpha", kAlpha, MIS_TEXT, MIA_CHECKED, {} },
    { "Beta", kBeta, MIS_TEXT, MIA_DISABLED, {} },
    { "Deep", MIT_NONE, MIS_TEXT | MIS_SUBMENU, 0, kDeep },
};
constexpr MenuItemTemplate kFile[] = {
    { "~One", kOne, MIS_TEXT, 0, {} },
    { "", MIT_NONE, MIS_SEPARATOR, MIA_DISABLED, {} },
    { "~Sub", MIT_NONE, MIS_TEXT | MIS_SUBMENU, 0, kSub },
    { "Picture", kPicture, MIS_TEXT, 0, {} },
};
constexpr MenuItemTemplate kBar[] = { { "~File", 400, MIS_TEXT | MIS_SUBMENU, 0, kFile } };

// A submenu that stays open after a choice and one that does not, each
// with a text item and an item that is to show a picture.
constexpr USHORT kKeepMenuId = 301;
constexpr USHORT kKeepText = 511, kKeepPicture = 512, kPlainText = 521, kPlainPicture = 522;
constexpr MenuItemTemplate kKeepItems[] = {
    { "Kept", kKeepText, MIS_TEXT, 0, {} },
    { "KeptPicture", kKeepPicture, MIS_TEXT, 0, {} },
};
constexpr MenuItemTemplate kPlainItems[] = {
    { "Plain", kPlainText, MIS_TEXT, 0, {} },
    { "PlainPicture", kPlainPicture, MIS_TEXT, 0, {} },
};
// Keep and Plain differ in MIA_NODISMISS alone, and the flag stands on the item that opens the
// submenu, not on the items inside it.
constexpr MenuItemTemplate kOptions[] = {
    { "~Keep", MIT_NONE, MIS_TEXT | MIS_SUBMENU, MIA_NODISMISS, kKeepItems },
    { "~Plain", MIT_NONE, MIS_TEXT | MIS_SUBMENU, 0, kPlainItems },
};
constexpr MenuItemTemplate kKeepBar[] = { { "~Options", 500, MIS_TEXT | MIS_SUBMENU, 0, kOptions } };

// Used by index as well as by id: Actions() walks kMenus[0], and the test of the submenu that
// stays open walks kMenus[1]. A new menu belongs at the end.
constexpr MenuTemplate kMenus[] = { { kMenuId, kBar }, { kKeepMenuId, kKeepBar } };

// These live at file scope because RegisterResources is given the address of gTable.
// SetUpTestSuite fills them once, and SetUp registers the same table again for each test.
std::vector<BYTE> gPicture;
BitmapResource gBitmaps[1];
ResourceTable gTable;

// What the client and the dialog procedures were given, with the depth
// of modal loops at that moment.
struct Event {
    HWND hwnd;
    ULONG msg;
    // The running number of a posted test message, or the command id in its low half for
    // WM_COMMAND.
    MPARAM mp1;
    // At least 1 when the message was handled inside a dialog or message box; 0 means no modal
    // loop was running.
    int depth;
};
std::vector<Event> gEvents;

// Keeps a record of commands and of messages from WM_USER up, then passes everything on to the
// default procedure. Other messages go unrecorded, so tests can compare the size of gEvents with
// an exact number.
MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND || msg >= WM_USER)
        gEvents.push_back({ hwnd, msg, mp1, WinQueryModalDepth() });
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The dialog procedure of a test; by default it keeps the commands and
// lets WinDefDlgProc end the dialog.
std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> gDialogProc;
// The dialog opened last. It keeps its value after the dialog has ended, so a test can still
// compare recorded handles with it; SetUp sets it back to 0.
HWND gDialog;

MRESULT DialogProc(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Noted before gDialogProc gets the message, so a test's own procedure need not do it and the
    // answers can find controls through gDialog.
    if (msg == WM_INITDLG)
        gDialog = dialog;
    // A test's procedure replaces all that follows: with one set, commands are not recorded unless
    // that procedure records them itself.
    if (gDialogProc)
        return gDialogProc(dialog, msg, mp1, mp2);
    if (msg == WM_COMMAND)
        gEvents.push_back({ dialog, msg, mp1, WinQueryModalDepth() });
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}

// For a dialog that ends itself: should it not, Esc after a while.
ModalAnswer ClosesByItself()
{
    return ModalAnswer { nullptr, [] { return false; }, PressKey(Qt::Key_Escape).act };
}

// Gives each test a new frame with its client and menu, an empty message queue and no recorded
// events. The resources are built once for the whole suite.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartWindowSystem();
        // The picture is made first, since gBitmaps takes it and gTable takes gBitmaps. It is 20
        // by 10 pixels of plain red.
        gPicture = SolidPng(20, 10, qRgb(200, 0, 0));
        gBitmaps[0] = { kPictureBitmap, gPicture };
        gTable = { kMenus, kDialogs, gBitmaps };
    }

    void SetUp() override
    {
        // The resources must be registered before the frame is created, because FCF_MENU has
        // WinCreateStdWindow look up kMenuId among them.
        RegisterResources(&gTable);
        // Called for its effect: it takes whatever is still in the queue, so a message left by an
        // earlier test is not counted in this one.
        TakePosted();
        gEvents.clear();
        gDialogProc = nullptr;
        gDialog = 0;
        // The class has to exist before the frame, whose client is created from it by name. A
        // failed ASSERT here makes the test body be skipped.
        ASSERT_TRUE(WinRegisterClass(0, "GUITEST", ClientProc, 0, 0));
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "GUITEST", "Test", 0, 0, kMenuId, &client);
        ASSERT_NE(frame, 0u);
        menu = WinWindowFromID(frame, FID_MENU);
        ASSERT_NE(menu, 0u);
    }

    void TearDown() override
    {
        // A test that destroys the frame itself sets the member to 0 first, so that the old handle
        // is not used again here.
        WinDestroyWindow(frame);
        TakePosted();
        // A test's procedure may hold references to that test's local variables, so it must not
        // stay set once the test is over.
        gDialogProc = nullptr;
    }

    // Maps item ids to their actions, submenus included. Call it after MM_SETITEM when the action
    // of a picture item is wanted, since that one is expected to be a QWidgetAction.
    std::map<SHORT, QAction*> Actions() { return MenuActions(menu, kMenus[0]); }

    // Blocks until the dialog ends and returns the value given to WinDismissDlg, or the id of the
    // command that ended it. Whatever is to answer the dialog must be set up before the call.
    ULONG RunDialog(USHORT id) { return WinDlgBox(HWND_DESKTOP, client, DialogProc, 0, id, nullptr); }

    HWND frame = 0;
    HWND client = 0;
    HWND menu = 0;
};

// Messages 0 to 2 are posted before the modal loop starts and 3 to 499 from another thread while
// it runs, so the numbering goes on across the change.
constexpr int kPosted = 500;

TEST_F(WindowTest, PostedMessagesArriveInOrderWhileADialogIsOpen)
{
    // Declared out here because the thread is started inside the dialog procedure but joined after
    // the dialog has ended; a std::thread destroyed while joinable ends the program.
    std::thread poster;
    gDialogProc = [&](HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_INITDLG) {
            // From another thread, to the dialog and the client in turn;
            // the last one goes to the dialog, which then ends.
            poster = std::thread([dialog, this] {
                // Odd numbers go to the dialog and even ones to the client: 3 to the dialog, 4 to
                // the client, and so on to 499, which is odd and so reaches the dialog. The handle
                // is captured by value, because the procedure has returned long before the thread
                // is done.
                for (int i = 3; i < kPosted; i++)
                    WinPostMsg(i % 2 ? dialog : client, WM_USER, i, 0);
            });
            return 0;
        }
        if (msg == WM_USER) {
            gEvents.push_back({ dialog, msg, mp1, WinQueryModalDepth() });
            // Counts what both procedures have recorded. With the order kept, the 500th event is
            // number 499, which arrives here. The value 5 tells this end from the Esc of
            // ClosesByItself, which would give DID_CANCEL.
            if (gEvents.size() == kPosted)
                WinDismissDlg(dialog, 5);
            return 0;
        }
        return WinDefDlgProc(dialog, msg, mp1, mp2);
    };
    // These wait in the queue before the dialog comes up.
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(WinPostMsg(client, WM_USER, i, 0));

    // Must exist before RunDialog, which does not return while the dialog is open.
    ModalAnswerer guard({ ClosesByItself() });
    EXPECT_EQ(RunDialog(kWaitDialog), 5u);
    poster.join();

    ASSERT_EQ(gEvents.size(), static_cast<size_t>(kPosted));
    for (int i = 0; i < kPosted; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gEvents[i].mp1, i);
        // Number 1 is odd but was posted before there was a dialog, hence the test for i >= 3: 0,
        // 1 and 2 belong to the client, 3 to the dialog, 4 to the client.
        EXPECT_EQ(gEvents[i].hwnd, i >= 3 && i % 2 ? gDialog : client);
        // Holds for the first three as well: although posted before the dialog, they are handled
        // by its loop.
        EXPECT_GE(gEvents[i].depth, 1);
    }
    EXPECT_TRUE(TakePosted().empty());
    // The depth must go back to 0, or later code would believe it still runs inside a modal loop.
    EXPECT_EQ(WinQueryModalDepth(), 0);
}

// The host loop is woken for a timer even when nothing else happens.
TEST_F(WindowTest, TimersFireWhenNothingElseWakesTheLoop)
{
    // Guards finished, which this thread sets and the net thread reads. All three variables are
    // captured by reference, so the net thread is joined before they go out of scope.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    // Should the timer never fire, this ends the loop below.
    std::thread net([&] {
        std::unique_lock<std::mutex> guard(lock);
        // Returns false only when 20 seconds pass with finished still false. WM_QUIT then makes
        // WinGetMsg return FALSE, and the test fails on the number of ticks instead of hanging.
        if (!done.wait_for(guard, std::chrono::seconds(20), [&] { return finished; }))
            WinPostMsg(client, WM_QUIT, 0, 0);
    });
    ASSERT_TRUE(WinStartTimer(0, client, 7, 30));
    int ticks = 0;
    QMSG msg;
    // The count is looked at first, so that after the third tick the loop does not wait for one
    // more message.
    while (ticks < 3 && WinGetMsg(0, &msg, 0, 0, 0)) {
        // A tick of timer 7 is counted and not dispatched; everything else, such as messages of
        // the frame, goes on to its window as in an ordinary loop.
        if (msg.msg == WM_TIMER && msg.hwnd == client && SHORT1FROMMP(msg.mp1) == 7)
            ticks++;
        else
            WinDispatchMsg(0, &msg);
    }
    EXPECT_TRUE(WinStopTimer(0, client, 7));
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock before the notification. The waiting thread tests finished before it
        // sleeps, so it sees the value even if the notification comes before it waits.
        finished = true;
    }
    done.notify_one();
    net.join();
    EXPECT_EQ(ticks, 3);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderWhileAMessageBoxIsOpen)
{
    std::thread poster;
    // The answer has three parts: the first runs when the box opens and starts the thread, the
    // second is the condition to wait for, and the third presses Ok once that holds. The box
    // therefore stays open until all 500 messages have been handled.
    ModalAnswerer answerer({ ModalAnswer { [&](QWidget*) {
                                              poster = std::thread([this] {
                                                  for (int i = 3; i < kPosted; i++)
                                                      WinPostMsg(client, WM_USER, i, 0);
                                              });
                                          },
        [] { return gEvents.size() == kPosted; }, PressButton(QMessageBox::Ok).act } });
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(WinPostMsg(client, WM_USER, i, 0));

    // There is no dialog procedure here, so all messages go to the client, and the box's own loop
    // has to dispatch them.
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Waiting", "Queue", 0, MB_OK), MBID_OK);
    poster.join();

    ASSERT_EQ(gEvents.size(), static_cast<size_t>(kPosted));
    for (int i = 0; i < kPosted; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gEvents[i].mp1, i);
        EXPECT_GE(gEvents[i].depth, 1);
    }
    EXPECT_TRUE(TakePosted().empty());
}

TEST_F(WindowTest, MessagesWaitingBeforeAModalLoopStartsAreHandledInIt)
{
    // Goes round the recording in DialogProc. Otherwise the WM_COMMAND that Esc causes would be a
    // fourth event, and the count of exactly three would fail.
    gDialogProc = WinDefDlgProc;
    for (bool dialog : { false, true }) {
        SCOPED_TRACE(dialog ? "dialog" : "message box");
        gEvents.clear();
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(WinPostMsg(client, WM_USER, i, 0));
        // The host loop has run meanwhile: nothing new arrives to wake it.
        ProcessEvents();
        // Running the host's events outside a modal loop must not deliver the three messages. They
        // are still queued when the loop starts, so it has to look at the queue by itself and not
        // wait to be woken.
        ASSERT_TRUE(gEvents.empty());
        // Esc ends either kind of window, but is pressed only after all three messages have
        // arrived. A loop that left them waiting would not meet the condition.
        ModalAnswerer answerer(
            { ModalAnswer { nullptr, [] { return gEvents.size() == 3; }, PressKey(Qt::Key_Escape).act } });
        if (dialog)
            RunDialog(kWaitDialog);
        else
            WinMessageBox(HWND_DESKTOP, client, "Waiting", "Queue", 0, MB_OK);
        ASSERT_EQ(gEvents.size(), 3u);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(gEvents[i].mp1, i);
            EXPECT_GE(gEvents[i].depth, 1);
        }
    }
}

TEST_F(WindowTest, EnterPressesTheDefaultButtonAndEscCancels)
{
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        ULONG result;
    };
    // Return and keypad Enter press the default button from the entry field, Esc and the close box
    // both count as Cancel, and any other button gives its own id, here 7. The last action looks
    // up gDialog when it runs, since no dialog exists while the table is built.
    const Case cases[] = {
        { "Return", PressKey(Qt::Key_Return).act, DID_OK },
        { "keypad Enter", PressKey(Qt::Key_Enter).act, DID_OK },
        { "Esc", PressKey(Qt::Key_Escape).act, DID_CANCEL },
        { "close box", [](QWidget* w) { w->close(); }, DID_CANCEL },
        { "Other button", [](QWidget*) { Control<QPushButton>(gDialog, kOther)->click(); }, kOther },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gEvents.clear();
        ModalAnswerer answerer({ Do([&](QWidget* w) {
            // Focus is in the entry field, the first tab stop.
            EXPECT_EQ(w->focusWidget(), Control<QLineEdit>(gDialog, kEntry));
            c.act(w);
        }) });
        EXPECT_EQ(RunDialog(kKeysDialog), c.result);
        // One command per ending: a key that both pressed the button and was handled by the dialog
        // would leave two events. Its id must equal what WinDlgBox returned.
        ASSERT_EQ(gEvents.size(), 1u);
        EXPECT_EQ(gEvents[0].msg, WM_COMMAND);
        EXPECT_EQ(SHORT1FROMMP(gEvents[0].mp1), c.result);
        EXPECT_EQ(answerer.records().size(), 1u);
    }
}

TEST_F(WindowTest, EntryFieldLimitAndQueriedText)
{
    gDialogProc = [](HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_INITDLG) {
            // The limit comes before the text, so the 20 characters set next are already held to
            // 15.
            WinSendDlgItemMsg(dialog, kEntry, EM_SETTEXTLIMIT, MPFROMSHORT(15), 0);
            WinSetDlgItemText(dialog, kEntry, "0123456789ABCDEFGHIJ");
            return 0;
        }
        return WinDefDlgProc(dialog, msg, mp1, mp2);
    };
    ModalAnswerer answerer({ Do([](QWidget*) {
        auto* edit = Control<QLineEdit>(gDialog, kEntry);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "0123456789ABCDE");
        edit->clear();
        // Twenty letters are typed and the last five refused, so the limit holds for typing as
        // well as for a text set by the program.
        QTest::keyClicks(edit, "abcdefghijklmnopqrst");
        EXPECT_EQ(edit->text(), "abcdefghijklmno");

        // At most length - 1 bytes and the NUL; nothing after them.
        struct Query {
            SHORT length;
            const char* text;
        };
        // The length counts the NUL: 16 takes all 15 letters, 15 takes 14 and ends at n, 10 takes
        // 9, and 1 leaves room for the NUL alone, giving an empty text and a result of 0.
        const Query queries[] = { { 16, "abcdefghijklmno" }, { 40, "abcdefghijklmno" }, { 15, "abcdefghijklmn" },
            { 10, "abcdefghi" }, { 1, "" } };
        for (const Query& q : queries) {
            SCOPED_TRACE(q.length);
            char buffer[48];
            // Filled with x so that any byte written after the NUL shows up in the loop below.
            memset(buffer, 'x', sizeof buffer);
            SHORT n = WinQueryDlgItemText(gDialog, kEntry, q.length, buffer);
            EXPECT_EQ(n, static_cast<SHORT>(strlen(q.text)));
            EXPECT_STREQ(buffer, q.text);
            for (size_t i = strlen(q.text) + 1; i < sizeof buffer; i++)
                EXPECT_EQ(buffer[i], 'x') << i;
        }
        char untouched = 'x';
        // With a length of 0 there is no room even for the NUL, so nothing at all may be written.
        EXPECT_EQ(WinQueryDlgItemText(gDialog, kEntry, 0, &untouched), 0);
        EXPECT_EQ(untouched, 'x');
        Control<QPushButton>(gDialog, DID_OK)->click();
    }) });
    EXPECT_EQ(RunDialog(kKeysDialog), DID_OK);
}

// A limit of characters counts code points, whatever bytes of UTF-8 or
// UTF-16 units they take: what would go past it is left out in whole
// characters, and a text set longer shows its first characters.
TEST_F(WindowTest, EntryFieldLimitOfCharacters)
{
    gDialogProc = [](HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_INITDLG) {
            // Set when the dialog starts, so that it holds for every text the cases put in.
            WinSendDlgItemMsg(dialog, kEntry, EM_SETTEXTLIMIT, MPFROMSHORT(4), 0);
            return 0;
        }
        return WinDefDlgProc(dialog, msg, mp1, mp2);
    };
    struct Case {
        QString put; // put in at the end, one piece
        QString shown;
    };
    // One code point, but four bytes of UTF-8 and two UTF-16 units. A limit counted in units would
    // let only two of these through instead of four.
    const QString page = QString::fromUtf8("\xf0\x9f\x93\x84");
    // Ten letters are cut to four, as are five pages, while "ab" and three pages make five code
    // points and lose the last page. The four ideographs fit though they take 12 bytes. In the
    // last case, cutting after four code points would leave the e without its accent, so three
    // letters remain.
    const Case cases[] = {
        { "abcdefghij", "abcd" },
        { QString::fromUtf8("\xd0\xa7\xd0\xb5\xd1\x80\xd0\xbd\xd0\xbe"),
            QString::fromUtf8("\xd0\xa7\xd0\xb5\xd1\x80\xd0\xbd") },
        { page.repeated(5), page.repeated(4) },
        { "ab" + page.repeated(3), "ab" + page.repeated(2) },
        { QString::fromUtf8("\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97"),
            QString::fromUtf8("\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97") },
        // A letter and its accent are two code points, and go together.
        { QString::fromUtf8("abce\xcc\x81"), "abc" },
    };
    ModalAnswerer answerer({ Do([&](QWidget*) {
        auto* edit = Control<QLineEdit>(gDialog, kEntry);
        ASSERT_NE(edit, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.put.toStdString());
            edit->clear();
            edit->insert(c.put);
            EXPECT_EQ(edit->text().toStdString(), c.shown.toStdString());
            // Large enough for the longest result, four pages of four bytes and the NUL, 17 bytes.
            char buffer[20];
            // The result is a length in bytes, not in characters: four pages give 16.
            EXPECT_EQ(WinQueryDlgItemText(gDialog, kEntry, sizeof buffer, buffer),
                static_cast<SHORT>(c.shown.toUtf8().size()));
            EXPECT_EQ(std::string(buffer), c.shown.toStdString());
        }
        // A fifth character typed is refused.
        edit->clear();
        QTest::keyClicks(edit, "abcd");
        QTest::keyClick(edit, Qt::Key_E);
        EXPECT_EQ(edit->text(), "abcd");
        // A text set longer shows its first four characters.
        WinSetDlgItemText(
            gDialog, kEntry, "\xf0\x9f\x93\x84\xf0\x9f\x93\x84\xf0\x9f\x93\x84\xf0\x9f\x93\x84\xf0\x9f\x93\x84");
        // Five characters were set by the program; here too whole characters are left out, never
        // half of a surrogate pair.
        EXPECT_EQ(edit->text(), page.repeated(4));
        Control<QPushButton>(gDialog, DID_OK)->click();
    }) });
    EXPECT_EQ(RunDialog(kKeysDialog), DID_OK);
}

// A limit of bytes holds the field's UTF-8 to them: every character that
// fits is taken, what would go past them is left out in whole characters,
// and the field gives back the bytes it shows.
TEST_F(WindowTest, EntryFieldLimitOfBytes)
{
    gDialogProc = [](HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_INITDLG) {
            // Seven bytes of text, without the NUL; this is why the buffers below have eight.
            WinSendDlgItemMsg(dialog, kEntry, EM_SETBYTELIMIT, MPFROMSHORT(7), 0);
            return 0;
        }
        return WinDefDlgProc(dialog, msg, mp1, mp2);
    };
    struct Case {
        QString put; // put in at the end, one piece
        QString shown;
    };
    // Worked out in bytes: two euro signs take 6 and a third would make 9; a, a euro sign and one
    // accented letter take 1 + 3 + 2 = 6 and another would make 8; "ab" and a page take 6 and a
    // second page would make 10; "abcde" and an accented letter take exactly 7 and are kept whole.
    const Case cases[] = {
        { "abcdefghij", "abcdefg" },
        { QString::fromUtf8("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"), QString::fromUtf8("\xe2\x82\xac\xe2\x82\xac") },
        { QString::fromUtf8("a\xe2\x82\xac\xc3\xa9\xc3\xa9"), QString::fromUtf8("a\xe2\x82\xac\xc3\xa9") },
        { QString::fromUtf8("ab\xf0\x9f\x93\x84\xf0\x9f\x93\x84"), QString::fromUtf8("ab\xf0\x9f\x93\x84") },
        { QString::fromUtf8("abcde\xc3\xa9"), QString::fromUtf8("abcde\xc3\xa9") },
    };
    ModalAnswerer answerer({ Do([&](QWidget*) {
        auto* edit = Control<QLineEdit>(gDialog, kEntry);
        ASSERT_NE(edit, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.put.toStdString());
            edit->clear();
            edit->insert(c.put);
            EXPECT_EQ(edit->text().toStdString(), c.shown.toStdString());
            char buffer[8];
            EXPECT_EQ(WinQueryDlgItemText(gDialog, kEntry, sizeof buffer, buffer),
                static_cast<SHORT>(c.shown.toUtf8().size()));
            EXPECT_EQ(std::string(buffer), c.shown.toStdString());
        }
        // Bytes set are shown as they are, even past the limit.
        WinSetDlgItemText(gDialog, kEntry, "\xe9\xe9\xe9\xe9\xe9\xe9\xe9");
        // None of the seven bytes begins a valid UTF-8 character, so each is shown as the Latin-1
        // character U+00E9. As UTF-8 the shown text would take 14 bytes, twice the limit, yet
        // nothing is cut.
        EXPECT_EQ(edit->text(), QString(7, QChar(0xE9)));
        char buffer[8];
        WinQueryDlgItemText(gDialog, kEntry, sizeof buffer, buffer);
        // Not edited since, so the field returns the seven bytes it was given and not the 14 of
        // their UTF-8 form.
        EXPECT_EQ(std::string(buffer), std::string(7, '\xe9'));
        Control<QPushButton>(gDialog, DID_OK)->click();
    }) });
    EXPECT_EQ(RunDialog(kKeysDialog), DID_OK);
}

// Texts are bytes: shown as UTF-8, a byte that starts no UTF-8 character
// as its Latin-1 character, and given back as they were set; what the
// user types comes back as UTF-8.
TEST_F(WindowTest, ControlTextsAreShownAsUtf8AndKeepTheirBytes)
{
    struct Case {
        const char* bytes;
        const char* shown; // UTF-8
    };
    // In the fourth case E2 82 lacks its third byte and C3 its second, so these bytes are shown
    // one by one, while the complete euro sign before them stays one character. In the fifth, C0
    // AF is a two-byte form of a one-byte character and ED A0 80 stands for a surrogate; UTF-8
    // allows neither, so five bytes become five characters.
    const Case cases[] = {
        { "plain.txt", "plain.txt" },
        { "caf\xC3\xA9.txt", "caf\xC3\xA9.txt" },
        { "r\xE9sum\xE9.txt", "r\xC3\xA9sum\xC3\xA9.txt" },                         // Latin-1
        { "\xE2\x82\xAC \xE2\x82 \xC3", "\xE2\x82\xAC \xC3\xA2\xC2\x82 \xC3\x83" }, // cut short
        { "\xC0\xAF\xED\xA0\x80", "\xC3\x80\xC2\xAF\xC3\xAD\xC2\xA0\xC2\x80" },     // overlong, surrogate
        { "\xF0\x9F\x93\x84 x", "\xF0\x9F\x93\x84 x" },
    };
    ModalAnswerer answerer({ Do([&](QWidget*) {
        auto* edit = Control<QLineEdit>(gDialog, kTextEntry);
        auto* list = Control<QListWidget>(gDialog, kTextList);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(list, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.bytes);
            const QString shown = QString::fromUtf8(c.shown);
            char buffer[64];
            WinSetDlgItemText(gDialog, kTextEntry, c.bytes);
            EXPECT_EQ(edit->text(), shown);
            WinQueryDlgItemText(gDialog, kTextEntry, sizeof buffer, buffer);
            EXPECT_STREQ(buffer, c.bytes);

            // Only the bytes are compared for the static text; what it shows may be shortened to
            // fit and has its own test.
            WinSetDlgItemText(gDialog, kTextLine, c.bytes);
            WinQueryDlgItemText(gDialog, kTextLine, sizeof buffer, buffer);
            EXPECT_STREQ(buffer, c.bytes);

            // Emptied on each round, so that the new entry is the only one and has index 0 in the
            // checks below.
            WinSendDlgItemMsg(gDialog, kTextList, LM_DELETEALL, 0, 0);
            WinSendDlgItemMsg(gDialog, kTextList, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                reinterpret_cast<MPARAM>(const_cast<char*>(c.bytes)));
            ASSERT_EQ(list->count(), 1);
            EXPECT_EQ(list->item(0)->text(), shown);
            // The first parameter packs the index of the entry and the size of the buffer, the
            // second is the buffer itself.
            WinSendDlgItemMsg(
                gDialog, kTextList, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof buffer), reinterpret_cast<MPARAM>(buffer));
            EXPECT_STREQ(buffer, c.bytes);
        }

        // Typed text is UTF-8, and a buffer too small for all of it ends
        // before the character that does not fit.
        edit->clear();
        // As typed: QTest types ASCII keys only.
        edit->insert(QString::fromUtf8("a\xC3\xA9\xE2\x82\xAC"));
        struct Query {
            SHORT length;
            const char* text;
        };
        // The text takes 1 + 2 + 3 = 6 bytes, and the length includes the NUL. Length 6 leaves 5
        // bytes, so the euro sign is dropped whole; length 3 leaves 2, where the accented letter
        // no longer fits after the a; length 2 holds the a exactly.
        const Query queries[] = { { 16, "a\xC3\xA9\xE2\x82\xAC" }, { 6, "a\xC3\xA9" }, { 3, "a" }, { 2, "a" } };
        for (const Query& q : queries) {
            SCOPED_TRACE(q.length);
            char buffer[16];
            EXPECT_EQ(WinQueryDlgItemText(gDialog, kTextEntry, q.length, buffer), static_cast<SHORT>(strlen(q.text)));
            EXPECT_STREQ(buffer, q.text);
        }
        // Edited, the Latin-1 text comes back as UTF-8 too.
        WinSetDlgItemText(gDialog, kTextEntry, "r\xE9sum\xE9");
        // The cursor goes to the end first, so that the typed character is added after the text
        // and not put in elsewhere.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, "!");
        char buffer[32];
        WinQueryDlgItemText(gDialog, kTextEntry, sizeof buffer, buffer);
        // After an edit the bytes once set no longer match what is shown, so the whole text is
        // written anew as UTF-8, and each E9 comes back as C3 A9.
        EXPECT_STREQ(buffer, "r\xC3\xA9sum\xC3\xA9!");
        WinDismissDlg(gDialog, 1);
    }) });
    EXPECT_EQ(RunDialog(kTextDialog), 1u);
}

// A static text too long for its place shows both ends with an ellipsis
// in the middle, and all of it in its tip; queried, it is all there.
TEST_F(WindowTest, AStaticTextThatDoesNotFitIsShortenedInTheMiddle)
{
    ModalAnswerer answerer({ Do([&](QWidget*) {
        auto* line = Control<QLabel>(gDialog, kTextLine);
        ASSERT_NE(line, nullptr);
        struct Case {
            std::string text;
            bool fits;
        };
        // The long path has 3 + 40 + 1 + 40 + 4 = 88 characters, which fits the 128-byte buffer
        // below with its NUL, so a shortened answer could only come from the control.
        const Case cases[] = {
            { "D:\\", true },
            { "D:\\" + std::string(40, 'a') + "\\" + std::string(40, 'b') + "\\end", false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            WinSetDlgItemText(gDialog, kTextLine, c.text.c_str());
            const QString whole = QString::fromStdString(c.text);
            char buffer[128];
            WinQueryDlgItemText(gDialog, kTextLine, sizeof buffer, buffer);
            EXPECT_EQ(std::string(buffer), c.text);
            if (c.fits) {
                EXPECT_EQ(line->text(), whole);
                // A tip is wanted only where the text is shortened; a text seen whole needs none.
                EXPECT_TRUE(line->toolTip().isEmpty());
                continue;
            }
            QString shown = line->text();
            EXPECT_TRUE(shown.startsWith("D:\\a")) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith("b\\end")) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            // Measured in the label's own font, so the check does not depend on the font of the
            // machine or on how many characters remain.
            EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
            EXPECT_EQ(line->toolTip(), whole);
        }
        WinDismissDlg(gDialog, 1);
    }) });
    EXPECT_EQ(RunDialog(kTextDialog), 1u);
}

TEST_F(WindowTest, CheckBoxState)
{
    ModalAnswerer answerer({ Do([](QWidget*) {
        auto* box = Control<QCheckBox>(gDialog, 23);
        ASSERT_NE(box, nullptr);
        // Asks by message, while box is asked directly: the two must agree whether the program or
        // the user changed the state.
        auto query = [] { return WinSendDlgItemMsg(gDialog, 23, BM_QUERYCHECK, 0, 0); };
        EXPECT_EQ(query(), 0);
        WinSendDlgItemMsg(gDialog, 23, BM_SETCHECK, MPFROMSHORT(1), 0);
        EXPECT_EQ(query(), 1);
        EXPECT_TRUE(box->isChecked());
        WinSendDlgItemMsg(gDialog, 23, BM_SETCHECK, MPFROMSHORT(0), 0);
        EXPECT_EQ(query(), 0);
        EXPECT_FALSE(box->isChecked());
        // An automatic check box follows the user's click.
        box->click();
        EXPECT_EQ(query(), 1);
        box->click();
        EXPECT_EQ(query(), 0);
        WinDismissDlg(gDialog, 9);
    }) });
    EXPECT_EQ(RunDialog(kLayoutDialog), 9u);
}

TEST_F(WindowTest, ControlsArePlacedInDialogUnitsFromTheLowerLeft)
{
    ModalAnswerer answerer({ Do([](QWidget* w) {
        // A dialog unit is a quarter of the average character width across and an eighth of the
        // font height down. With a font of 8 by 16 pixels a unit would be 2 by 2 pixels, and this
        // dialog of 120 by 90 units would measure 240 by 180.
        QFontMetrics fm(w->font());
        double ux = fm.averageCharWidth() / 4.0, uy = fm.height() / 8.0;
        const DialogTemplate& d = kDialogs[1];
        EXPECT_EQ(w->size(), QSize(qRound(d.cx * ux), qRound(d.cy * uy)));
        for (const ControlTemplate& c : d.controls) {
            SCOPED_TRACE(c.id);
            auto* control = static_cast<QWidget*>(WinQueryHostWidget(WinWindowFromID(gDialog, c.id)));
            ASSERT_NE(control, nullptr);
            // Template y counts upwards and Qt's counts downwards, so the top is what remains
            // above the control: for 21, 90 - 70 - 8 = 12 units from the top; for 24, 90 - 0 - 14
            // = 76.
            const int left = qRound(c.x * ux), top = qRound((d.cy - c.y - c.cy) * uy);
            // Each edge is rounded by itself and the size is their difference. Rounding the size
            // on its own could be a pixel off from this and fail the comparison below.
            QRect want(left, top, qRound((c.x + c.cx) * ux) - left, qRound((d.cy - c.y) * uy) - top);
            // The margin of an entry field lies evenly around its rectangle.
            int margin = c.kind == ControlKind::EntryField && (c.style & ES_MARGIN)
                ? want.left() - control->geometry().left()
                : 0;
            EXPECT_GE(margin, 0);
            EXPECT_LE(margin, 4);
            EXPECT_EQ(control->geometry(), want.adjusted(-margin, -margin, margin, margin));
        }
        auto top = [](USHORT id) {
            return static_cast<QWidget*>(WinQueryHostWidget(WinWindowFromID(gDialog, id)))->geometry();
        };
        // A bigger y is higher; y 0 sits on the bottom edge.
        EXPECT_LT(top(21).bottom(), top(22).top());
        EXPECT_LT(top(22).bottom(), top(23).top());
        // QRect::bottom() is the last row inside the rectangle, so a control that touches the
        // lower edge ends at height - 1.
        EXPECT_EQ(top(24).bottom(), w->height() - 1);
        EXPECT_LT(top(21).right(), top(25).left());
        // The dialog itself counts from the desktop's lower left corner;
        // the window manager adds its frame around the template's size.
        QRect outer = w->frameGeometry();
        // The template's position goes to the upper left corner of the frame, here 20 units from
        // the left and 30 + 90 = 120 units above the lower edge of the screen. What the frame adds
        // thus extends to the right and downwards.
        EXPECT_EQ(outer.left(), qRound(d.x * ux));
        EXPECT_EQ(outer.top(), w->screen()->geometry().height() - qRound((d.y + d.cy) * uy));
        WinDismissDlg(gDialog, 1);
    }) });
    RunDialog(kLayoutDialog);
}

TEST_F(WindowTest, TabOrderIsTemplateOrder)
{
    ModalAnswerer answerer({ Do([](QWidget* w) {
        auto at = [](USHORT id) { return static_cast<QWidget*>(WinQueryHostWidget(WinWindowFromID(gDialog, id))); };
        EXPECT_EQ(w->focusWidget(), at(21));
        // The static text is no tab stop.
        for (USHORT next : { 23, 24, 25, 21 }) {
            // Sent to whatever has the focus now, as it moves on with each key. 25 comes last
            // although it stands beside 21 on the screen, and the next Tab goes round to 21.
            QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(w->focusWidget(), at(next)) << "Tab to " << next;
        }
        for (USHORT previous : { 25, 24, 23, 21 }) {
            // Qt reports Shift+Tab as the key Backtab. From 21, the first stop, it goes round to
            // 25, the last one.
            QTest::keyClick(w->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(w->focusWidget(), at(previous)) << "Shift+Tab to " << previous;
        }
        WinDismissDlg(gDialog, 1);
    }) });
    RunDialog(kLayoutDialog);
}

TEST_F(WindowTest, ItemAttributesAreFoundInSubmenusAndReadBack)
{
    constexpr USHORT C = MIA_CHECKED, D = MIA_DISABLED;
    // TRUE in the second half has the search include submenus; the mask chooses the bits that come
    // back.
    auto attr = [this](USHORT id, USHORT mask) {
        return static_cast<USHORT>(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(mask)));
    };
    // Taken once and used throughout: changing an attribute is expected to alter these same
    // actions, not to replace them.
    std::map<SHORT, QAction*> actions = Actions();
    // Asks for both bits together and for each alone, so a query that ignored its mask would be
    // noticed, then compares the action the user sees with the answer.
    auto expectItem = [&](USHORT id, USHORT bits) {
        SCOPED_TRACE(id);
        EXPECT_EQ(attr(id, C | D), bits);
        EXPECT_EQ(attr(id, C), bits & C);
        EXPECT_EQ(attr(id, D), bits & D);
        ASSERT_TRUE(actions.count(id));
        EXPECT_EQ(actions[id]->isChecked(), (bits & C) != 0);
        EXPECT_EQ(actions[id]->isEnabled(), (bits & D) == 0);
    };

    // From the template.
    expectItem(kOne, 0);
    expectItem(kAlpha, C);
    expectItem(kBeta, D);
    expectItem(kGamma, 0);
    expectItem(kPicture, 0);

    struct Step {
        USHORT id;
        USHORT mask;
        USHORT value;
        USHORT after;
    };
    // The steps build on each other, and after is the full state once a step is done: Gamma goes
    // from 0 to checked, to both, to disabled alone and back to 0. Alpha and Beta start with the
    // bits of their templates. Inserting or moving a step changes what the later ones must expect.
    const Step steps[] = {
        { kGamma, C, C, C }, // two levels down
        { kGamma, D, D, C | D },
        { kGamma, C, 0, D }, // the other bit stays
        { kGamma, D, 0, 0 },
        { kAlpha, C, 0, 0 },
        { kBeta, D, 0, 0 },
        { kOne, C | D, C | D, C | D },
        { kOne, C | D, 0, 0 },
        { kPicture, C, C | D, C }, // bits outside the mask are not set
        { kPicture, C, C, C },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.id << " mask " << s.mask << " value " << s.value);
        EXPECT_TRUE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(s.id, TRUE), MPFROM2SHORT(s.mask, s.value)));
        expectItem(s.id, s.after);
    }
    // No item has the id 999: setting must report failure, and a query gives no bits.
    EXPECT_FALSE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(999, TRUE), MPFROM2SHORT(C, C)));
    EXPECT_EQ(attr(999, C | D), 0);
}

TEST_F(WindowTest, ChoosingAnItemPostsItsCommandToTheClient)
{
    HPS hps = WinGetPS(client);
    HBITMAP picture = GpiLoadBitmap(hps, 0, kPictureBitmap, 0, 0);
    // The presentation space is needed for loading only; the bitmap goes on being used after its
    // release.
    WinReleasePS(hps);
    ASSERT_NE(picture, 0u);
    MENUITEM item = { 0, MIS_BITMAP, 0, kPicture, 0, picture };
    ASSERT_TRUE(WinSendMsg(menu, MM_SETITEM, MPFROM2SHORT(0, TRUE), reinterpret_cast<MPARAM>(&item)));
    std::map<SHORT, QAction*> actions = Actions();
    // The action is looked up after the item was changed, since a picture is drawn by a widget of
    // its own.
    ASSERT_NE(qobject_cast<QWidgetAction*>(actions[kPicture]), nullptr);
    EXPECT_EQ(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(kPicture, TRUE), MPFROMSHORT(MIA_CHECKED)), 0);
    // Checked here, so that the loop below also covers a picture item with a check mark, besides
    // Alpha, the checked text item.
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kPicture, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    EXPECT_TRUE(actions[kPicture]->isChecked());

    // The check mark stays as the program set it: choosing does not flip it.
    for (USHORT id : { kOne, kAlpha, kGamma, kPicture }) {
        SCOPED_TRACE(id);
        USHORT before
            = static_cast<USHORT>(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_CHECKED)));
        bool shown = actions[id]->isChecked();
        // Qt flips a checkable action when it is triggered, which is why both the attribute and
        // the action are compared with their state before the choice.
        actions[id]->trigger();
        // Takes the command from the queue without dispatching it, so the test sees the message as
        // it was posted, before the client has handled it.
        std::vector<QMSG> posted = TakePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].hwnd, client);
        EXPECT_EQ(posted[0].msg, WM_COMMAND);
        EXPECT_EQ(SHORT1FROMMP(posted[0].mp1), id);
        EXPECT_EQ(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_CHECKED)), before);
        EXPECT_EQ(actions[id]->isChecked(), shown);
    }
    // A disabled item cannot be chosen.
    actions[kBeta]->trigger();
    EXPECT_TRUE(TakePosted().empty());

    // The bitmap is the program's to delete once the menu is gone.
    WinDestroyWindow(frame);
    // Tells TearDown that this frame is gone already.
    frame = 0;
    GpiDeleteBitmap(picture);
}

// Runs the host loop until pred holds; false when it never does.
bool EventsUntil(const std::function<bool()>& pred)
{
    for (int i = 0; i < 2000 && !pred(); i++) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!pred())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// The keyboard reaches the menu bar as in other desktop programs: F10
// opens its first menu, a lone Alt press and release selects the bar
// without opening a menu, and Esc leaves either.
TEST_F(WindowTest, F10AndALoneAltSelectTheMenuBar)
{
    auto* window = static_cast<QMainWindow*>(WinQueryHostWidget(frame));
    ASSERT_NE(window, nullptr);
    window->show();
    window->activateWindow();
    // Waits until the window is really active, because the menu bar takes the keyboard only in an
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QMenuBar* bar = window->menuBar();
    // value(0) gives null for an empty list, which the next line then reports, where an index
    // would be out of bounds.
    QAction* file = bar->actions().value(0);
    ASSERT_NE(file, nullptr);
    auto* fileMenu = file->menu();

    struct Case {
        const char* keys;
        std::function<void()> press;
        bool menuOpens;
    };
    const Case cases[] = {
        { "F10", [&] { QTest::keyClick(window, Qt::Key_F10); }, true },
        { "Alt alone",
            [&] {
                // The press carries the Alt modifier and the release does not, as with a real key
                // pressed and let go with nothing between.
                QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
                QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case needs a bar with nothing selected; the Esc loop at the end of the case before
        // brings it back to that.
        ASSERT_EQ(bar->activeAction(), nullptr);
        c.press();
        // Waited for rather than checked at once, since the selection may follow from events that
        // are still to be processed.
        EXPECT_TRUE(EventsUntil([&] { return bar->activeAction() == file; }));
        EXPECT_EQ(fileMenu->isVisible(), c.menuOpens);
        // An open menu has its first item selected, for Enter to choose.
        if (c.menuOpens) {
            EXPECT_EQ(fileMenu->activeAction(), fileMenu->actions().value(0));
        }
        // The bar has the keyboard: Down opens the selected menu.
        if (!c.menuOpens) {
            EXPECT_TRUE(bar->hasFocus());
            QTest::keyClick(bar, Qt::Key_Down);
            EXPECT_TRUE(EventsUntil([&] { return fileMenu->isVisible(); }));
        }
        // Esc closes the open menu, and a second one leaves the bar.
        for (int i = 0; i < 2 && bar->activeAction(); i++) {
            // While a menu is open it takes the keys, so the first Esc goes to the popup; once
            // that is closed there is none and the second goes to the bar. The loop stops early if
            // the bar has let go already.
            QWidget* focus = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : bar;
            QTest::keyClick(focus, Qt::Key_Escape);
            EventsUntil([&] { return !fileMenu->isVisible(); });
        }
        EXPECT_TRUE(EventsUntil([&] { return bar->activeAction() == nullptr; }));
    }
    // Neither chose an item.
    EXPECT_TRUE(TakePosted().empty());
    window->hide();
}

// A choice in a submenu with MIA_NODISMISS leaves it and the menus above
// it open; elsewhere it closes them. The same for items with pictures,
// by mouse and by keyboard, and those show the keyboard's highlight as
// text items do.
TEST_F(WindowTest, ItemsOfASubmenuThatStaysOpenKeepItOpenTextOrPicture)
{
    struct Case {
        const char* name;
        int submenu; // in Options
        USHORT id;
        bool keyboard;
        bool staysOpen;
    };
    // All eight combinations of staying open or not, text or picture, and mouse or keyboard. The
    // number is the index in kOptions, 0 for Keep and 1 for Plain.
    const Case cases[] = {
        { "text, mouse", 0, kKeepText, false, true },
        { "picture, mouse", 0, kKeepPicture, false, true },
        { "text, Enter", 0, kKeepText, true, true },
        { "picture, Enter", 0, kKeepPicture, true, true },
        { "text elsewhere, mouse", 1, kPlainText, false, false },
        { "picture elsewhere, mouse", 1, kPlainPicture, false, false },
        { "text elsewhere, Enter", 1, kPlainText, true, false },
        { "picture elsewhere, Enter", 1, kPlainPicture, true, false },
    };
    // One bitmap serves the menus of all cases, so it is deleted after the loop, when the last
    // frame using it is gone.
    HPS hps = WinGetPS(client);
    HBITMAP picture = GpiLoadBitmap(hps, 0, kPictureBitmap, 0, 0);
    WinReleasePS(hps);
    ASSERT_NE(picture, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU;
        HWND keepClient = 0;
        // Each case has its own frame beside the fixture's, so no open menu or highlight carries
        // over from the case before.
        HWND keepFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "GUITEST", "Keep", 0, 0, kKeepMenuId, &keepClient);
        ASSERT_NE(keepFrame, 0u);
        HWND keepMenu = WinWindowFromID(keepFrame, FID_MENU);
        for (USHORT id : { kKeepPicture, kPlainPicture }) {
            MENUITEM item = { 0, MIS_BITMAP, 0, id, 0, picture };
            ASSERT_TRUE(WinSendMsg(keepMenu, MM_SETITEM, MPFROM2SHORT(0, TRUE), reinterpret_cast<MPARAM>(&item)));
        }
        std::map<SHORT, QAction*> actions = MenuActions(keepMenu, kMenus[1]);
        auto* window = static_cast<QWidget*>(WinQueryHostWidget(keepFrame));
        window->show();
        auto* bar = static_cast<QMenuBar*>(WinQueryHostWidget(keepMenu));
        QMenu* options = bar->actions()[0]->menu();
        // Selecting the entry opens its menu. The submenu can be opened only once this one is
        // visible, hence the wait after each step.
        bar->setActiveAction(bar->actions()[0]);
        ASSERT_TRUE(EventsUntil([&] { return options->isVisible(); }));
        QAction* opener = options->actions()[c.submenu];
        QMenu* sub = opener->menu();
        options->setActiveAction(opener);
        ASSERT_TRUE(EventsUntil([&] { return sub->isVisible(); }));
        // Drops anything posted while the menus opened, so that the count below is of the choice
        // alone.
        TakePosted();

        QAction* chosen = actions[static_cast<SHORT>(c.id)];
        QRect place = sub->actionGeometry(chosen);
        if (c.keyboard) {
            // The pointer away from the menus, so that only the keys choose.
            QTest::mouseMove(window, QPoint(1, 1));
            // The submenu has two items, so four steps are enough to reach either of them from any
            // start; the ASSERT catches a highlight that never arrives.
            for (int i = 0; i < 4 && sub->activeAction() != chosen; i++)
                QTest::keyClick(sub, Qt::Key_Down);
            ASSERT_EQ(sub->activeAction(), chosen);
            // The highlight, where no picture is drawn, is that of the
            // menu's selected items.
            ProcessEvents();
            QImage shown = sub->grab().toImage();
            QColor highlight = sub->palette().color(QPalette::Active, QPalette::Highlight);
            EXPECT_EQ(shown.pixelColor(place.right() - 4, place.center().y()), highlight);
            QTest::keyClick(sub, Qt::Key_Return);
        } else {
            // At the widget under the pointer, as the window system does.
            QWidget* target = sub->childAt(place.center());
            target = target ? target : sub;
            QPoint at = target->mapFrom(sub, place.center());
            QTest::mouseMove(target, at);
            QTest::mouseClick(target, Qt::LeftButton, {}, at);
        }
        ProcessEvents();
        std::vector<QMSG> posted = TakePosted();
        // Exactly one command, also for a picture, where both the widget and the menu around it
        // could answer the same click or key.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].msg, WM_COMMAND);
        EXPECT_EQ(SHORT1FROMMP(posted[0].mp1), c.id);
        EXPECT_EQ(sub->isVisible(), c.staysOpen);
        EXPECT_EQ(options->isVisible(), c.staysOpen);
        // Closes what stayed open from the inside out before the frame goes; for the cases that
        // closed already this changes nothing.
        sub->hide();
        options->hide();
        WinDestroyWindow(keepFrame);
        TakePosted();
    }
    GpiDeleteBitmap(picture);
}

TEST_F(WindowTest, MessageBoxes)
{
    using B = QMessageBox::StandardButton;
    struct Case {
        ULONG style;
        HWND* owner;
        ModalAnswer answer;
        USHORT result;
        QMessageBox::Icon icon;
        std::vector<B> buttons;
        B defaultButton;
    };
    // A variable, because Case holds pointers to the owner handles and a constant has no address
    // to take.
    HWND desktop = HWND_DESKTOP;
    // Return follows the default button, so with MB_DEFBUTTON2 it gives MBID_CANCEL, while
    // pressing Ok in the same box still gives MBID_OK. Esc means Cancel where there is such a
    // button, and MBID_OK in a box that has only Ok.
    const Case cases[] = {
        { MB_OK, &desktop, PressButton(B::Ok), MBID_OK, QMessageBox::NoIcon, { B::Ok }, B::Ok },
        { MB_OK | MB_ICONEXCLAMATION, &client, PressKey(Qt::Key_Return), MBID_OK, QMessageBox::Warning, { B::Ok },
            B::Ok },
        { MB_OK | MB_ICONASTERISK, &desktop, PressKey(Qt::Key_Escape), MBID_OK, QMessageBox::Information, { B::Ok },
            B::Ok },
        { MB_OK | MB_ICONQUESTION, &desktop, PressButton(B::Ok), MBID_OK, QMessageBox::Question, { B::Ok }, B::Ok },
        { MB_OKCANCEL | MB_ICONHAND | MB_DEFBUTTON2, &client, PressKey(Qt::Key_Return), MBID_CANCEL,
            QMessageBox::Critical, { B::Ok, B::Cancel }, B::Cancel },
        { MB_OKCANCEL | MB_ICONHAND | MB_DEFBUTTON2, &desktop, PressButton(B::Ok), MBID_OK, QMessageBox::Critical,
            { B::Ok, B::Cancel }, B::Cancel },
        { MB_OKCANCEL, &desktop, PressKey(Qt::Key_Return), MBID_OK, QMessageBox::NoIcon, { B::Ok, B::Cancel }, B::Ok },
        { MB_OKCANCEL, &desktop, PressButton(B::Cancel), MBID_CANCEL, QMessageBox::NoIcon, { B::Ok, B::Cancel },
            B::Ok },
        { MB_OKCANCEL | MB_DEFBUTTON1, &client, PressKey(Qt::Key_Escape), MBID_CANCEL, QMessageBox::NoIcon,
            { B::Ok, B::Cancel }, B::Ok },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style << (*c.owner == client ? " owned" : ""));
        // A box owned by the client hangs on the widget of its frame, the top-level window; one
        // owned by the desktop has no parent.
        QWidget* expectedParent = *c.owner == client ? static_cast<QWidget*>(WinQueryHostWidget(frame)) : nullptr;
        // A copy, as the cases are const: the check of the parent goes into onOpen, while the
        // case's own key or button remains as the answer.
        ModalAnswer answer = c.answer;
        answer.onOpen = [&](QWidget* w) { EXPECT_EQ(w->parentWidget(), expectedParent); };
        ModalAnswerer answerer({ answer });
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, *c.owner, "Some text.  Two blanks.", "Caption", 0, c.style), c.result);
        ASSERT_EQ(answerer.records().size(), 1u);
        const ModalRecord& r = answerer.records()[0];
        EXPECT_TRUE(r.messageBox);
        EXPECT_EQ(r.caption, "Caption");
        // Both blanks must survive; text shown as HTML would run them into one.
        EXPECT_EQ(r.text, "Some text.  Two blanks.");
        EXPECT_EQ(r.icon, c.icon);
        EXPECT_EQ(r.buttons, c.buttons);
        EXPECT_EQ(r.defaultButton, c.defaultButton);
    }
}

} // namespace
