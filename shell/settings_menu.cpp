// The Settings menu's check marks, kept a picture of Settings.
#include "shell/shell.h"

#include "platform/errors.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "settings/saved.h"
#include "settings/settings.h"

namespace {

void SetCheck(USHORT id, bool checked)
{
    // The TRUE lets the menu look for the id in its submenus too. The first MIA_CHECKED is the
    // mask, so the item's other attributes, such as MIA_DISABLED, keep their state.
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_CHECKED, checked ? MIA_CHECKED : 0));
}

} // namespace

void LoadSettings(HAB, HWND menu)
{
    hwndMenu = menu;
    // Start values go in first because the reader leaves a field as it was when its saved word is
    // out of range.
    TakeSystemStartValues(&Settings);
    ReadSavedSettings(&Settings, WatermarkText);
    // Every item starts unchecked; the order is the record's.
    for (const SettingDescription& setting : kSettingTable) {
        USHORT value = Settings.*setting.word;
        // A choice's word is itself the id of the item to check, while a toggle's word is a flag
        // and its item is setting.first.
        if (setting.kind == SettingKind::Choice)
            SetCheck(value, true);
        else if (setting.kind == SettingKind::Toggle && value != 0)
            SetCheck(setting.first, true);
    }
}

void SaveSettings(HAB)
{
    if (WriteSavedSettings(Settings, WatermarkText) == NO_ERROR)
        WinMessageBox(
            HWND_DESKTOP, HWND_DESKTOP, "Default Settings SUCCESSFULLY Saved To OS2.INI File.", "KARVO", 0, MB_OK);
    else
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
            "BAD return code from WinWriteProfileData. Unable to Save Settings to OS2.INI File.", "KARVO", 0,
            MB_OK | MB_ICONEXCLAMATION);
}

bool SettingsCommand(USHORT id)
{
    const SettingDescription* setting = SettingOfMenuId(id);
    if (!setting)
        return false;
    USHORT& word = Settings.*setting->word;
    if (setting->kind == SettingKind::Choice) {
        // The old mark has to go before word is overwritten, since word is what tells which item
        // carries it. Choosing the checked item again clears and sets the same mark.
        SetCheck(word, false);
        word = id;
        SetCheck(id, true);
    } else {
        bool on = word != 1;
        SetCheck(id, on);
        word = on ? 1 : 0;
    }
    return true;
}

void SetMenuItemEnabled(HWND window, USHORT id, BOOL enable)
{
    // The menu is a child of the frame, not of the client, so the search starts from the window's
    // parent.
    HWND menu = WinWindowFromID(WinQueryWindow(window, QW_PARENT, FALSE), FID_MENU);
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, enable ? 0 : MIA_DISABLED));
}
