// The main window: start-up, the Settings menu, the saved settings, the
// close rules, the end-of-job reports, its pictures, and the watermark
// and About dialogs.
#include "dialogs/dialogs.h"
#include "engine/printjob.h"
#include "platform/menu.h"
#include "platform/profile.h"
#include "resources/karvo.h"
#include "settings/saved.h"
#include "shell/shell.h"
#include "tests/gui/gui_testlib.h"
#include "tests/testlib.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A const at namespace scope has internal linkage unless declared extern. The declaration stands
// outside the unnamed namespace because inside it would name another object, private to this test,
// and not the program's menu.
extern const MenuTemplate KarvoMenu;

namespace {

using B = QMessageBox::StandardButton;

constexpr USHORT CMDSRC_MENU = 2;

// Both colours are opaque, as qRgb sets alpha to 255. Pixels taken from a grabbed image get their
// alpha set the same way before they are compared.
const QRgb kIdleGreen = qRgb(43, 255, 170);
const QRgb kPrintingRed = qRgb(255, 36, 0);

// Pairs a name for messages with a pointer to member, so that two records can be compared in a
// loop.
struct Field {
    const char* name;
    USHORT SettingsRecord::*member;
};
// Same looks at these members alone; a word added to SettingsRecord is not compared until it has a
// row here.
const Field kFields[] = {
    { "portId", &SettingsRecord::portId },
    { "halftoneId", &SettingsRecord::halftoneId },
    { "layoutId", &SettingsRecord::layoutId },
    { "tabId", &SettingsRecord::tabId },
    { "pageNumbers", &SettingsRecord::pageNumbers },
    { "dateStamp", &SettingsRecord::dateStamp },
    { "fileNameHeader", &SettingsRecord::fileNameHeader },
    { "bindingId", &SettingsRecord::bindingId },
    { "lineNumbers", &SettingsRecord::lineNumbers },
    { "borderId", &SettingsRecord::borderId },
    { "watermarkId", &SettingsRecord::watermarkId },
    { "formFeeds", &SettingsRecord::formFeeds },
    { "copies", &SettingsRecord::copies },
    { "charsetId", &SettingsRecord::charsetId },
    { "paperId", &SettingsRecord::paperId },
};

// The menu's option groups and toggles as the user sees them, written out
// here rather than taken from the program's own description of them.
struct Group {
    // A group's setting holds the menu id of the chosen item itself, so one range serves both as
    // the list of items and as the range of valid values.
    USHORT first;
    USHORT last;
    USHORT SettingsRecord::*field;
    // 0 means that there is no second block. The character sets have one: 920 to 923 and then 941
    // to 952, with other items' ids between them.
    USHORT moreFirst = 0; // a second block of the group's ids, if any
    USHORT moreLast = 0;
};
const Group kGroups[] = {
    { 801, 807, &SettingsRecord::portId },
    { 811, 815, &SettingsRecord::halftoneId },
    { 821, 823, &SettingsRecord::layoutId },
    { 861, 869, &SettingsRecord::tabId },
    { 880, 882, &SettingsRecord::bindingId },
    { 900, 902, &SettingsRecord::borderId },
    { 911, 916, &SettingsRecord::watermarkId },
    { 920, 923, &SettingsRecord::charsetId, 941, 952 },
    { 930, 931, &SettingsRecord::paperId },
};
struct Toggle {
    // Unlike a group's, this id is not what is stored: the setting is 1 for on and 0 for off.
    USHORT id;
    USHORT SettingsRecord::*field;
};
const Toggle kToggles[] = {
    { 831, &SettingsRecord::pageNumbers },
    { 841, &SettingsRecord::dateStamp },
    { 851, &SettingsRecord::fileNameHeader },
    { 890, &SettingsRecord::lineNumbers },
    { 895, &SettingsRecord::formFeeds },
};

// Goes through all the fields before it reports, so one failure names each word that differs and
// not just the first.
testing::AssertionResult Same(const SettingsRecord& got, const SettingsRecord& want)
{
    testing::AssertionResult result = testing::AssertionSuccess();
    bool same = true;
    testing::Message diff;
    for (const Field& f : kFields) {
        // The member access in f.member binds tighter than .*, so this reads as got.*(f.member).
        if (got.*f.member != want.*f.member) {
            same = false;
            diff << " " << f.name << " is " << got.*f.member << ", not " << want.*f.member << ";";
        }
    }
    return same ? testing::AssertionSuccess() : testing::AssertionFailure() << diff;
}

using Lines = std::array<std::string, kWatermarkLines>;
// The space after "Postscript" belongs to the default text and is compared with it.
const Lines kDefaultLines = { "Karvo", "Postscript ", "Watermark!" };

testing::AssertionResult WatermarkIs(const Lines& want)
{
    for (int i = 0; i < kWatermarkLines; i++) {
        // The length is bounded by the line's size, so a line with no NUL is reported instead of
        // being read past its end.
        size_t n = strnlen(WatermarkText[i], kWatermarkLineSize);
        if (n == kWatermarkLineSize)
            return testing::AssertionFailure() << "line " << i + 1 << " has no NUL in its field";
        if (std::string(WatermarkText[i], n) != want[i])
            return testing::AssertionFailure()
                << "line " << i + 1 << " is \"" << WatermarkText[i] << "\", not \"" << want[i] << "\"";
    }
    return testing::AssertionSuccess();
}

void SetWatermark(const Lines& lines)
{
    // Clears the whole array first, so no bytes of a longer earlier text remain behind a shorter
    // one. The strcpy below needs each line to be shorter than kWatermarkLineSize.
    memset(WatermarkText, 0, sizeof WatermarkText);
    for (int i = 0; i < kWatermarkLines; i++)
        strcpy(WatermarkText[i], lines[i].c_str());
}

// Runs the program's main window inside the test process. SetUp prepares an empty profile but
// opens no window: a test first writes the profile entries or environment it wants and then calls
// Start, because the settings are read there.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartWindowSystem();
        SetProfileFolder(profile.path().c_str());
        ResetGlobals();
        // The message queue is shared by the whole process; what an earlier test left in it would
        // spoil the counts of posted messages.
        TakePosted();
    }

    void TearDown() override
    {
        // The window goes first, while the test's own profile folder is still set.
        Stop();
        SetProfileFolder(nullptr);
        printing = 0;
        PrintJob.keepPrinting = 0;
    }

    static void ResetGlobals()
    {
        // The program keeps its state in globals, which outlive a window. Putting them back by
        // hand makes the next Start resemble a new process; without it Restart would find the old
        // settings in memory whether or not they were saved.
        Settings = kStartSettings;
        memset(WatermarkText, 0, sizeof WatermarkText);
        printing = 0;
        PrintJob.keepPrinting = 0;
        hwndClient = 0;
        hwndMenu = 0;
        ClientSize[0] = ClientSize[1] = 0;
    }

    void Start()
    {
        // One window at a time: a second start has to go through Stop or Restart. A failed ASSERT
        // in here leaves Start alone, and the calling test goes on.
        ASSERT_EQ(frame, 0u);
        // Static, so that the argument vector stays valid after Start has returned.
        static char name[] = "karvo";
        static char* argv[] = { name, nullptr };
        frame = StartMainWindow(1, argv);
        ASSERT_NE(frame, 0u);
        ASSERT_NE(hwndClient, 0u);
        ASSERT_EQ(WinQueryWindow(hwndClient, QW_PARENT, FALSE), frame);
        ASSERT_EQ(hwndMenu, WinWindowFromID(frame, FID_MENU));
        ProcessEvents();
        actions = MenuActions(hwndMenu, KarvoMenu);
        ASSERT_FALSE(actions.empty());
    }

    void Stop()
    {
        // Nothing to destroy if the test never started the window, so TearDown can call this in
        // any case. The actions are forgotten with the window they belong to, and messages still
        // queued for it are dropped.
        if (frame)
            WinDestroyWindow(frame);
        frame = 0;
        actions.clear();
        TakePosted();
        ProcessEvents();
    }

    // A fresh start of the program in the same profile.
    void Restart()
    {
        // The order matters: Start refuses to run while a frame exists, and the globals have to be
        // reset after the old window is gone and before the new one loads. The profile folder is
        // left alone, so saved entries are found again.
        Stop();
        ResetGlobals();
        Start();
    }

    QMainWindow* Frame() { return static_cast<QMainWindow*>(WinQueryHostWidget(frame)); }
    QWidget* Client() { return static_cast<QWidget*>(WinQueryHostWidget(hwndClient)); }

    MRESULT Command(USHORT id)
    {
        // Sent, not posted: the command has been handled when this returns, and no menu action
        // takes part. Choose covers the way through the action and the queue.
        return WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
    }

    // As the user does it: the item's action, then the posted command.
    void Choose(USHORT id)
    {
        // Stops here for an id the menu doesn't have; the [] below would otherwise insert a null
        // pointer for it and call through that.
        ASSERT_TRUE(actions.count(id)) << id;
        actions[id]->trigger();
        // Triggering has to post exactly one command; dispatching it is what changes the settings.
        EXPECT_EQ(DispatchPosted(), 1) << id;
    }

    USHORT Attribute(USHORT id, USHORT mask)
    {
        // The TRUE beside the id makes the query search the submenus too, where the items are. The
        // mask picks the attribute bits to return.
        return static_cast<USHORT>(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(mask)));
    }
    bool Checked(USHORT id) { return Attribute(id, MIA_CHECKED) != 0; }
    bool Enabled(USHORT id) { return Attribute(id, MIA_DISABLED) == 0; }

    // Both the item attribute and the action shown agree with Settings:
    // one item of each group, each toggle exactly when its word is 1.
    testing::AssertionResult MarksMatchSettings()
    {
        testing::Message diff;
        bool good = true;
        // Checks an item in two places, as the menu's attribute and the action on screen could
        // drift apart. For an id without an action, count stops the && before [] can insert one,
        // and the item reads as not shown checked.
        auto expect = [&](USHORT id, bool want) {
            bool attr = Checked(id);
            bool shown = actions.count(id) && actions[id]->isChecked();
            if (attr != want || shown != want) {
                good = false;
                diff << " item " << id << " is " << (attr ? "" : "not ") << "checked (shown " << (shown ? "" : "not ")
                     << "checked);";
            }
        };
        for (const Group& g : kGroups) {
            int marks = 0;
            for (USHORT id = g.first; id <= g.last; id++) {
                expect(id, Settings.*g.field == id);
                marks += Checked(id);
            }
            // The test of moreFirst keeps groups without a second block out of the loop: with both
            // ends 0 it would otherwise run once, for item 0.
            for (USHORT id = g.moreFirst; g.moreFirst && id <= g.moreLast; id++) {
                expect(id, Settings.*g.field == id);
                marks += Checked(id);
            }
            // Catches what the single comparisons can't: if the setting held an id outside its
            // group, each item would rightly be unmarked and the count would be 0.
            if (marks != 1) {
                good = false;
                diff << " group " << g.first << " has " << marks << " marks;";
            }
        }
        for (const Toggle& t : kToggles)
            expect(t.id, Settings.*t.field == 1);
        // Edit Text is a command and no choice, so it must stay unmarked whatever the settings
        // are.
        expect(IDM_EDITTEXT, false);
        return good ? testing::AssertionSuccess() : testing::AssertionFailure() << diff;
    }

    // Grabbing paints the widget anew, so the pixel shows the present state and not what was last
    // on screen.
    QRgb PixelAt(int x, int y) { return Client()->grab().toImage().pixel(x, y) | 0xFF000000u; }

    TempDir profile;
    HWND frame = 0;
    // The menu's actions by item id, filled by Start and emptied by Stop; the pointers belong to
    // the window and are good only between the two.
    std::map<SHORT, QAction*> actions;
};

