// The saved settings on a real file system, as both programs see them: an
// OS2.INI too large to read, a small damaged one, a read-only one, one
// reached through a symbolic link, and Save Settings of several runs at
// once, each of which must leave its PROFILE beside its own WATRMARK.
#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "resources/karvo.h"
#include "settings/saved.h"
#include "shell/shell.h"
#include "tests/gui/gui_testlib.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ itself, while Clang answers through __has_feature. That test
// stands in an #if of its own because a preprocessor without __has_feature could not parse the
// call, even behind a defined() in the same condition.
#define KARVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KARVO_ASAN 1
#endif
#endif

// POSIX has the program declare this itself. Spawn() copies the test's own environment from it.
extern char** environ;

namespace {

using namespace std::literals;
using B = QMessageBox::StandardButton;

// Goes into the low half of the second WM_COMMAND parameter, so that the command reads as one
// chosen from the menu.
constexpr USHORT CMDSRC_MENU = 2;
// The exit status the karvo-print tests expect when the profile cannot be written, as opposed to 0
// after a save.
constexpr int kExitCannotSave = 73;
const char kSaved[] = "Default Settings SUCCESSFULLY Saved To OS2.INI File.";
const char kNotSaved[] = "BAD return code from WinWriteProfileData. Unable to Save Settings to OS2.INI File.";
// 1073741824 bytes, twice the 512 MiB of address space that KarvoPrintIn() can allow, so a program
// that loaded the file whole would fail under that limit.
const off_t kGigabyte = off_t { 1 } << 30;

using Lines = std::vector<std::string>;

// Settings other than the start values, all of them saved ones.
SettingsRecord SomeSettings()
{
    // Starting from kStartSettings leaves the other fields equal to the start values, so a
    // comparison turns on the four set below.
    SettingsRecord s = kStartSettings;
    s.layoutId = 821;
    s.tabId = 863;
    s.borderId = 900;
    s.lineNumbers = 0;
    return s;
}

// Builds the fixed two-dimensional char array that WriteSavedSettings and ReadSavedSettings take
// out of a list of strings. The list must hold at least kWatermarkLines strings, since the
// constructor indexes it without looking at its size.
struct Watermark {
    char lines[kWatermarkLines][kWatermarkLineSize] = {};
    explicit Watermark(const Lines& text)
    {
        // The array starts as zeros and strncpy writes at most kWatermarkLineSize - 1 bytes, so
        // each line ends in a NUL even when the text is longer. Such a text is cut at a byte, not
        // at a character.
        for (int i = 0; i < kWatermarkLines; i++)
            strncpy(lines[i], text[i].c_str(), kWatermarkLineSize - 1);
    }
};

// Compares through the member pointers of kSettingTable, so a setting added to that table is
// compared here without a change. The first difference ends the loop and is the one reported.
testing::AssertionResult SameSettings(const SettingsRecord& got, const SettingsRecord& want)
{
    for (const SettingDescription& setting : kSettingTable) {
        if (got.*setting.word != want.*setting.word) {
            // An entry of the table may have a null option, and streaming a null char pointer is
            // undefined, hence the fallback name.
            return testing::AssertionFailure() << (setting.option ? setting.option : "a word") << " is "
                                               << got.*setting.word << ", not " << want.*setting.word;
        }
    }
    return testing::AssertionSuccess();
}

// Taking the array by reference keeps both dimensions in the type, so an array of another shape
// does not compile.
testing::AssertionResult WatermarkIs(const char (&lines)[kWatermarkLines][kWatermarkLineSize], const Lines& want)
{
    for (int i = 0; i < kWatermarkLines; i++) {
        // strnlen stops at the end of the row, so a line that came back without its NUL is still
        // compared within bounds.
        if (std::string(lines[i], strnlen(lines[i], kWatermarkLineSize)) != want[i])
            return testing::AssertionFailure() << "line " << i + 1 << " is \"" << lines[i] << "\"";
    }
    return testing::AssertionSuccess();
}

const Lines kDefaultLines = { kDefaultWatermarkText[0], kDefaultWatermarkText[1], kDefaultWatermarkText[2] };

// The value of the last line "key=" of the text, as it stands.
std::optional<std::string> LineValue(const std::string& text, const std::string& key)
{
    // The newline in front ties the key to the start of a line, and the "=" keeps WATRMARK from
    // matching a WATRMARK2 line. A key on the very first line of the text is not found. rfind
    // takes the last match, which skips the PROFILE=zz of a damaged start when saved entries
    // follow it.
    size_t at = text.rfind("\n" + key + "=");
    if (at == std::string::npos)
        return std::nullopt;
    // Steps over the newline, the key and the "=": for PROFILE that is 7 + 2 = 9 characters.
    at += key.size() + 2;
    // When no newline follows, find gives npos, and npos - at is still at least the length left,
    // so the value runs to the end of the text.
    return text.substr(at, text.find('\n', at) - at);
}

// The two saved entries of a profile's text, as they stand.
using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
// A missing entry stays nullopt, so comparing two pairs tells a half-written profile from a whole
// one.
Pair SavedPair(const std::string& text)
{
    return { LineValue(text, kProfileKey), LineValue(text, kWatermarkKey) };
}

// A profile of one gigabyte, taking no room on disk, that starts with
// what a save of SomeSettings() writes. The profile folder is then the
// one from the environment again.
void WriteOversizedProfile(const std::string& folder)
{
    SetProfileFolder(folder.c_str());
    // Real entries at the front make the tests telling: a program that read just the start of the
    // file would show SomeSettings() and not the start values. An ASSERT in a helper returns from
    // that helper alone and needs it to return void.
    ASSERT_EQ(WriteSavedSettings(SomeSettings(), Watermark({ "Saved", "", "" }).lines), NO_ERROR);
    SetProfileFolder(nullptr);
    // Extending with truncate adds a hole that reads as zeros, which is why the gigabyte takes no
    // disk blocks.
    ASSERT_EQ(truncate((folder + "/OS2.INI").c_str(), kGigabyte), 0);
}

// The file is the gigabyte WriteOversizedProfile made, untouched.
testing::AssertionResult StillOversized(const std::string& path, const struct stat& before)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return testing::AssertionFailure() << path << " is gone";
    // A new inode shows that another file was renamed into place, a changed block count that part
    // of the hole was filled, and a changed time that the file was written to.
    if (st.st_ino != before.st_ino || st.st_size != kGigabyte || st.st_blocks != before.st_blocks
        || st.st_mtime != before.st_mtime)
        return testing::AssertionFailure() << path << " was replaced or changed";
    return testing::AssertionSuccess();
}

