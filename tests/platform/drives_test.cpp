// Drive letters, current directories and name lookup over a small tree
// with D: mapped to it.
#include "tests/testlib.h"

#include "platform/drives.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kAmple = PATH_MAX;

class DrivesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* d : { "tmp", "Docs", "Docs/Old", "Mix", "MIX" })
            ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0) << d;
        for (const char* f : { "tmp/notes.txt", "Docs/Report.TXT", "Abc", "aBC", "abc" })
            WriteFile(dir / f, f);
        ASSERT_EQ(DosMapDrive('D', dir.path().c_str()), NO_ERROR);
        ASSERT_EQ(DosSelectDisk(4), NO_ERROR);
    }
    void TearDown() override { DrivesReset(); }

    // The Linux path for name; "" when it fails, with the code in *rc.
    static std::string Resolve(const char* name, USHORT* rc, size_t size = kAmple)
    {
        // Guard bytes after the buffer show that nothing is written past it.
        std::vector<char> out(size + 16, '#');
        *rc = ResolveHostPath(name, out.data(), size);
        for (size_t i = size; i < out.size(); i++)
            EXPECT_EQ(out[i], '#') << name << ": written past the buffer";
        return *rc == NO_ERROR ? std::string(out.data()) : std::string();
    }

    static std::string CurDir(USHORT drive = 0)
    {
        char buffer[kAmple];
        USHORT length = sizeof buffer;
        EXPECT_EQ(DosQCurDir(drive, buffer, &length), NO_ERROR);
        EXPECT_EQ(length, strlen(buffer) + 1);
        return buffer;
    }

    TempDir dir;
};

struct ResolveCase {
    const char* cwd; // DosChDir first, unless NULL
    const char* name;
    const char* expected; // below D:'s root ("" the root itself), or a Linux path when it starts with "/"
    USHORT rc = NO_ERROR;
    int room = -1; // buffer of strlen(expected path) + room bytes; ample when negative
};

const ResolveCase kResolveCases[] = {
    // Exact names, then names typed in another case.
    { nullptr, "D:\\tmp\\notes.txt", "tmp/notes.txt" },
    { nullptr, "D:\\TMP\\NOTES.TXT", "tmp/notes.txt" },
    { nullptr, "d:\\docs\\old", "Docs/Old" },
    { nullptr, "D:\\dOcS\\rEpOrT.tXt", "Docs/Report.TXT" },
    // Several entries match ignoring case: an exact one wins, otherwise the
    // first in byte order ("Abc" < "aBC" < "abc", "MIX" < "Mix").
    { nullptr, "D:\\abc", "abc" },
    { nullptr, "D:\\aBC", "aBC" },
    { nullptr, "D:\\Abc", "Abc" },
    { nullptr, "D:\\ABC", "Abc" },
    { nullptr, "D:\\abC", "Abc" },
    { nullptr, "D:\\mix", "MIX" },
    { nullptr, "D:\\Mix", "Mix" },
    // Forward slashes, alone or mixed, and doubled separators.
    { nullptr, "D:/docs/report.txt", "Docs/Report.TXT" },
    { nullptr, "D:\\docs/old\\", "Docs/Old" },
    { nullptr, "D:\\\\tmp//notes.txt", "tmp/notes.txt" },
    // Relative names start from the current directory of their drive.
    { "D:\\docs", "report.txt", "Docs/Report.TXT" },
    { "D:\\docs", "D:report.txt", "Docs/Report.TXT" },
    { "D:\\docs", "OLD\\new.ps", "Docs/Old/new.ps" },
    { "D:\\docs", "\\tmp\\notes.txt", "tmp/notes.txt" },
    { "D:\\docs", "", "Docs" },
    { "D:\\docs", "D:", "Docs" },
    // "." and "..".
    { "D:\\docs\\old", ".", "Docs/Old" },
    { "D:\\docs\\old", "..", "Docs" },
    { "D:\\docs\\old", "..\\..\\TMP\\notes.txt", "tmp/notes.txt" },
    { nullptr, "D:\\docs\\.\\old\\..\\report.txt", "Docs/Report.TXT" },
    { nullptr, "D:\\missing\\..\\tmp", "tmp" },
    // ".." at the root stays at the root.
    { nullptr, "D:\\..", "" },
    { nullptr, "D:\\..\\..\\tmp\\notes.txt", "tmp/notes.txt" },
    { "D:\\docs", "..\\..\\..\\abc", "abc" },
    // A component that matches nothing is kept as typed, and so is
    // everything after it, even where a name would match.
    { nullptr, "D:\\TMP\\New File.PS", "tmp/New File.PS" },
    { nullptr, "D:\\NoDir\\Report.TXT", "NoDir/Report.TXT" },
    { nullptr, "D:\\docs\\NoDir\\OLD", "Docs/NoDir/OLD" },
    // Below a file nothing can be found.
    { nullptr, "D:\\tmp\\NOTES.TXT\\x", "tmp/notes.txt/x" },
    // A Linux path is used as it stands: no lookup, no case change, no "..".
    { nullptr, "/TMP/NOTES.TXT", "/TMP/NOTES.TXT" },
    { nullptr, "/etc/../Docs//x", "/etc/../Docs//x" },
    // Drives that are not mapped.
    { nullptr, "Q:\\x", nullptr, ERROR_INVALID_DRIVE },
    { nullptr, "q:x", nullptr, ERROR_INVALID_DRIVE },
    { nullptr, "A:", nullptr, ERROR_INVALID_DRIVE },
    // The buffer must hold the path and its terminating NUL.
    { nullptr, "D:\\TMP\\NOTES.TXT", "tmp/notes.txt", NO_ERROR, 1 },
    { nullptr, "D:\\TMP\\NOTES.TXT", "tmp/notes.txt", ERROR_FILENAME_EXCED_RANGE, 0 },
    { nullptr, "/TMP/NOTES.TXT", "/TMP/NOTES.TXT", NO_ERROR, 1 },
    { nullptr, "/TMP/NOTES.TXT", "/TMP/NOTES.TXT", ERROR_FILENAME_EXCED_RANGE, 0 },
};

