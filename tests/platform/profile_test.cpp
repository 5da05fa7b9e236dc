// The profiles in a temporary folder: entries in and out, the file's text
// before and after a write, damaged and oversized files, several entries
// in one write, concurrent and killed writers, symbolic links, read-only
// files and folders that cannot be written, the file's mode, left-over
// temporary files, and the folder taken from the environment.
#include "tests/testlib.h"

#include "platform/errors.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <grp.h>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own, clang through __has_feature.
// LimitAddressSpace does nothing when this is set.
#define KARVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test sits in an #if of its own because a compiler without __has_feature could not parse the
// call, even behind a defined() on the same line.
#define KARVO_ASAN 1
#endif
#endif

using namespace std::literals;

namespace {

constexpr char kGuard = '#';

// The profile folder is a setting of the whole process. Each test points it at its own temporary
// folder, and child processes inherit it through fork.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { SetProfileFolder(dir.path().c_str()); }
    // A null folder returns to the one taken from the environment, so a test run afterwards does
    // not write into a folder that is gone.
    void TearDown() override { SetProfileFolder(nullptr); }

    // The size is narrowed to a USHORT, so a value has to fit in one. A string_view is taken
    // because values may hold NUL bytes.
    static BOOL Write(const char* app, const char* key, std::string_view value)
    {
        return WinWriteProfileData(0, app, key, value.data(), static_cast<USHORT>(value.size()));
    }

    // The entry read into a buffer of size bytes; nothing when there is
    // none. Guard bytes show that nothing past the bytes copied is
    // written, and nothing at all when there is no entry.
    static std::optional<std::string> Query(const char* app, const char* key, USHORT size = kProfileMaxData)
    {
        // The 16 bytes past size catch a write beyond the buffer the call was told about.
        std::vector<char> buffer(size + 16, kGuard);
        USHORT count = size;
        BOOL found = WinQueryProfileData(0, app, key, buffer.data(), &count);
        if (!found) {
            EXPECT_EQ(count, size) << "count changed without an entry";
        }
        // The first byte that must still be a guard. A ten-byte value read with size 4 gives count
        // 4, so bytes 4 to 19 are checked; without an entry all of them are.
        size_t untouched = found ? count : 0;
        for (size_t i = untouched; i < buffer.size(); i++) {
            if (buffer[i] != kGuard) {
                ADD_FAILURE() << app << "/" << key << ": byte " << i << " written, " << untouched << " copied";
                break;
            }
        }
        if (!found)
            return std::nullopt;
        // Built from the count rather than up to a NUL, which may be part of the value.
        return std::string(buffer.data(), count);
    }

    std::string Text() const { return ReadFile(dir / "OS2.INI"); }

    std::set<std::string> Listing() const { return FolderNames(dir.path()); }

    // The entries, in order, written as one.
    static USHORT WriteAll(const char* app, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        std::vector<ProfileEntry> list;
        // The binding is by reference because the list stores pointers. They lead into the
        // caller's strings, which live until the write returns; pointers into copies would dangle
        // after each turn.
        for (const auto& [key, value] : entries)
            list.push_back({ key.c_str(), value.data(), static_cast<USHORT>(value.size()) });
        return ProfileWriteEntries(Profile::User, app, list.data(), list.size());
    }

    TempDir dir;
};