// ---------------------------------------------------------------- the window program

class SavedProfileWindowTest : public ::testing::Test {
protected:
    // The settings, the watermark text and the window handles are globals shared by the tests of
    // one process, so they are put back here before each test. The profile folder is set before
    // Start(), which makes the window program read from config.
    void SetUp() override
    {
        StartWindowSystem();
        SetProfileFolder(config.path().c_str());
        Settings = kStartSettings;
        memset(WatermarkText, 0, sizeof WatermarkText);
        printing = 0;
        hwndClient = 0;
        hwndMenu = 0;
        TakePosted();
    }

    // GoogleTest runs this after a failed ASSERT in the test body too, so the window and the
    // profile folder do not carry over into the next test.
    void TearDown() override
    {
        // The frame is still 0 when a test ended before Start() or the window could not be made.
        if (frame)
            WinDestroyWindow(frame);
        frame = 0;
        TakePosted();
        ProcessEvents();
        SetProfileFolder(nullptr);
    }

    void Start()
    {
        // The array is writable, unlike a string literal, to suit the char** parameter, and being
        // static it outlives the call.
        static char name[] = "karvo";
        static char* argv[] = { name, nullptr };
        frame = StartMainWindow(1, argv);
        ASSERT_NE(frame, 0u);
        ProcessEvents();
    }

    // Save Settings from the menu: the box it showed.
    ModalRecord Save()
    {
        // The answerer must exist before the message is sent: WinSendMsg returns after the command
        // is handled, and by then the modal box has to have been answered.
        ModalAnswerer answerer({ PressButton(B::Ok) });
        WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_SAVESETTINGS), MPFROM2SHORT(CMDSRC_MENU, 0));
        EXPECT_EQ(answerer.records().size(), 1u);
        // A failed EXPECT does not leave the function, so the case without a box needs a value of
        // its own; the caller's checks then compare against an empty record.
        return answerer.records().empty() ? ModalRecord {} : answerer.records()[0];
    }

    std::string Profile() const { return config / "OS2.INI"; }

    TempDir config;
    HWND frame = 0;
};

TEST_F(SavedProfileWindowTest, OversizedProfileGivesTheStartValuesAndIsNotSavedOver)
{
    WriteOversizedProfile(config.path());
    // WriteOversizedProfile() has put the folder back to the one from the environment, so it is
    // set again before the window starts.
    SetProfileFolder(config.path().c_str());
    struct stat before;
    ASSERT_EQ(stat(Profile().c_str(), &before), 0);
    // The count is optional, and the limit below is checked only when both readings are there.
    std::optional<unsigned long long> readBefore = BytesRead();
    Start();
    std::optional<unsigned long long> readAfter = BytesRead();
    EXPECT_TRUE(SameSettings(Settings, kStartSettings));
    EXPECT_TRUE(WatermarkIs(WatermarkText, kDefaultLines));
    // The window system reads its own files too, but nothing near the
    // profile's size.
    if (readBefore && readAfter) {
        // 256 << 20 is 268435456 bytes, a quarter of the profile's size: room for the window
        // system's own files, but not for reading the profile through.
        EXPECT_LT(*readAfter - *readBefore, 256u << 20);
    }

    Settings.layoutId = 821;
    ModalRecord box = Save();
    EXPECT_EQ(box.text.toStdString(), kNotSaved);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_TRUE(StillOversized(Profile(), before));
    // The lock file stays beside the profile by design of the save; any other name would be a
    // temporary file left by the refused one.
    EXPECT_EQ(FolderNames(config.path()), (std::set<std::string> { "OS2.INI", "OS2.INI.lock" }));
}

