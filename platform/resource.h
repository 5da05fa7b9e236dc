// Resources: menu and dialog templates as data, and bitmaps, found by id.
// The program registers its table once at start; the window services
// build menus and dialogs from it.
#pragma once

#include "platform/types.h"

#include <span>

// Menu item styles and attributes.
constexpr USHORT MIS_TEXT = 0x0001;
constexpr USHORT MIS_BITMAP = 0x0002;
constexpr USHORT MIS_SEPARATOR = 0x0004;
constexpr USHORT MIS_SUBMENU = 0x0010;
constexpr USHORT MIA_NODISMISS = 0x0020;
constexpr USHORT MIA_CHECKED = 0x2000;
constexpr USHORT MIA_DISABLED = 0x4000;

constexpr SHORT MIT_NONE = -1; // the id of an item that has none

// One item of a menu; a submenu lists its items in items.
struct MenuItemTemplate {
    const char* text; // "~" marks the mnemonic
    SHORT id;
    USHORT style;
    USHORT attribute;
    std::span<const MenuItemTemplate> items;
};

struct MenuTemplate {
    USHORT id;
    std::span<const MenuItemTemplate> items; // the action bar
};

// Dialog controls; styles are the old system's bits where it has them.
enum class ControlKind {
    EntryField,
    PushButton,
    CheckBox, // automatic check box
    StaticText,
    StaticIcon, // text holds the icon's resource id as a decimal number
    ListBox,
    ComboBox, // drop-down list
};

constexpr ULONG WS_TABSTOP = 0x00020000;
constexpr ULONG WS_GROUP = 0x00010000;
constexpr ULONG ES_MARGIN = 0x00000008;
constexpr ULONG ES_AUTOSCROLL = 0x00000004;
constexpr ULONG BS_DEFAULT = 0x00000400;
constexpr ULONG DT_LEFT = 0x00000000;
constexpr ULONG DT_CENTER = 0x00000100;
constexpr ULONG DT_RIGHT = 0x00000200;
constexpr ULONG DT_VCENTER = 0x00000400;
constexpr ULONG DT_WORDBREAK = 0x00004000;
constexpr ULONG LS_MULTIPLESEL = 0x00000001;

// Positions in dialog units from the lower left corner of the dialog.
struct ControlTemplate {
    ControlKind kind;
    SHORT id;
    const char* text;
    SHORT x, y, cx, cy;
    ULONG style;
};

constexpr ULONG FCF_DLGBORDER = 0x00000080;

struct DialogTemplate {
    USHORT id;
    const char* title; // NULL: no title bar
    SHORT x, y, cx, cy;
    std::span<const ControlTemplate> controls; // template order is tab order
};

struct BitmapResource {
    USHORT id;
    std::span<const BYTE> data; // an image file (BMP or PNG)
};

struct ResourceTable {
    std::span<const MenuTemplate> menus;
    std::span<const DialogTemplate> dialogs;
    std::span<const BitmapResource> bitmaps; // icons too, by their id
};

void RegisterResources(const ResourceTable* table);
const MenuTemplate* FindMenuTemplate(USHORT id);
const DialogTemplate* FindDialogTemplate(USHORT id);
const BitmapResource* FindBitmapResource(USHORT id);
