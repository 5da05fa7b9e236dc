// Menus built from menu templates: check marks, disabled items, pictures.
#pragma once

#include "platform/window.h"

constexpr USHORT MM_SETITEM = 0x0187;
constexpr USHORT MM_QUERYITEMATTR = 0x0190;
constexpr USHORT MM_SETITEMATTR = 0x0192;
constexpr USHORT MM_QUERYITEMTEXT = 0x018B;

// The item record of MM_SETITEM.
struct MENUITEM {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    uintptr_t hItem; // an HBITMAP for MIS_BITMAP
};

// MM_SETITEMATTR: mp1 MPFROM2SHORT(id, search submenus), mp2
// MPFROM2SHORT(mask, value); MM_QUERYITEMATTR: mp2 the mask, result the
// attribute bits. MM_SETITEM: mp1 MPFROM2SHORT(0, search), mp2 a MENUITEM*.
// Choosing an item posts WM_COMMAND (mp1 = id) to the frame's client.
