// Directory searches over a small tree mapped as drive D:.
#include "tests/testlib.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The size of the result buffer the program passes.
constexpr USHORT kResultSize = 280;

// 255 bytes is the longest file name Linux allows, so the name and its length are tried at their
// upper end.
const std::string kLongName(255, 'N');

// Holds a copy of each result, because a search writes every entry into the same buffer.
struct Found {
    std::string name;
    USHORT attributes;
    FILEFINDBUF buffer;
};

class FindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders come first, since files are written into Dir below.
        for (const char* d : { "Dir", ".HiddenDir" })
            ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0) << d;
        for (const char* f : { "Dir/inner.txt", ".hidden", "ro.txt" })
            WriteFile(dir / f, "x");
        WriteFile(dir / "file.txt", "hello");
        WriteFile(dir / ("Dir/" + kLongName), "x");
        ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        // The link's target does not exist, so there is nothing to follow; the tests expect such
        // an entry to count as a system file.
        ASSERT_EQ(symlink("missing", (dir / "broken").c_str()), 0);
        // The targets are relative and resolve from the folder that holds the link, whatever the
        // working directory of the test is.
        ASSERT_EQ(symlink("Dir", (dir / "linkdir").c_str()), 0);
        ASSERT_EQ(symlink("file.txt", (dir / "linkfile").c_str()), 0);
        // No search returns these: no name of the old system holds a "\\".
        ASSERT_EQ(mkdir((dir / "back\\slash").c_str(), 0755), 0);
        WriteFile(dir / "Dir/two\\parts.txt", "x");
        ASSERT_EQ(DosMapDrive('D', dir.path().c_str()), NO_ERROR);
        // Drives are numbered from A: as 1, so 4 is D:. It has to be mapped before it is selected.
        ASSERT_EQ(DosSelectDisk(4), NO_ERROR);
    }
    void TearDown() override
    {
        // The result is ignored because the test may have closed its search already. Searches and
        // drive mappings outlive the fixture object, so both are cleared here to keep one test
        // from affecting the next.
        DosFindClose(HDIR_SYSTEM);
        DrivesReset();
    }

    // One whole search the way the Print dialog runs it: DosFindFirst2 or
    // DosFindFirst, then DosFindNext until the count is 0.
    static std::vector<Found> Search(USHORT mask, bool level2 = false)
    {
        std::vector<Found> found;
        // The bytes past a FILEFINDBUF in the program's buffer stay as they were.
        union {
            FILEFINDBUF result;
            unsigned char bytes[kResultSize];
        } buffer;
        // The fill makes stray writes visible: the loop at the end expects every byte past the
        // FILEFINDBUF to be '#' still.
        memset(buffer.bytes, '#', sizeof buffer.bytes);
        HDIR handle = HDIR_SYSTEM;
        USHORT count = 1;
        USHORT rc = level2 ? DosFindFirst2("*.*", &handle, mask, &buffer.result, kResultSize, &count, FIL_STANDARD, 0)
                           : DosFindFirst("*.*", &handle, mask, &buffer.result, kResultSize, &count, 0);
        // The count steers the loop, not the return code. The call that finds nothing more sets it
        // to 0, and its code is then checked after the loop. A first call that finds nothing skips
        // the loop and is checked the same way.
        while (count != 0) {
            EXPECT_EQ(rc, NO_ERROR);
            EXPECT_EQ(count, 1);
            EXPECT_EQ(buffer.result.cchName, strlen(buffer.result.achName));
            found.push_back({ buffer.result.achName, buffer.result.attrFile, buffer.result });
            // The largest tree here gives nine names, so passing 100 means a search that repeats
            // itself; without the limit the test would hang.
            if (found.size() > 100) {
                ADD_FAILURE() << "the search does not end";
                break;
            }
            // The count goes both ways: entries wanted on the way in, entries returned on the way
            // out. It is set again before each call.
            count = 1;
            rc = DosFindNext(handle, &buffer.result, kResultSize, &count);
        }
        EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
        EXPECT_EQ(handle, HDIR_SYSTEM);
        for (size_t i = sizeof(FILEFINDBUF); i < sizeof buffer.bytes; i++)
            EXPECT_EQ(buffer.bytes[i], '#') << "written past the FILEFINDBUF";
        return found;
    }

    static std::vector<std::string> Names(USHORT mask, bool level2 = false)
    {
        std::vector<std::string> names;
        for (const Found& f : Search(mask, level2))
            names.push_back(f.name);
        return names;
    }

    TempDir dir;
};

