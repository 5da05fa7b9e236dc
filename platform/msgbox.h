// Message boxes: modal; messages posted meanwhile are still dispatched.
#pragma once

#include "platform/window.h"

constexpr ULONG MB_OK = 0x0000;
constexpr ULONG MB_OKCANCEL = 0x0001;
// The icon is a number in bits 4 to 7, not a set of flags: 0x0030 shares bits with 0x0010 and
// 0x0020, so mask with 0x00F0 and compare the whole value.
constexpr ULONG MB_ICONQUESTION = 0x0010;
constexpr ULONG MB_ICONEXCLAMATION = 0x0020;
constexpr ULONG MB_ICONASTERISK = 0x0030;
constexpr ULONG MB_ICONHAND = 0x0040;
constexpr ULONG MB_DEFBUTTON1 = 0x0000;
constexpr ULONG MB_DEFBUTTON2 = 0x0100;

constexpr USHORT MBID_OK = 1;
constexpr USHORT MBID_CANCEL = 2;

USHORT WinMessageBox(HWND parent, HWND owner, const char* text, const char* caption, USHORT windowId, ULONG style);