TEST_F(ShellTest, StartsWithTheStartValuesWithoutAProfile)
{
    Start();
    EXPECT_TRUE(Same(Settings, kStartSettings));
    // The complete set of marks on a first start; the loop goes over all the menu's actions, so a
    // mark on an item that isn't listed fails as well.
    const std::set<SHORT> checked = { 801, 812, 822, 867, 831, 841, 851, 880, 890, 902, 912, 895, 896, 920, 930, 960 };
    for (auto& [id, action] : actions) {
        EXPECT_EQ(Checked(id), checked.count(id) == 1) << id;
        EXPECT_EQ(action->isChecked(), checked.count(id) == 1) << id;
    }
    EXPECT_TRUE(MarksMatchSettings());
    EXPECT_TRUE(WatermarkIs(kDefaultLines));
    EXPECT_TRUE(Enabled(IDM_PRINT));
    EXPECT_EQ(printing, 0);

    EXPECT_EQ(Frame()->windowTitle(), "KARVO");
    EXPECT_TRUE(Frame()->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(Frame()->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Pictures stand in place of four texts.
    for (auto& [id, action] : actions) {
        // These four must be widget actions with a widget of their own, and the other items must
        // not be: the comparison below works in both directions.
        bool picture = id == IDM_TOFILE || id == IDM_ONEUP || id == IDM_TWOUP || id == IDM_FOURUP;
        auto* w = qobject_cast<QWidgetAction*>(action);
        EXPECT_EQ(w != nullptr && w->defaultWidget() != nullptr, picture) << id;
    }
}

TEST_F(ShellTest, AnySequenceOfCommandsKeepsTheMarksAPictureOfSettings)
{
    Start();
    std::vector<USHORT> ids;
    for (const Group& g : kGroups) {
        for (USHORT id = g.first; id <= g.last; id++)
            ids.push_back(id);
    }
    for (const Toggle& t : kToggles)
        ids.push_back(t.id);
    // Ids that no group or toggle has. They are mixed in to show that they change nothing, even
    // between real commands.
    for (USHORT id : { 816, 832, 871, 860, 883, 899, 917, 924, 932 })
        ids.push_back(id);

    // A fixed seed: the standard lays down this generator's sequence, so the step named in a
    // failure can be reached again by a second run.
    std::mt19937 rng(20240611);
    // The settings as they should be, worked out from the menu's rules alone and compared with the
    // program's after each command.
    SettingsRecord model = Settings;
    for (int step = 0; step < 600; step++) {
        USHORT id = ids[rng() % ids.size()];
        // Ids without an action can't be chosen in the menu and are sent directly; for the others
        // chance picks the way.
        bool viaMenu = rng() % 2 && actions.count(id);
        if (viaMenu)
            Choose(id);
        else
            EXPECT_EQ(Command(id), 0);
        // An id outside all ranges leaves the model alone: 816 lies past the halftones' 811 to 815
        // and before the layouts' 821.
        for (const Group& g : kGroups) {
            if (id >= g.first && id <= g.last)
                model.*g.field = id;
        }
        for (const Toggle& t : kToggles) {
            // The same rule as the program's: 1 becomes 0, and any other value becomes 1.
            if (id == t.id)
                model.*t.field = model.*t.field == 1 ? 0 : 1;
        }
        // ASSERT ends the run at the first difference, since the steps after it would only repeat
        // it.
        ASSERT_TRUE(Same(Settings, model)) << "step " << step << ", id " << id << (viaMenu ? " from the menu" : "");
        ASSERT_TRUE(MarksMatchSettings()) << "step " << step << ", id " << id;
    }
}

TEST_F(ShellTest, ChoosingTheCheckedItemLeavesItChecked)
{
    Start();
    for (const Group& g : kGroups) {
        USHORT id = Settings.*g.field;
        SCOPED_TRACE(id);
        EXPECT_EQ(Command(id), 0);
        // A checkable QAction that is not in an exclusive group flips its own mark when triggered,
        // so choosing a checked item would uncheck it on screen if the program didn't put the mark
        // back.
        Choose(id);
        EXPECT_EQ(Settings.*g.field, id);
        EXPECT_TRUE(Checked(id));
    }
    EXPECT_TRUE(Same(Settings, kStartSettings));
    EXPECT_TRUE(MarksMatchSettings());
}

TEST_F(ShellTest, IdsBetweenTheGroupsAreNoCommands)
{
    Start();
    // Holds no answers; it is there to record any box that opens, and the test ends by checking
    // that there was none.
    ModalAnswerer none;
    for (USHORT id : { 816, 832, 871, 820, 883, 899, 917, 919, 924, 929, 932 }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Command(id), 0);
        EXPECT_TRUE(Same(Settings, kStartSettings));
        EXPECT_TRUE(MarksMatchSettings());
        EXPECT_TRUE(TakePosted().empty());
    }
    EXPECT_TRUE(none.records().empty());
}

TEST_F(ShellTest, EditTextLeavesTheWatermarkChoice)
{
    Start();
    Command(IDM_WMMEDIUM);
    // One Esc for each way the dialog is opened below: by the sent command and by the menu's
    // action.
    ModalAnswerer answerer({ PressKey(Qt::Key_Escape), PressKey(Qt::Key_Escape) });
    EXPECT_EQ(Command(IDM_EDITTEXT), 0);
    Choose(IDM_EDITTEXT);
    EXPECT_EQ(answerer.records().size(), 2u);
    EXPECT_EQ(Settings.watermarkId, IDM_WMMEDIUM);
    EXPECT_TRUE(MarksMatchSettings());
}

TEST_F(ShellTest, PictureItemsAreCheckedLikeTheOthers)
{
    Start();
    // Two-up comes last of the layouts, so it is the layout that stays. To File is in the port
    // group and keeps its mark until LPT3, from the same group, takes it away.
    for (USHORT id : { IDM_TOFILE, IDM_ONEUP, IDM_FOURUP, IDM_TWOUP }) {
        SCOPED_TRACE(id);
        Choose(id);
        ASSERT_NE(qobject_cast<QWidgetAction*>(actions[id]), nullptr);
        EXPECT_TRUE(actions[id]->isChecked());
        EXPECT_TRUE(MarksMatchSettings());
    }
    EXPECT_EQ(Settings.portId, IDM_TOFILE);
    EXPECT_EQ(Settings.layoutId, IDM_TWOUP);
    Choose(IDM_LPT3);
    EXPECT_FALSE(actions[IDM_TOFILE]->isChecked());
    EXPECT_TRUE(MarksMatchSettings());
}

// Entries in the profile before the program starts, and what it must
// make of them.
struct LoadCase {
    const char* name;
    // With nullopt the entry isn't written at all, which differs from an entry that is there but
    // too short.
    std::optional<std::vector<BYTE>> profile;
    std::optional<std::vector<BYTE>> watermark;
    SettingsRecord settings;
    Lines lines;
};

std::vector<BYTE> Words(std::initializer_list<USHORT> words)
{
    std::vector<BYTE> bytes;
    // Low byte first, as the profile record stores its words: 807 is 0x0327 and becomes 27 03.
    for (USHORT w : words) {
        bytes.push_back(static_cast<BYTE>(w & 0xFF));
        bytes.push_back(static_cast<BYTE>(w >> 8));
    }
    return bytes;
}

std::vector<BYTE> Fields(const Lines& lines)
{
    // The record starts out all zero, so a line shorter than its field is padded with NULs. A line
    // that fills its field is stored without one, and a longer one is cut at the field's size.
    std::vector<BYTE> bytes(kWatermarkRecordSize, 0);
    for (int i = 0; i < kWatermarkLines; i++)
        memcpy(&bytes[i * kWatermarkFieldSize], lines[i].data(), std::min(lines[i].size(), kWatermarkFieldSize));
    return bytes;
}

std::vector<BYTE> Append(std::vector<BYTE> bytes, size_t count, BYTE value)
{
    // The vector was passed by value, so appending to kAllValid makes a longer copy and leaves the
    // constant as it is.
    bytes.insert(bytes.end(), count, value);
    return bytes;
}

// Covers both ends of a line's length: an empty one, which must not turn into its default, and one
// of 15 characters.
const Lines kSavedLines = { "One", "", "Fifteen chars!!" };
// Sixteen words: the first twelve settings in the order of kFields, from the port to the form
// feeds, three zeros, and a last word whose 1 says that the watermark lines were saved too.
const std::vector<BYTE> kAllValid = Words({ 807, 815, 821, 869, 0, 0, 0, 882, 0, 900, 916, 0, 0, 0, 0, 1 });
// The last three values are not taken from the record: copies starts at 0, and the character set
// and paper have an entry of their own, so here they keep their start values 920 and 930.
constexpr SettingsRecord kAllValidSettings = { 807, 815, 821, 869, 0, 0, 0, 882, 0, 900, 916, 0, 0, 920, 930 };

// A bad word falls back to its start value without touching its neighbours: port 808 is one past
// 807 and becomes 801, while halftone 811 beside it is taken. In ShortProfileOddLength a single
// byte 1 follows four words; its missing high byte counts as 0, so page numbers read as 1. A field
// of sixteen A's without a NUL gives fifteen A's, and bytes after the known record are ignored.
const LoadCase kLoadCases[] = {
    { "NoEntry", std::nullopt, std::nullopt, kStartSettings, kDefaultLines },
    { "EveryWordApplies", kAllValid, Fields(kSavedLines), kAllValidSettings, kSavedLines },
    { "PortOutOfRangeIsRefusedAlone", Words({ 808, 811, 823, 861, 0, 1, 0, 881, 1, 901, 911, 0, 0, 0, 0, 0 }),
        Fields(kSavedLines), { 801, 811, 823, 861, 0, 1, 0, 881, 1, 901, 911, 0, 0, 920, 930 }, kDefaultLines },
    { "ToggleOfTwoIsRefused", Words({ 802, 812, 822, 867, 2, 0, 2, 880, 2, 902, 912, 2, 0, 0, 0, 1 }),
        Fields(kSavedLines), { 802, 812, 822, 867, 1, 0, 1, 880, 1, 902, 912, 1, 0, 920, 930 }, kSavedLines },
    { "IdsJustBelowTheirRanges", Words({ 800, 810, 820, 860, 1, 1, 1, 879, 1, 899, 910, 1, 0, 0, 0, 1 }),
        Fields(kSavedLines), kStartSettings, kSavedLines },
    { "IdsJustAboveTheirRanges", Words({ 808, 816, 824, 870, 0, 0, 0, 883, 0, 903, 917, 0, 0, 0, 0, 1 }),
        Fields(kSavedLines), { 801, 812, 822, 867, 0, 0, 0, 880, 0, 902, 912, 0, 0, 920, 930 }, kSavedLines },
    { "WatermarkNotSaved", Words({ 807, 815, 821, 869, 0, 0, 0, 882, 0, 900, 916, 0, 0, 0, 0, 0 }), Fields(kSavedLines),
        kAllValidSettings, kDefaultLines },
    { "WatermarkSavedWordTwo", Words({ 807, 815, 821, 869, 0, 0, 0, 882, 0, 900, 916, 0, 0, 0, 0, 2 }),
        Fields(kSavedLines), kAllValidSettings, kDefaultLines },
    { "WatermarkEntryMissing", kAllValid, std::nullopt, kAllValidSettings, kDefaultLines },
    // The words a short entry lacks read as 0: ids refused, toggles off,
    // the watermark not saved.
    { "ShortProfile", Words({ 803, 813, 821, 862 }), Fields(kSavedLines),
        { 803, 813, 821, 862, 0, 0, 0, 880, 0, 902, 912, 0, 0, 920, 930 }, kDefaultLines },
    { "ShortProfileOddLength", Append(Words({ 803, 813, 821, 862 }), 1, 1), Fields(kSavedLines),
        { 803, 813, 821, 862, 1, 0, 0, 880, 0, 902, 912, 0, 0, 920, 930 }, kDefaultLines },
    { "WatermarkFieldsWithoutNul", kAllValid,
        Append(Append(Append(std::vector<BYTE>(16, 'A'), 16, 'B'), 1, 'C'), 15, 0), kAllValidSettings,
        { "AAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBB", "C" } },
    { "LongerEntries", Append(kAllValid, 8, 0xFF), Append(Fields(kSavedLines), 12, 'Z'), kAllValidSettings,
        kSavedLines },
};

// GoogleTest finds this through the type of its argument and prints a case by name instead of as
// raw bytes. It has to stay in the namespace of LoadCase.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadSettingsTest : public ShellTest, public ::testing::WithParamInterface<LoadCase> { };

TEST_P(LoadSettingsTest, TakesWhatIsValid)
{
    const LoadCase& c = GetParam();
    // The entries must be in the profile before Start, which reads them once; SetUp has already
    // pointed the profile at this test's folder.
    if (c.profile) {
        ASSERT_TRUE(WinWriteProfileData(
            0, kProfileApp, kProfileKey, c.profile->data(), static_cast<USHORT>(c.profile->size())));
    }
    if (c.watermark) {
        ASSERT_TRUE(WinWriteProfileData(
            0, kProfileApp, kWatermarkKey, c.watermark->data(), static_cast<USHORT>(c.watermark->size())));
    }
    Start();
    EXPECT_TRUE(Same(Settings, c.settings));
    EXPECT_TRUE(WatermarkIs(c.lines));
    EXPECT_TRUE(MarksMatchSettings());
}

INSTANTIATE_TEST_SUITE_P(Profiles, LoadSettingsTest, ::testing::ValuesIn(kLoadCases),
    [](const ::testing::TestParamInfo<LoadCase>& row) { return std::string(row.param.name); });

// The OPTIONS2 entry beside a valid PROFILE record: each word is taken
// on its own, as the PROFILE words are.
struct OptionsCase {
    const char* name;
    std::vector<BYTE> entry;
    USHORT charsetId;
    USHORT paperId;
};
// A word out of range falls back alone: 924 gives 920 while the paper stays 931. A missing word
// reads as 0, which is out of range too, so the short entry keeps 922 and gets paper 930.
const OptionsCase kOptionsCases[] = {
    { "BothApply", Words({ 923, 931 }), 923, 931 },
    { "CharsetOutOfRange", Words({ 924, 931 }), 920, 931 },
    { "PaperOutOfRange", Words({ 921, 929 }), 921, 930 },
    { "Short", Words({ 922 }), 922, 930 },
    { "Empty", {}, 920, 930 },
};

TEST_F(ShellTest, TheCharacterSetAndPaperComeFromTheirOwnEntry)
{
    for (const OptionsCase& c : kOptionsCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            WinWriteProfileData(0, kProfileApp, kProfileKey, kAllValid.data(), static_cast<USHORT>(kAllValid.size())));
        ASSERT_TRUE(
            WinWriteProfileData(0, kProfileApp, kOptionsKey, c.entry.data(), static_cast<USHORT>(c.entry.size())));
        // Restart, not Start, because the loop opens the window once for each case; on the first
        // round there is nothing to stop.
        Restart();
        SettingsRecord want = kAllValidSettings;
        want.charsetId = c.charsetId;
        want.paperId = c.paperId;
        EXPECT_TRUE(Same(Settings, want));
        EXPECT_TRUE(MarksMatchSettings());
    }
}