std::string EveryByteValue()
{
    std::string bytes;
    // The counter is an int, since a char would wrap before it reached 256.
    for (int i = 0; i < 256; i++)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST_F(ProfileTest, RoundTripsValuesAndNames)
{
    struct Case {
        const char* app;
        const char* key;
        std::string value;
    };
    // Values may hold any byte, the LF, "=" and "]" of the file's own syntax included, because
    // they are stored as hex digits. Names are stored as they are, so these rows try what a name
    // may contain.
    const Case cases[] = {
        { "Karvo", "every byte", EveryByteValue() },
        { "Karvo", "empty", "" },
        { "Karvo", "largest", std::string(kProfileMaxData, '\x5a') },
        // Names that look odd in the file but read back as written.
        { "Two  Blanks ", " key ", "b" },
        { "[bracket", "[key", "c" },
        { "", "", "d" },
        { "tab\there \xc3\xbc", "\x01\x7f", "e" },
    };
    // All entries are written before any is read, so a later write that harmed an earlier entry
    // would show.
    for (const Case& c : cases)
        ASSERT_TRUE(Write(c.app, c.key, c.value)) << c.app << "/" << c.key;
    for (const Case& c : cases)
        EXPECT_EQ(Query(c.app, c.key), c.value) << c.app << "/" << c.key;
}

TEST_F(ProfileTest, FileTextIsTheDocumentedFormat)
{
    ASSERT_TRUE(Write("Karvo Settings", "Layout", "\x02"sv));
    // The sv literal keeps the NUL at the end, so six bytes are stored and the line holds twelve
    // digits.
    ASSERT_TRUE(Write("Karvo Settings", "Watermark Text", "Karvo\0"sv));
    ASSERT_TRUE(Write("Karvo Settings", "Empty", ""));
    ASSERT_TRUE(Write("Other App", "Name", "\x00\x7f\x80\xff"sv));
    EXPECT_EQ(Text(),
        "[Karvo Settings]\n"
        "Layout=02\n"
        "Watermark Text=4b6172766f00\n"
        "Empty=\n"
        "[Other App]\n"
        "Name=007f80ff\n");
}

TEST_F(ProfileTest, ReadsWhatAFileHolds)
{
    struct Case {
        std::string_view text;
        const char* app;
        const char* key;
        std::string_view value;
    };
    // Digits are accepted in either case, and the last line may lack its LF. In the row with
    // noise, "key=4" and "key=zz" are no entries, so the earlier 41 remains the last valid one.
    // "[app] trailing" opens no section, which leaves the key=42 after it in [app].
    const Case cases[] = {
        { "[app]\nkey=4142\n", "app", "key", "AB" },
        { "[app]\nkey=4a4B\n", "app", "key", "JK" },
        { "[app]\nkey=\n", "app", "key", "" },
        { "[app]\nkey=41", "app", "key", "A" },
        { "[My App]\n key =41\n", "My App", " key ", "A" },
        { "[]\n=41\n", "", "", "A" },
        // The last of several wins, across sections of the same name too.
        { "[app]\nkey=41\nkey=42\n", "app", "key", "B" },
        { "[app]\nkey=41\n[other]\nkey=43\n[app]\nkey=42\n", "app", "key", "B" },
        // Damaged lines are passed over, wherever they are.
        { "\0junk\xff\n[app]\nnoise\nkey=41\nkey=4\nkey=zz\n"sv, "app", "key", "A" },
        { "[app]\nkey=41\n[app] trailing\nkey=42\n", "app", "key", "B" },
    };
    for (const Case& c : cases) {
        WriteFile(dir / "OS2.INI", std::string(c.text));
        EXPECT_EQ(Query(c.app, c.key), c.value) << c.text;
    }
}

TEST_F(ProfileTest, MissingOrDamagedEntriesReadAsNone)
{
    struct Case {
        std::optional<std::string_view> text; // nothing: no file
    };
    const Case cases[] = {
        { std::nullopt },
        { "" },
        { "[other]\nkey=41\n" },
        { "[app]\nother=41\n" },
        { "key=41\n[app]\n" },
        // Odd numbers of digits, digits that are not hex, truncated lines.
        { "[app]\nkey=414\n" },
        { "[app]\nkey=4g\n" },
        { "[app]\nkey=4" },
        { "[app]\nke" },
        { "[ap" },
        // Blanks and CR belong to the name they touch, so these do not match.
        { "[app] \nkey=41\n" },
        { "[app]\nkey = 41\n" },
        { "[app]\r\nkey=41\r\n" },
        { "\0\x01\xfe\xff[app]\nkey=41\n\n\n"sv },
        { "[app]\n\0key=41\n"sv },
    };
    for (const Case& c : cases) {
        if (c.text)
            WriteFile(dir / "OS2.INI", std::string(*c.text));
        EXPECT_EQ(Query("app", "key"), std::nullopt) << (c.text ? *c.text : "no file");
    }
}

TEST_F(ProfileTest, SmallerBufferGetsOnlyItsSize)
{
    const std::string value = "0123456789";
    ASSERT_TRUE(Write("app", "key", value));
    // The value has ten bytes. Sizes below that give its beginning and still count as found, even
    // 0; sizes above it bring the count down to 10.
    for (USHORT size : { 0, 1, 4, 9, 10, 11, 64 })
        EXPECT_EQ(Query("app", "key", size), value.substr(0, size)) << size;
}

TEST_F(ProfileTest, WriteKeepsEverythingElse)
{
    struct Case {
        std::string_view before;
        const char* app;
        const char* key;
        std::string_view value;
        std::string_view after;
    };
    // Each row gives the whole file before and after, so a byte changed elsewhere shows as well.
    // In the row that writes aa, k=01 becomes k=aa, k=02 and k=03 go, and the damaged k=0 stays;
    // the second [one] is kept although it is now empty.
    const Case cases[] = {
        // Replaced in place; other applications and damaged lines stay.
        { "# note\n[one]\na=01\ngarbage line\nb=02\n[two]\nb=03\n", "one", "b", "\x09",
            "# note\n[one]\na=01\ngarbage line\nb=09\n[two]\nb=03\n" },
        // A new key follows the application's last entry.
        { "[one]\na=01\n\n[two]\nb=02\n", "one", "c", "\xff", "[one]\na=01\nc=ff\n\n[two]\nb=02\n" },
        { "[one]\n[two]\n", "one", "c", "", "[one]\nc=\n[two]\n" },
        { "[one]\na=01\n[two]\n[one]\nb=02\n", "one", "c", "\x03", "[one]\na=01\nc=03\n[two]\n[one]\nb=02\n" },
        // A new application comes last; a last line gets its LF.
        { "[one]\na=01\n", "two", "b", "", "[one]\na=01\n[two]\nb=\n" },
        { "[one]\nbroken", "two", "x", "\x00"sv, "[one]\nbroken\n[two]\nx=00\n" },
        { "[one]\na=01", "one", "b", "\x02", "[one]\na=01\nb=02\n" },
        // The first of several is replaced, the others dropped; a damaged
        // line with the key's name is not one of them.
        { "[one]\nk=01\nx=00\nk=02\nk=0\n[one]\nk=03\n", "one", "k", "\xaa", "[one]\nk=aa\nx=00\nk=0\n[one]\n" },
        // An entry before any section belongs to no application.
        { "k=01\n[one]\n", "one", "k", "\x02", "k=01\n[one]\nk=02\n" },
        { "\0\xff\r\n[one]\n"sv, "one", "a", "\x01", "\0\xff\r\n[one]\na=01\n"sv },
    };
    for (const Case& c : cases) {
        WriteFile(dir / "OS2.INI", std::string(c.before));
        ASSERT_TRUE(Write(c.app, c.key, c.value)) << c.before;
        // The text is compared before the query, which alone would not notice a lost comment or a
        // misplaced line.
        EXPECT_EQ(Text(), c.after) << c.before;
        EXPECT_EQ(Query(c.app, c.key), c.value) << c.before;
    }
}

TEST_F(ProfileTest, RefusesNamesThatWouldBreakTheFormat)
{
    // A NUL cannot be inside a name: it ends the string.
    const char* const bad[] = { nullptr, "a]b", "a=b", "a\nb", "a\rb", "]", "=" };
    for (const char* name : bad) {
        const char* shown = name ? name : "(null)";
        EXPECT_FALSE(Write(name, "key", "v")) << shown;
        EXPECT_FALSE(Write("app", name, "v")) << shown;
        EXPECT_EQ(Query(name, "key"), std::nullopt) << shown;
        EXPECT_EQ(Query("app", name), std::nullopt) << shown;
    }
    // No data with a length of 1 is refused as well, before there is anything to write.
    EXPECT_FALSE(WinWriteProfileData(0, "app", "key", nullptr, 1));
    // Checked at the end for all the calls above: a refused write does not even create the file.
    EXPECT_FALSE(FileExists(dir / "OS2.INI"));
}

TEST_F(ProfileTest, ConcurrentProcessesKeepEachOthersEntries)
{
    constexpr int kWriters = 2;
    constexpr int kKeys = 200;
    // The keys differ between writers and each value equals its key, so a lost or swapped entry
    // can be told from its name.
    auto keyOf = [](int writer, int i) { return "w" + std::to_string(writer) + "-" + std::to_string(i); };

    // The writers start together when the gate's write end closes.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t pids[kWriters];
    for (int w = 0; w < kWriters; w++) {
        pids[w] = fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            // A child holding its own copy of the write end would keep the pipe open, and the read
            // below would wait forever. The read returns 0 once the last copy is closed.
            close(gate[1]);
            char byte;
            (void)!read(gate[0], &byte, 1);
            int failed = 0;
            for (int i = 0; i < kKeys; i++)
                failed += !Write("Shared", keyOf(w, i).c_str(), keyOf(w, i));
            // _exit skips destructors and exit handlers, so the child neither runs the clean-up of
            // the fixture it inherited nor continues into the tests after this one.
            _exit(failed ? 1 : 0);
        }
    }
    close(gate[0]);
    // Closing the last write end opens the gate for both children at once.
    close(gate[1]);
    for (pid_t pid : pids) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A gtest failure inside a child would not reach this process, so each writer reports
        // through its exit status.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed, status " << status;
    }
    for (int w = 0; w < kWriters; w++) {
        for (int i = 0; i < kKeys; i++)
            EXPECT_EQ(Query("Shared", keyOf(w, i).c_str()), keyOf(w, i));
    }
    std::string text = Text();
    // One section line and 2 * 200 entries make 401 lines. More would mean a second [Shared]
    // section or a repeated key.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + kWriters * kKeys);
}

