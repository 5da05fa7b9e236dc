// Menu 301: the File menu with the Settings submenu and its option groups.
#include "resources/karvo.h"
#include "resources/resources.h"

namespace {

// Plain text without MIS_SUBMENU: one option of a group. These carry no MIA_NODISMISS, so picking
// one closes the menu, unlike the toggles in kSettings.
constexpr USHORT CHOICE = MIS_TEXT;
// MIA_DISABLED keeps the line from being picked and MIT_NONE gives it no command, so one constant
// serves several menus.
constexpr MenuItemTemplate SEPARATOR = { "", MIT_NONE, MIS_SEPARATOR, MIA_DISABLED, {} };

// The ids run without a gap from 801 to 807, because a setting is checked as a range and its job
// code is the distance from the first id: FILE gives 807 - 801 = 6.
constexpr MenuItemTemplate kPorts[] = {
    { "LPT1", IDM_LPT1, CHOICE, 0, {} },
    { "LPT2", IDM_LPT2, CHOICE, 0, {} },
    { "LPT3", IDM_LPT3, CHOICE, 0, {} },
    { "COM1", IDM_COM1, CHOICE, 0, {} },
    { "COM2", IDM_COM2, CHOICE, 0, {} },
    { "COM3", IDM_COM3, CHOICE, 0, {} },
    { "FILE", IDM_TOFILE, CHOICE, 0, {} },
};

constexpr MenuItemTemplate kPageFormats[] = {
    { "1-Up", IDM_ONEUP, CHOICE, 0, {} },
    { "2-Up", IDM_TWOUP, CHOICE, 0, {} },
    { "4-Up", IDM_FOURUP, CHOICE, 0, {} },
};

// Id and width rise together, so the code is the width less 2: a tab of 8 gives 867 - 861 = 6. An
// id put in the middle would shift the codes after it.
constexpr MenuItemTemplate kTabSizes[] = {
    { "2", IDM_TAB2, CHOICE, 0, {} },
    { "3", IDM_TAB3, CHOICE, 0, {} },
    { "4", IDM_TAB4, CHOICE, 0, {} },
    { "5", IDM_TAB5, CHOICE, 0, {} },
    { "6", IDM_TAB6, CHOICE, 0, {} },
    { "7", IDM_TAB7, CHOICE, 0, {} },
    { "8", IDM_TAB8, CHOICE, 0, {} },
    { "9", IDM_TAB9, CHOICE, 0, {} },
    { "10", IDM_TAB10, CHOICE, 0, {} },
};

// The six choices are 911 to 916. Edit Text has 910, just below that range, so SettingOfMenuId
// finds no setting for it.
constexpr MenuItemTemplate kWatermarks[] = {
    { "None", IDM_WMNONE, CHOICE, 0, {} },
    { "Very Light", IDM_WMVERYLIGHT, CHOICE, 0, {} },
    { "Light", IDM_WMLIGHT, CHOICE, 0, {} },
    { "Medium", IDM_WMMEDIUM, CHOICE, 0, {} },
    { "Dark", IDM_WMDARK, CHOICE, 0, {} },
    { "Outline", IDM_WMOUTLINE, CHOICE, 0, {} },
    SEPARATOR,
    { "Edit Text...", IDM_EDITTEXT, MIS_TEXT, 0, {} },
};

constexpr MenuItemTemplate kBindings[] = {
    { "None", IDM_BINDNONE, CHOICE, 0, {} },
    { ".25 Inch", IDM_BIND25, CHOICE, 0, {} },
    { ".50 Inch", IDM_BIND50, CHOICE, 0, {} },
};

constexpr MenuItemTemplate kBorders[] = {
    { "None", IDM_BORDERNONE, CHOICE, 0, {} },
    { "Thin Line", IDM_BORDERTHIN, CHOICE, 0, {} },
    { "Fountain", IDM_BORDERFOUNTAIN, CHOICE, 0, {} },
};

// The leading space pads the two-digit screens to the width of the three-digit ones.
constexpr MenuItemTemplate kHalftones[] = {
    { " 53 LPI", IDM_HALFTONE53, CHOICE, 0, {} },
    { " 75 LPI", IDM_HALFTONE75, CHOICE, 0, {} },
    { " 85 LPI", IDM_HALFTONE85, CHOICE, 0, {} },
    { "100 LPI", IDM_HALFTONE100, CHOICE, 0, {} },
    { "133 LPI", IDM_HALFTONE133, CHOICE, 0, {} },
};

// Two id blocks, parted by the separator: 920 to 923 above, 941 to 952 below; 930 and 931 in
// between belong to the papers. 940 has no item, so a set chosen by name matches none of these.
constexpr MenuItemTemplate kCharsets[] = {
    { "Automatic", IDM_CHARSETAUTO, CHOICE, 0, {} },
    { "UTF-8", IDM_CHARSETUTF8, CHOICE, 0, {} },
    { "Latin-1", IDM_CHARSETLATIN1, CHOICE, 0, {} },
    { "As Is", IDM_CHARSETASIS, CHOICE, 0, {} },
    SEPARATOR,
    { "Windows-1252 (Western)", IDM_CHARSETCP1252, CHOICE, 0, {} },
    { "ISO-8859-15 (Western, Euro)", IDM_CHARSETLATIN9, CHOICE, 0, {} },
    { "Windows-1250 (Central European)", IDM_CHARSETCP1250, CHOICE, 0, {} },
    { "ISO-8859-2 (Central European)", IDM_CHARSETLATIN2, CHOICE, 0, {} },
    { "Windows-1251 (Cyrillic)", IDM_CHARSETCP1251, CHOICE, 0, {} },
    { "KOI8-R (Russian)", IDM_CHARSETKOI8R, CHOICE, 0, {} },
    { "CP437 (DOS)", IDM_CHARSETCP437, CHOICE, 0, {} },
    { "CP850 (DOS Western)", IDM_CHARSETCP850, CHOICE, 0, {} },
    { "Shift_JIS (Japanese)", IDM_CHARSETSJIS, CHOICE, 0, {} },
    { "GB18030 (Chinese)", IDM_CHARSETGB18030, CHOICE, 0, {} },
    { "Big5 (Traditional Chinese)", IDM_CHARSETBIG5, CHOICE, 0, {} },
    { "EUC-KR (Korean)", IDM_CHARSETEUCKR, CHOICE, 0, {} },
};

constexpr MenuItemTemplate kPapers[] = {
    { "Letter", IDM_PAPERLETTER, CHOICE, 0, {} },
    { "A4", IDM_PAPERA4, CHOICE, 0, {} },
};

constexpr MenuItemTemplate kDirections[] = {
    { "Automatic", IDM_DIRAUTO, CHOICE, 0, {} },
    { "Left to Right", IDM_DIRLTR, CHOICE, 0, {} },
    { "Right to Left", IDM_DIRRTL, CHOICE, 0, {} },
};

constexpr USHORT SUBMENU = MIS_TEXT | MIS_SUBMENU;

// The group titles have no id; a choice is known by the id of the item picked inside.
// MIA_NODISMISS on the toggles leaves the menu open, so several can be switched in one visit.
constexpr MenuItemTemplate kSettings[] = {
    { "Port", MIT_NONE, SUBMENU, MIA_NODISMISS, kPorts },
    { "Page Format", MIT_NONE, SUBMENU, MIA_NODISMISS, kPageFormats },
    { "Tab Size", MIT_NONE, SUBMENU, MIA_NODISMISS, kTabSizes },
    { "Watermarks", MIT_NONE, SUBMENU, MIA_NODISMISS, kWatermarks },
    { "Binding Margin", MIT_NONE, SUBMENU, MIA_NODISMISS, kBindings },
    { "Borders", MIT_NONE, SUBMENU, MIA_NODISMISS, kBorders },
    { "Halftones", MIT_NONE, SUBMENU, MIA_NODISMISS, kHalftones },
    { "Character Set", MIT_NONE, SUBMENU, MIA_NODISMISS, kCharsets },
    { "Paper", MIT_NONE, SUBMENU, MIA_NODISMISS, kPapers },
    { "Text Direction", MIT_NONE, SUBMENU, MIA_NODISMISS, kDirections },
    SEPARATOR,
    { "Page Numbers", IDM_PAGENUMBERS, MIS_TEXT, MIA_NODISMISS, {} },
    { "Date/Time Stamp", IDM_DATESTAMP, MIS_TEXT, MIA_NODISMISS, {} },
    { "File Name", IDM_FILENAME, MIS_TEXT, MIA_NODISMISS, {} },
    { "Line Numbers", IDM_LINENUMBERS, MIS_TEXT, MIA_NODISMISS, {} },
    { "Honor FormFeeds", IDM_FORMFEEDS, MIS_TEXT, MIA_NODISMISS, {} },
    { "DSC Page Marks", IDM_DSC, MIS_TEXT, MIA_NODISMISS, {} },
    SEPARATOR,
    { "Save Settings", IDM_SAVESETTINGS, MIS_TEXT, 0, {} },
};

// The tilde marks the mnemonic letter: V for Preview, since P is Print's in the same menu.
constexpr MenuItemTemplate kFile[] = {
    { "~Print...", IDM_PRINT, MIS_TEXT, 0, {} },
    { "Pre~view...", IDM_PREVIEW, MIS_TEXT, 0, {} },
    SEPARATOR,
    { "~Settings", MIT_NONE, SUBMENU, MIA_NODISMISS, kSettings },
    SEPARATOR,
    { "A~bout KARVO...", IDM_ABOUT, MIS_TEXT, 0, {} },
};

constexpr MenuItemTemplate kActionBar[] = {
    { "~File", IDM_FILE, SUBMENU, 0, kFile },
};

} // namespace

// A const object at namespace scope is local to its file unless it is extern; the word here lets
// other files link to the menu.
extern const MenuTemplate KarvoMenu = { ID_RESOURCE, kActionBar };
