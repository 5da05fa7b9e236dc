#include "platform/windows_private.h"

#include "platform/menu.h"
#include "platform/utf8.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QUrl>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct WindowClass {
    std::string name;
    PFNWP proc;
    ULONG style;
};

std::vector<WindowClass> gClasses;
// A map keeps its elements in place when others are added, so a Window pointer holds until its own
// record is erased.
std::map<HWND, Window> gWindows;
// A count, not a flag, because modal loops nest: the end of an inner one must leave the outer one
// dispatching.
int gModalDepth = 0;
HMQ gQueue = 0;

// Qt's list of the system's fonts (QFontDatabase, whose functions are
// thread-safe), read on a thread of its own while the first window is
// built: the window's first text would read it, on the main thread, before
// the window could show. Joined before the first window shows, else at
// the end of the process.
struct FontListReading {
    std::thread thread;
    ~FontListReading() { Join(); }
    void Join()
    {
        if (thread.joinable())
            thread.join();
    }
};
FontListReading gFontList;

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 1);

void DispatchPending()
{
    QMSG msg;
    while (WinPeekMsg(0, &msg, 0, 0, 0, PM_REMOVE))
        WinDispatchMsg(0, &msg);
}

// Receives one event per posted message; inside a modal loop it
// dispatches them, in the main loop WinGetMsg hands them out.
class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != kWakeEvent)
            return QObject::event(e);
        // At depth 0 the event has done its work by ending the wait in processEvents; the message
        // stays queued for WinGetMsg.
        if (gModalDepth > 0)
            DispatchPending();
        return true;
    }
};

Dispatcher* gDispatcher = nullptr;

void Wake()
{
    // postEvent may be called from any thread and takes ownership of the event, which Qt deletes
    // after delivery.
    QCoreApplication::postEvent(gDispatcher, new QEvent(kWakeEvent));
}

void Wait(int milliseconds)
{
    // A timer of our own wakes the host loop when the queue's timer is due.
    QTimer due;
    due.setSingleShot(true);
    // A negative time starts no timer, so the wait lasts until some event arrives. It can also end
    // early, on an event that has nothing to do with the queue, so its end does not prove that a
    // message is there.
    if (milliseconds >= 0)
        due.start(milliseconds);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

const QueueHooks kHooks = { Wake, Wait };

// KARVO_QUIT_AFTER_PAINT=1 ends the program once a client window has
// painted for the first time: the start-up to a painted window, timed
// from outside (bench/window.sh).
bool QuitAfterFirstPaint()
{
    static const bool quit = [] {
        const char* value = getenv("KARVO_QUIT_AFTER_PAINT");
        return value && strcmp(value, "1") == 0;
    }();
    return quit;
}

bool gQuitPosted = false;

// A PM client: paints and reports its size through its procedure.
class ClientWidget : public QWidget {
public:
    HWND hwnd = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        Window* w = FindWindow(hwnd);
        if (!w)
            return;
        QPainter painter(this);
        // Lends the painter to WinBeginPaint for the length of the WM_PAINT; it lives on this
        // stack frame, so the record must not keep it afterwards.
        w->painter = &painter;
        WinSendMsg(hwnd, WM_PAINT, 0, 0);
        // Looked up anew, since the procedure may have removed the record while it ran.
        if ((w = FindWindow(hwnd)))
            w->painter = nullptr;
        // Posted: the picture reaches the screen before the loop ends.
        if (!gQuitPosted && QuitAfterFirstPaint()) {
            gQuitPosted = true;
            WinPostMsg(hwnd, WM_QUIT, 0, 0);
        }
    }
    void resizeEvent(QResizeEvent*) override
    {
        // Width goes in the low half and height in the high: 640 by 480 arrives as 0x01E00280.
        WinSendMsg(hwnd, WM_SIZE, 0, MPFROM2SHORT(static_cast<USHORT>(width()), static_cast<USHORT>(height())));
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (!LocalFiles(e->mimeData()).empty())
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override
    {
        // The names as the file system has them, bytes and all.
        std::string list;
        std::vector<QString> files = LocalFiles(e->mimeData());
        for (const QString& file : files)
            list += QFile::encodeName(file).toStdString() + '\0';
        // For /a and /b the list is /a NUL /b NUL NUL, with a count of 2. It is a local string, so
        // the message is sent, not posted, and the receiver must copy any name it wants to keep.
        list += '\0';
        e->acceptProposedAction();
        if (!files.empty())
            WinSendMsg(hwnd, WM_DROPFILES, reinterpret_cast<MPARAM>(list.data()), static_cast<MPARAM>(files.size()));
    }

private:
    static std::vector<QString> LocalFiles(const QMimeData* data)
    {
        std::vector<QString> files;
        if (data && data->hasUrls()) {
            for (const QUrl& url : data->urls()) {
                if (url.isLocalFile())
                    files.push_back(url.toLocalFile());
            }
        }
        return files;
    }
};

// A PM frame: its close box sends WM_CLOSE to the client.
class FrameWidget : public QMainWindow {
public:
    HWND client = 0;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // Keeps Qt from closing the frame by itself; whether it goes is up to the client's answer
        // to WM_CLOSE.
        e->ignore();
        if (client)
            WinSendMsg(client, WM_CLOSE, 0, 0);
    }
};