constexpr USHORT kEverything = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;

struct MaskCase {
    const char* cwd;
    USHORT mask;
    std::vector<std::string> names; // in byte order
};

TEST_F(FindTest, MaskTable)
{
    // The two names with a backslash are on disk but in no row, so a search that returned them
    // would fail here. Links are classed by their targets: linkdir needs the directory bit,
    // linkfile needs none, and broken counts as system.
    const MaskCase cases[] = {
        // Only the hidden, system and directory bits keep entries out.
        { "D:\\", FILE_NORMAL, { "file.txt", "linkfile", "ro.txt" } },
        { "D:\\", FILE_READONLY | FILE_ARCHIVED, { "file.txt", "linkfile", "ro.txt" } },
        { "D:\\", FILE_READONLY | FILE_HIDDEN, { ".hidden", "file.txt", "linkfile", "ro.txt" } },
        { "D:\\", FILE_SYSTEM, { "broken", "fifo", "file.txt", "linkfile", "ro.txt" } },
        { "D:\\", FILE_DIRECTORY, { "Dir", "file.txt", "linkdir", "linkfile", "ro.txt" } },
        // A hidden directory needs both bits.
        { "D:\\", FILE_HIDDEN | FILE_DIRECTORY,
            { ".HiddenDir", ".hidden", "Dir", "file.txt", "linkdir", "linkfile", "ro.txt" } },
        { "D:\\", kEverything,
            { ".HiddenDir", ".hidden", "Dir", "broken", "fifo", "file.txt", "linkdir", "linkfile", "ro.txt" } },
        // Below the root "." and ".." come too, in byte order with the rest.
        { "D:\\Dir", kEverything, { ".", "..", kLongName, "inner.txt" } },
        { "D:\\Dir", FILE_NORMAL, { kLongName, "inner.txt" } },
        { "D:\\linkdir", FILE_DIRECTORY, { ".", "..", kLongName, "inner.txt" } },
        { "D:\\.HiddenDir", FILE_DIRECTORY, { ".", ".." } },
        { "D:\\.HiddenDir", FILE_HIDDEN, {} },
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(std::string(c.cwd) + " mask " + std::to_string(c.mask));
        ASSERT_EQ(DosChDir(c.cwd, 0), NO_ERROR);
        // The lists are compared in order too. Byte order puts capitals before small letters, so
        // ".HiddenDir" precedes ".hidden" and "Dir" precedes "broken".
        EXPECT_EQ(Names(c.mask), c.names);
        EXPECT_EQ(Names(c.mask, true), c.names) << "DosFindFirst2";
    }
}