TEST_F(ProfileTest, LeavesOnlyTheProfileAndItsLock)
{
    ASSERT_TRUE(Write("app", "a", "1"));
    // The second write replaces a file that exists, the first creates it. Both have to tidy up
    // after themselves.
    ASSERT_TRUE(Write("app", "a", "2"));
    EXPECT_EQ(Listing(), (std::set<std::string> { "OS2.INI", "OS2.INI.lock" }));
    struct stat st;
    ASSERT_EQ(stat((dir / "OS2.INI").c_str(), &st), 0);
    // The file is created for its owner alone. The mask also covers the set-id and sticky bits,
    // which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ProfileTest, UnwritableFolderFails)
{
    struct Case {
        const char* what;
        std::string folder;
        bool stopsRoot; // false: only permissions stop the write
    };
    const Case cases[] = {
        { "folder below a regular file", dir / "file/sub", true },
        { "profile that is a folder", dir / "profile-folder", true },
        { "lock file that is a folder", dir / "lock-folder", true },
        { "read-only folder", dir / "read-only", false },
    };
    WriteFile(dir / "file", "");
    ASSERT_EQ(mkdir((dir / "profile-folder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "profile-folder/OS2.INI").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "lock-folder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "lock-folder/OS2.INI.lock").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "read-only").c_str(), 0700), 0);
    WriteFile(dir / "read-only/OS2.INI", "[app]\nkey=41\n");
    ASSERT_EQ(chmod((dir / "read-only").c_str(), 0500), 0);
    const std::set<std::string> before = Listing();

    for (const Case& c : cases) {
        if (!c.stopsRoot && geteuid() == 0) {
            std::cout << "skipped as root, where permissions do not stop a write: " << c.what << "\n";
            continue;
        }
        SetProfileFolder(c.folder.c_str());
        EXPECT_FALSE(Write("app", "key", "new")) << c.what;
    }
    EXPECT_EQ(ReadFile(dir / "read-only/OS2.INI"), "[app]\nkey=41\n");
    SetProfileFolder(dir.path().c_str());
    EXPECT_EQ(Listing(), before);
    chmod((dir / "read-only").c_str(), 0700);
}

TEST_F(ProfileTest, SystemProfileIsASeparateFile)
{
    // Both profiles get the same application and key with different values, so a mix-up between
    // the two files would show in either query.
    ASSERT_TRUE(ProfileWriteData(Profile::System, "app", "key", "S", 1));
    ASSERT_TRUE(Write("app", "key", "U"));
    char value[4];
    USHORT count = sizeof value;
    ASSERT_TRUE(ProfileQueryData(Profile::System, "app", "key", value, &count));
    EXPECT_EQ(std::string(value, count), "S");
    EXPECT_EQ(Query("app", "key"), "U");
    EXPECT_EQ(ReadFile(dir / "OS2SYS.INI"), "[app]\nkey=53\n");

    for (Profile profile : { Profile::User, Profile::System }) {
        std::string expected = dir / (profile == Profile::User ? "OS2.INI" : "OS2SYS.INI");
        std::vector<char> path(expected.size() + 1);
        // The size counts the NUL. A buffer of the path's length plus one is just enough, and the
        // call below, told one byte less, has to fail.
        ASSERT_TRUE(QueryProfilePath(profile, path.data(), path.size()));
        EXPECT_EQ(path.data(), expected);
        EXPECT_FALSE(QueryProfilePath(profile, path.data(), expected.size()));
    }
}

