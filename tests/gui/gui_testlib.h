// Helpers of the window tests: the window system on the offscreen
// platform with its profile in a folder of its own, answers for modal
// message boxes and dialogs, the posted-message queue and menu lookups.
#pragma once

#include "platform/msgqueue.h"
#include "platform/resource.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QWidget;

// Brings the window system up once for the binary: the offscreen
// platform and XDG_CONFIG_HOME in a temporary folder are set before the
// application object exists.
void StartWindowSystem();

// Lets the host event loop run without waiting.
void ProcessEvents();

// Takes every message waiting in the calling thread's queue, in order.
std::vector<QMSG> TakePosted();
// Dispatches every waiting message; how many there were.
int DispatchPosted();

// Runs the calling thread's part of the loop, posted messages and host
// events, until pred holds; false when it still does not after a minute.
// pred is asked first, so that nothing runs when it holds already.
bool PumpUntil(const std::function<bool()>& pred);

// What a modal window showed when it came up.
struct ModalRecord {
    bool messageBox = false;
    QString caption;
    QString text; // message boxes only
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<QMessageBox::StandardButton> buttons; // sorted
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::WindowFlags flags;
};

// How to answer one modal window: onOpen runs once when it is found,
// then act runs (from a fresh event) as soon as ready holds.
struct ModalAnswer {
    std::function<void(QWidget*)> onOpen;
    std::function<bool()> ready;
    std::function<void(QWidget*)> act;
};

// Clicks a message box's button.
ModalAnswer PressButton(QMessageBox::StandardButton button);
// A key press and release at the window's focus widget (or the window).
ModalAnswer PressKey(int key);
// Anything, with the window at hand.
ModalAnswer Do(std::function<void(QWidget*)> act);

// Watches for modal windows while it lives and answers each new one with
// the next answer given; one without an answer left is a test failure
// and gets Esc. A window that is still up a while after its answer
// ends the binary rather than let the test hang.
class ModalAnswerer {
public:
    ModalAnswerer();
    explicit ModalAnswerer(std::vector<ModalAnswer> answers);
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    void Add(ModalAnswer answer);
    const std::vector<ModalRecord>& records() const { return m_records; }
    // Answers given that no window has used yet.
    size_t unused() const { return m_answers.size() - m_next; }

private:
    void Tick();

    QTimer m_timer;
    std::vector<ModalAnswer> m_answers;
    size_t m_next = 0;
    std::vector<ModalRecord> m_records;
    std::vector<QPointer<QWidget>> m_seen;
    // The window whose answer waits for ready, and the one answered last.
    QPointer<QWidget> m_waiting;
    size_t m_waitingIndex = 0;
    QPointer<QWidget> m_answered;
    std::chrono::steady_clock::time_point m_answeredAt;
};

// The action of every menu item that has an id, found by walking the
// template beside the menu built from it.
std::map<SHORT, QAction*> MenuActions(HWND menu, const MenuTemplate& tmpl);

// A PNG image of cx by cy pixels in one colour, for bitmap resources.
std::vector<BYTE> SolidPng(int cx, int cy, QRgb colour);
