/*
 * Runs the window system without a screen and keeps modal windows from blocking a test. A modal
 * window spins its own event loop inside the call that opened it, so ModalAnswerer works from a
 * timer that this inner loop also serves. Its Tick finds the active modal window, records it, and
 * schedules the next answer in order, after waiting for the answer's ready condition if it has
 * one. The remaining helpers drain the message queue, pump both kinds of events and look up menu
 * actions.
 */
#include "tests/gui/gui_testlib.h"

#include "platform/window.h"
#include "tests/testlib.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any machine; only a failure ever waits this long.
constexpr auto kPatience = std::chrono::seconds(30);
// For the end of a job too, sanitizers included.
constexpr auto kPumpPatience = std::chrono::seconds(60);

ModalRecord Describe(QWidget* w)
{
    ModalRecord r;
    r.caption = w->windowTitle();
    r.flags = w->windowFlags();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        r.messageBox = true;
        r.text = box->text();
        r.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            r.buttons.push_back(box->standardButton(b));
        // Sorted, so that expectations do not depend on the order in which the platform lays out
        // the buttons.
        std::sort(r.buttons.begin(), r.buttons.end());
        if (QPushButton* d = box->defaultButton())
            r.defaultButton = box->standardButton(d);
    }
    return r;
}

} // namespace

void StartWindowSystem()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, because the environment goes on naming these folders after this call returns.
    static TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    static TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // The offscreen platform says so for every window it cannot raise.
    static QtMessageHandler next
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
              if (!message.startsWith("This plugin does not support"))
                  next(type, context, message);
          });
    WinInitializeWindows(0);
}

void ProcessEvents()
{
    // Handling one event can queue another, hence several passes; the fixed number ends even if
    // events keep queuing more.
    for (int i = 0; i < 3; i++)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::vector<QMSG> TakePosted()
{
    std::vector<QMSG> taken;
    QMSG msg;
    while (WinPeekMsg(0, &msg, 0, 0, 0, PM_REMOVE))
        taken.push_back(msg);
    return taken;
}

int DispatchPosted()
{
    int n = 0;
    QMSG msg;
    // Messages posted during a dispatch are taken by the same loop: two waiting, with the first
    // posting one more, gives 3.
    while (WinPeekMsg(0, &msg, 0, 0, 0, PM_REMOVE)) {
        WinDispatchMsg(0, &msg);
        n++;
    }
    return n;
}

bool PumpUntil(const std::function<bool()>& pred)
{
    Clock::time_point end = Clock::now() + kPumpPatience;
    // The condition is tested before the deadline, so one that comes true during the last round
    // still counts as success.
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        DispatchPosted();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!pred())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ModalAnswer PressButton(QMessageBox::StandardButton button)
{
    return Do([button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QAbstractButton* b = box ? box->button(button) : nullptr;
        if (!b) {
            ADD_FAILURE() << "no such button in \"" << w->windowTitle().toStdString() << "\"";
            QTest::keyClick(w, Qt::Key_Escape);
            return;
        }
        b->click();
    });
}

ModalAnswer PressKey(int key)
{
    return Do([key](QWidget* w) {
        // Keys go to the focused child because that is where a user's typing would arrive.
        QWidget* target = w->focusWidget() ? w->focusWidget() : w;
        QTest::keyClick(target, static_cast<Qt::Key>(key));
    });
}

ModalAnswer Do(std::function<void(QWidget*)> act)
{
    // An empty onOpen is skipped and an empty ready means at once; Tick tests both before calling
    // them.
    return ModalAnswer { nullptr, nullptr, std::move(act) };
}

ModalAnswerer::ModalAnswerer()
{
    // Must come before the timer starts, since a QTimer needs the thread's event dispatcher to
    // fire.
    StartWindowSystem();
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Tick(); });
    m_timer.start();
}

ModalAnswerer::ModalAnswerer(std::vector<ModalAnswer> answers)
    : ModalAnswerer()
{
    // The timer already runs, but Tick is called only from an event loop, so it cannot see the
    // list before it is filled.
    m_answers = std::move(answers);
}

ModalAnswerer::~ModalAnswerer()
{
    m_timer.stop();
}

void ModalAnswerer::Add(ModalAnswer answer)
{
    m_answers.push_back(std::move(answer));
}

