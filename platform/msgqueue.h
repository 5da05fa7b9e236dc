// Message queues and posting, for programs with and without windows.
//
// Each thread that reads messages creates one queue. A window handle
// belongs to the queue of the thread that created it; WinPostMsg may be
// called from any thread, never waits, and messages arrive in the order
// they were posted.
#pragma once

#include "platform/types.h"

constexpr USHORT WM_NULL = 0x0000;
constexpr USHORT WM_CREATE = 0x0001;
constexpr USHORT WM_DESTROY = 0x0002;
constexpr USHORT WM_COMMAND = 0x0020;
constexpr USHORT WM_PAINT = 0x0023;
constexpr USHORT WM_TIMER = 0x0024;
constexpr USHORT WM_CLOSE = 0x0029;
constexpr USHORT WM_QUIT = 0x002A;
constexpr USHORT WM_USER = 0x1000;

struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};

HAB WinInitialize(USHORT options);
BOOL WinTerminate(HAB hab);

HMQ WinCreateMsgQueue(HAB hab, SHORT queueSize);
BOOL WinDestroyMsgQueue(HMQ hmq);

// A window with no picture that only receives messages, owned by the
// calling thread's queue.
HWND WinCreateObjectWindow(HMQ hmq);
BOOL WinDestroyObjectWindow(HWND hwnd);

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Waits for the next message of the calling thread's queue; FALSE for
// WM_QUIT. hwndFilter, first and last are accepted as 0 (no filter).
BOOL WinGetMsg(HAB hab, QMSG* qmsg, HWND hwndFilter, ULONG first, ULONG last);

// Does not wait: takes (PM_REMOVE) or looks at the next message of the
// calling thread's queue; FALSE when there is none.
constexpr ULONG PM_NOREMOVE = 0;
constexpr ULONG PM_REMOVE = 1;
BOOL WinPeekMsg(HAB hab, QMSG* qmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG flags);

// A host event loop (the window system) runs a queue: wake is called,
// from the posting thread, after each message posted to it and when a
// timer is started; wait is called by WinGetMsg on the queue's thread,
// instead of sleeping, to let the host loop run until it has been woken
// or milliseconds have passed (-1: no limit), when the next timer is due.
struct QueueHooks {
    void (*wake)();
    void (*wait)(int milliseconds);
};
void SetQueueHooks(HMQ hmq, const QueueHooks* hooks);

// WM_TIMER with mp1 = id every timeout milliseconds, until stopped.
BOOL WinStartTimer(HAB hab, HWND hwnd, USHORT id, USHORT timeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, USHORT id);