// Sets XDG_CONFIG_HOME and HOME for the life of the object.
class Environment {
public:
    // A null argument unsets the variable, which is not the same as setting it to "". The old
    // values are kept so that the destructor can restore them.
    Environment(const char* config, const char* home)
    {
        for (int i = 0; i < 2; i++) {
            const char* was = getenv(kNames[i]);
            // Copied into a string because the pointer from getenv need not survive the setenv
            // that follows.
            m_saved[i] = was ? std::optional<std::string>(was) : std::nullopt;
            Set(kNames[i], i == 0 ? config : home);
        }
    }
    ~Environment()
    {
        // An empty optional means that the variable was not set before, so it is removed again
        // rather than left empty.
        for (int i = 0; i < 2; i++)
            Set(kNames[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }

private:
    static void Set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // The position in this array links a name to its saved value and to the constructor argument:
    // 0 is config, 1 is home.
    static constexpr const char* kNames[2] = { "XDG_CONFIG_HOME", "HOME" };
    std::optional<std::string> m_saved[2];
};

TEST_F(ProfileTest, DefaultFolderComesFromTheEnvironment)
{
    struct Case {
        const char* config; // NULL: unset; below the test folder when it starts with "/"
        const char* home;
        const char* expected; // the profile below the test folder; NULL: there is none
    };
    const Case cases[] = {
        { "/config", "/home", "/config/karvo/OS2.INI" },
        { "/config/", "/home", "/config/karvo/OS2.INI" },
        { nullptr, "/home", "/home/.config/karvo/OS2.INI" },
        { "", "/home", "/home/.config/karvo/OS2.INI" },
        { "relative", "/home", "/home/.config/karvo/OS2.INI" },
        { nullptr, "relative", nullptr },
        { nullptr, nullptr, nullptr },
    };
    auto below = [this](const char* name) {
        return name && name[0] == '/' ? std::optional<std::string>(dir.path() + name) : std::nullopt;
    };
    SetProfileFolder(nullptr);
    for (const Case& c : cases) {
        std::optional<std::string> config = below(c.config), home = below(c.home), expected = below(c.expected);
        Environment environment(config ? config->c_str() : c.config, home ? home->c_str() : c.home);
        const std::string shown = std::string(c.config ? c.config : "(unset)") + " " + (c.home ? c.home : "(unset)");

        char path[4096];
        EXPECT_EQ(QueryProfilePath(Profile::User, path, sizeof path), expected.has_value()) << shown;
        EXPECT_EQ(Write("app", "key", "v"), expected.has_value()) << shown;
        if (!expected)
            continue;
        EXPECT_EQ(std::string(path), *expected) << shown;
        EXPECT_EQ(ReadFile(*expected), "[app]\nkey=76\n") << shown;
        std::string folder = expected->substr(0, expected->rfind('/'));
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(Listing(), (std::set<std::string> { "config", "home" }));
}

// ---------------------------------------------------------------- helpers

constexpr uid_t kNobody = 65534;

// When the tests run as root: path and all below it belong to nobody.
void GiveAway(const std::string& path)
{
    if (geteuid() != 0)
        return;
    nftw(
        path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return lchown(p, kNobody, kNobody); },
        16, FTW_PHYS);
}

// Runs body in a child process and gives what it says: "" when all went
// as it should, else what did not. asNobody: as user nobody when the
// tests run as root, so that permissions count. A child that dies, or
// takes longer than the alarm, says so.
std::string InChild(const std::function<std::string()>& body, bool asNobody = false, unsigned alarmSeconds = 60)
{
    int report[2];
    if (pipe(report) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        close(report[0]);
        alarm(alarmSeconds);
        std::string said;
        if (asNobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            said = "cannot become nobody";
        try {
            if (said.empty())
                said = body();
        } catch (const std::exception& e) {
            said = std::string("exception: ") + e.what();
        } catch (...) {
            said = "exception";
        }
        (void)!write(report[1], said.data(), said.size());
        _exit(0);
    }
    close(report[1]);
    std::string said;
    char buffer[4096];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        said.append(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        said += " (the child ended with status " + std::to_string(status) + ")";
    return said;
}

// The address space this process may still grow by, limited; not with
// AddressSanitizer, whose shadow memory needs more than any such limit.
void LimitAddressSpace(size_t more)
{
#ifndef KARVO_ASAN
    // The first number in statm is the size of the address space in pages. The limit covers the
    // whole space, so what is already in use has to be added to it.
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    rlim_t limit = static_cast<rlim_t>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) + more);
    // The hard limit is lowered along with the soft one, and an ordinary process cannot raise it
    // again. That is why this is called in a child and not in the test process.
    struct rlimit rl = { limit, limit };
    setrlimit(RLIMIT_AS, &rl);
#else
    (void)more;
#endif
}

// The value of the last line "key=" of the text, as it stands.
std::optional<std::string> LineValue(const std::string& text, const std::string& key)
{
    // The LF in front keeps "key" from matching the end of a longer name. It also means that an
    // entry on the very first line is not found; in a profile a section line comes before it.
    size_t at = text.rfind("\n" + key + "=");
    if (at == std::string::npos)
        return std::nullopt;
    // Steps over the LF, the key and the "=". In "[P]\nk=41\n" the match is at 3 and the value
    // starts at 6; the next LF is at 8, which gives "41". If the last LF is missing, substr stops
    // at the end of the text.
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

// ---------------------------------------------------------------- several entries in one write

TEST_F(ProfileTest, SeveralEntriesLeaveWhatSeparateWritesWould)
{
    using Entries = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::optional<std::string_view> before; // nothing: no file
        const char* app;
        Entries entries;
    };
    const Case cases[] = {
        { std::nullopt, "KARVO BY QUENDAL STUDIOS",
            { { "PROFILE", std::string(32, '\x01') }, { "WATRMARK", "Karvo" } } },
        { "[one]\na=01\n[two]\nb=02\n", "one", { { "b", "\x03" }, { "a", "\x04" }, { "c", "" } } },
        { "[one]\nk=01\nx=00\nk=02\n[one]\nk=03\n", "one", { { "k", "\xaa" }, { "k", "\xbb" }, { "x", "\xcc" } } },
        { "garbage\0\xff\r\n[one]\na=01"sv, "two", { { "a", "\x01" }, { "b", "\x02" } } },
        { "[one]\n", "one", { { "only", "\x7f" } } },
    };
    for (const Case& c : cases) {
        const std::string shown = c.before ? std::string(*c.before) : "no file";
        // One entry at a time, the way two separate writes did it.
        if (c.before)
            WriteFile(dir / "OS2.INI", std::string(*c.before));
        for (const auto& [key, value] : c.entries)
            ASSERT_TRUE(Write(c.app, key.c_str(), value)) << shown;
        const std::string separate = Text();
        unlink((dir / "OS2.INI").c_str());

        if (c.before)
            WriteFile(dir / "OS2.INI", std::string(*c.before));
        ASSERT_EQ(WriteAll(c.app, c.entries), NO_ERROR) << shown;
        EXPECT_EQ(Text(), separate) << shown;
        unlink((dir / "OS2.INI").c_str());
    }
    ASSERT_EQ(WriteAll("Karvo", { { "Layout", "\x02" }, { "Empty", "" }, { "Layout", "\x04" } }), NO_ERROR);
    EXPECT_EQ(Text(), "[Karvo]\nLayout=04\nEmpty=\n");
}

TEST_F(ProfileTest, SeveralEntriesAreRefusedTogether)
{
    WriteFile(dir / "OS2.INI", "[app]\nkey=41\n");
    // The fault is in the second entry, so a write that stored entries as it went would have left
    // "good" in the file.
    const ProfileEntry badKey[] = { { "good", "x", 1 }, { "b=d", "y", 1 } };
    const ProfileEntry noData[] = { { "good", "x", 1 }, { "other", nullptr, 1 } };
    const ProfileEntry fine[] = { { "good", "x", 1 } };
    EXPECT_EQ(ProfileWriteEntries(Profile::User, "app", badKey, 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ProfileWriteEntries(Profile::User, "app", noData, 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ProfileWriteEntries(Profile::User, "a]p", fine, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ProfileWriteEntries(Profile::User, "app", nullptr, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Text(), "[app]\nkey=41\n");
    // No entries: nothing to do, and nothing done.
    unlink((dir / "OS2.INI").c_str());
    EXPECT_EQ(ProfileWriteEntries(Profile::User, "app", nullptr, 0), NO_ERROR);
    // Not even the lock file appears, so an empty list returns before the folder is touched.
    EXPECT_EQ(Listing(), std::set<std::string> {});
}

TEST_F(ProfileTest, ConcurrentWritesOfSeveralEntriesNeverMix)
{
    constexpr int kWriters = 3;
    constexpr int kRounds = 150;
    // Each writer stores the same value in both keys; a reader reading the
    // whole file as it goes, and the file at the end, must always find
    // the two equal.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; w++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char byte;
            (void)!read(gate[0], &byte, 1);
            int failed = 0;
            for (int i = 0; i < kRounds; i++) {
                std::string value = "writer " + std::to_string(w) + " round " + std::to_string(i);
                // One call for both keys. Two separate writes would leave a moment in which the
                // keys differ, which is what the reader looks for.
                failed += WriteAll("Pair", { { "first", value }, { "second", value } }) != NO_ERROR;
            }
            _exit(failed ? 1 : 0);
        }
        writers.push_back(pid);
    }
    int stop[2];
    // Created after the writers were forked, so they hold no copy of its write end and the reader
    // depends on this process alone.
    ASSERT_EQ(pipe(stop), 0);
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        // The reader inherits the gate's write end too. If it kept it, the writers would not
        // start, the test would wait for them, and the reader would wait for the test.
        close(gate[1]);
        close(stop[1]);
        // Makes the pipe something to poll: while the write end is open a read fails with EAGAIN,
        // and once it is closed it returns 0 and the loop ends.
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        int mixed = 0, seen = 0;
        char byte;
        while (read(stop[0], &byte, 1) < 0 && errno == EAGAIN) {
            std::string text = ReadFile(dir / "OS2.INI");
            std::optional<std::string> first = LineValue(text, "first"), second = LineValue(text, "second");
            // Before the first write there is no pair to compare.
            if (!first && !second)
                continue;
            seen++;
            // The optionals also differ when just one of them holds a value, so a file with only
            // half of a pair counts as mixed.
            mixed += first != second;
        }
        // The second code guards against a reader that saw no pair at all, which would prove
        // nothing.
        _exit(mixed ? 1 : seen == 0 ? 2 : 0);
    }
    close(gate[0]);
    close(gate[1]);
    close(stop[0]);
    for (pid_t pid : writers) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed, status " << status;
    }
    // Closed after the last writer has finished, so the reader is at work during all the writes.
    close(stop[1]);
    int status = -1;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 1) << "the reader saw the two keys of different writes";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the reader never saw the keys";
    std::optional<std::string> first = Query("Pair", "first");
    ASSERT_TRUE(first);
    EXPECT_EQ(Query("Pair", "second"), first);
    // Whichever writer came last, its own last round was 149. An earlier round at the end would
    // mean that an older version had replaced a newer one.
    EXPECT_EQ(first->substr(first->find(" round ")), " round " + std::to_string(kRounds - 1));
}

// ---------------------------------------------------------------- size

TEST_F(ProfileTest, OversizedFileIsDamagedWholeAndNotReplaced)
{
    // A gigabyte that holds an entry at its start, and nothing on disk.
    const std::string head = "[app]\nkey=41\n";
    const off_t size = off_t { 1 } << 30;
    WriteFile(dir / "OS2.INI", head);
    // truncate extends the file with a hole that reads as zeros and takes no disk space.
    ASSERT_EQ(truncate((dir / "OS2.INI").c_str(), size), 0);
    struct stat before;
    ASSERT_EQ(stat((dir / "OS2.INI").c_str(), &before), 0);

    // In a child whose memory is limited well below the file's size,
    // and that counts the bytes it reads.
    std::string said = InChild([] {
        // 256 MiB is a quarter of the file, so reading it whole into memory would fail instead of
        // merely being slow.
        LimitAddressSpace(size_t { 256 } << 20);
        std::optional<unsigned long long> readBefore = BytesRead();
        std::string failed;
        char value[8];
        USHORT count = sizeof value;
        if (WinQueryProfileData(0, "app", "key", value, &count))
            failed += "the entry was read; ";
        if (count != sizeof value)
            failed += "the count changed; ";
        // The first key exists and the second is new, so neither replacing nor adding gets past
        // the limit.
        const ProfileEntry entries[] = { { "key", "B", 1 }, { "other", "C", 1 } };
        if (USHORT rc = ProfileWriteEntries(Profile::User, "app", entries, 2); rc != ERROR_FILE_TOO_LARGE)
            failed += "the write gave " + std::to_string(rc) + "; ";
        if (WinWriteProfileData(0, "app", "key", "B", 1))
            failed += "a single write went through; ";
        std::optional<unsigned long long> readAfter = BytesRead();
        // The count is optional, and where it cannot be had the check is left out. A profile that
        // is too large has to be recognised without reading more than one of the allowed size.
        if (readBefore && readAfter && *readAfter - *readBefore > kProfileMaxFileSize)
            failed += "read " + std::to_string(*readAfter - *readBefore) + " bytes; ";
        return failed;
    });
    EXPECT_EQ(said, "");

    struct stat after;
    ASSERT_EQ(stat((dir / "OS2.INI").c_str(), &after), 0);
    // A file replaced by a rename would have another inode number. The same number of blocks shows
    // that nothing was filled in either.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, size);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    // Only the beginning is read back, as Text() would load the whole gigabyte.
    std::string start(head.size(), '\0');
    int fd = open((dir / "OS2.INI").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    close(fd);
    EXPECT_EQ(start, head);
    EXPECT_EQ(Listing(), (std::set<std::string> { "OS2.INI", "OS2.INI.lock" }));
}

TEST_F(ProfileTest, FilesUpToTheLimitAreReadAndWritten)
{
    // "[app]\nkey=41\n", then a comment line that brings the file to size.
    auto fileOf = [](size_t size) {
        std::string text = "[app]\nkey=41\n#";
        // The fixed part is 14 bytes long and the closing LF adds one, so size - 15 dots make the
        // total exact. The size has to be at least 15.
        text.append(size - text.size() - 1, '.');
        return text + "\n";
    };
    WriteFile(dir / "OS2.INI", fileOf(kProfileMaxFileSize));
    EXPECT_EQ(Query("app", "key"), "A");
    // The same size again: written.
    ASSERT_TRUE(Write("app", "key", "B"));
    EXPECT_EQ(Text().size(), kProfileMaxFileSize);
    EXPECT_EQ(Query("app", "key"), "B");
    // One byte more would be too large: refused, the file as it was.
    EXPECT_EQ(WriteAll("app", { { "key", "BC" } }), ERROR_FILE_TOO_LARGE);
    // "[app]\n" is 6 bytes and "key=" is 4, so the digits start at offset 10, where "42" is the B
    // written above. EXPECT_TRUE is used because EXPECT_EQ would print both texts, each as large
    // as the limit.
    EXPECT_TRUE(Text() == fileOf(kProfileMaxFileSize).replace(10, 2, "42"));

    // One byte over the limit hides the entry from a query and stops a write, even one that would
    // not make the file any larger.
    WriteFile(dir / "OS2.INI", fileOf(kProfileMaxFileSize + 1));
    EXPECT_EQ(Query("app", "key"), std::nullopt);
    EXPECT_EQ(WriteAll("app", { { "key", "B" } }), ERROR_FILE_TOO_LARGE);
    EXPECT_TRUE(Text() == fileOf(kProfileMaxFileSize + 1));
}

TEST_F(ProfileTest, ProfileThatIsNotARegularFileIsNeitherReadNorReplaced)
{
    // A FIFO, as the profile and at the end of its link: a query does not
    // wait for a writer, and a write leaves it in place.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "link").c_str(), 0700), 0);
    ASSERT_EQ(symlink("../fifo", (dir / "link/OS2.INI").c_str()), 0);
    for (const std::string& folder : { dir.path(), dir / "link" }) {
        const bool direct = folder == dir.path();
        ASSERT_EQ(
            rename((dir / (direct ? "fifo" : "OS2.INI")).c_str(), (dir / (direct ? "OS2.INI" : "fifo")).c_str()), 0);
        SetProfileFolder(folder.c_str());
        std::string said = InChild(
            [] {
                std::string failed;
                char value[4];
                USHORT count = sizeof value;
                if (WinQueryProfileData(0, "app", "key", value, &count))
                    failed += "read an entry; ";
                if (USHORT rc = WriteAll("app", { { "key", "A" } }); rc != ERROR_ACCESS_DENIED)
                    failed += "the write gave " + std::to_string(rc) + "; ";
                return failed;
            },
            false, 10);
        EXPECT_EQ(said, "") << folder;
    }
    struct stat st;
    ASSERT_EQ(stat((dir / "link/OS2.INI").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(IsLink(dir / "link/OS2.INI", "../fifo"));
}

// ---------------------------------------------------------------- links, modes, permissions

TEST_F(ProfileTest, SymbolicLinkIsWrittenThrough)
{
    struct Case {
        const char* what;
        std::string link;           // what OS2.INI points at
        std::string target;         // the file at the end
        std::optional<mode_t> mode; // the target's; nothing: it does not exist yet
        std::string extraLink = {}; // dotfiles/second -> this, when set
    };
    ASSERT_EQ(mkdir((dir / "dotfiles").c_str(), 0755), 0);
    const Case cases[] = {
        { "relative", "dotfiles/karvo.ini", dir / "dotfiles/karvo.ini", 0644 },
        { "absolute", dir / "dotfiles/karvo.ini", dir / "dotfiles/karvo.ini", 0640 },
        { "chain", "dotfiles/second", dir / "dotfiles/karvo.ini", 0604, "karvo.ini" },
        { "to nothing yet", "dotfiles/new.ini", dir / "dotfiles/new.ini", std::nullopt },
    };
    for (const Case& c : cases) {
        unlink((dir / "OS2.INI").c_str());
        for (const char* name : { "dotfiles/second", "dotfiles/karvo.ini", "dotfiles/new.ini" })
            unlink((dir / name).c_str());
        ASSERT_EQ(symlink(c.link.c_str(), (dir / "OS2.INI").c_str()), 0) << c.what;
        if (!c.extraLink.empty()) {
            ASSERT_EQ(symlink(c.extraLink.c_str(), (dir / "dotfiles/second").c_str()), 0) << c.what;
        }
        if (c.mode) {
            WriteFile(c.target, "[app]\nold=01\n");
            ASSERT_EQ(chmod(c.target.c_str(), *c.mode), 0);
        }
        ASSERT_EQ(WriteAll("app", { { "key", "A" }, { "more", "B" } }), NO_ERROR) << c.what;
        EXPECT_TRUE(IsLink(dir / "OS2.INI", c.link)) << c.what;
        EXPECT_EQ(ReadFile(c.target), c.mode ? "[app]\nold=01\nkey=41\nmore=42\n" : "[app]\nkey=41\nmore=42\n")
            << c.what;
        EXPECT_EQ(ModeOf(c.target), c.mode.value_or(0600)) << c.what;
        EXPECT_EQ(Query("app", "more"), "B") << c.what;
        // The lock beside the link; nothing left beside the target.
        EXPECT_EQ(Listing(), (std::set<std::string> { "OS2.INI", "OS2.INI.lock", "dotfiles" })) << c.what;
        std::set<std::string> targets = { c.target.substr(c.target.rfind('/') + 1) };
        if (!c.extraLink.empty())
            targets.insert("second");
        EXPECT_EQ(FolderNames(dir / "dotfiles"), targets) << c.what;
    }
    // A link into a folder that is not there: refused, the link kept.
    unlink((dir / "OS2.INI").c_str());
    ASSERT_EQ(symlink("missing/karvo.ini", (dir / "OS2.INI").c_str()), 0);
    EXPECT_EQ(WriteAll("app", { { "key", "A" } }), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(IsLink(dir / "OS2.INI", "missing/karvo.ini"));
    // Loops of links, and a chain longer than the system follows: refused
    // in words that name the loop, every link kept.
    unlink((dir / "OS2.INI").c_str());
    ASSERT_EQ(mkdir((dir / "loops").c_str(), 0700), 0);
    ASSERT_EQ(symlink("b", (dir / "loops/a").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir / "loops/b").c_str()), 0);
    ASSERT_EQ(symlink("circle", (dir / "loops/circle").c_str()), 0);
    for (int i = 0; i < 45; i++)
        ASSERT_EQ(
            symlink(("chain" + std::to_string(i + 1)).c_str(), (dir / "loops/chain" + std::to_string(i)).c_str()), 0);
    const char* const loops[] = {
        "OS2.INI",                // itself
        "loops/a",                // a -> b -> a
        "loops/circle/karvo.ini", // a folder of the path
        "loops/chain0",           // 45 links to a file that is not there
    };
    for (const char* link : loops) {
        unlink((dir / "OS2.INI").c_str());
        ASSERT_EQ(symlink(link, (dir / "OS2.INI").c_str()), 0);
        USHORT rc = WriteAll("app", { { "key", "A" } });
        EXPECT_EQ(rc, ERROR_SYMLINK_LOOP) << link;
        EXPECT_STREQ(DosErrorText(rc), "Too many levels of symbolic links") << link;
        EXPECT_TRUE(IsLink(dir / "OS2.INI", link)) << link;
    }
}

TEST_F(ProfileTest, RewriteKeepsTheFilesMode)
{
    // Several of these modes grant more than a common umask leaves: with 022, a file created as
    // 0666 would end up as 0644. The mode therefore has to be set on the new file and not just
    // asked for at its creation.
    for (mode_t mode : { 0600, 0644, 0640, 0660, 0666, 0604, 0620 }) {
        WriteFile(dir / "OS2.INI", "[app]\nkey=41\n");
        ASSERT_EQ(chmod((dir / "OS2.INI").c_str(), mode), 0);
        ASSERT_TRUE(Write("app", "key", "B")) << std::oct << mode;
        EXPECT_EQ(ModeOf(dir / "OS2.INI"), mode) << std::oct << mode;
        EXPECT_EQ(Text(), "[app]\nkey=42\n");
    }
    if (geteuid() == 0) {
        // Root's save keeps the owner of the file it replaces.
        ASSERT_EQ(chown((dir / "OS2.INI").c_str(), kNobody, kNobody), 0);
        ASSERT_TRUE(Write("app", "key", "C"));
        struct stat st;
        ASSERT_EQ(stat((dir / "OS2.INI").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
    }
}

TEST_F(ProfileTest, ReadOnlyFileIsNotReplaced)
{
    // No write permission bit: read-only for everyone, root too.
    ASSERT_EQ(mkdir((dir / "dotfiles").c_str(), 0755), 0);
    // None of these modes has a write bit. As root passes permission checks, the write has to look
    // at the mode itself to refuse, and replacing a file by a rename would not ask for write
    // permission on it at all.
    for (mode_t mode : { 0444, 0400, 0555, 0000 }) {
        for (bool linked : { false, true }) {
            const std::string file = linked ? dir / "dotfiles/karvo.ini" : dir / "OS2.INI";
            // Removed before the new file is written: an ordinary user cannot open the read-only
            // file of the round before, and WriteFile would go through an old link.
            unlink((dir / "OS2.INI").c_str());
            if (linked) {
                ASSERT_EQ(symlink("dotfiles/karvo.ini", (dir / "OS2.INI").c_str()), 0);
            }
            unlink(file.c_str());
            WriteFile(file, "[app]\nkey=41\n");
            ASSERT_EQ(chmod(file.c_str(), mode), 0);
            // The mode appears in decimal, so 0444 shows as 292.
            const std::string shown = std::to_string(mode) + (linked ? " linked" : "");
            EXPECT_EQ(WriteAll("app", { { "key", "B" } }), ERROR_ACCESS_DENIED) << shown;
            EXPECT_FALSE(Write("app", "key", "B")) << shown;
            EXPECT_EQ(ReadFile(file), "[app]\nkey=41\n") << shown;
            EXPECT_EQ(ModeOf(file), mode) << shown;
            if (linked) {
                EXPECT_TRUE(IsLink(dir / "OS2.INI", "dotfiles/karvo.ini")) << shown;
            }
        }
    }
    // The refused writes through the link left no temporary file beside the target.
    EXPECT_EQ(FolderNames(dir / "dotfiles"), (std::set<std::string> { "karvo.ini" }));
}

TEST_F(ProfileTest, FileOrFolderThisUserCannotWriteIsNotReplaced)
{
    // As an ordinary user (nobody, when the tests run as root): a file of
    // another user, writable only by that user, in a folder this user may
    // write; and this user's file in a folder it may not write, directly
    // and through a link from a folder it may.
    WriteFile(dir / "OS2.INI", "[app]\nkey=41\n");
    ASSERT_EQ(mkdir((dir / "closed").c_str(), 0700), 0);
    WriteFile(dir / "closed/OS2.INI", "[app]\nkey=41\n");
    // The lock is there already, so the write is not stopped for want of a lock file that it could
    // not create in the closed folder.
    WriteFile(dir / "closed/OS2.INI.lock", "");
    ASSERT_EQ(mkdir((dir / "open").c_str(), 0700), 0);
    ASSERT_EQ(symlink("../closed/OS2.INI", (dir / "open/OS2.INI").c_str()), 0);
    // Comes after everything is created, as it hands over what exists at that moment. The
    // root-owned file and the closed folder are set up after it.
    GiveAway(dir.path());
    // Only root can give a file to someone else, so without root there is no file of another user
    // to try.
    bool othersFile = geteuid() == 0;
    if (othersFile) {
        ASSERT_EQ(chown((dir / "OS2.INI").c_str(), 0, 0), 0);
    }
    ASSERT_EQ(chmod((dir / "closed").c_str(), 0500), 0);

    std::string said = InChild(
        [&] {
            std::string failed;
            if (othersFile) {
                SetProfileFolder(dir.path().c_str());
                if (USHORT rc = WriteAll("app", { { "key", "B" } }); rc != ERROR_ACCESS_DENIED)
                    failed += "another user's file: " + std::to_string(rc) + "; ";
            }
            // "closed" holds the file itself. "open" can be written, but its link leads into
            // "closed", where the new file would have to be placed.
            for (const char* folder : { "closed", "open" }) {
                SetProfileFolder((dir / folder).c_str());
                if (USHORT rc = WriteAll("app", { { "key", "B" } }); rc != ERROR_ACCESS_DENIED)
                    failed += std::string(folder) + ": " + std::to_string(rc) + "; ";
            }
            return failed;
        },
        true);
    // Opened again before the checks, so that the folder can be cleaned up even if one of them
    // fails.
    chmod((dir / "closed").c_str(), 0700);
    EXPECT_EQ(said, "");
    EXPECT_EQ(ReadFile(dir / "OS2.INI"), "[app]\nkey=41\n");
    EXPECT_EQ(ReadFile(dir / "closed/OS2.INI"), "[app]\nkey=41\n");
    EXPECT_TRUE(IsLink(dir / "open/OS2.INI", "../closed/OS2.INI"));
    EXPECT_EQ(FolderNames(dir / "closed"), (std::set<std::string> { "OS2.INI", "OS2.INI.lock" }));
    EXPECT_EQ(FolderNames(dir / "open"), (std::set<std::string> { "OS2.INI", "OS2.INI.lock" }));
}

// ---------------------------------------------------------------- temporary files

TEST_F(ProfileTest, LeftOverTemporaryFilesGoAtTheNextWrite)
{
    // What a killed save leaves: the profile's name, ".saving-" and six
    // letters or digits. Anything else stays, and so do folders, links
    // and (as root) files of other users.
    const std::set<std::string> leftovers
        = { "OS2.INI.saving-AbC123", "OS2.INI.saving-zzzzzz", "OS2.INI.saving-000000" };
    const std::set<std::string> others = { "OS2.INI.backup", "OS2.INI.a1B2c3", "OS2.INI.saving-abc12",
        "OS2.INI.saving-abc1234", "OS2.INI.saving-ab_123", "OS2SYS.INI.saving-AbC123", "xOS2.INI.saving-AbC123",
        "OS2.INI.saving-", ".OS2.INI.saving-AbC123" };
    for (const std::string& name : leftovers)
        WriteFile(dir / name, "[app]\nkey=ff\n");
    for (const std::string& name : others)
        WriteFile(dir / name, "keep");
    std::set<std::string> kept = others;
    ASSERT_EQ(mkdir((dir / "OS2.INI.saving-Dir123").c_str(), 0700), 0);
    ASSERT_EQ(symlink("OS2.INI.backup", (dir / "OS2.INI.saving-Lnk123").c_str()), 0);
    kept.insert({ "OS2.INI.saving-Dir123", "OS2.INI.saving-Lnk123" });
    if (geteuid() == 0) {
        WriteFile(dir / "OS2.INI.saving-Nobody", "keep");
        ASSERT_EQ(chown((dir / "OS2.INI.saving-Nobody").c_str(), kNobody, kNobody), 0);
        kept.insert("OS2.INI.saving-Nobody");
    }
    std::set<std::string> before = Listing();
    for (const std::string& name : leftovers)
        EXPECT_TRUE(before.count(name)) << name;

    ASSERT_TRUE(Write("app", "key", "A"));
    kept.insert({ "OS2.INI", "OS2.INI.lock" });
    EXPECT_EQ(Listing(), kept);
    EXPECT_EQ(Text(), "[app]\nkey=41\n");
    for (const std::string& name : others)
        EXPECT_EQ(ReadFile(dir / name), "keep") << name;

    // Beside the target of a link, named after it.
    ASSERT_EQ(mkdir((dir / "dotfiles").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "linked").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../dotfiles/karvo.ini", (dir / "linked/OS2.INI").c_str()), 0);
    WriteFile(dir / "dotfiles/karvo.ini.saving-Xy9876", "left over");
    WriteFile(dir / "dotfiles/OS2.INI.saving-Xy9876", "not of this profile");
    SetProfileFolder((dir / "linked").c_str());
    ASSERT_TRUE(Write("app", "key", "A"));
    EXPECT_EQ(FolderNames(dir / "dotfiles"), (std::set<std::string> { "karvo.ini", "OS2.INI.saving-Xy9876" }));
}

TEST_F(ProfileTest, KilledWritersLeaveAWholeFileAndNoTemporaryFiles)
{
    // A writer of large entries killed at random moments, many times: the
    // file is always one whole version, and after the next write nothing
    // but the profile and its lock is left.
    std::mt19937 random(20240601);
    int leftOverBeforeNextWrite = 0;
    for (int round = 0; round < 60; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Has no end of its own, so the child does not get out of this block and into the rest
            // of the test. SIGKILL ends it.
            for (int i = 0;; i++) {
                // The letter changes with each write, so a file pieced together from two versions
                // would show as two different values.
                std::string value(30000, static_cast<char>('a' + i % 26));
                WriteAll("Big", { { "one", value }, { "two", value } });
            }
        }
        // Between 500 and 5499 microseconds, so that kills fall at different points of a write and
        // some before the first one is finished.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 5000));
        kill(pid, SIGKILL);
        int status;
        // The writer has to be gone before the folder is looked at, or the listing could change
        // underneath.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::optional<std::string> one = Query("Big", "one");
        // In the first rounds the writer may die before it has stored anything, so a missing entry
        // is no failure.
        if (one) {
            EXPECT_EQ(one->size(), 30000u) << round;
            EXPECT_EQ(Query("Big", "two"), one) << round;
        }
        for (const std::string& name : Listing()) {
            if (name != "OS2.INI" && name != "OS2.INI.lock") {
                // "OS2.INI.saving-" has 15 characters and the six that follow make 21. Any other
                // name would not be removed by the next write.
                EXPECT_TRUE(name.starts_with("OS2.INI.saving-") && name.size() == 21) << name;
                leftOverBeforeNextWrite++;
            }
        }
    }
    // This write takes the lock after its holder was killed, so a lock that stayed behind with the
    // dead process would show here.
    ASSERT_TRUE(Write("Big", "three", "x"));
    EXPECT_EQ(Listing(), (std::set<std::string> { "OS2.INI", "OS2.INI.lock" }));
    // The number is printed and not checked, because it depends on where the kills happened to
    // fall.
    std::cout << leftOverBeforeNextWrite << " of 60 kills left a temporary file until the next write\n";
}

} // namespace