// One step every 5 ms while an event loop runs. A pending wait comes first, then the check on the
// window answered last, then the search for a new window.
void ModalAnswerer::Tick()
{
    Clock::time_point now = Clock::now();
    auto answer = [this, now](QWidget* w, std::function<void(QWidget*)> act) {
        m_answered = w;
        m_answeredAt = now;
        QPointer<QWidget> guard(w);
        // From an event of its own, so that a modal window the answer
        // brings up is answered too.
        QTimer::singleShot(0, &m_timer, [guard, act] {
            // The window may be gone by the time this event runs. With m_timer as context, the
            // event is also dropped when the answerer is destroyed.
            if (guard && act)
                act(guard);
        });
    };

    if (m_waiting) {
        // A copy, because the callbacks may call Add, which can move the vector's elements.
        ModalAnswer a = m_answers[m_waitingIndex];
        bool late = now - m_answeredAt > kPatience;
        if (late)
            ADD_FAILURE() << "gave up waiting to answer \"" << m_waiting->windowTitle().toStdString() << "\"";
        // When ready has not held for 30 seconds the failure is recorded and the answer acts
        // anyway, so the modal loop can end.
        if (late || a.ready()) {
            QWidget* w = m_waiting;
            m_waiting = nullptr;
            answer(w, a.act);
        }
        return;
    }
    // A recorded failure would not help here: the call that opened the window is still inside its
    // modal loop and the test cannot go on.
    if (m_answered && m_answered->isVisible() && now - m_answeredAt > kPatience) {
        fprintf(stderr, "FATAL: modal window \"%s\" is still up after its answer\n",
            m_answered->windowTitle().toLocal8Bit().constData());
        std::abort();
    }

    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible())
        return;
    // Without this the same window would use up another answer at every tick. Entries of destroyed
    // windows turn null, so a new window at a reused address still counts as new.
    for (const QPointer<QWidget>& seen : m_seen) {
        if (seen == w)
            return;
    }
    m_seen.push_back(w);
    m_records.push_back(Describe(w));
    if (m_next == m_answers.size()) {
        ADD_FAILURE() << "unexpected modal window \"" << w->windowTitle().toStdString() << "\": \""
                      << m_records.back().text.toStdString() << "\"";
        answer(w, PressKey(Qt::Key_Escape).act);
        return;
    }
    // The answer counts as used from here on, even if its window closes before ready holds.
    size_t index = m_next++;
    ModalAnswer a = m_answers[index];
    if (a.onOpen)
        a.onOpen(w);
    if (a.ready && !a.ready()) {
        m_waiting = w;
        m_waitingIndex = index;
        // During a wait this holds the time the wait began; answer() later sets it to the time of
        // answering.
        m_answeredAt = now;
        return;
    }
    answer(w, a.act);
}

namespace {

// Actions and template items are paired by position alone, so a level whose counts differ is
// reported and skipped rather than matched wrongly. An id that occurs twice keeps the action found
// last.
void Walk(QWidget* parent, std::span<const MenuItemTemplate> items, std::map<SHORT, QAction*>& out)
{
    QList<QAction*> actions = parent->actions();
    if (static_cast<size_t>(actions.size()) != items.size()) {
        ADD_FAILURE() << "menu holds " << actions.size() << " actions for " << items.size() << " items";
        return;
    }
    for (size_t i = 0; i < items.size(); i++) {
        const MenuItemTemplate& t = items[i];
        QAction* a = actions[static_cast<qsizetype>(i)];
        if (t.id != MIT_NONE)
            out[t.id] = a;
        if (t.style & MIS_SUBMENU) {
            if (QMenu* sub = a->menu())
                Walk(sub, t.items, out);
            else
                ADD_FAILURE() << "item " << t.id << " opens no menu";
        }
    }
}

} // namespace

std::map<SHORT, QAction*> MenuActions(HWND menu, const MenuTemplate& tmpl)
{
    std::map<SHORT, QAction*> actions;
    auto* bar = static_cast<QWidget*>(WinQueryHostWidget(menu));
    if (!bar) {
        ADD_FAILURE() << "no menu bar behind the menu window";
        return actions;
    }
    Walk(bar, tmpl.items, actions);
    return actions;
}

std::vector<BYTE> SolidPng(int cx, int cy, QRgb colour)
{
    // This format has no alpha channel, so the image is opaque whatever alpha the colour carries.
    QImage image(cx, cy, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}