struct PresentationSpace {
    QPainter* painter;
    int height; // of the window, to turn y around
};

// The host's style, but for the arrow of a toolbar's or menu bar's
// overflow button, which is drawn here. Every menu bar asks for it when it
// is made, and the style would read it from a PNG file of Qt's, whose
// format Qt's image reader learns by loading each image plugin there is
// (GIF, ICO, JPEG and the JPEG library): a tenth of the window's start.
//
// A lone Alt press selects the menu bar, as it does in the other Qt and
// Gtk programs, whatever the host style says.
class ProgramStyle : public QProxyStyle {
public:
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
    // The bar's item that the keyboard selected is drawn as the one whose
    // menu is open: some styles (Fusion) mark an item only while its menu
    // is open, and the user would not see where the keyboard is.
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && (item->state & State_Selected) && widget && widget->hasFocus()) {
            QStyleOptionMenuItem selected = *item;
            selected.state |= State_Sunken;
            QProxyStyle::drawControl(element, &selected, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        QPixmap arrow(16, 16);
        arrow.fill(Qt::transparent);
        QPainter painter(&arrow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QApplication::palette().color(QPalette::WindowText), 1.5));
        if (which == SP_ToolBarVerticalExtensionButton) {
            painter.rotate(90);
            painter.translate(0, -16);
        }
        for (int x : { 4, 9 })
            painter.drawPolyline(QPolygonF({ QPointF(x, 4), QPointF(x + 3.5, 8), QPointF(x, 12) }));
        return QIcon(arrow);
    }
};

} // namespace

void EnsureApplication()
{
    if (!QApplication::instance()) {
        // The first text the window draws waits for fontconfig to read its
        // configuration and caches; that starts at once, on a thread of its
        // own, while Qt connects to the display. Qt reads them on its first
        // text, after the connection: it must find them read, for two
        // readings at once would both load a configuration and keep one.
        std::thread warmUp([] { FcInit(); });
        static int argc = 1;
        static char name[] = "karvo";
        static char* argv[] = { name, nullptr };
        // Both live as long as the process: the application is never
        // deleted, and it owns the style.
        static QApplication* application = new QApplication(argc, argv);
        warmUp.join();
        CloseDisplayCheck();
        static ProgramStyle* style = new ProgramStyle;
        application->setStyle(style);
        QApplication::setQuitOnLastWindowClosed(false);
        gFontList.thread = std::thread([] { QFontDatabase::families(); });
    }
    if (!gDispatcher)
        gDispatcher = new Dispatcher;
    HMQ hmq = WinCreateMsgQueue(0, 0);
    if (hmq != gQueue) {
        gQueue = hmq;
        SetQueueHooks(hmq, &kHooks);
    }
}

HAB WinInitializeWindows(USHORT)
{
    EnsureApplication();
    return 1;
}

HWND NewWindow(WindowKind kind, QWidget* widget, PFNWP proc, HWND parent, USHORT id)
{
    HWND hwnd = WinCreateObjectWindow(WinCreateMsgQueue(0, 0));
    // Owner, painter and dialog result start empty. The widget is held by a QPointer, which turns
    // null if Qt deletes the widget first; that is why callers test w->widget as well as w.
    gWindows[hwnd] = Window { hwnd, kind, widget, proc, parent, id, 0, nullptr, 0, false };
    return hwnd;
}

Window* FindWindow(HWND hwnd)
{
    auto it = gWindows.find(hwnd);
    return it == gWindows.end() ? nullptr : &it->second;
}

