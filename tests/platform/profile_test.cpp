// The profiles in a temporary folder: entries in and out, the file's text
// before and after a write, damaged files, concurrent writers, folders
// that cannot be written, and the folder taken from the environment.
#include "tests/testlib.h"

#include "platform/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::literals;

namespace {

constexpr char kGuard = '#';

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { SetProfileFolder(dir.path().c_str()); }
    void TearDown() override { SetProfileFolder(nullptr); }

    static BOOL Write(const char* app, const char* key, std::string_view value)
    {
        return WinWriteProfileData(0, app, key, value.data(), static_cast<USHORT>(value.size()));
    }

    // The entry read into a buffer of size bytes; nothing when there is
    // none. Guard bytes show that nothing past the bytes copied is
    // written, and nothing at all when there is no entry.
    static std::optional<std::string> Query(const char* app, const char* key, USHORT size = kProfileMaxData)
    {
        std::vector<char> buffer(size + 16, kGuard);
        USHORT count = size;
        BOOL found = WinQueryProfileData(0, app, key, buffer.data(), &count);
        if (!found) {
            EXPECT_EQ(count, size) << "count changed without an entry";
        }
        size_t untouched = found ? count : 0;
        for (size_t i = untouched; i < buffer.size(); i++) {
            if (buffer[i] != kGuard) {
                ADD_FAILURE() << app << "/" << key << ": byte " << i << " written, " << untouched << " copied";
                break;
            }
        }
        if (!found)
            return std::nullopt;
        return std::string(buffer.data(), count);
    }

    std::string Text() const { return ReadFile(dir / "OS2.INI"); }

    std::set<std::string> Listing() const
    {
        std::set<std::string> names;
        DIR* d = opendir(dir.path().c_str());
        while (struct dirent* e = d ? readdir(d) : nullptr) {
            if (e->d_name != "."sv && e->d_name != ".."sv)
                names.insert(e->d_name);
        }
        if (d)
            closedir(d);
        return names;
    }

    TempDir dir;
};

std::string EveryByteValue()
{
    std::string bytes;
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
    for (const Case& c : cases)
        ASSERT_TRUE(Write(c.app, c.key, c.value)) << c.app << "/" << c.key;
    for (const Case& c : cases)
        EXPECT_EQ(Query(c.app, c.key), c.value) << c.app << "/" << c.key;
}

TEST_F(ProfileTest, FileTextIsTheDocumentedFormat)
{
    ASSERT_TRUE(Write("Karvo Settings", "Layout", "\x02"sv));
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
        std::optional<std::string_view> text;   // nothing: no file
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
    EXPECT_FALSE(WinWriteProfileData(0, "app", "key", nullptr, 1));
    EXPECT_FALSE(FileExists(dir / "OS2.INI"));
}

TEST_F(ProfileTest, ConcurrentProcessesKeepEachOthersEntries)
{
    constexpr int kWriters = 2;
    constexpr int kKeys = 200;
    auto keyOf = [](int writer, int i) { return "w" + std::to_string(writer) + "-" + std::to_string(i); };

    // The writers start together when the gate's write end closes.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t pids[kWriters];
    for (int w = 0; w < kWriters; w++) {
        pids[w] = fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            close(gate[1]);
            char byte;
            (void)!read(gate[0], &byte, 1);
            int failed = 0;
            for (int i = 0; i < kKeys; i++)
                failed += !Write("Shared", keyOf(w, i).c_str(), keyOf(w, i));
            _exit(failed ? 1 : 0);
        }
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : pids) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed, status " << status;
    }
    for (int w = 0; w < kWriters; w++) {
        for (int i = 0; i < kKeys; i++)
            EXPECT_EQ(Query("Shared", keyOf(w, i).c_str()), keyOf(w, i));
    }
    std::string text = Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + kWriters * kKeys);
}

TEST_F(ProfileTest, LeavesOnlyTheProfileAndItsLock)
{
    ASSERT_TRUE(Write("app", "a", "1"));
    ASSERT_TRUE(Write("app", "a", "2"));
    EXPECT_EQ(Listing(), (std::set<std::string> { "OS2.INI", "OS2.INI.lock" }));
    struct stat st;
    ASSERT_EQ(stat((dir / "OS2.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ProfileTest, UnwritableFolderFails)
{
    struct Case {
        const char* what;
        std::string folder;
        bool stopsRoot;     // false: only permissions stop the write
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
        ASSERT_TRUE(QueryProfilePath(profile, path.data(), path.size()));
        EXPECT_EQ(path.data(), expected);
        EXPECT_FALSE(QueryProfilePath(profile, path.data(), expected.size()));
    }
}

// Sets XDG_CONFIG_HOME and HOME for the life of the object.
class Environment {
public:
    Environment(const char* config, const char* home)
    {
        for (int i = 0; i < 2; i++) {
            const char* was = getenv(kNames[i]);
            m_saved[i] = was ? std::optional<std::string>(was) : std::nullopt;
            Set(kNames[i], i == 0 ? config : home);
        }
    }
    ~Environment()
    {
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
    static constexpr const char* kNames[2] = { "XDG_CONFIG_HOME", "HOME" };
    std::optional<std::string> m_saved[2];
};

TEST_F(ProfileTest, DefaultFolderComesFromTheEnvironment)
{
    struct Case {
        const char* config;     // NULL: unset; below the test folder when it starts with "/"
        const char* home;
        const char* expected;   // the profile below the test folder; NULL: there is none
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

} // namespace