TEST_F(ShellTest, TheCharacterSetAndPaperMenusShowTheirItems)
{
    Start();
    const std::pair<USHORT, const char*> items[] = { { 920, "Automatic" }, { 921, "UTF-8" }, { 922, "Latin-1" },
        { 923, "As Is" }, { 930, "Letter" }, { 931, "A4" } };
    for (auto [id, text] : items) {
        ASSERT_TRUE(actions.count(id)) << id;
        EXPECT_EQ(actions[id]->text(), text) << id;
    }
    Choose(IDM_CHARSETLATIN1);
    Choose(IDM_PAPERA4);
    EXPECT_EQ(Settings.charsetId, IDM_CHARSETLATIN1);
    EXPECT_EQ(Settings.paperId, IDM_PAPERA4);
    EXPECT_TRUE(MarksMatchSettings());
}

// The other character sets of the menu: a choice moves the check mark,
// and the job reads the set by its name.
TEST_F(ShellTest, TheOtherCharacterSetsAreChoicesOfTheMenu)
{
    Start();
    const std::pair<USHORT, const char*> items[] = { { IDM_CHARSETCP1252, "Windows-1252 (Western)" },
        { IDM_CHARSETLATIN2, "ISO-8859-2 (Central European)" }, { IDM_CHARSETKOI8R, "KOI8-R (Russian)" },
        { IDM_CHARSETSJIS, "Shift_JIS (Japanese)" }, { IDM_CHARSETEUCKR, "EUC-KR (Korean)" } };
    for (auto [id, text] : items) {
        ASSERT_TRUE(actions.count(id)) << id;
        EXPECT_EQ(actions[id]->text(), text) << id;
    }
    Choose(IDM_CHARSETSJIS);
    EXPECT_EQ(Settings.charsetId, IDM_CHARSETSJIS);
    EXPECT_TRUE(MarksMatchSettings());
    // The job doesn't take the menu's id: JobCodesOf turns it into a code, CHARSET_NAMED or above
    // for sets given by name, with the name beside it.
    const JobCodes codes = JobCodesOf(Settings);
    EXPECT_GE(codes.charset, CHARSET_NAMED);
    EXPECT_STREQ(codes.charsetName, "shift_jis");
    // Goes from the second block of ids back to the first, and the one mark of the group has to
    // move across with it.
    Choose(IDM_CHARSETAUTO);
    EXPECT_EQ(Settings.charsetId, IDM_CHARSETAUTO);
    EXPECT_TRUE(MarksMatchSettings());
}

