// The Settings menu's check marks, kept a picture of Settings.
#include "shell/settings.h"
#include "shell/shell.h"

#include "platform/menu.h"
#include "platform/msgbox.h"
#include "resources/karvo.h"

namespace {

void SetCheck(USHORT id, bool checked)
{
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
        MPFROM2SHORT(MIA_CHECKED, checked ? MIA_CHECKED : 0));
}

} // namespace

void LoadSettings(HAB, HWND menu)
{
    hwndMenu = menu;
    ReadSavedSettings(&Settings, WatermarkText);
    // Every item starts unchecked; the order is the record's.
    const USHORT ids[] = { Settings.portId, Settings.halftoneId, Settings.layoutId, Settings.tabId };
    for (USHORT id : ids)
        SetCheck(id, true);
    if (Settings.pageNumbers)
        SetCheck(IDM_PAGENUMBERS, true);
    if (Settings.dateStamp)
        SetCheck(IDM_DATESTAMP, true);
    if (Settings.fileNameHeader)
        SetCheck(IDM_FILENAME, true);
    SetCheck(Settings.bindingId, true);
    if (Settings.lineNumbers)
        SetCheck(IDM_LINENUMBERS, true);
    SetCheck(Settings.borderId, true);
    SetCheck(Settings.watermarkId, true);
    if (Settings.formFeeds)
        SetCheck(IDM_FORMFEEDS, true);
}

void SaveSettings(HAB)
{
    if (WriteSavedSettings(Settings, WatermarkText))
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Default Settings SUCCESSFULLY Saved To OS2.INI File.", "KARVO", 0,
            MB_OK);
    else
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
            "BAD return code from WinWriteProfileData. Unable to Save Settings to OS2.INI File.", "KARVO", 0,
            MB_OK | MB_ICONEXCLAMATION);
}

bool SettingsCommand(USHORT id)
{
    for (const SettingsGroup& g : kSettingsGroups) {
        if (id >= g.first && id <= g.last) {
            SetCheck(Settings.*g.field, false);
            Settings.*g.field = id;
            SetCheck(id, true);
            return true;
        }
    }
    for (const SettingsToggle& t : kSettingsToggles) {
        if (id == t.id) {
            bool on = Settings.*t.field != 1;
            SetCheck(id, on);
            Settings.*t.field = on ? 1 : 0;
            return true;
        }
    }
    return false;
}

void SetMenuItemEnabled(HWND window, USHORT id, BOOL enable)
{
    HWND menu = WinWindowFromID(WinQueryWindow(window, QW_PARENT, FALSE), FID_MENU);
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
        MPFROM2SHORT(MIA_DISABLED, enable ? 0 : MIA_DISABLED));
}
