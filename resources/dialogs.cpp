// Dialog templates: positions and sizes in dialog units from the
// dialog's lower left corner; controls in tab order.
#include "resources/karvo.h"
#include "resources/resources.h"

namespace {

constexpr ControlTemplate kAbout[] = {
    { ControlKind::StaticIcon, ID_RESOURCE, "301", 27, 56, 22, 16, 0 },
    { ControlKind::PushButton, 1, "Thanks QUENDAL STUDIOS!!!", 15, 8, 151, 23, BS_DEFAULT | WS_TABSTOP },
    { ControlKind::StaticText, -1, "Karvo - Postscript Formatting Program", 2, 97, 173, 8, DT_CENTER },
    { ControlKind::StaticText, -1, "For OS/2 Presentation Manager", 19, 87, 141, 8, DT_CENTER },
    { ControlKind::StaticText, -1, "Plain text, formatted", 61, 74, 117, 8, DT_VCENTER },
    { ControlKind::StaticText, -1, "and free to copy.", 62, 57, 102, 7, DT_VCENTER },
    { ControlKind::StaticText, -1, "by the printer itself,", 61, 66, 103, 8, DT_VCENTER },
    { ControlKind::StaticText, -1, "Version 2.00", 62, 48, 101, 8, DT_VCENTER },
    { ControlKind::StaticText, -1, "Runs on Linux and Qt.", 62, 37, 109, 9, DT_LEFT },
};

constexpr ControlTemplate kWatermarkText[] = {
    { ControlKind::EntryField, IDC_WMLINE1, "", 18, 67, 86, 8, ES_MARGIN | WS_TABSTOP },
    { ControlKind::EntryField, IDC_WMLINE2, "", 18, 47, 86, 8, ES_MARGIN | WS_TABSTOP },
    { ControlKind::EntryField, IDC_WMLINE3, "", 18, 27, 86, 8, ES_MARGIN | WS_TABSTOP },
    { ControlKind::StaticText, -1,
        "Type in 1, 2, or 3 lines of text for the Page Watermark. Maximum of 15 characters per line. The text "
        "will be Auto-Centered.",
        5, 79, 108, 63, DT_CENTER | DT_WORDBREAK },
    { ControlKind::PushButton, 1, "~OK", 16, 5, 35, 13, BS_DEFAULT | WS_TABSTOP },
    { ControlKind::PushButton, 0, "~Cancel", 73, 5, 34, 13, WS_TABSTOP },
};

} // namespace

extern const DialogTemplate KarvoAboutDialog = { IDD_ABOUT, nullptr, 36, 85, 180, 117, kAbout };
extern const DialogTemplate KarvoWatermarkDialog = { IDD_WATERMARK, "       Watermark Text", 89, 69, 119, 146,
    kWatermarkText };
