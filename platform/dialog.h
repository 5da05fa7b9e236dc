// Modal dialogs built from dialog templates, and their controls.
//
// One horizontal dialog unit is a quarter of the dialog font's average
// character width, one vertical unit an eighth of its height; positions
// count from the dialog's lower left corner. Template order is tab order.
// Enter presses the default button; Esc sends WM_COMMAND with DID_CANCEL.
#pragma once

#include "platform/window.h"

constexpr USHORT DID_OK = 1;
constexpr USHORT DID_CANCEL = 2;

// EM_SETTEXTLIMIT: mp1 the most characters an entry field takes, counted
// as Unicode code points (a letter with a combining accent is two),
// whatever bytes of UTF-8 they take.
// EM_SETBYTELIMIT, this platform's own: mp1 the most bytes its text may
// take as UTF-8, the way WinQueryDlgItemText gives it back, for a field
// whose text fills a buffer of that size; no more characters either.
// Either way the field takes any characters that fit, and of an edit that
// would go past them keeps only what fits, in whole characters (a letter
// with its accents is one), so that what it shows is what it gives back.
// A text set by WinSetDlgItemText shows its first characters up to the
// limit's number, with the bytes they stand for kept as they are until
// it is edited.
constexpr USHORT EM_SETTEXTLIMIT = 0x0143;
constexpr USHORT EM_SETBYTELIMIT = 0x014F;
constexpr USHORT BM_QUERYCHECK = 0x0124;
constexpr USHORT BM_SETCHECK = 0x0125;
constexpr USHORT BM_CLICK = 0x0120;

constexpr USHORT LM_QUERYITEMCOUNT = 0x0160;
constexpr USHORT LM_INSERTITEM = 0x0161;
constexpr USHORT LM_SELECTITEM = 0x0164;
constexpr USHORT LM_QUERYSELECTION = 0x0165;
constexpr USHORT LM_QUERYITEMTEXT = 0x0167;
constexpr USHORT LM_DELETEALL = 0x016E;
// List notifications, in the high word of WM_CONTROL's mp1 (the control
// id in the low word).
constexpr USHORT LN_SELECT = 1;
constexpr USHORT LN_ENTER = 5;
constexpr USHORT CBN_EFCHANGE = 1;

// LM_INSERTITEM: mp1 the index or LIT_END / LIT_SORTASCENDING (sorted
// without regard to case), mp2 the text; the index it went to.
// LM_SELECTITEM: mp1 the index, mp2 TRUE to select. LM_QUERYSELECTION:
// mp1 LIT_FIRST or the index to search after; the next selected index or
// LIT_NONE. LM_QUERYITEMTEXT: mp1 MPFROM2SHORT(index, buffer size), mp2
// the buffer; the length copied.
constexpr SHORT LIT_END = -1;
constexpr SHORT LIT_SORTASCENDING = -2;
constexpr SHORT LIT_NONE = -1;
constexpr SHORT LIT_FIRST = -1;

// Runs dialog id modally; the result is what WinDismissDlg was given.
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE module, USHORT id, void* createParams);
BOOL WinDismissDlg(HWND dialog, ULONG result);
MRESULT WinDefDlgProc(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);

MRESULT WinSendDlgItemMsg(HWND dialog, USHORT id, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinSetDlgItemText(HWND dialog, USHORT id, const char* text);
// Copies at most length bytes, NUL included; returns the length copied.
SHORT WinQueryDlgItemText(HWND dialog, USHORT id, SHORT length, char* text);
// Lets a control take input, or greys it and takes it out of the tab
// order; FALSE for no such control.
BOOL WinEnableControl(HWND dialog, USHORT id, BOOL enable);