TEST_F(DrivesTest, ResolveHostPathTable)
{
    for (const ResolveCase& c : kResolveCases) {
        SCOPED_TRACE(std::string("cwd ") + (c.cwd ? c.cwd : "(root)") + ", name \"" + c.name + "\"");
        ASSERT_EQ(DosChDir(c.cwd ? c.cwd : "D:\\", 0), NO_ERROR);
        std::string expected;
        if (c.expected)
            expected = c.expected[0] == '/' ? std::string(c.expected) : *c.expected ? dir / c.expected : dir.path();
        size_t size = kAmple;
        if (c.room >= 0)
            size = expected.size() + c.room;
        USHORT rc;
        std::string got = Resolve(c.name, &rc, size);
        EXPECT_EQ(rc, c.rc);
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(got, expected);
        }
    }
}

// A file and a directory whose names differ only in case: a file is
// opened, a directory entered, an exact name wins over both.
TEST_F(DrivesTest, TheKindLookedForDecidesBetweenCaseVariants)
{
    ASSERT_EQ(mkdir((dir / "Kinds").c_str(), 0755), 0);
    for (const char* d : { "Kinds/Readme", "Kinds/Readme/x", "Kinds/notes" })
        ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0) << d;
    for (const char* f : { "Kinds/readme", "Kinds/Notes", "Kinds/Zebra", "Kinds/zebra" })
        WriteFile(dir / f, f);

    struct Case {
        const char* name;
        const char* opens;  // ResolveHostPath, below D:\Kinds
        const char* enters; // DosChDir; nullptr when it fails
    };
    const Case cases[] = {
        { "README", "readme", "Readme" },
        { "readme", "readme", nullptr },
        { "Readme", "Readme", "Readme" },
        { "NOTES", "Notes", "notes" },
        { "notes", "notes", "notes" },
        { "Notes", "Notes", nullptr },
        // Of two files the first in byte order, unless one is exact.
        { "ZEBRA", "Zebra", nullptr },
        { "zebra", "zebra", nullptr },
        // Components before the last are directories, whatever the last is.
        { "README\\X", "Readme/x", "Readme\\x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DosChDir("D:\\Kinds", 0), NO_ERROR);
        USHORT rc;
        EXPECT_EQ(Resolve(c.name, &rc), dir / (std::string("Kinds/") + c.opens));
        EXPECT_EQ(DosChDir(c.name, 0), c.enters ? NO_ERROR : ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(CurDir(), std::string("Kinds") + (c.enters ? std::string("\\") + c.enters : std::string()));
    }
}

TEST_F(DrivesTest, FindCurrentEntryTable)
{
    ASSERT_EQ(mkdir((dir / "Kinds").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "Kinds/Readme").c_str(), 0755), 0);
    WriteFile(dir / "Kinds/readme", "file");
    ASSERT_EQ(DosChDir("D:\\Kinds", 0), NO_ERROR);
    struct Case {
        const char* name;
        LookupKind kind;
        size_t size;
        USHORT rc;
        const char* found;
    };
    const Case cases[] = {
        { "README", LookupKind::File, 64, NO_ERROR, "readme" },
        { "README", LookupKind::Directory, 64, NO_ERROR, "Readme" },
        { "Readme", LookupKind::File, 64, NO_ERROR, "Readme" },
        { "readme", LookupKind::Directory, 64, NO_ERROR, "readme" },
        { "missing", LookupKind::File, 64, ERROR_FILE_NOT_FOUND, "" },
        { "README", LookupKind::File, 7, NO_ERROR, "readme" },
        { "README", LookupKind::File, 6, ERROR_FILENAME_EXCED_RANGE, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> found(c.size + 8, '#');
        EXPECT_EQ(FindCurrentEntry(c.name, c.kind, found.data(), c.size), c.rc);
        if (c.rc == NO_ERROR) {
            EXPECT_STREQ(found.data(), c.found);
        }
        for (size_t i = c.size; i < found.size(); i++)
            EXPECT_EQ(found[i], '#') << "written past the buffer";
    }
}

// Root may enter everything, so an ordinary user is needed to be refused.
TEST_F(DrivesTest, ChDirRefusesADirectoryTheUserMayNotReadOrSearch)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: no other user to become";
    struct Case {
        const char* name;
        mode_t mode;
        USHORT rc;
    };
    const Case cases[] = {
        { "open", 0755, NO_ERROR },
        { "noread", 0311, ERROR_ACCESS_DENIED },
        { "nosearch", 0644, ERROR_ACCESS_DENIED },
        { "nothing", 0000, ERROR_ACCESS_DENIED },
    };
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(mkdir((dir / c.name).c_str(), 0755), 0);
        ASSERT_EQ(chmod((dir / c.name).c_str(), c.mode), 0);
    }
    int status = RunAsNobody([&] {
        int failed = 0;
        for (size_t i = 0; i < std::size(cases); i++) {
            if (DosChDir("D:\\", 0) != NO_ERROR)
                return 101;
            char path[64];
            snprintf(path, sizeof path, "D:\\%s", cases[i].name);
            char current[64];
            USHORT length = sizeof current;
            bool right = DosChDir(path, 0) == cases[i].rc && DosQCurDir(4, current, &length) == NO_ERROR
                && strcmp(current, cases[i].rc == NO_ERROR ? cases[i].name : "") == 0;
            failed |= right ? 0 : 1 << i;
        }
        return failed;
    });
    EXPECT_EQ(status, 0) << "a bit per failed case; 100: could not change user";
}