void ForgetWindow(HWND hwnd)
{
    // Drops the handle and its record, but not the widget, which the caller still has to delete.
    WinDestroyObjectWindow(hwnd);
    gWindows.erase(hwnd);
}

Window* FindChild(HWND parent, USHORT id)
{
    // Looks at direct children only; should two share an id, the one with the lower handle is
    // found.
    for (auto& [hwnd, w] : gWindows) {
        if (w.parent == parent && w.id == id)
            return &w;
    }
    return nullptr;
}

ModalScope::ModalScope()
{
    // Messages that wait already are handled in the modal loop too.
    gModalDepth++;
    // Without this event, messages queued before the scope began would wait until something else
    // woke the loop.
    Wake();
}

ModalScope::~ModalScope()
{
    gModalDepth--;
}

void RunModalLoop(const bool* done)
{
    ModalScope scope;
    // *done is looked at again only after events were handled, so it should be set from a handler
    // that runs inside this loop.
    while (!*done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int WinQueryModalDepth()
{
    return gModalDepth;
}

QString MnemonicText(const char* text)
{
    QString s = FromBytes(text);
    // The order matters: "R&D ~File" becomes "R&&D &File". The other way round, the & just made
    // from ~ would be doubled too and show as a plain character.
    s.replace(QLatin1Char('&'), QLatin1String("&&"));
    s.replace(QLatin1Char('~'), QLatin1Char('&'));
    return s;
}

// Names on Linux are mostly UTF-8, older ones often Latin-1: each byte
// that starts no UTF-8 sequence is taken as its Latin-1 character.
QString FromBytes(const char* text)
{
    QString decoded;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        // The bytes 63 61 66 E9 read as "café": E9 would open a three-byte sequence, but the NUL
        // after it cuts that short, so it is taken alone as Latin-1. The NUL also keeps the
        // look-ahead inside the string.
        size_t length = Utf8Length(p);
        if (length == 0) {
            decoded += QChar(*p++);
            continue;
        }
        decoded += QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(length));
        p += length;
    }
    return decoded;
}

int DesktopHeight()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // 768 stands in when Qt has no screen, so that the turned coordinates still come out of a
    // definite height.
    return screen ? screen->geometry().height() : 768;
}

BOOL WinRegisterClass(HAB, const char* className, PFNWP proc, ULONG style, USHORT)
{
    EnsureApplication();
    gClasses.push_back({ className, proc, style });
    return TRUE;
}

HWND WinCreateStdWindow(HWND, ULONG style, ULONG* frameFlags, const char* className, const char* title, ULONG, HMODULE,
    USHORT id, HWND* client)
{
    EnsureApplication();
    const WindowClass* cls = nullptr;
    for (const WindowClass& c : gClasses) {
        if (c.name == className)
            cls = &c;
    }
    if (!cls)
        return 0;
    ULONG flags = frameFlags ? *frameFlags : 0;

    auto* frame = new FrameWidget;
    Qt::WindowFlags wf = Qt::Window | Qt::CustomizeWindowHint;
    if (flags & FCF_TITLEBAR)
        wf |= Qt::WindowTitleHint;
    if (flags & FCF_SYSMENU)
        wf |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (flags & FCF_MINBUTTON)
        wf |= Qt::WindowMinimizeButtonHint;
    if (flags & FCF_MAXBUTTON)
        wf |= Qt::WindowMaximizeButtonHint;
    frame->setWindowFlags(wf);
    frame->setWindowTitle(FromBytes(title));
    if (flags & FCF_ICON) {
        if (const BitmapResource* icon = FindBitmapResource(id)) {
            frame->setWindowIcon(QIcon(QPixmap::fromImage(ReadImage(icon->data))));
        }
    }
    HWND frameHwnd = NewWindow(WindowKind::Frame, frame, nullptr, 0, 0);

    if (flags & FCF_MENU) {
        if (const MenuTemplate* menu = FindMenuTemplate(id)) {
            HWND menuHwnd;
            auto* bar = static_cast<QMenuBar*>(BuildMenuBar(*menu, frameHwnd, &menuHwnd));
            frame->setMenuBar(bar);
            // F10 opens the first menu of the bar, as in Gtk programs, its
            // first item selected as Down from the bar selects it.
            auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), frame);
            QObject::connect(f10, &QShortcut::activated, bar, [bar] {
                if (bar->actions().isEmpty())
                    return;
                QAction* first = bar->actions().first();
                bar->setActiveAction(first);
                if (QMenu* popup = first->menu()) {
                    for (QAction* item : popup->actions()) {
                        if (!item->isSeparator() && item->isEnabled()) {
                            popup->setActiveAction(item);
                            break;
                        }
                    }
                }
            });
        }
    }

    auto* area = new ClientWidget;
    area->setAcceptDrops(true);
    frame->setCentralWidget(area);
    HWND clientHwnd = NewWindow(WindowKind::Client, area, cls->proc, frameHwnd, FID_CLIENT);
    area->hwnd = clientHwnd;
    frame->client = clientHwnd;
    FindWindow(frameHwnd)->owner = clientHwnd;
    if (client)
        *client = clientHwnd;

    WinSendMsg(clientHwnd, WM_CREATE, 0, 0);
    gFontList.Join();
    if (style & WS_VISIBLE)
        frame->show();
    return frameHwnd;
}