TEST_F(SavedProfileWindowTest, SmallDamagedProfileGivesTheStartValuesAndIsKeptBySave)
{
    // As before these changes: the lines that are not entries stay, in
    // their place, and the saved entries follow in a section of their own.
    const std::string damaged("\0\xff\xfe not a profile\r\n[KARVO BY QUENDAL STUDIOS\nPROFILE=zz\nWATRMARK=123\n"sv);
    // The sv literal carries its length, so the text keeps its leading NUL; a plain literal would
    // give an empty string. The section header lacks its closing bracket, so the PROFILE and
    // WATRMARK lines below it must not be taken for saved entries.
    WriteFile(Profile(), damaged);
    Start();
    EXPECT_TRUE(SameSettings(Settings, kStartSettings));
    EXPECT_TRUE(WatermarkIs(WatermarkText, kDefaultLines));

    Settings = SomeSettings();
    ModalRecord box = Save();
    EXPECT_EQ(box.text.toStdString(), kSaved);
    std::string text = ReadFile(Profile());
    EXPECT_EQ(text.substr(0, damaged.size()), damaged);
    // The header is 26 characters and its newline makes 27. It has to follow the damaged bytes
    // directly.
    EXPECT_EQ(text.substr(damaged.size(), 27), "[KARVO BY QUENDAL STUDIOS]\n");
    // Begins from the start values, so that settings which were not read back would differ from
    // SomeSettings() below.
    SettingsRecord read = kStartSettings;
    char lines[kWatermarkLines][kWatermarkLineSize];
    ReadSavedSettings(&read, lines);
    EXPECT_TRUE(SameSettings(read, SomeSettings()));
}

TEST_F(SavedProfileWindowTest, ReadOnlyProfileIsReadButNotSavedOver)
{
    SetProfileFolder(config.path().c_str());
    ASSERT_EQ(WriteSavedSettings(SomeSettings(), Watermark({ "Read", "only", "" }).lines), NO_ERROR);
    ASSERT_EQ(chmod(Profile().c_str(), 0444), 0);
    const std::string before = ReadFile(Profile());
    Start();
    EXPECT_TRUE(SameSettings(Settings, SomeSettings()));
    EXPECT_TRUE(WatermarkIs(WatermarkText, { "Read", "only", "" }));

    // Makes the settings in memory differ from those in the file, so that a save which went
    // through would change the bytes compared below.
    Settings = kStartSettings;
    ModalRecord box = Save();
    EXPECT_EQ(box.text.toStdString(), kNotSaved);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(ReadFile(Profile()), before);
    EXPECT_EQ(ModeOf(Profile()), 0444u);
}

TEST_F(SavedProfileWindowTest, LinkedProfileIsSavedThroughTheLink)
{
    ASSERT_EQ(mkdir((config / "dotfiles").c_str(), 0755), 0);
    WriteFile(config / "dotfiles/karvo.ini", "# mine\n");
    // Sets the mode outright, whatever the umask gave the new file, so the check after the save
    // has a known value to compare with.
    ASSERT_EQ(chmod((config / "dotfiles/karvo.ini").c_str(), 0644), 0);
    // A relative target is resolved from the folder that holds the link, here config.
    ASSERT_EQ(symlink("dotfiles/karvo.ini", Profile().c_str()), 0);
    Start();
    Settings = SomeSettings();
    ModalRecord box = Save();
    EXPECT_EQ(box.text.toStdString(), kSaved);
    // Renaming a new file over OS2.INI itself would put a plain file in the place of the link; the
    // save has to work on the target.
    EXPECT_TRUE(IsLink(Profile(), "dotfiles/karvo.ini"));
    EXPECT_EQ(ModeOf(config / "dotfiles/karvo.ini"), 0644u);
    std::string text = ReadFile(config / "dotfiles/karvo.ini");
    // 7 characters of "# mine\n" and 27 of the section header line make 34.
    EXPECT_EQ(text.substr(0, 34), "# mine\n[KARVO BY QUENDAL STUDIOS]\n");
    // The lock belongs beside the link, not beside the target, and the target's folder must hold
    // no leftover file.
    EXPECT_EQ(FolderNames(config / "dotfiles"), (std::set<std::string> { "karvo.ini" }));
    EXPECT_EQ(FolderNames(config.path()), (std::set<std::string> { "OS2.INI", "OS2.INI.lock", "dotfiles" }));
}