TEST_F(ShellTest, ThePaperStartsAsTheSystemsPaper)
{
    // Set before Start, where the paper is chosen. The profile has no entry yet, so the system's
    // paper decides, and a choice in the menu then overrides it.
    setenv("PAPERSIZE", "a4", 1);
    Start();
    EXPECT_EQ(Settings.paperId, IDM_PAPERA4);
    EXPECT_TRUE(MarksMatchSettings());
    Choose(IDM_PAPERLETTER);
    EXPECT_EQ(Settings.paperId, IDM_PAPERLETTER);
    EXPECT_TRUE(MarksMatchSettings());
    // The environment belongs to the whole process, and later tests count on starting with Letter.
    setenv("PAPERSIZE", "letter", 1);
}

TEST_F(ShellTest, SavedSettingsComeBackAtTheNextStart)
{
    Start();
    // Group ids select, but the toggles flip: 831, 851 and 895 are on at the start and so go off
    // here, while 841 and 890 aren't touched and stay on.
    for (USHORT id : { 806, 814, 821, 863, 831, 851, 882, 901, 915, 895, 922, 931 })
        Command(id);
    SetWatermark({ "", "Fifteen chars!!", "x" });
    // Not the start value, to show that the number of copies is not saved: the expected record is
    // given 0 again after the restart.
    Settings.copies = 5;
    SettingsRecord saved = Settings;

    ModalAnswerer answerer({ PressButton(B::Ok) });
    EXPECT_EQ(Command(IDM_SAVESETTINGS), 0);
    ASSERT_EQ(answerer.records().size(), 1u);
    const ModalRecord& r = answerer.records()[0];
    EXPECT_EQ(r.caption, "KARVO");
    EXPECT_EQ(r.text, "Default Settings SUCCESSFULLY Saved To OS2.INI File.");
    EXPECT_EQ(r.icon, QMessageBox::NoIcon);
    EXPECT_EQ(r.buttons, std::vector<B> { B::Ok });

    // The stored record: twelve words, three reserved zeros, then 1.
    BYTE record[64];
    USHORT count = sizeof record;
    ASSERT_TRUE(WinQueryProfileData(0, kProfileApp, kProfileKey, record, &count));
    EXPECT_EQ(count, kProfileRecordSize);
    std::vector<BYTE> want = Words({ 806, 814, 821, 863, 0, 1, 0, 882, 1, 901, 915, 0, 0, 0, 0, 1 });
    EXPECT_EQ(std::vector<BYTE>(record, record + count), want);
    BYTE lines[64];
    // The count goes in as the room in the buffer and comes back as the length found, so it has to
    // be set again before each query.
    count = sizeof lines;
    ASSERT_TRUE(WinQueryProfileData(0, kProfileApp, kWatermarkKey, lines, &count));
    ASSERT_EQ(count, kWatermarkRecordSize);
    for (int i = 0; i < kWatermarkLines; i++)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&lines[i * kWatermarkFieldSize])), WatermarkText[i]);
    // The character set, the paper, DSC page marks and the lines'
    // direction, in their own entry.
    count = sizeof record;
    ASSERT_TRUE(WinQueryProfileData(0, kProfileApp, kOptionsKey, record, &count));
    EXPECT_EQ(std::vector<BYTE>(record, record + count), Words({ 922, 931, 1, 960 }));

    // Start puts the saved values back into the globals that Restart has just reset, so what is
    // compared below has come from the profile.
    Restart();
    saved.copies = 0;
    EXPECT_TRUE(Same(Settings, saved));
    EXPECT_TRUE(WatermarkIs({ "", "Fifteen chars!!", "x" }));
    EXPECT_TRUE(MarksMatchSettings());
    for (USHORT id : { 806, 814, 821, 863, 882, 901, 915, 841, 890, 922, 931 })
        EXPECT_TRUE(Checked(id)) << id;
    for (USHORT id : { 831, 851, 895, 801, 812, 822, 867, 920, 930 })
        EXPECT_FALSE(Checked(id)) << id;
}

