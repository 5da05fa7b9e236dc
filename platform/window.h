// Windows: classes and procedures, the standard frame window, sending and
// dispatching messages, painting, bitmaps. On Qt 6 Widgets.
#pragma once

#include "platform/msgqueue.h"
#include "platform/resource.h"

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
typedef uintptr_t HPS;
typedef uintptr_t HBITMAP;
typedef uintptr_t HMODULE;

constexpr HWND HWND_DESKTOP = 1;
constexpr HWND HWND_TOP = 3;
constexpr HPS NULLHANDLE = 0;

constexpr USHORT WM_SIZE = 0x0007;
constexpr USHORT WM_CONTROL = 0x0030;
constexpr USHORT WM_INITDLG = 0x003B;
// Files dropped on a client window: mp1 points at their Linux paths, each
// ended by a NUL and the list by another; mp2 is their count. Sent.
constexpr USHORT WM_DROPFILES = 0x1000;

constexpr ULONG CS_SIZEREDRAW = 0x00000004;
constexpr ULONG WS_VISIBLE = 0x80000000;

constexpr ULONG FCF_TITLEBAR = 0x00000001;
constexpr ULONG FCF_SYSMENU = 0x00000002;
constexpr ULONG FCF_MENU = 0x00000004;
constexpr ULONG FCF_MINBUTTON = 0x00000010;
constexpr ULONG FCF_MAXBUTTON = 0x00000020;
constexpr ULONG FCF_BORDER = 0x00000200;
constexpr ULONG FCF_TASKLIST = 0x00000800;
constexpr ULONG FCF_ICON = 0x00004000;

constexpr SHORT QW_PARENT = 5;
constexpr USHORT FID_MENU = 0x8005;
constexpr USHORT FID_CLIENT = 0x8008;

constexpr USHORT SWP_SIZE = 0x0001;
constexpr USHORT SWP_MOVE = 0x0002;
constexpr USHORT SWP_ACTIVATE = 0x0080;

constexpr LONG CLR_NEUTRAL = -255;
constexpr LONG CLR_BACKGROUND = 0;
constexpr ULONG DBM_NORMAL = 0x0000;

constexpr ULONG WA_ERROR = 2;

// Desktop coordinates: origin at the lower left of the screen.
struct RECTL {
    LONG xLeft, yBottom, xRight, yTop;
};
struct POINTL {
    LONG x, y;
};

// The window system comes up on the first call and runs the queue of the
// thread that created it.
HAB WinInitializeWindows(USHORT options);

// Whether there is a display to open windows on: the X server or Wayland
// compositor that the environment names answers, or QT_QPA_PLATFORM names
// a platform without one (offscreen). Else why not, in one line. Asked
// before the first window service: where Qt's first choice does not
// answer and a later one does, QT_QPA_PLATFORM is set to that one.
BOOL WinDisplayAvailable(const char** reason);

BOOL WinRegisterClass(HAB hab, const char* className, PFNWP proc, ULONG style, USHORT windowWords);

// The frame window with the parts frameFlags asks for, its menu and icon
// from resource id; the client window of class className, which receives
// WM_CREATE before this returns.
HWND WinCreateStdWindow(HWND parent, ULONG style, ULONG* frameFlags, const char* className, const char* title,
    ULONG clientStyle, HMODULE module, USHORT id, HWND* client);
BOOL WinDestroyWindow(HWND hwnd);

HWND WinQueryWindow(HWND hwnd, SHORT code, BOOL lock);
HWND WinWindowFromID(HWND parent, USHORT id);

BOOL WinDispatchMsg(HAB hab, const QMSG* qmsg);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL WinCalcFrameRect(HWND frame, RECTL* rect, BOOL client);
BOOL WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, USHORT flags);
BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect); // client area, in its own coordinates
BOOL WinQueryWindowPos(HWND hwnd, RECTL* rect);  // in desktop coordinates

BOOL WinInvalidateRect(HWND hwnd, const RECTL* rect, BOOL children);
HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* rect);
BOOL WinEndPaint(HPS hps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);

// A bitmap resource stretched to cx by cy, or at its stored size for 0 by 0.
HBITMAP GpiLoadBitmap(HPS hps, HMODULE module, USHORT id, LONG cx, LONG cy);
BOOL GpiDeleteBitmap(HBITMAP bitmap);
BOOL WinDrawBitmap(
    HPS hps, HBITMAP bitmap, const RECTL* part, const POINTL* at, LONG foreground, LONG background, ULONG flags);

BOOL WinAlarm(HWND desktop, ULONG style);

// For tests: the host widget behind a handle, and the depth of modal loops.
void* WinQueryHostWidget(HWND hwnd);
int WinQueryModalDepth();
