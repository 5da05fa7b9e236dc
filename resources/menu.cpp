// Menu 301: the File menu with the Settings submenu and its option groups.
#include "resources/karvo.h"
#include "resources/resources.h"

namespace {

constexpr USHORT CHOICE = MIS_TEXT;
constexpr MenuItemTemplate SEPARATOR = { "", MIT_NONE, MIS_SEPARATOR, MIA_DISABLED, {} };

constexpr MenuItemTemplate kPorts[] = {
    { "LPT1", 801, CHOICE, 0, {} }, { "LPT2", 802, CHOICE, 0, {} }, { "LPT3", 803, CHOICE, 0, {} },
    { "COM1", 804, CHOICE, 0, {} }, { "COM2", 805, CHOICE, 0, {} }, { "COM3", 806, CHOICE, 0, {} },
    { "FILE", 807, CHOICE, 0, {} },
};

constexpr MenuItemTemplate kPageFormats[] = {
    { "1-Up", 821, CHOICE, 0, {} }, { "2-Up", 822, CHOICE, 0, {} }, { "4-Up", 823, CHOICE, 0, {} },
};

constexpr MenuItemTemplate kTabSizes[] = {
    { "2", 861, CHOICE, 0, {} }, { "3", 862, CHOICE, 0, {} }, { "4", 863, CHOICE, 0, {} },
    { "5", 864, CHOICE, 0, {} }, { "6", 865, CHOICE, 0, {} }, { "7", 866, CHOICE, 0, {} },
    { "8", 867, CHOICE, 0, {} }, { "9", 868, CHOICE, 0, {} }, { "10", 869, CHOICE, 0, {} },
};

constexpr MenuItemTemplate kWatermarks[] = {
    { "None", 911, CHOICE, 0, {} }, { "Very Light", 912, CHOICE, 0, {} }, { "Light", 913, CHOICE, 0, {} },
    { "Medium", 914, CHOICE, 0, {} }, { "Dark", 915, CHOICE, 0, {} }, { "Outline", 916, CHOICE, 0, {} },
    SEPARATOR,
    { "Edit Text...", IDM_EDITTEXT, MIS_TEXT, 0, {} },
};

constexpr MenuItemTemplate kBindings[] = {
    { "None", 880, CHOICE, 0, {} }, { ".25 Inch", 881, CHOICE, 0, {} }, { ".50 Inch", 882, CHOICE, 0, {} },
};

constexpr MenuItemTemplate kBorders[] = {
    { "None", 900, CHOICE, 0, {} }, { "Thin Line", 901, CHOICE, 0, {} }, { "Fountain", 902, CHOICE, 0, {} },
};

constexpr MenuItemTemplate kHalftones[] = {
    { " 53 LPI", 811, CHOICE, 0, {} }, { " 75 LPI", 812, CHOICE, 0, {} }, { " 85 LPI", 813, CHOICE, 0, {} },
    { "100 LPI", 814, CHOICE, 0, {} }, { "133 LPI", 815, CHOICE, 0, {} },
};

constexpr USHORT SUBMENU = MIS_TEXT | MIS_SUBMENU;

constexpr MenuItemTemplate kSettings[] = {
    { "Port", MIT_NONE, SUBMENU, MIA_NODISMISS, kPorts },
    { "Page Format", MIT_NONE, SUBMENU, MIA_NODISMISS, kPageFormats },
    { "Tab Size", MIT_NONE, SUBMENU, MIA_NODISMISS, kTabSizes },
    { "Watermarks", MIT_NONE, SUBMENU, MIA_NODISMISS, kWatermarks },
    { "Binding Margin", MIT_NONE, SUBMENU, MIA_NODISMISS, kBindings },
    { "Borders", MIT_NONE, SUBMENU, MIA_NODISMISS, kBorders },
    { "Halftones", MIT_NONE, SUBMENU, MIA_NODISMISS, kHalftones },
    SEPARATOR,
    { "Page Numbers", IDM_PAGENUMBERS, MIS_TEXT, MIA_NODISMISS, {} },
    { "Date/Time Stamp", IDM_DATESTAMP, MIS_TEXT, MIA_NODISMISS, {} },
    { "File Name", IDM_FILENAME, MIS_TEXT, MIA_NODISMISS, {} },
    { "Line Numbers", IDM_LINENUMBERS, MIS_TEXT, MIA_NODISMISS, {} },
    { "Honor FormFeeds", IDM_FORMFEEDS, MIS_TEXT, MIA_NODISMISS, {} },
    SEPARATOR,
    { "Save Settings", IDM_SAVESETTINGS, MIS_TEXT, 0, {} },
};

constexpr MenuItemTemplate kFile[] = {
    { "~Print...", IDM_PRINT, MIS_TEXT, 0, {} },
    SEPARATOR,
    { "~Settings", MIT_NONE, SUBMENU, MIA_NODISMISS, kSettings },
    SEPARATOR,
    { "A~bout KARVO...", IDM_ABOUT, MIS_TEXT, 0, {} },
};

constexpr MenuItemTemplate kActionBar[] = {
    { "~File", IDM_FILE, SUBMENU, 0, kFile },
};

} // namespace

extern const MenuTemplate KarvoMenu = { ID_RESOURCE, kActionBar };