TEST_F(ShellTest, ASaveThatFailsSaysSo)
{
    Start();
    // A plain file stands where the profile folder's parent should be, so that the folder can't be
    // made and the write has to fail. The folder is changed after Start, which still loads from
    // the usual one.
    WriteFile(profile / "blocker", "not a folder");
    std::string folder = profile / "blocker/karvo";
    SetProfileFolder(folder.c_str());
    ModalAnswerer answerer({ PressButton(B::Ok) });
    EXPECT_EQ(Command(IDM_SAVESETTINGS), 0);
    ASSERT_EQ(answerer.records().size(), 1u);
    const ModalRecord& r = answerer.records()[0];
    EXPECT_EQ(r.caption, "KARVO");
    EXPECT_EQ(r.text, "BAD return code from WinWriteProfileData. Unable to Save Settings to OS2.INI File.");
    EXPECT_EQ(r.icon, QMessageBox::Warning);
    EXPECT_EQ(r.buttons, std::vector<B> { B::Ok });
    EXPECT_TRUE(Same(Settings, kStartSettings));
}

TEST_F(ShellTest, CloseWhileIdleEndsTheLoop)
{
    Start();
    // Both ways run on the same window: closing while idle posts WM_QUIT and doesn't destroy the
    // window itself, so the second pass still has a frame to close.
    for (bool closeBox : { false, true }) {
        SCOPED_TRACE(closeBox ? "close box" : "WM_CLOSE");
        ModalAnswerer none;
        if (closeBox)
            Frame()->close();
        else
            EXPECT_EQ(WinSendMsg(hwndClient, WM_CLOSE, 0, 0), 0);
        // Looked at first: WinGetMsg would wait for ever on an empty queue.
        QMSG msg;
        ASSERT_TRUE(WinPeekMsg(hab, &msg, 0, 0, 0, PM_NOREMOVE));
        // WinGetMsg returns FALSE for WM_QUIT, which is what ends a message loop, and it takes the
        // message out; the queue must then be empty.
        EXPECT_FALSE(WinGetMsg(hab, &msg, 0, 0, 0));
        EXPECT_EQ(msg.msg, WM_QUIT);
        EXPECT_TRUE(TakePosted().empty());
        EXPECT_TRUE(none.records().empty());
    }
}

const char kStillPrinting[]
    = "KARVO is still printing!  CLOSE suspended at this time.  Press OK to signal printing to abort.";