TEST_F(FindTest, Attributes)
{
    // 2001-02-03 04:05:06 and 1970-01-02, local time; before 1980 is 1980-01-01 00:00:00.
    struct tm when = {};
    // tm_year counts from 1900 and tm_mon from 0, so 101 and 1 mean February 2001.
    when.tm_year = 101, when.tm_mon = 1, when.tm_mday = 3, when.tm_hour = 4, when.tm_min = 5, when.tm_sec = 6;
    // -1 leaves it to mktime to find out whether summer time was in force.
    when.tm_isdst = -1;
    struct timespec times[2] = { { mktime(&when), 0 }, { mktime(&when), 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file.txt").c_str(), times, 0), 0);
    // The 2nd of January keeps the time positive in zones east of Greenwich: local midnight at
    // UTC+14 is 86400 - 50400 = 36000 seconds.
    when.tm_year = 70, when.tm_mon = 0, when.tm_mday = 2, when.tm_hour = 0, when.tm_min = 0, when.tm_sec = 0;
    times[0].tv_sec = times[1].tv_sec = mktime(&when);
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "ro.txt").c_str(), times, 0), 0);

    // Root may write everything: read-only then only where access() says so.
    const USHORT readOnly = access((dir / "ro.txt").c_str(), W_OK) != 0 ? FILE_READONLY : 0;
    const std::map<std::string, USHORT> expected = {
        { ".HiddenDir", FILE_HIDDEN | FILE_DIRECTORY },
        { ".hidden", FILE_HIDDEN },
        { "Dir", FILE_DIRECTORY },
        { "broken", FILE_SYSTEM },
        { "fifo", FILE_SYSTEM },
        { "file.txt", FILE_NORMAL },
        { "linkdir", FILE_DIRECTORY },
        { "linkfile", FILE_NORMAL },
        { "ro.txt", readOnly },
    };
    std::map<std::string, Found> found;
    for (const Found& f : Search(kEverything))
        found.emplace(f.name, f);
    // The count is checked first, so that an unexpected extra name fails too; the loop below looks
    // only at the expected ones.
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [name, attributes] : expected)
        EXPECT_EQ(found.at(name).attributes, attributes) << name;

    const FILEFINDBUF& file = found.at("file.txt").buffer;
    EXPECT_EQ(file.fileSize, 5u);
    // The date packs the years since 1980, the month and the day: 2001 gives 21, so the value is
    // 10752 + 64 + 3 = 10819.
    EXPECT_EQ(file.writeDate, (21 << 9) | (2 << 5) | 3);
    // The time packs hours, minutes and seconds halved, so 6 seconds are stored as 3 and odd
    // seconds cannot be represented.
    EXPECT_EQ(file.writeTime, (4 << 11) | (5 << 5) | 3);
    // The size is that of the target, "hello"; the link itself would be 8 bytes long, the length
    // of "file.txt".
    EXPECT_EQ(found.at("linkfile").buffer.fileSize, 5u);
    EXPECT_EQ(found.at("Dir").buffer.fileSize, 0u);
    // Year 0, month 1 and day 1 are 1980-01-01, the earliest date the format can hold; the real
    // 1970 date would need a negative year.
    EXPECT_EQ(found.at("ro.txt").buffer.writeDate, (1 << 5) | 1);
    EXPECT_EQ(found.at("ro.txt").buffer.writeTime, 0);

    ASSERT_EQ(DosChDir("Dir", 0), NO_ERROR);
    for (const Found& f : Search(kEverything)) {
        if (f.name == "." || f.name == "..") {
            EXPECT_EQ(f.attributes, FILE_DIRECTORY) << f.name << ": a directory, never hidden";
        }
    }
}

// Root passes every write check, so a user without that right is needed
// to see read-only set on an ordinary file.
TEST_F(FindTest, ReadOnlyForAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: Attributes sees read-only directly";
    // The other user must be able to list and enter the folder, or the search would find nothing.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    int status = RunAsNobody([&] {
        // file.txt, linkfile and ro.txt belong to root, 0644 or 0444.
        std::vector<Found> found = Search(FILE_NORMAL);
        // The count is checked as well, because an empty result would pass the loop below without
        // a single comparison.
        bool right = found.size() == 3;
        for (const Found& f : found)
            right = right && f.attributes == FILE_READONLY;
        return right ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: attributes differ, 100: could not change user";
}