// ---------------------------------------------------------------- karvo-print

// karvo-print with its profile in folder; with its address space limited
// well below a gigabyte where that can be done (not with AddressSanitizer).
ProcessResult KarvoPrintIn(const std::string& folder, std::vector<std::string> args, bool limitMemory = false)
{
    // karvo-print keeps its profile in the karvo folder below XDG_CONFIG_HOME. The fixed
    // SOURCE_DATE_EPOCH and locale let the output of two runs be compared byte for byte.
    std::vector<std::string> env = { "XDG_CONFIG_HOME=" + folder, "SOURCE_DATE_EPOCH=1000000000", "LC_ALL=C" };
#ifndef KARVO_ASAN
    if (limitMemory) {
        // ulimit -v counts in KiB, so 524288 is 512 MiB. The word after the script becomes $0 and
        // the rest "$@", which passes arguments with spaces through unchanged, and exec puts the
        // program in the shell's place with the limit still on. AddressSanitizer reserves far more
        // address space than that at its start.
        std::vector<std::string> argv = { "/bin/sh", "-c", "ulimit -v 524288 && exec \"$0\" \"$@\"", KARVO_PRINT };
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env);
    }
#else
    (void)limitMemory;
#endif
    return RunKarvoPrint(args, env);
}

TEST(SavedProfileKarvoPrintTest, OversizedProfileGivesTheStartValuesAndIsNotSavedOver)
{
    TempDir config, work;
    // The karvo folder does not exist yet, so this also needs WriteSavedSettings to make it.
    WriteOversizedProfile(config / "karvo");
    const std::string profile = config / "karvo/OS2.INI";
    struct stat before;
    ASSERT_EQ(stat(profile.c_str(), &before), 0);
    WriteFile(work / "in.txt", "Hello\n");

    ProcessResult printed = KarvoPrintIn(config.path(), { work / "in.txt" }, true);
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // The reference output: the same input printed with --factory-settings and with a
    // configuration folder that has no profile.
    ProcessResult factory = KarvoPrintIn(work / "empty", { "--factory-settings", work / "in.txt" });
    ASSERT_EQ(factory.exitCode, 0) << factory.err;
    // EXPECT_TRUE on the comparison keeps two whole print outputs out of the failure message.
    EXPECT_TRUE(printed.out == factory.out) << "the output is not that of the start values";

    ProcessResult saved = KarvoPrintIn(config.path(), { "--layout", "1", "--save-settings" }, true);
    EXPECT_EQ(saved.exitCode, kExitCannotSave) << saved.err;
    // The message has to name the profile it could not save, and the next check holds it to a
    // single line.
    EXPECT_NE(saved.err.find(profile), std::string::npos) << saved.err;
    EXPECT_EQ(std::count(saved.err.begin(), saved.err.end(), '\n'), 1) << saved.err;
    EXPECT_TRUE(StillOversized(profile, before));
}

TEST(SavedProfileKarvoPrintTest, ReadOnlyProfileIsNotSavedOverAndALinkedOneIsSavedThrough)
{
    TempDir config;
    ASSERT_EQ(mkdir((config / "karvo").c_str(), 0700), 0);
    const std::string profile = config / "karvo/OS2.INI";
    WriteFile(profile, "[other]\nkey=41\n");
    ASSERT_EQ(chmod(profile.c_str(), 0444), 0);
    ProcessResult r = KarvoPrintIn(config.path(), { "--layout", "1", "--save-settings" });
    EXPECT_EQ(r.exitCode, kExitCannotSave) << r.err;
    EXPECT_NE(r.err.find(profile), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(profile), "[other]\nkey=41\n");
    EXPECT_EQ(ModeOf(profile), 0444u);

    // Writable, with a mode of its own, behind a link: the link stays, the
    // file keeps its mode and gets the entries.
    ASSERT_EQ(chmod(profile.c_str(), 0640), 0);
    ASSERT_EQ(rename(profile.c_str(), (config / "elsewhere.ini").c_str()), 0);
    // The link lies in config/karvo, so "../elsewhere.ini" leads to config/elsewhere.ini.
    ASSERT_EQ(symlink("../elsewhere.ini", profile.c_str()), 0);
    r = KarvoPrintIn(config.path(), { "--layout", "1", "--save-settings" });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(IsLink(profile, "../elsewhere.ini"));
    EXPECT_EQ(ModeOf(config / "elsewhere.ini"), 0640u);
    Pair pair = SavedPair(ReadFile(config / "elsewhere.ini"));
    EXPECT_TRUE(pair.first && pair.second);
    // Nothing may be left beside the target; the lock file is expected beside the link, in karvo.
    EXPECT_EQ(FolderNames(config.path()), (std::set<std::string> { "karvo", "elsewhere.ini" }));
    EXPECT_EQ(FolderNames(config / "karvo"), (std::set<std::string> { "OS2.INI", "OS2.INI.lock" }));
}