TEST_F(ShellTest, CloseWhilePrintingAsksAndTheWindowStays)
{
    Start();
    struct Case {
        const char* name;
        ModalAnswer answer;
        bool closeBox;
        // The value expected after the answer: 0 asks the job to stop, 1 lets it go on.
        USHORT keepPrinting;
    };
    const Case cases[] = {
        { "Cancel", PressButton(B::Cancel), false, 1 },
        { "Enter, Cancel being the default", PressKey(Qt::Key_Return), false, 1 },
        { "Esc", PressKey(Qt::Key_Escape), true, 1 },
        { "OK", PressButton(B::Ok), false, 0 },
        { "OK after the close box", PressButton(B::Ok), true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No job runs here. The two globals alone make the window believe in one, and they are set
        // again for each case because an OK before it has cleared keepPrinting.
        printing = 1;
        PrintJob.keepPrinting = 1;
        ModalAnswerer answerer({ c.answer });
        if (c.closeBox)
            Frame()->close();
        else
            EXPECT_EQ(WinSendMsg(hwndClient, WM_CLOSE, 0, 0), 0);
        ASSERT_EQ(answerer.records().size(), 1u);
        const ModalRecord& r = answerer.records()[0];
        EXPECT_EQ(r.caption, "KARVO");
        EXPECT_EQ(r.text, kStillPrinting);
        EXPECT_EQ(r.icon, QMessageBox::Critical);
        EXPECT_EQ(r.buttons, (std::vector<B> { B::Ok, B::Cancel }));
        // Cancel is the default, so an Enter pressed by habit does not abort the job.
        EXPECT_EQ(r.defaultButton, B::Cancel);
        EXPECT_EQ(PrintJob.keepPrinting.load(), c.keepPrinting);
        // OK only asks the job to stop. It counts as printing until its WM_JOBDONE arrives, so no
        // WM_QUIT may be posted yet and the window has to stay.
        EXPECT_EQ(printing, 1);
        EXPECT_TRUE(TakePosted().empty());
        EXPECT_TRUE(Frame()->isVisible());
    }
}

TEST_F(ShellTest, AJobThatEndsWhileTheCloseQuestionIsOpenIsHandledAtOnce)
{
    Start();
    // Puts the menu into the state it has during a job, so that the item found enabled later shows
    // that the end of the job was handled.
    SetMenuItemEnabled(hwndClient, IDM_PRINT, 0);
    printing = 1;
    PrintJob.keepPrinting = 1;
    std::thread printThread;
    // One answer in three parts: when the question opens, a second thread posts the end of the
    // job; the answer then waits until printing is 0; then it presses OK. The wait can end only if
    // messages are dispatched while the box is open.
    ModalAnswerer answerer({ ModalAnswer { [&](QWidget*) {
                                              HWND owner = hwndClient;
                                              printThread = std::thread(
                                                  [owner] { WinPostMsg(owner, WM_JOBDONE, MPFROMLONG(JOB_DONE), 0); });
                                          },
        [] { return printing == 0; }, PressButton(B::Ok).act } });
    EXPECT_EQ(WinSendMsg(hwndClient, WM_CLOSE, 0, 0), 0);
    // Joined before the thread object goes out of scope, as destroying a joinable std::thread ends
    // the program.
    printThread.join();
    // Only the question: keepPrinting was still 1 when the job ended.
    EXPECT_EQ(answerer.records().size(), 1u);
    EXPECT_EQ(printing, 0);
    EXPECT_TRUE(Enabled(IDM_PRINT));
    // The OK came after the job had ended but still clears the flag; that alone must neither bring
    // up another box nor close the window.
    EXPECT_EQ(PrintJob.keepPrinting.load(), 0);
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_TRUE(Frame()->isVisible());

    // Idle now: the next close ends the loop.
    WinSendMsg(hwndClient, WM_CLOSE, 0, 0);
    std::vector<QMSG> posted = TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, WM_QUIT);
}

struct JobDoneCase {
    LONG code;
    // 0 stands for a job that the user asked to stop, which brings the box that says printing has
    // stopped.
    USHORT keepPrinting;
    const char* error; // or none
};

void PrintTo(const JobDoneCase& c, std::ostream* os)
{
    *os << "code " << c.code << ", keepPrinting " << c.keepPrinting;
}

class JobDoneTest : public ShellTest, public ::testing::WithParamInterface<JobDoneCase> { };

TEST_P(JobDoneTest, ReportsAndReturnsToIdle)
{
    const JobDoneCase& c = GetParam();
    Start();
    SetMenuItemEnabled(hwndClient, IDM_PRINT, 0);
    ASSERT_FALSE(Enabled(IDM_PRINT));
    printing = 1;
    PrintJob.keepPrinting = c.keepPrinting;

    // The answers are used in the order of the boxes: the job's error first, then the notice that
    // printing has stopped. A job with an error that was also stopped shows both, and a plain good
    // end shows none.
    std::vector<ModalAnswer> answers;
    if (c.error)
        answers.push_back(PressButton(B::Ok));
    if (c.keepPrinting == 0)
        answers.push_back(PressKey(Qt::Key_Return));
    ModalAnswerer answerer(answers);
    HWND owner = hwndClient;
    // Posted from another thread, as a print thread would do it. Joining at once means the message
    // is in the queue before it is dispatched, and that c, held by reference, outlives the thread.
    std::thread([owner, &c] { WinPostMsg(owner, WM_JOBDONE, MPFROMLONG(c.code), 0); }).join();
    EXPECT_EQ(DispatchPosted(), 1);

    ASSERT_EQ(answerer.records().size(), answers.size());
    size_t next = 0;
    if (c.error) {
        const ModalRecord& r = answerer.records()[next++];
        EXPECT_EQ(r.caption, "KARVO");
        EXPECT_EQ(r.text, c.error);
        EXPECT_EQ(r.icon, QMessageBox::Warning);
        EXPECT_EQ(r.buttons, std::vector<B> { B::Ok });
    }
    if (c.keepPrinting == 0) {
        const ModalRecord& r = answerer.records()[next++];
        EXPECT_EQ(r.caption, "KARVO");
        EXPECT_EQ(r.text, "Printing is now stopped. You may now CLOSE the program.");
        EXPECT_EQ(r.icon, QMessageBox::Information);
        EXPECT_EQ(r.buttons, std::vector<B> { B::Ok });
    }
    EXPECT_TRUE(Enabled(IDM_PRINT));
    EXPECT_EQ(printing, 0);
    // The report reads the flag but doesn't reset it.
    EXPECT_EQ(PrintJob.keepPrinting.load(), c.keepPrinting);
}

// A code without a text of its own, such as 5, ends the job with no error box. The lower 16 bits
// of 0x10001 are 1, so a code cut to a USHORT would wrongly show the text for RC=1.
const JobDoneCase kJobDoneCases[] = {
    { 0, 1, nullptr },
    { 1, 1, "RC=1 - Can Not Open Input-File." },
    { 2, 1, "RC=2 - Can Not Access Printer Port." },
    { 3, 1, "RC=3 - Can Not Write To Printer Port." },
    { 4, 1, "RC=4 - Can Not Read Input-File." },
    { 5, 1, nullptr },
    { 0x10001, 1, nullptr }, // all 32 bits count
    { 0, 0, nullptr },
    { 1, 0, "RC=1 - Can Not Open Input-File." },
    { 3, 0, "RC=3 - Can Not Write To Printer Port." },
};

INSTANTIATE_TEST_SUITE_P(
    Codes, JobDoneTest, ::testing::ValuesIn(kJobDoneCases), [](const ::testing::TestParamInfo<JobDoneCase>& row) {
        // The suffix keeps the names apart where the same code occurs twice: Code1 and
        // Code1Stopped.
        return "Code" + std::to_string(row.param.code) + (row.param.keepPrinting ? "" : "Stopped");
    });