TEST_F(FindTest, DotEntriesOnlyBelowARoot)
{
    struct RootCase {
        char letter;
        std::string root; // mapped for the drive unless empty
        std::string cwd;  // DosChDir on that drive
        bool dots;
    };
    // The last two rows search the same folder, once as the root of E: and once below it. Only the
    // second has dot entries, so the drive's mapping decides and not the folder.
    const RootCase cases[] = {
        { 'C', "", "C:\\", false },
        { 'C', "", "C:" + dir.path(), true },
        { 'E', dir / "Dir", "E:\\", false },
        { 'E', dir.path(), "E:\\Dir", true },
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.cwd);
        if (!c.root.empty()) {
            ASSERT_EQ(DosMapDrive(c.letter, c.root.c_str()), NO_ERROR);
        }
        // The letter's code less 64 gives the drive number: 'C' is 67 and gives 3, 'E' gives 5.
        ASSERT_EQ(DosSelectDisk(static_cast<USHORT>(c.letter - 64)), NO_ERROR);
        ASSERT_EQ(DosChDir(c.cwd.c_str(), 0), NO_ERROR);
        std::vector<std::string> names = Names(FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM);
        size_t dots = std::count(names.begin(), names.end(), ".") + std::count(names.begin(), names.end(), "..");
        EXPECT_EQ(dots, c.dots ? 2u : 0u);
    }
}