// Starts a program with the test's environment and the entries given
// ("NAME=value", replacing those of the same name), input and output on
// /dev/null; its process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    std::vector<std::string> entries = env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        // The name keeps its "=", so HOME= does not match an entry such as HOMEPATH=x. For
        // "HOME=/a" find gives 4 and the name is the first 5 characters.
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : env)
            replaced = replaced || mine.compare(0, name.size(), name) == 0;
        if (!replaced)
            entries.push_back(entry);
    }
    // These hold pointers into the strings of argv and entries, so both lists must stay unchanged
    // until posix_spawn returns. Both arrays end in a null pointer, as exec requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : entries)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // args[0] is used as a path and not looked up in PATH, so argv must not be empty. After a
    // failure the value of pid is not specified, hence the reset to -1.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(SavedProfileKarvoPrintTest, SavesAtOnceEachLeaveOneRunsPair)
{
    // Runs that differ in the record and in the lines. What each leaves
    // alone is its pair; what any round of them leaves at once must be
    // one of those pairs.
    constexpr int kRuns = 4;
    constexpr int kRounds = 40;
    // The tab size and the first line differ between the runs: run 2 saves layout 4, tab size 4
    // and the lines "run 2" and "of 4".
    auto argsOf = [](int run) {
        return std::vector<std::string> { "--factory-settings", "--layout", run % 2 ? "1" : "4", "--tab-size",
            std::to_string(2 + run), "--watermark-text", "run " + std::to_string(run), "--watermark-text",
            "of " + std::to_string(kRuns), "--save-settings" };
    };
    std::vector<Pair> pairs;
    for (int run = 0; run < kRuns; run++) {
        TempDir alone;
        ProcessResult r = KarvoPrintIn(alone.path(), argsOf(run));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        pairs.push_back(SavedPair(ReadFile(alone / "karvo/OS2.INI")));
        ASSERT_TRUE(pairs.back().first && pairs.back().second);
        for (int other = 0; other < run; other++) {
            // Both halves must differ between any two runs. If two runs shared a PROFILE or a
            // WATRMARK, a mixture of their saves could equal the pair of one of them and pass
            // unnoticed.
            ASSERT_NE(pairs[other].first, pairs.back().first);
            ASSERT_NE(pairs[other].second, pairs.back().second);
        }
    }

    TempDir shared;
    const std::vector<std::string> env = { "XDG_CONFIG_HOME=" + shared.path(), "HOME=" + shared.path() };
    std::set<int> winners;
    for (int round = 0; round < kRounds; round++) {
        // The processes are started without waiting in between, so their saves can overlap. In
        // round 1 the order is 1, 2, 3, 0.
        std::vector<pid_t> pids;
        for (int i = 0; i < kRuns; i++) {
            // Each round in another order, so that each run gets to be last.
            int run = (i + round) % kRuns;
            std::vector<std::string> argv = { KARVO_PRINT };
            for (const std::string& a : argsOf(run))
                argv.push_back(a);
            pids.push_back(Spawn(argv, env));
            ASSERT_GT(pids.back(), 0);
        }
        // The file is read only after the four have ended, so it shows the final state of the
        // round; waitpid also reaps them.
        for (pid_t pid : pids) {
            int status = -1;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        Pair left = SavedPair(ReadFile(shared / "karvo/OS2.INI"));
        auto match = std::find(pairs.begin(), pairs.end(), left);
        ASSERT_NE(match, pairs.end()) << "round " << round << ": PROFILE=" << left.first.value_or("(none)")
                                      << " WATRMARK=" << left.second.value_or("(none)");
        // The place in pairs is the number of the run, since the pairs were added in run order.
        winners.insert(static_cast<int>(match - pairs.begin()));
    }
    // Printed and not checked, because which run saves last depends on the scheduler.
    std::cout << winners.size() << " of " << kRuns << " runs were the last to save in some round\n";
    EXPECT_EQ(FolderNames(shared / "karvo"), (std::set<std::string> { "OS2.INI", "OS2.INI.lock" }));
}

TEST(SavedProfileProcessesTest, SavesAtOnceNeverMixAndAReaderSeesWholePairs)
{
    // WriteSavedSettings in several processes that start together, each
    // saving its own settings many times, with a reader that reads the
    // whole file over and over.
    constexpr int kWriters = 4;
    constexpr int kSaves = 60;
    // Gives the writers the tab ids 861 to 864, so each has a PROFILE of its own; linesOf() does
    // the same for WATRMARK.
    auto settingsOf = [](int writer) {
        SettingsRecord s = kStartSettings;
        s.tabId = static_cast<USHORT>(861 + writer);
        return s;
    };
    auto linesOf = [](int writer) { return Watermark({ "writer " + std::to_string(writer), "", "" }); };
    std::vector<Pair> pairs;
    for (int w = 0; w < kWriters; w++) {
        TempDir alone;
        SetProfileFolder(alone.path().c_str());
        ASSERT_EQ(WriteSavedSettings(settingsOf(w), linesOf(w).lines), NO_ERROR);
        pairs.push_back(SavedPair(ReadFile(alone / "OS2.INI")));
    }
    TempDir shared;
    SetProfileFolder(shared.path().c_str());

    // Both pipes signal by being closed; no byte is written to either. gate holds the writers back
    // until they have been forked, and stop tells the reader to finish.
    int gate[2], stop[2];
    ASSERT_EQ(pipe(gate), 0);
    ASSERT_EQ(pipe(stop), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; w++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A read sees the end of a pipe once no process holds its write end, so each child
            // must give up its inherited copy or it would wait for itself.
            close(gate[1]);
            // The read blocks until the parent closes the gate and then returns 0. Its result does
            // not matter; the "!" is there because GCC warns about an unused result even behind a
            // cast to void.
            char byte;
            (void)!read(gate[0], &byte, 1);
            int failed = 0;
            for (int i = 0; i < kSaves; i++)
                failed += WriteSavedSettings(settingsOf(w), linesOf(w).lines) != NO_ERROR;
            // _exit ends the child at once: the TempDir destructors do not run, which would delete
            // the shared folder under the others, and the child does not go on with the parent's
            // part of the test.
            _exit(failed ? 1 : 0);
        }
        writers.push_back(pid);
    }
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(gate[1]);
        close(stop[1]);
        // With O_NONBLOCK an empty pipe gives -1 and EAGAIN while its write end is open, and 0
        // once it is closed. That makes the read below a poll between two looks at the file.
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        int mixed = 0;
        char byte;
        while (read(stop[0], &byte, 1) < 0 && errno == EAGAIN) {
            Pair seen = SavedPair(ReadFile(shared / "OS2.INI"));
            // A look that finds neither entry is passed over, as before the first save. Finding
            // one without the other counts as mixed, since the pairs in the list have both.
            if (seen.first || seen.second)
                mixed += std::find(pairs.begin(), pairs.end(), seen) == pairs.end();
        }
        _exit(mixed ? 1 : 0);
    }
    close(gate[0]);
    // Opens the gate: with the children's copies closed this was the last write end, so the
    // waiting writers go on together.
    close(gate[1]);
    close(stop[0]);
    for (pid_t pid : writers) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed, status " << status;
    }
    // The writers have ended and their inherited copies are gone, so this closes the last write
    // end and the reader leaves its loop. Closing it earlier would stop the reader while saves
    // were still going on.
    close(stop[1]);
    int status = -1;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader saw a mixed pair, status " << status;
    Pair left = SavedPair(ReadFile(shared / "OS2.INI"));
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), left), pairs.end());
    SetProfileFolder(nullptr);
}