TEST_F(ShellTest, ClientAreaShowsGreenWhileIdleAndRedWhilePrinting)
{
    Start();
    EXPECT_EQ(Client()->size(), QSize(175, 200));
    EXPECT_EQ(ClientSize[0], 175);
    EXPECT_EQ(ClientSize[1], 200);
    // Positions count from the lower left corner, so the top is the larger number: 150 plus the
    // height 200 gives 350, and 200 plus the width 175 gives 375.
    RECTL pos;
    ASSERT_TRUE(WinQueryWindowPos(hwndClient, &pos));
    EXPECT_EQ(pos.xLeft, 200);
    EXPECT_EQ(pos.yBottom, 150);
    EXPECT_EQ(pos.xRight, 375);
    EXPECT_EQ(pos.yTop, 350);

    // One point near each corner, clear of the emblem: in an area 175 by 200 the far ones are at
    // 172 and 197.
    const QPoint background[] = { { 2, 2 }, { 172, 2 }, { 2, 197 }, { 172, 197 } };
    QImage idle = Client()->grab().toImage();
    for (QPoint p : background)
        EXPECT_EQ(idle.pixel(p) | 0xFF000000u, kIdleGreen) << p.x() << "," << p.y();

    printing = 1;
    WinInvalidateRect(hwndClient, nullptr, FALSE);
    QImage busy = Client()->grab().toImage();
    for (QPoint p : background)
        EXPECT_EQ(busy.pixel(p) | 0xFF000000u, kPrintingRed) << p.x() << "," << p.y();
    // The emblem is the same in both: only the background differs.
    int emblem = 0, differ = 0;
    // The idle picture tells which pixels are background: a green one must be red in the other
    // picture, and any other belongs to the emblem and must be the same in both. The count of
    // emblem pixels makes sure that an area with no emblem doesn't pass.
    for (int y = 0; y < idle.height(); y++) {
        for (int x = 0; x < idle.width(); x++) {
            QRgb a = idle.pixel(x, y) | 0xFF000000u, b = busy.pixel(x, y) | 0xFF000000u;
            if (a != kIdleGreen) {
                emblem++;
                differ += a != b;
            } else {
                differ += b != kPrintingRed;
            }
        }
    }
    EXPECT_GT(emblem, 0);
    EXPECT_EQ(differ, 0);

    // The end of the job brings the idle picture back.
    PrintJob.keepPrinting = 1;
    WinPostMsg(hwndClient, WM_JOBDONE, MPFROMLONG(JOB_DONE), 0);
    EXPECT_EQ(DispatchPosted(), 1);
    EXPECT_EQ(PixelAt(2, 2), kIdleGreen);
}

// The watermark dialog, its three lines in template order.
std::vector<QLineEdit*> LineFields(QWidget* dialog)
{
    QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
    return std::vector<QLineEdit*>(fields.begin(), fields.end());
}

QPushButton* Button(QWidget* dialog, const QString& text)
{
    // The text has to match whole, with the & that marks the shortcut letter, as in "&OK". Without
    // a match the test is marked as failed and null is returned.
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

TEST_F(ShellTest, WatermarkDialogEditsTheLines)
{
    Start();
    // What the typing below should leave: the first fifteen of twenty letters, an emptied line and
    // a short one with a space.
    const Lines edited = { "ABCDEFGHIJKLMNO", "", "x y" };
    struct Case {
        const char* name;
        std::function<void(QWidget*)> close;
        bool stores;
    };
    const Case cases[] = {
        { "OK", [](QWidget* d) { Button(d, "&OK")->click(); }, true },
        { "Enter", PressKey(Qt::Key_Return).act, true },
        { "Cancel", [](QWidget* d) { Button(d, "&Cancel")->click(); }, false },
        { "Esc", PressKey(Qt::Key_Escape).act, false },
        { "close box", [](QWidget* d) { d->close(); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the default lines, so that a way of closing that must not store
        // can be told from one that does.
        SetWatermark(kDefaultLines);
        {
            ModalAnswerer answerer({ Do([&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "       Watermark Text");
                std::vector<QLineEdit*> fields = LineFields(d);
                ASSERT_EQ(fields.size(), 3u);
                EXPECT_EQ(d->focusWidget(), fields[0]);
                for (int i = 0; i < 3; i++) {
                    EXPECT_EQ(fields[i]->text().toStdString(), kDefaultLines[i]);
                    // Qt's own limit counts UTF-16 units: room for 15
                    // characters of two each, held to 15 characters by the field.
                    EXPECT_EQ(fields[i]->maxLength(), 30);
                }
                fields[0]->clear();
                QTest::keyClicks(fields[0], "ABCDEFGHIJKLMNOPQRST");
                EXPECT_EQ(fields[0]->text(), "ABCDEFGHIJKLMNO");
                fields[1]->clear();
                fields[2]->clear();
                QTest::keyClicks(fields[2], "x y");
                c.close(d);
            }) });
            // Opened directly instead of through the menu, because the command doesn't hand on the
            // dialog's result: 1 when the lines were stored, 0 when they were left.
            EXPECT_EQ(WinDlgBox(HWND_DESKTOP, hwndClient, WMARKDLGPROC, 0, IDD_WATERMARK, nullptr), c.stores ? 1u : 0u);
            EXPECT_EQ(answerer.records().size(), 1u);
        }
        const Lines& now = c.stores ? edited : kDefaultLines;
        EXPECT_TRUE(WatermarkIs(now));

        // Opening it again shows the lines as they are now.
        ModalAnswerer again({ Do([&](QWidget* d) {
            std::vector<QLineEdit*> fields = LineFields(d);
            ASSERT_EQ(fields.size(), 3u);
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(fields[i]->text().toStdString(), now[i]);
            QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
        }) });
        Command(IDM_EDITTEXT);
        EXPECT_TRUE(WatermarkIs(now));
    }
    EXPECT_EQ(Settings.watermarkId, kStartSettings.watermarkId);
}

// Types text into field a character at a time, as key presses that carry
// it (QTest's own take Latin-1 alone).
void TypeText(QWidget* field, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); i++) {
        // A character beyond U+FFFF takes two UTF-16 units, and both must come in one key press,
        // as half of a pair is no character.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, n);
        // The key code says nothing; the character travels in the event's text, which is what the
        // field inserts.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(field, &release);
        // Steps over the second half of a pair: with n at 2, i goes from 0 to 1 here and to 2 by
        // the loop.
        i += n - 1;
    }
}

