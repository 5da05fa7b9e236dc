// Dialog templates: positions and sizes in dialog units from the
// dialog's lower left corner; controls in tab order.
#include "prolog/version.h"
#include "resources/karvo.h"
#include "resources/resources.h"

namespace {

constexpr ControlTemplate kAbout[] = {
    { ControlKind::StaticIcon, ID_RESOURCE, "301", 27, 56, 22, 16, 0 },
    { ControlKind::PushButton, 1, "Thanks QUENDAL STUDIOS!!!", 15, 10, 151, 23, BS_DEFAULT | WS_TABSTOP },
    { ControlKind::StaticText, -1, "Karvo - Postscript Formatting Program", 2, 97, 173, 8, DT_CENTER },
    { ControlKind::StaticText, -1, "For OS/2 Presentation Manager", 19, 87, 141, 8, DT_CENTER },
    { ControlKind::StaticText, -1, "Plain text, formatted", 61, 74, 117, 8, DT_VCENTER },
    { ControlKind::StaticText, -1, "and free to copy.", 62, 57, 102, 7, DT_VCENTER },
    { ControlKind::StaticText, -1, "by the printer itself,", 61, 66, 103, 8, DT_VCENTER },
    { ControlKind::StaticText, -1, "Version " KARVO_VERSION, 62, 48, 101, 8, DT_VCENTER },
    { ControlKind::StaticText, -1, "Runs on Linux and Qt.", 62, 37, 109, 9, DT_LEFT },
    { ControlKind::StaticText, -1, "\u00a9 2027 The KARVO developers", 2, 1, 176, 8, DT_CENTER },
};

// The three fields stand 20 units apart, the first line on top. The default button has the id 1
// here as in the other tables, but Cancel is 0 here, 2 in kOpen and IDC_OUTCANCEL in kOutputFile.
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

// The combo box of the copies reaches from y 66 to 160 because its height counts the list that
// drops down; the open list lies over the directories. The file list goes down to 8 but the
// directory list only to 32, which leaves room for the two buttons below it. Only the file list
// takes several selections.
constexpr ControlTemplate kOpen[] = {
    { ControlKind::StaticText, -1, "Directory:", 3, 180, 50, 8, DT_RIGHT },
    { ControlKind::StaticText, IDC_DIRECTORY, "", 59, 179, 316, 8, DT_LEFT },
    { ControlKind::StaticText, -1, "Filename:", 5, 165, 48, 8, DT_RIGHT },
    { ControlKind::EntryField, IDC_FILENAME, "", 61, 165, 315, 8, ES_AUTOSCROLL | ES_MARGIN | WS_TABSTOP },
    { ControlKind::StaticText, -1, "Copies:", 11, 151, 42, 8, DT_RIGHT },
    { ControlKind::ComboBox, IDC_COPIES, "", 59, 66, 27, 94, WS_GROUP | WS_TABSTOP },
    // Beside the copies, in the row's free room: the pages to print.
    { ControlKind::StaticText, -1, "Pages:", 96, 151, 42, 8, DT_RIGHT },
    { ControlKind::EntryField, IDC_PAGES, "", 144, 151, 90, 8, ES_AUTOSCROLL | ES_MARGIN | WS_GROUP | WS_TABSTOP },
    { ControlKind::StaticText, -1, "as 2-4,7,10-; empty for all", 240, 151, 136, 8, DT_LEFT },
    { ControlKind::StaticText, -1, "Drives / Directories", 55, 136, 92, 8, DT_CENTER },
    { ControlKind::StaticText, -1, "Files", 236, 136, 92, 8, DT_CENTER },
    { ControlKind::ListBox, IDC_DIRLIST, "", 19, 32, 170, 104, WS_TABSTOP },
    { ControlKind::ListBox, IDC_FILELIST, "", 206, 8, 171, 129, LS_MULTIPLESEL | WS_TABSTOP },
    { ControlKind::PushButton, 1, "Print ~POSTSCRIPT", 22, 9, 93, 16, BS_DEFAULT | WS_GROUP | WS_TABSTOP },
    { ControlKind::PushButton, 2, "~Cancel", 142, 9, 44, 16, WS_GROUP | WS_TABSTOP },
};

// The heading at y 44 is the topmost control though it comes late in the table. Tab goes from the
// field to OK, then Cancel, then the check box.
constexpr ControlTemplate kOutputFile[] = {
    { ControlKind::StaticText, -1, "FileName:", 4, 31, 46, 8, DT_LEFT },
    { ControlKind::EntryField, IDC_OUTFILE, "", 55, 32, 205, 7, ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP },
    { ControlKind::PushButton, 1, "OK", 166, 5, 94, 8, BS_DEFAULT | WS_TABSTOP },
    { ControlKind::PushButton, IDC_OUTCANCEL, "Cancel", 106, 4, 38, 8, WS_TABSTOP },
    { ControlKind::StaticText, -1, "Output Postscript Printing to Which File?", 56, 44, 206, 8, DT_CENTER | WS_GROUP },
    { ControlKind::CheckBox, IDC_DONTOVERWRITE, "DON'T over-write this file if it already exists.", 54, 17, 200, 10,
        WS_TABSTOP },
};

} // namespace

// A const at namespace scope is local to its file by default; extern lets other files use the
// templates, while the control tables stay hidden.
extern const DialogTemplate KarvoOpenDialog = { IDD_OPEN, "Print Postscript Files", 11, 9, 389, 192, kOpen };
extern const DialogTemplate KarvoOutputFileDialog = { IDD_OUTFILE, nullptr, 49, 71, 266, 56, kOutputFile };
extern const DialogTemplate KarvoAboutDialog = { IDD_ABOUT, nullptr, 36, 85, 180, 117, kAbout };
extern const DialogTemplate KarvoWatermarkDialog
    = { IDD_WATERMARK, "       Watermark Text", 89, 69, 119, 146, kWatermarkText };