// A working directory below a name with a backslash cannot be named: the
// drive starts at the deepest directory above it.
TEST_F(DrivesTest, AStartBelowANameWithABackslashStopsAboveIt)
{
    ASSERT_EQ(mkdir((dir / "up").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "up/a\\b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "up/a\\b/deep").c_str(), 0755), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir((dir / "up/a\\b/deep").c_str()) != 0)
            _exit(100);
        DrivesReset();
        char current[4096];
        USHORT length = sizeof current;
        if (DosQCurDir(3, current, &length) != NO_ERROR)
            _exit(101);
        std::string expected = dir / "up";
        for (char& ch : expected)
            ch = ch == '/' ? '\\' : ch;
        _exit(expected.substr(1) == current ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DrivesTest, TrailingSlashOfTheRootIsDropped)
{
    ASSERT_EQ(DosMapDrive('E', (dir.path() + "///").c_str()), NO_ERROR);
    USHORT rc;
    EXPECT_EQ(Resolve("E:\\TMP", &rc), dir / "tmp");
    EXPECT_EQ(Resolve("E:\\", &rc), dir.path());
}

TEST_F(DrivesTest, MapAndUnmap)
{
    struct MapCase {
        char letter;
        std::string root;
        USHORT rc;
    };
    const MapCase cases[] = {
        { 'e', dir / "Docs", NO_ERROR },
        { 'Z', dir.path(), NO_ERROR },
        { '1', dir.path(), ERROR_INVALID_DRIVE },
        { '[', dir.path(), ERROR_INVALID_DRIVE },
        { 'F', dir / "tmp/notes.txt", ERROR_PATH_NOT_FOUND },
        { 'F', dir / "missing", ERROR_PATH_NOT_FOUND },
    };
    for (const MapCase& c : cases)
        EXPECT_EQ(DosMapDrive(c.letter, c.root.c_str()), c.rc) << c.letter << " " << c.root;

    USHORT drive = 0;
    ULONG map = 0;
    ASSERT_EQ(DosQCurDisk(&drive, &map), NO_ERROR);
    EXPECT_EQ(drive, 4);
    EXPECT_EQ(map, (1u << 2) | (1u << 3) | (1u << 4) | (1u << 25));
    USHORT rc;
    EXPECT_EQ(Resolve("E:\\report.txt", &rc), dir / "Docs/Report.TXT");
    EXPECT_EQ(Resolve("F:\\x", &rc), "");
    EXPECT_EQ(rc, ERROR_INVALID_DRIVE);

    // Mapping a drive again starts it at its new root.
    ASSERT_EQ(DosChDir("E:\\old", 0), NO_ERROR);
    ASSERT_EQ(DosMapDrive('E', (dir / "tmp").c_str()), NO_ERROR);
    EXPECT_EQ(CurDir(5), "");
    EXPECT_EQ(Resolve("E:notes.txt", &rc), dir / "tmp/notes.txt");

    ASSERT_EQ(DosMapDrive('E', nullptr), NO_ERROR);
    EXPECT_EQ(Resolve("E:\\notes.txt", &rc), "");
    EXPECT_EQ(rc, ERROR_INVALID_DRIVE);
    ASSERT_EQ(DosQCurDisk(&drive, &map), NO_ERROR);
    EXPECT_EQ(map, (1u << 2) | (1u << 3) | (1u << 25));
}

TEST_F(DrivesTest, SelectDisk)
{
    for (USHORT bad : { 0, 2, 5, 27, 0xFFFF })
        EXPECT_EQ(DosSelectDisk(bad), ERROR_INVALID_DRIVE) << bad;
    USHORT drive = 0;
    ULONG map = 0;
    ASSERT_EQ(DosQCurDisk(&drive, &map), NO_ERROR);
    EXPECT_EQ(drive, 4);
    EXPECT_EQ(map, (1u << 2) | (1u << 3));

    // A name without a drive letter follows the current drive.
    USHORT rc;
    EXPECT_EQ(Resolve("\\TMP", &rc), dir / "tmp");
    ASSERT_EQ(DosSelectDisk(3), NO_ERROR);
    EXPECT_EQ(Resolve("\\TMP", &rc), "/tmp");
    ASSERT_EQ(DosQCurDisk(&drive, &map), NO_ERROR);
    EXPECT_EQ(drive, 3);
}

struct ChDirStep {
    const char* name;
    USHORT rc;
    const char* after; // DosQCurDir of D: afterwards
};

// Applied in order, each from where the one before left off.
const ChDirStep kChDirSteps[] = {
    { "D:\\docs", NO_ERROR, "Docs" },
    { "old", NO_ERROR, "Docs\\Old" },
    { "..", NO_ERROR, "Docs" },
    { "D:\\DOCS\\OLD\\", NO_ERROR, "Docs\\Old" },
    { "D:\\docs\\missing", ERROR_PATH_NOT_FOUND, "Docs\\Old" },
    { "missing", ERROR_PATH_NOT_FOUND, "Docs\\Old" },
    { "D:\\tmp\\notes.txt", ERROR_PATH_NOT_FOUND, "Docs\\Old" },
    { "Q:\\", ERROR_INVALID_DRIVE, "Docs\\Old" },
    { "d:/tmp/", NO_ERROR, "tmp" },
    { "\\", NO_ERROR, "" },
    { "..", NO_ERROR, "" },
    { "D:..\\..\\MIX", NO_ERROR, "MIX" },
    { "D:\\Mix", NO_ERROR, "Mix" },
    { ".", NO_ERROR, "Mix" },
    { "", NO_ERROR, "Mix" },
};

TEST_F(DrivesTest, ChDirReportsTheCaseOnDisk)
{
    EXPECT_EQ(CurDir(), "");
    for (const ChDirStep& step : kChDirSteps) {
        EXPECT_EQ(DosChDir(step.name, 0), step.rc) << step.name;
        EXPECT_EQ(CurDir(), step.after) << "after " << step.name;
        EXPECT_EQ(CurDir(4), step.after) << "after " << step.name;
    }
}

TEST_F(DrivesTest, ChDirOnAnotherDriveKeepsTheCurrentDrive)
{
    ASSERT_EQ(DosMapDrive('E', (dir / "Docs").c_str()), NO_ERROR);
    ASSERT_EQ(DosChDir("D:\\TMP", 0), NO_ERROR);
    ASSERT_EQ(DosChDir("E:OLD", 0), NO_ERROR);
    USHORT drive = 0;
    ULONG map = 0;
    ASSERT_EQ(DosQCurDisk(&drive, &map), NO_ERROR);
    EXPECT_EQ(drive, 4);
    EXPECT_EQ(CurDir(), "tmp");
    EXPECT_EQ(CurDir(5), "Old");
    USHORT rc;
    EXPECT_EQ(Resolve("E:x.ps", &rc), dir / "Docs/Old/x.ps");
    EXPECT_EQ(Resolve("x.ps", &rc), dir / "tmp/x.ps");
}

TEST_F(DrivesTest, QCurDirBufferAndDrive)
{
    ASSERT_EQ(DosChDir("D:\\docs\\old", 0), NO_ERROR);
    const std::string expected = "Docs\\Old";
    char buffer[64];
    USHORT length = static_cast<USHORT>(expected.size()); // no room for the NUL
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(DosQCurDir(4, buffer, &length), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(length, expected.size() + 1);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(DosQCurDir(4, buffer, &length), NO_ERROR);
    EXPECT_EQ(std::string(buffer), expected);

    length = sizeof buffer;
    EXPECT_EQ(DosQCurDir(5, buffer, &length), ERROR_INVALID_DRIVE);
    length = sizeof buffer;
    EXPECT_EQ(DosQCurDir(27, buffer, &length), ERROR_INVALID_DRIVE);
}

TEST_F(DrivesTest, ResetRestoresTheDefault)
{
    ASSERT_EQ(DosChDir("D:\\docs", 0), NO_ERROR);
    DrivesReset();

    USHORT drive = 0;
    ULONG map = 0;
    ASSERT_EQ(DosQCurDisk(&drive, &map), NO_ERROR);
    EXPECT_EQ(drive, 3);
    EXPECT_EQ(map, 1u << 2);

    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string expectedDir = cwd + 1;
    for (char& ch : expectedDir) {
        if (ch == '/')
            ch = '\\';
    }
    EXPECT_EQ(CurDir(), expectedDir);
    EXPECT_EQ(CurDir(3), expectedDir);

    USHORT rc;
    EXPECT_EQ(Resolve("C:\\", &rc), "/");
    EXPECT_EQ(Resolve(("C:" + dir.path() + "\\TMP\\NOTES.TXT").c_str(), &rc), dir / "tmp/notes.txt");
    std::string here = cwd;
    EXPECT_EQ(Resolve("karvo-no-such-entry.ps", &rc),
        here == "/" ? "/karvo-no-such-entry.ps" : here + "/karvo-no-such-entry.ps");
    EXPECT_EQ(Resolve("D:\\x", &rc), "");
    EXPECT_EQ(rc, ERROR_INVALID_DRIVE);
}

} // namespace