BOOL WinDestroyWindow(HWND hwnd)
{
    Window* w = FindWindow(hwnd);
    if (!w)
        return FALSE;
    // Copied out now, because w points into a record that is erased before the widget is deleted.
    QWidget* widget = w->widget;
    std::vector<HWND> gone = { hwnd };
    // gone grows while it is walked, so children of children are found too. A frame 5 with client
    // 6 and menu 7 gives 5, 6, 7.
    for (size_t i = 0; i < gone.size(); i++) {
        for (auto& [h, child] : gWindows) {
            if (child.parent == gone[i])
                gone.push_back(h);
        }
    }
    // Clients hear WM_DESTROY while the records are still there, so their procedures can still use
    // the handles. The walk starts at 1: the window named in the call gets no message itself.
    for (size_t i = 1; i < gone.size(); i++) {
        if (FindWindow(gone[i])->kind == WindowKind::Client)
            WinSendMsg(gone[i], WM_DESTROY, 0, 0);
    }
    // Records go before the widget, so events raised by the deletion find no window and reach no
    // procedure.
    for (HWND h : gone)
        ForgetWindow(h);
    delete widget;
    return TRUE;
}

HWND WinQueryWindow(HWND hwnd, SHORT code, BOOL)
{
    Window* w = FindWindow(hwnd);
    if (!w || code != QW_PARENT)
        return 0;
    // A window without a parent, such as a frame, counts as a child of the desktop.
    return w->parent ? w->parent : HWND_DESKTOP;
}

HWND WinWindowFromID(HWND parent, USHORT id)
{
    Window* w = FindChild(parent, id);
    return w ? w->hwnd : 0;
}

BOOL WinDispatchMsg(HAB, const QMSG* qmsg)
{
    WinSendMsg(qmsg->hwnd, qmsg->msg, qmsg->mp1, qmsg->mp2);
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Window* w = FindWindow(hwnd);
    if (!w || !w->proc)
        return 0;
    // A plain call on the caller's thread that bypasses the queue. w is not used after it, since
    // the procedure may destroy its own window.
    return w->proc(hwnd, msg, mp1, mp2);
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM)
{
    // This is how the close box ends the program for a client that passes WM_CLOSE on to here.
    if (msg == WM_CLOSE)
        WinPostMsg(hwnd, WM_QUIT, 0, 0);
    return 0;
}