// A line holds 15 characters (code points), whatever bytes of UTF-8 they
// take: the field takes every character that fits and no more, so that
// what it shows is what is stored. What is typed or put in past them is
// left out, whole characters of it (a base letter with its accent is
// one); a line stored in other bytes stays as it is until it is edited.
TEST_F(ShellTest, WatermarkLinesTakeFifteenCharacters)
{
    Start();
    const QString e = QString::fromUtf8("\xc3\xa9");            // é, 2 bytes
    const QString euro = QString::fromUtf8("\xe2\x82\xac");     // €, 3 bytes
    const QString page = QString::fromUtf8("\xf0\x9f\x93\x84"); // 📄, 4 bytes, 2 UTF-16 units
    const QString accented = QString::fromUtf8("e\xcc\x81");    // e and a combining acute, 2 code points
    const QString cyrillic
        = QString::fromUtf8("\xd0\xa7\xd0\xb5\xd1\x80\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xb8\xd0\xba"); // Черновик
    const QString kanji = QString::fromUtf8("\xe6\xbc\xa2\xe5\xad\x97");                         // 漢字
    struct Case {
        const char* name;
        std::string stored; // the line before
        std::function<void(QLineEdit*)> edit;
        QString shown;      // the line after, as the field shows it
        // True for a line that is only shown: its stored bytes may then differ from the UTF-8 of
        // what the field shows.
        bool storedAsItWas; // the line's bytes are those it had
    };
    // The inner lambda keeps its own copy of the text, as it runs long after typing has returned.
    auto typing = [](QString text) {
        return [text](QLineEdit* field) {
            field->clear();
            TypeText(field, text);
        };
    };
    // Puts the text in with a single insert, as pasting does, so the limit has to cut the text and
    // can't just refuse single keys.
    auto putting = [](QString text) {
        return [text](QLineEdit* field) {
            field->clear();
            field->insert(text);
        };
    };
    // The limit counts code points, whatever their bytes: the eight Cyrillic letters twice are
    // sixteen, so eight and seven remain. An e with a combining accent is two code points; eight
    // of them make sixteen, and since the fifteenth place would hold a bare e, the whole eighth
    // letter is left out and seven remain.
    const Case cases[] = {
        { "fifteen ASCII", "Karvo", typing("ABCDEFGHIJKLMNOPQRST"), "ABCDEFGHIJKLMNO", false },
        { "fifteen Cyrillic letters typed, the sixteenth refused", "Karvo", typing(cyrillic + cyrillic),
            cyrillic + cyrillic.left(7), false },
        { "two-byte letters, typed", "Karvo", typing(e.repeated(16)), e.repeated(15), false },
        { "a German line, typed", "Karvo",
            typing(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                     "e aus K\xc3\xb6ln!!")),
            QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                              "e aus K\xc3\xb6ln!"),
            false },
        { "ideographs, put in", "Karvo", putting(kanji.repeated(8)), kanji.repeated(7) + kanji.left(1), false },
        { "three-byte signs, put in", "Karvo", putting(euro.repeated(16)), euro.repeated(15), false },
        { "four-byte signs, put in, then letters", "Karvo",
            [&](QLineEdit* field) {
                field->clear();
                // Twelve signs of two UTF-16 units each take 24 units but only twelve of the
                // fifteen places, so just "abc" still fits.
                field->insert(page.repeated(12));
                TypeText(field, "abcdef");
            },
            page.repeated(12) + "abc", false },
        { "accented letters of two code points, put in", "Karvo", putting(accented.repeated(8)), accented.repeated(7),
            false },
        { "put in before the text", "abcdefghijklm",
            [&](QLineEdit* field) {
                // Thirteen letters are there already, so two of the three put in fit. The surplus
                // is cut from what is put in, not from the end of the old text.
                field->home(false);
                field->insert(e + e + e);
            },
            e + e + "abcdefghijklm", false },
        { "a stored line of fifteen Cyrillic letters, left as it is", (cyrillic + cyrillic.left(7)).toStdString(),
            [](QLineEdit*) {}, cyrillic + cyrillic.left(7), true },
        { "a Latin-1 line, left as it is", std::string(15, '\xe9'), [](QLineEdit*) {}, e.repeated(15), true },
        { "a Latin-1 line, edited", std::string(15, '\xe9'),
            [](QLineEdit* field) {
                // The stored line is fifteen bytes of Latin-1. Once it is edited the whole line is
                // stored anew in UTF-8, so the fourteen letters left take 28 bytes.
                field->end(false);
                QTest::keyClick(field, Qt::Key_Backspace);
            },
            e.repeated(14), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWatermark({ "", "", "" });
        // Copied after SetWatermark has zeroed the array, so a NUL follows the bytes.
        memcpy(WatermarkText[0], c.stored.data(), c.stored.size());
        {
            ModalAnswerer answerer({ Do([&](QWidget* d) {
                std::vector<QLineEdit*> fields = LineFields(d);
                ASSERT_EQ(fields.size(), 3u);
                c.edit(fields[0]);
                EXPECT_EQ(fields[0]->text().toStdString(), c.shown.toStdString());
                Button(d, "&OK")->click();
            }) });
            EXPECT_EQ(WinDlgBox(HWND_DESKTOP, hwndClient, WMARKDLGPROC, 0, IDD_WATERMARK, nullptr), 1u);
            EXPECT_EQ(answerer.records().size(), 1u);
        }
        const std::string bytes = c.storedAsItWas ? c.stored : c.shown.toStdString();
        // The room is counted in bytes, not characters: the longest case, twelve four-byte signs
        // and three letters, takes 51 bytes and its NUL.
        ASSERT_LE(bytes.size(), kWatermarkLineSize - 1);
        EXPECT_EQ(std::string(WatermarkText[0]), bytes);

        // Shown again as it was stored.
        ModalAnswerer again({ Do([&](QWidget* d) {
            std::vector<QLineEdit*> fields = LineFields(d);
            ASSERT_EQ(fields.size(), 3u);
            EXPECT_EQ(fields[0]->text().toStdString(), c.shown.toStdString());
            QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
        }) });
        Command(IDM_EDITTEXT);
    }
}

TEST_F(ShellTest, WatermarkDialogStoresThreeEmptyLines)
{
    Start();
    ModalAnswerer answerer({ Do([](QWidget* d) {
        for (QLineEdit* field : LineFields(d))
            field->clear();
        Button(d, "&OK")->click();
    }) });
    Command(IDM_EDITTEXT);
    // Empty lines are a valid choice and are stored as such; the default lines must not come back
    // in their place.
    EXPECT_TRUE(WatermarkIs({ "", "", "" }));
    for (int i = 0; i < kWatermarkLines; i++)
        EXPECT_EQ(WatermarkText[i][0], '\0');
}

TEST_F(ShellTest, AboutDialogClosesWithItsButtonEnterAndEsc)
{
    Start();
    const char* kButton = "Thanks QUENDAL STUDIOS!!!";
    const std::pair<const char*, std::function<void(QWidget*)>> cases[] = {
        { "button", [&](QWidget* d) { Button(d, kButton)->click(); } },
        { "Enter", PressKey(Qt::Key_Return).act },
        { "Esc", PressKey(Qt::Key_Escape).act },
    };
    for (const auto& entry : cases) {
        // Not a structured binding: clang 14 cannot capture one in a lambda.
        const char* name = entry.first;
        const std::function<void(QWidget*)>& close = entry.second;
        SCOPED_TRACE(name);
        ModalAnswerer answerer({ Do([&](QWidget* d) {
            EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);
            EXPECT_EQ(d->focusWidget(), Button(d, kButton));
            // Collected over all labels and checked after the loop, because the order in which the
            // labels are found doesn't matter.
            bool title = false, icon = false, version = false, copyright = false;
            for (QLabel* label : d->findChildren<QLabel*>()) {
                title |= label->text() == "Karvo - Postscript Formatting Program";
                icon |= !label->pixmap().isNull();
                version |= label->text() == "Version 2.00";
                // Whole, not shortened with an ellipsis for want of room.
                copyright |= label->text() == QString::fromUtf8("\u00a9 2027 The KARVO developers");
            }
            EXPECT_TRUE(title);
            EXPECT_TRUE(icon);
            EXPECT_TRUE(version);
            EXPECT_TRUE(copyright);
            close(d);
        }) });
        EXPECT_EQ(Command(IDM_ABOUT), 0);
        EXPECT_EQ(answerer.records().size(), 1u);
        EXPECT_EQ(WinQueryModalDepth(), 0);
        // Each way ends it with 1.
        answerer.Add(Do(close));
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, hwndClient, ABOUTDLGPROC, 0, IDD_ABOUT, nullptr), 1u);
        EXPECT_EQ(answerer.records().size(), 2u);
    }
    EXPECT_TRUE(Same(Settings, kStartSettings));
}

} // namespace