TEST_F(FindTest, OneEntryPerCallAndRestart)
{
    ASSERT_EQ(DosChDir("D:\\Dir", 0), NO_ERROR);
    FILEFINDBUF result;
    HDIR handle = HDIR_SYSTEM;
    USHORT count = 1;
    // A buffer of exactly one FILEFINDBUF is enough; the 280 bytes used elsewhere are not
    // required.
    ASSERT_EQ(DosFindFirst("*.*", &handle, kEverything, &result, sizeof result, &count, 0), NO_ERROR);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(result.achName, ".");
    ASSERT_EQ(DosFindNext(handle, &result, sizeof result, &count), NO_ERROR);
    EXPECT_STREQ(result.achName, "..");

    // DosFindFirst on the same handle starts over, here in another
    // directory; the directory a search started in is kept to its end.
    ASSERT_EQ(DosChDir("D:\\", 0), NO_ERROR);
    ASSERT_EQ(DosFindFirst("*.*", &handle, FILE_NORMAL, &result, sizeof result, &count, 0), NO_ERROR);
    EXPECT_STREQ(result.achName, "file.txt");
    ASSERT_EQ(DosChDir("D:\\Dir", 0), NO_ERROR);
    // The file is removed while the search is under way. It is still returned below, since the
    // names to return were settled when the search began.
    ASSERT_EQ(unlink((dir / "ro.txt").c_str()), 0);
    ASSERT_EQ(DosFindNext(handle, &result, sizeof result, &count), NO_ERROR);
    EXPECT_STREQ(result.achName, "linkfile");
    ASSERT_EQ(DosFindNext(handle, &result, sizeof result, &count), NO_ERROR);
    EXPECT_STREQ(result.achName, "ro.txt");
    // The length leaves out the closing zero: "ro.txt" has 6 characters.
    EXPECT_EQ(result.cchName, 6);

    // Once exhausted, every call gives a count of 0 until the search ends.
    for (int i = 0; i < 2; i++) {
        count = 1;
        EXPECT_EQ(DosFindNext(handle, &result, sizeof result, &count), ERROR_NO_MORE_FILES);
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(DosFindClose(handle), NO_ERROR);
    count = 1;
    // A closed search gives another error than an exhausted one, which lets a caller tell the two
    // apart.
    EXPECT_EQ(DosFindNext(handle, &result, sizeof result, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DosFindClose(handle), ERROR_INVALID_HANDLE);
}

struct RefusedCase {
    const char* what;
    const char* spec;
    HDIR handle;
    USHORT size;
    USHORT wanted;
    USHORT level;
    USHORT rc;
};

// After the first row, each row spoils one argument of an otherwise good call. The buffer row is a
// single byte too small, the nearest size that must be refused.
const RefusedCase kRefusedCases[] = {
    { "nothing matches", "*.*", HDIR_SYSTEM, kResultSize, 1, FIL_STANDARD, ERROR_NO_MORE_FILES },
    { "pattern", "*.TXT", HDIR_SYSTEM, kResultSize, 1, FIL_STANDARD, ERROR_INVALID_PARAMETER },
    { "pattern", "*", HDIR_SYSTEM, kResultSize, 1, FIL_STANDARD, ERROR_INVALID_PARAMETER },
    { "pattern", nullptr, HDIR_SYSTEM, kResultSize, 1, FIL_STANDARD, ERROR_INVALID_PARAMETER },
    { "handle", "*.*", 2, kResultSize, 1, FIL_STANDARD, ERROR_INVALID_HANDLE },
    { "buffer", "*.*", HDIR_SYSTEM, sizeof(FILEFINDBUF) - 1, 1, FIL_STANDARD, ERROR_BUFFER_OVERFLOW },
    { "count", "*.*", HDIR_SYSTEM, kResultSize, 0, FIL_STANDARD, ERROR_INVALID_PARAMETER },
    { "level", "*.*", HDIR_SYSTEM, kResultSize, 1, 2, ERROR_INVALID_LEVEL },
};

TEST_F(FindTest, RefusedCallsLeaveNoSearch)
{
    // This folder holds just "." and "..". The first search takes ".", which leaves ".." still to
    // come when the refused call is made.
    ASSERT_EQ(DosChDir("D:\\.HiddenDir", 0), NO_ERROR);
    for (const RefusedCase& c : kRefusedCases) {
        SCOPED_TRACE(c.what);
        FILEFINDBUF result;
        HDIR handle = HDIR_SYSTEM;
        USHORT count = 1;
        // A search that was going on ends, as with any DosFindFirst.
        ASSERT_EQ(DosFindFirst("*.*", &handle, FILE_DIRECTORY, &result, sizeof result, &count, 0), NO_ERROR);
        handle = c.handle;
        count = c.wanted;
        // The first row asks for plain files, of which .HiddenDir has none.
        USHORT mask = c.rc == ERROR_NO_MORE_FILES ? FILE_NORMAL : FILE_DIRECTORY;
        // The handle and count come from the row, so a refusal must also set the count to 0 where
        // one entry was wanted.
        EXPECT_EQ(DosFindFirst2(c.spec, &handle, mask, &result, c.size, &count, c.level, 0), c.rc);
        EXPECT_EQ(count, 0);
        count = 1;
        // A refused call on HDIR_SYSTEM has ended the earlier search, so its handle is no longer
        // valid. The row with handle 2 does not touch that search, and it goes on to "..".
        EXPECT_EQ(DosFindNext(HDIR_SYSTEM, &result, sizeof result, &count),
            c.handle == HDIR_SYSTEM ? ERROR_INVALID_HANDLE : NO_ERROR);
    }
}

TEST_F(FindTest, CurrentDirectoryGoneOrDriveUnmapped)
{
    ASSERT_EQ(DosChDir("D:\\.HiddenDir", 0), NO_ERROR);
    // The folder is removed behind the drive's back: D: still has it as its current directory when
    // the search starts.
    ASSERT_EQ(rmdir((dir / ".HiddenDir").c_str()), 0);
    FILEFINDBUF result;
    HDIR handle = HDIR_SYSTEM;
    USHORT count = 1;
    EXPECT_EQ(DosFindFirst("*.*", &handle, kEverything, &result, sizeof result, &count, 0), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(count, 0);

    // A null path takes the mapping away while D: stays the selected drive, and the error changes
    // from a missing folder to an invalid drive.
    ASSERT_EQ(DosMapDrive('D', nullptr), NO_ERROR);
    count = 1;
    EXPECT_EQ(DosFindFirst("*.*", &handle, kEverything, &result, sizeof result, &count, 0), ERROR_INVALID_DRIVE);
    EXPECT_EQ(count, 0);
}

} // namespace