BOOL WinCalcFrameRect(HWND frame, RECTL* rect, BOOL client)
{
    auto* f = FindWindow(frame) ? qobject_cast<QMainWindow*>(FindWindow(frame)->widget) : nullptr;
    if (!f)
        return FALSE;
    // The window manager draws the border and title; the frame rectangle
    // here adds what the frame itself holds, the menu bar.
    int menu = f->menuBar() ? f->menuBar()->sizeHint().height() : 0;
    // Only the top edge moves, as the menu bar sits there and y grows upward. With a menu bar 24
    // high, a client top of 400 gives a frame top of 424, and client TRUE leads from 424 back to
    // 400.
    rect->yTop += client ? -menu : menu;
    return TRUE;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, USHORT flags)
{
    Window* w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    QWidget* widget = w->widget;
    QRect g = widget->geometry();
    // Size comes first, because the move below needs the new height: on a desktop 1080 high, y 100
    // with height 400 puts the top at 1080 - 100 - 400 = 580.
    if (flags & SWP_SIZE)
        g.setSize(QSize(cx, cy));
    if (flags & SWP_MOVE)
        g.moveTopLeft(QPoint(x, DesktopHeight() - y - g.height()));
    widget->setGeometry(g);
    // Frames cannot be resized by the user. setFixedSize also replaces the limits of an earlier
    // call, which setGeometry above is still held to.
    if (w->kind == WindowKind::Frame)
        widget->setFixedSize(g.size());
    if (flags & SWP_ACTIVATE) {
        widget->raise();
        widget->activateWindow();
    }
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect)
{
    Window* w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    *rect = { 0, 0, w->widget->width(), w->widget->height() };
    return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, RECTL* rect)
{
    Window* w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    // mapToGlobal gives the place on the screen for a child widget too, whose geometry counts from
    // its parent.
    QRect g(w->widget->mapToGlobal(QPoint(0, 0)), w->widget->size());
    // The reverse of the turn in WinSetWindowPos: top 580 and height 400 on 1080 give yBottom 100
    // and yTop 500. The right edge is left plus width, as QRect's right() would be one less.
    int h = DesktopHeight();
    *rect = { g.left(), h - g.top() - g.height(), g.left() + g.width(), h - g.top() };
    return TRUE;
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL*, BOOL)
{
    Window* w = FindWindow(hwnd);
    if (!w || !w->widget)
        return FALSE;
    // Marks the whole widget whatever the rectangle, and only schedules the painting: WM_PAINT
    // comes later from Qt's loop, once for several calls in a row.
    w->widget->update();
    return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS, RECTL*)
{
    Window* w = FindWindow(hwnd);
    int height = w && w->widget ? w->widget->height() : 0;
    // A space is allocated even for an unknown window, so each call needs its WinEndPaint.
    return reinterpret_cast<HPS>(new PresentationSpace { w ? w->painter : nullptr, height });
}

BOOL WinEndPaint(HPS hps)
{
    delete reinterpret_cast<PresentationSpace*>(hps);
    return TRUE;
}

HPS WinGetPS(HWND hwnd)
{
    Window* w = FindWindow(hwnd);
    int height = w && w->widget ? w->widget->height() : 0;
    // Has no painter, as Qt lets a widget be painted only inside its paint event. It serves calls
    // that merely want an HPS.
    return reinterpret_cast<HPS>(new PresentationSpace { nullptr, height });
}

BOOL WinReleasePS(HPS hps)
{
    return WinEndPaint(hps);
}

HBITMAP GpiLoadBitmap(HPS, HMODULE, USHORT id, LONG cx, LONG cy)
{
    const BitmapResource* resource = FindBitmapResource(id);
    if (!resource)
        return 0;
    QImage image = ReadImage(resource->data);
    if (image.isNull())
        return 0;
    // Stretches only when both sizes are positive; otherwise the stored size stays. The pixmap
    // returned belongs to the caller until GpiDeleteBitmap.
    if (cx > 0 && cy > 0)
        image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return reinterpret_cast<HBITMAP>(new QPixmap(QPixmap::fromImage(image)));
}

BOOL GpiDeleteBitmap(HBITMAP bitmap)
{
    delete reinterpret_cast<QPixmap*>(bitmap);
    return TRUE;
}

BOOL WinDrawBitmap(HPS hps, HBITMAP bitmap, const RECTL*, const POINTL* at, LONG, LONG, ULONG)
{
    auto* ps = reinterpret_cast<PresentationSpace*>(hps);
    auto* pixmap = reinterpret_cast<QPixmap*>(bitmap);
    if (!ps || !pixmap)
        return FALSE;
    // The point names the bitmap's lower left corner, Qt wants the upper left: in a window 400
    // high, a bitmap 32 high at y 10 is drawn at 400 - 10 - 32 = 358. Without a painter nothing is
    // drawn, yet the call succeeds.
    if (ps->painter)
        ps->painter->drawPixmap(at->x, ps->height - at->y - pixmap->height(), *pixmap);
    return TRUE;
}

BOOL WinAlarm(HWND, ULONG)
{
    QApplication::beep();
    return TRUE;
}

void* WinQueryHostWidget(HWND hwnd)
{
    Window* w = FindWindow(hwnd);
    // Converted to QWidget* before it becomes void*, so a caller must cast it back to exactly that
    // type.
    return w ? static_cast<QWidget*>(w->widget) : nullptr;
}

QImage ReadImage(std::span<const BYTE> data)
{
    const char* format = nullptr;
    if (data.size() >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        format = "PNG";
    else if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M')
        format = "BMP";
    if (!format)
        return {};
    QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
