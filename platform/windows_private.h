// The window services' own bookkeeping, shared by window.cpp, menu.cpp,
// dialog.cpp and msgbox.cpp.
#pragma once

#include "platform/window.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <span>

class QPainter;

enum class WindowKind { Frame, Client, Menu, Dialog, Control };

struct Window {
    HWND hwnd;
    WindowKind kind;
    QPointer<QWidget> widget;
    PFNWP proc;        // the window procedure; controls have their own
    HWND parent;       // frame of a client or menu, dialog of a control
    USHORT id;         // FID_CLIENT, FID_MENU, a control id
    HWND owner;        // a frame's client, a dialog's owner
    QPainter* painter; // while a WM_PAINT is handled
    ULONG result;      // a dialog's, once dismissed
    bool dismissed;
};

// Makes sure the application object exists and drives the calling
// thread's queue.
void EnsureApplication();

// Closes the connection WinDisplayAvailable found the X server with, once
// Qt has its own (display.cpp); nothing when there is none.
void CloseDisplayCheck();

HWND NewWindow(WindowKind kind, QWidget* widget, PFNWP proc, HWND parent, USHORT id);
Window* FindWindow(HWND hwnd);
void ForgetWindow(HWND hwnd);
Window* FindChild(HWND parent, USHORT id);

// Runs the host event loop until *done, as a modal loop: messages posted
// meanwhile are dispatched.
void RunModalLoop(const bool* done);
struct ModalScope {
    ModalScope();
    ~ModalScope();
};

// "~" marks the mnemonic in the old system, "&" in Qt.
QString MnemonicText(const char* text);

// A text as the user reads it: UTF-8, or Latin-1 where its bytes are no
// UTF-8.
QString FromBytes(const char* text);

// The menu of a frame, built from the template of id.
QWidget* BuildMenuBar(const MenuTemplate& menu, HWND frame, HWND* menuWindow);

// Desktop height in pixels, for turning lower-left coordinates around.
int DesktopHeight();

// The image of a bitmap resource, read by the reader of its format
// alone (PNG or BMP, by its first bytes): asked to guess, Qt's reader loads
// every image plugin there is to ask it, which costs the window's start a
// tenth of its time. A null image when the bytes are neither or broken.
QImage ReadImage(std::span<const BYTE> data);