TEST(SavedProfileProcessesTest, AFailedSaveSaysWhy)
{
    TempDir config;
    SetProfileFolder(config.path().c_str());
    Watermark lines({ "a", "b", "c" });
    ASSERT_EQ(WriteSavedSettings(kStartSettings, lines.lines), NO_ERROR);
    const std::string before = ReadFile(config / "OS2.INI");
    ASSERT_EQ(chmod((config / "OS2.INI").c_str(), 0444), 0);
    EXPECT_EQ(WriteSavedSettings(SomeSettings(), lines.lines), ERROR_ACCESS_DENIED);
    // Makes the file writable again, so that its size is the one reason left for the next save to
    // fail.
    ASSERT_EQ(chmod((config / "OS2.INI").c_str(), 0600), 0);
    ASSERT_EQ(truncate((config / "OS2.INI").c_str(), kGigabyte), 0);
    EXPECT_EQ(WriteSavedSettings(SomeSettings(), lines.lines), ERROR_FILE_TOO_LARGE);
    SetProfileFolder(nullptr);
}

// ---------------------------------------------------------------- lines of up to 15 characters

// The three 16-byte fields of a WATRMARK entry, each up to its NUL.
Lines FieldsOf(const std::string& entry)
{
    Lines fields;
    for (int i = 0; i < kWatermarkLines; i++) {
        // Field i starts at byte i * 16, so the entry must be long enough to reach the third one;
        // substr throws if it starts past the end. The caller checks the size first.
        const std::string field = entry.substr(i * kWatermarkFieldSize, kWatermarkFieldSize);
        fields.push_back(field.substr(0, field.find('\0')));
    }
    return fields;
}

std::string QueryEntry(const char* key)
{
    char buffer[1024];
    // Goes in as the room in the buffer and comes back as the length of the entry. Building the
    // string from that count keeps the NULs inside it.
    USHORT count = sizeof buffer;
    if (!ProfileQueryData(Profile::User, kProfileApp, key, buffer, &count))
        return "(none)";
    return std::string(buffer, count);
}

// Lines of up to 15 characters, whatever bytes they take: the WATRMARK
// fields hold each cut at a whole character within 15 bytes, for a
// program that knows only them; WATRMARK2 holds the whole lines, and is
// what is read back.
TEST(SavedWatermarkTest, LinesOfFifteenCharactersComeBackWhole)
{
    const std::string page = "\xf0\x9f\x93\x84"; // 4 bytes
    struct Case {
        const char* name;
        Lines lines;
        Lines fields;
    };
    // Cyrillic letters take 2 bytes, so 7 of them (14 bytes) fit in 15 and an eighth would end at
    // 16. CJK characters take 3, so 5 fit exactly. Of the four-byte signs 3 fit (12 bytes), and
    // "x" with three of them is 13. A Latin-1 byte that is not valid UTF-8 counts as one
    // character, so 15 of them fit whole.
    const Case cases[] = {
        { "ASCII", kDefaultLines, kDefaultLines },
        { "Cyrillic", { "Черновик", "ЧерновикЧернови", "" }, { "Чернови", "Чернови", "" } },
        { "CJK", { "漢字かなカナ混じり文、中文字符", "下書き", "草稿" }, { "漢字かなカ", "下書き", "草稿" } },
        { "four-byte signs",
            { page + page + page + page + page + page + page + page + page + page + page + page + page + page + page,
                "x" + page + page + page, "Entwurf ÄÖÜ" },
            { page + page + page, "x" + page + page + page, "Entwurf ÄÖÜ" } },
        { "Latin-1 bytes", { std::string(15, '\xe9'), "caf\xe9", "" }, { std::string(15, '\xe9'), "caf\xe9", "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir config;
        SetProfileFolder(config.path().c_str());
        ASSERT_EQ(WriteSavedSettings(SomeSettings(), Watermark(c.lines).lines), NO_ERROR);
        const std::string fields = QueryEntry(kWatermarkKey);
        ASSERT_EQ(fields.size(), kWatermarkRecordSize);
        EXPECT_EQ(FieldsOf(fields), c.fields);
        // Each line is followed by a NUL, the last and the empty ones too, so the entry holds
        // exactly three of them.
        EXPECT_EQ(QueryEntry(kWatermarkTextKey), c.lines[0] + '\0' + c.lines[1] + '\0' + c.lines[2] + '\0');

        SettingsRecord read = kStartSettings;
        Watermark lines({ "", "", "" });
        ReadSavedSettings(&read, lines.lines);
        EXPECT_TRUE(SameSettings(read, SomeSettings()));
        EXPECT_TRUE(WatermarkIs(lines.lines, c.lines));
        SetProfileFolder(nullptr);
    }
}

// The WATRMARK2 entry counts only while it holds three lines of at most
// 15 characters whose WATRMARK fields are the ones saved: a profile of a
// program that knows only WATRMARK, or one whose WATRMARK such a program
// saved over, gives the lines of WATRMARK.
TEST(SavedWatermarkTest, TheWholeLinesCountOnlyWhereTheyAgreeWithTheFields)
{
    const Lines whole = { "ЧерновикЧернови", "Draft", "" };
    // The s suffix keeps the NULs inside the literal: one after each line, the second of the last
    // two ending the empty third line.
    const std::string wholeEntry = "ЧерновикЧернови\0Draft\0\0"s;
    auto fields = [](const Lines& lines) {
        // Starts as zeros, and each replace puts in as many bytes as it takes out, so the size
        // stays the same. Lines of up to 15 bytes leave their field a closing NUL.
        std::string entry(kWatermarkRecordSize, '\0');
        for (int i = 0; i < kWatermarkLines; i++)
            entry.replace(i * kWatermarkFieldSize, lines[i].size(), lines[i]);
        return entry;
    };
    const std::string cut = fields({ "Чернови", "Draft", "" });
    struct Case {
        const char* name;
        std::optional<std::string> wholeLines; // WATRMARK2
        std::string fieldLines;                // WATRMARK
        Lines read;
    };
    // Each rejected entry should fail for one reason. The sixteen-character line and the one of 61
    // bytes have fields that match their cuts, so only their length rules them out. In the second
    // case "Draft" fills bytes 16 to 20 with its NUL at 21, and "xyz" lands at 22, where the
    // comparison must no longer look.
    const Case cases[] = {
        { "both, as saved", wholeEntry, cut, whole },
        { "bytes after a field's NUL", wholeEntry,
            fields({ "Чернови", "Draft", "" }).replace(kWatermarkFieldSize + 6, 3, "xyz"), whole },
        { "the fields alone", std::nullopt, cut, { "Чернови", "Draft", "" } },
        { "the fields saved over", wholeEntry, fields({ "Other", "Draft", "" }), { "Other", "Draft", "" } },
        { "the fields saved over with the same first line", wholeEntry, fields({ "Чернови", "Final", "" }),
            { "Чернови", "Final", "" } },
        { "two lines", "ЧерновикЧернови\0Draft\0"s, cut, { "Чернови", "Draft", "" } },
        { "four lines", wholeEntry + "x\0"s, cut, { "Чернови", "Draft", "" } },
        { "bytes after the third line", wholeEntry + "x", cut, { "Чернови", "Draft", "" } },
        { "a line of sixteen characters", "ЧерновикЧерновик\0Draft\0\0"s, cut, { "Чернови", "Draft", "" } },
        { "a line of 61 bytes", std::string(61, 'A') + "\0Draft\0\0"s, fields({ std::string(15, 'A'), "Draft", "" }),
            { std::string(15, 'A'), "Draft", "" } },
        { "empty", ""s, cut, { "Чернови", "Draft", "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir config;
        SetProfileFolder(config.path().c_str());
        // Makes a complete profile first; the two entries are then overwritten one by one with raw
        // bytes, which a normal save would not produce.
        ASSERT_EQ(WriteSavedSettings(SomeSettings(), Watermark({ "", "", "" }).lines), NO_ERROR);
        ASSERT_TRUE(ProfileWriteData(
            Profile::User, kProfileApp, kWatermarkKey, c.fieldLines.data(), static_cast<USHORT>(c.fieldLines.size())));
        // An empty string still counts as a value here and writes an entry of no bytes. That is a
        // different case from nullopt, where the line is taken out of the file.
        if (c.wholeLines) {
            ASSERT_TRUE(ProfileWriteData(Profile::User, kProfileApp, kWatermarkTextKey, c.wholeLines->data(),
                static_cast<USHORT>(c.wholeLines->size())));
        } else {
            const std::string text = ReadFile(config / "OS2.INI");
            // The "=" makes sure the whole key is matched. The line is then dropped from its key
            // up to and including its newline.
            const size_t at = text.find(std::string(kWatermarkTextKey) + "=");
            ASSERT_NE(at, std::string::npos);
            WriteFile(config / "OS2.INI", text.substr(0, at) + text.substr(text.find('\n', at) + 1));
        }
        SettingsRecord read = kStartSettings;
        Watermark lines({ "", "", "" });
        ReadSavedSettings(&read, lines.lines);
        EXPECT_TRUE(WatermarkIs(lines.lines, c.read));
        SetProfileFolder(nullptr);
    }
}

// Characters as a line counts them: each valid UTF-8 sequence one, each
// other byte one; a cut never splits a sequence.
TEST(SavedWatermarkTest, CharactersAndCuts)
{
    struct Case {
        std::string line;
        size_t characters;
        size_t cutAt15;
    };
    // The third number is a length in bytes, and a line that fits gives its own length. Six CJK
    // characters are 18 bytes and are cut to five, 15 bytes; four four-byte signs are 16 bytes and
    // are cut to three, 12 bytes. Sixteen invalid bytes are cut at 15, as there is no sequence to
    // keep together.
    const Case cases[] = {
        { "", 0, 0 }, { "Karvo", 5, 5 }, { "Черновик", 8, 14 }, { "ЧерновикЧернови", 15, 14 },
        { "漢字かなカナ", 6, 15 }, { "\xf0\x9f\x93\x84\xf0\x9f\x93\x84\xf0\x9f\x93\x84\xf0\x9f\x93\x84", 4, 12 },
        { std::string(16, '\xe9'), 16, 15 }, { "ab\xe2\x82", 4, 4 }, // a sequence cut short: two bytes
        { "\xc0\xaf\xed\xa0\x80", 5, 5 },                            // overlong, surrogate
        { "aaaaaaaaaaaaa\xe2\x82\xac", 14, 13 },                     // the euro sign would end at 16
        { "aaaaaaaaaaaa\xe2\x82\xac", 13, 15 },                      // and here at 15
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WatermarkLineCharacters(c.line), c.characters);
        EXPECT_EQ(WatermarkLineCut(c.line, 15), c.cutAt15);
    }
}

} // namespace
