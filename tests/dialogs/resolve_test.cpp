// The path rules of the Print dialog over two small trees: D: with
// D:\Text\notes.txt, D:\Text\Sub\ and D:\ROOT.TXT (and a deep branch for
// the length limits, and D:\Mixed for names that differ only in case),
// E: with E:\Docs\.
#include "tests/testlib.h"

#include "dialogs/resolve.h"
#include "platform/drives.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// A current directory of 246 characters below D:\, so that "D:\", it, a
// "\" and 11 more characters make the longest path that fits.
const std::string kA(120, 'A');
const std::string kB(125, 'B');
const std::string kLong = "D:\\" + kA + "\\" + kB;
const std::string kC11(11, 'C'); // kLong\kC11 is a directory of 258 characters
const std::string kC12(12, 'C'); // and this one of 259, one too many

std::string Chars(size_t n)
{
    return std::string(n, 'N');
}

struct ResolveCase {
    std::string start; // current drive and directory before the call
    std::string text;
    ResolveResult rc;
    std::string path;                           // for File
    std::string after;                          // current drive and directory afterwards
    std::string textAfter;                      // the bytes of text, its NUL not included
    std::optional<USHORT> error = std::nullopt; // what ResolvePath reports, where looked at
};

std::vector<ResolveCase> Cases()
{
    using enum ResolveResult;
    return {
        // 1, 2: empty text.
        { "D:\\", "", Entered, "", "D:\\", "" },
        // 3 to 5: a drive alone is selected, at its own current directory;
        // a drive that does not exist changes nothing.
        { "D:\\Text", "e:", Entered, "", "E:\\Docs", "E:" },
        { "D:\\Text", "q:x", Refused, "", "D:\\Text", "Q:X" },
        { "D:\\Text", "@:X", Refused, "", "D:\\Text", "@:X" },
        // 7: no "\". A directory is entered and reported in its case on
        // disk; anything else is a file in the current directory.
        { "D:\\", "text", Entered, "", "D:\\Text", "TEXT" },
        { "D:\\Text", "Sub", Entered, "", "D:\\Text\\Sub", "SUB" },
        { "D:\\Text\\Sub", "..", Entered, "", "D:\\Text", ".." },
        { "D:\\Text", "notes.txt", File, "D:\\Text\\NOTES.TXT", "D:\\Text", "NOTES.TXT" },
        { "D:\\", "root.txt", File, "D:\\ROOT.TXT", "D:\\", "ROOT.TXT" },
        { "D:\\", "..", File, "D:\\..", "D:\\", ".." },
        { "D:\\Text", "*.txt", File, "D:\\Text\\*.TXT", "D:\\Text", "*.TXT" },
        { "D:\\Text", "d:notes.txt", File, "D:\\Text\\NOTES.TXT", "D:\\Text", "D:NOTES.TXT" },
        { "D:\\Text", "e:x.ps", File, "E:\\Docs\\X.PS", "E:\\Docs", "E:X.PS" },
        { "D:\\", Chars(255), File, "D:\\" + Chars(255), "D:\\", Chars(255) },
        { "D:\\", Chars(256), Refused, "", "D:\\", Chars(256) },
        { kLong, "k" + Chars(10), File, kLong + "\\K" + Chars(10), kLong, "K" + Chars(10) },
        { kLong, Chars(12), Refused, "", kLong, Chars(12) },
        { kLong + "\\" + kC12, "x", Refused, "", kLong + "\\" + kC12, "X" },
        // 8: "\" first and only. The root becomes current; what follows is
        // a file there, a directory too, and has no 256 limit.
        { "D:\\Text", "\\", Entered, "", "D:\\", "\\" },
        { "E:\\Docs", "D:\\", Entered, "", "D:\\", "D:\\" },
        { "D:\\Text", "\\notes.txt", File, "D:\\NOTES.TXT", "D:\\", "\\NOTES.TXT" },
        { "D:\\Text\\Sub", "\\text", File, "D:\\TEXT", "D:\\", "\\TEXT" },
        { "E:\\Docs", "d:\\text", File, "D:\\TEXT", "D:\\", "D:\\TEXT" },
        { "D:\\Text", "\\" + Chars(258), File, "D:\\" + Chars(258), "D:\\", "\\" + Chars(258) },
        { "D:\\Text", "\\" + Chars(259), Refused, "", "D:\\", "\\" + Chars(259) },
        // 9: split at the last "\", the directory part entered.
        { "E:\\Docs", "d:\\text\\", Entered, "", "D:\\Text", "D:\\TEXT\0"s },
        { "D:\\", "D:\\TEXT\\NOTES.TXT", File, "D:\\Text\\NOTES.TXT", "D:\\Text", "D:\\TEXT\0NOTES.TXT"s },
        { "D:\\", "text\\sub\\", Entered, "", "D:\\Text\\Sub", "TEXT\\SUB\0"s },
        { "D:\\Text\\Sub", "..\\notes.txt", File, "D:\\Text\\NOTES.TXT", "D:\\Text", "..\0NOTES.TXT"s },
        { "D:\\Text", "\\text\\sub\\x", File, "D:\\Text\\Sub\\X", "D:\\Text\\Sub", "\\TEXT\\SUB\0X"s },
        { "E:\\Docs", "D:\\NONE\\X", Refused, "", "D:\\", "D:\\NONE\0X"s },
        { "D:\\Text", "none\\x", Refused, "", "D:\\Text", "NONE\0X"s },
        { "D:\\", "..\\x", Refused, "", "D:\\", "..\0X"s },
        // The directory is entered before a name part is refused.
        { "D:\\Text", "..\\" + Chars(255), File, "D:\\" + Chars(255), "D:\\", "..\0"s + Chars(255) },
        { "D:\\Text", "..\\" + Chars(256), Refused, "", "D:\\", "..\0"s + Chars(256) },
        { "D:\\Text", "sub\\" + Chars(249), File, "D:\\Text\\Sub\\" + Chars(249), "D:\\Text\\Sub",
            "SUB\0"s + Chars(249) },
        { "D:\\Text", "sub\\" + Chars(250), Refused, "", "D:\\Text\\Sub", "SUB\0"s + Chars(250) },
        { "D:\\", kA + "\\" + kB + "\\" + kC11 + "\\", Entered, "", kLong + "\\" + kC11,
            kA + "\\" + kB + "\\" + kC11 + '\0' },
        { "D:\\", kA + "\\" + kB + "\\" + kC12 + "\\", Refused, "", kLong + "\\" + kC12,
            kA + "\\" + kB + "\\" + kC12 + '\0' },
    };
}

class ResolvePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& d :
            { "Text"s, "Text/Sub"s, kA, kA + "/" + kB, kA + "/" + kB + "/" + kC11, kA + "/" + kB + "/" + kC12 })
            ASSERT_EQ(mkdir((d1 / d).c_str(), 0755), 0) << d;
        WriteFile(d1 / "Text/notes.txt", "notes");
        WriteFile(d1 / "ROOT.TXT", "root");
        for (const std::string& d : { "Mixed"s, "Mixed/Docs"s, "Mixed/Sub"s, "Mixed/Äpfel"s })
            ASSERT_EQ(mkdir((d1 / d).c_str(), 0755), 0) << d;
        for (const std::string& f : { "Mixed/Notes.txt"s, "Mixed/notes.txt"s, "Mixed/docs"s, "Mixed/Sub/file.txt"s,
                 "Mixed/caf\xC3\xA9.txt"s, "Mixed/Привет.txt"s, "Mixed/Äpfel/Öl.txt"s })
            WriteFile(d1 / f, f);
        ASSERT_EQ(mkdir((d2 / "Docs").c_str(), 0755), 0);
        ASSERT_EQ(DosMapDrive('D', d1.path().c_str()), NO_ERROR);
        ASSERT_EQ(DosMapDrive('E', d2.path().c_str()), NO_ERROR);
    }
    void TearDown() override { DrivesReset(); }

    static std::string Current()
    {
        USHORT drive = 0;
        ULONG map = 0;
        EXPECT_EQ(DosQCurDisk(&drive, &map), NO_ERROR);
        char dir[4096];
        USHORT length = sizeof dir;
        EXPECT_EQ(DosQCurDir(0, dir, &length), NO_ERROR);
        return std::string(1, static_cast<char>(64 + drive)) + ":\\" + dir;
    }

    // Runs one row: the start set up, the call, its buffers, results.
    static void Check(const ResolveCase& c)
    {
        constexpr size_t kGuard = 16;
        SCOPED_TRACE("start " + c.start + ", text \"" + c.text + "\"");
        ASSERT_EQ(DosChDir("D:\\", 0), NO_ERROR);
        ASSERT_EQ(DosChDir("E:\\Docs", 0), NO_ERROR);
        ASSERT_EQ(DosSelectDisk(static_cast<USHORT>(c.start[0] - 64)), NO_ERROR);
        ASSERT_EQ(DosChDir(c.start.c_str(), 0), NO_ERROR);
        ASSERT_LE(c.text.size(), kPathSize - 1) << "the dialog passes at most 261 bytes";

        // Guard bytes after both buffers show that nothing is written past them.
        std::vector<char> path(kPathSize + kGuard, '#');
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        text.insert(text.end(), kGuard, '#');
        USHORT error = 0xFFFF;
        EXPECT_EQ(ResolvePath(path.data(), text.data(), &error), c.rc);
        for (size_t i = kPathSize; i < path.size(); i++)
            ASSERT_EQ(path[i], '#') << "written past path at " << i;
        for (size_t i = c.text.size() + 1; i < text.size(); i++)
            ASSERT_EQ(text[i], '#') << "written past text at " << i;
        if (c.rc == ResolveResult::File) {
            EXPECT_EQ(std::string(path.data()), c.path);
        }
        if (c.error) {
            EXPECT_EQ(error, *c.error);
        }
        EXPECT_EQ(Current(), c.after);
        EXPECT_EQ(std::string(text.data(), c.text.size() + 1), c.textAfter + '\0');
    }

    TempDir d1;
    TempDir d2;
};

TEST_F(ResolvePathTest, Table)
{
    for (const ResolveCase& c : Cases())
        Check(c);
}

// Names typed in another case than on disk, beside entries that differ
// from them only in case, and forward slashes where backslashes go.
TEST_F(ResolvePathTest, CaseVariantsAndSlashes)
{
    using enum ResolveResult;
    const std::string m = "D:\\Mixed";
    const ResolveCase cases[] = {
        // An entry of exactly the name typed wins; the capitals go into
        // the path only where they open that same entry.
        { m, "notes.txt", File, m + "\\notes.txt", m, "NOTES.TXT", NO_ERROR },
        { m, "Notes.txt", File, m + "\\NOTES.TXT", m, "NOTES.TXT", NO_ERROR },
        { m, "NOTES.TXT", File, m + "\\NOTES.TXT", m, "NOTES.TXT", NO_ERROR },
        // The file "docs" beside the directory "Docs": exactly "docs" is
        // the file, any other case the directory, entered.
        { m, "docs", File, m + "\\DOCS", m, "DOCS", NO_ERROR },
        { m, "DOCS", Entered, "", m + "\\Docs", "DOCS", NO_ERROR },
        { m, "Docs\\", Entered, "", m + "\\Docs", "DOCS\0"s, NO_ERROR },
        { m, "docs\\x", Refused, "", m, "DOCS\0X"s, ERROR_PATH_NOT_FOUND },
        // Every letter has its capital and is found in any case, by
        // Unicode's simple case folding.
        { m, "caf\xC3\xA9.txt", File, m + "\\CAF\xC3\x89.TXT", m, "CAF\xC3\x89.TXT", NO_ERROR },
        { m, "CAF\xC3\x89.TXT", File, m + "\\CAF\xC3\x89.TXT", m, "CAF\xC3\x89.TXT", NO_ERROR },
        { m, "привет.txt", File, m + "\\ПРИВЕТ.TXT", m, "ПРИВЕТ.TXT", NO_ERROR },
        { m, "пРИВЕТ.Txt", File, m + "\\ПРИВЕТ.TXT", m, "ПРИВЕТ.TXT", NO_ERROR },
        { m, "äpfel", Entered, "", m + "\\Äpfel", "ÄPFEL", NO_ERROR },
        { m, "äpfel/öl.txt", File, m + "\\Äpfel\\ÖL.TXT", m + "\\Äpfel", "ÄPFEL\0ÖL.TXT"s, NO_ERROR },
        // A letter whose capital takes other bytes stays: the dotless i.
        { m, "\xC4\xB1x.txt", File, m + "\\\xC4\xB1X.TXT", m, "\xC4\xB1X.TXT", NO_ERROR },
        // Forward slashes, alone or mixed; the path has backslashes.
        { "D:\\Text", "/mixed/sub/file.txt", File, m + "\\Sub\\FILE.TXT", m + "\\Sub", "/MIXED/SUB\0FILE.TXT"s,
            NO_ERROR },
        { "E:\\Docs", "d:/mixed/sub/", Entered, "", m + "\\Sub", "D:/MIXED/SUB\0"s, NO_ERROR },
        { m, "sub/file.txt", File, m + "\\Sub\\FILE.TXT", m + "\\Sub", "SUB\0FILE.TXT"s, NO_ERROR },
        { m, "sub\\..//notes.txt", File, m + "\\notes.txt", m, "SUB\\../\0NOTES.TXT"s, NO_ERROR },
        { m, "/", Entered, "", "D:\\", "/", NO_ERROR },
        { m, "/root.txt", File, "D:\\ROOT.TXT", "D:\\", "/ROOT.TXT", NO_ERROR },
        { "D:\\Text", "e:/x.ps", File, "E:\\X.PS", "E:\\", "E:/X.PS", NO_ERROR },
        { "D:\\Text", "C:/", Entered, "", "C:\\", "C:/", NO_ERROR },
        // Why a text is refused.
        { "D:\\Text", "q:x", Refused, "", "D:\\Text", "Q:X", ERROR_INVALID_DRIVE },
        { "D:\\Text", "none/x", Refused, "", "D:\\Text", "NONE\0X"s, ERROR_PATH_NOT_FOUND },
        { "D:\\", Chars(256), Refused, "", "D:\\", Chars(256), ERROR_FILENAME_EXCED_RANGE },
        { kLong, Chars(12), Refused, "", kLong, Chars(12), ERROR_FILENAME_EXCED_RANGE },
        { kLong + "\\" + kC12, "x", Refused, "", kLong + "\\" + kC12, "X", ERROR_FILENAME_EXCED_RANGE },
    };
    ASSERT_EQ(DosMapDrive('C', d2.path().c_str()), NO_ERROR);
    for (const ResolveCase& c : cases)
        Check(c);
}

TEST_F(ResolvePathTest, ListedFilesAreTheEntriesOnDisk)
{
    using enum ResolveResult;
    const std::string m = "D:\\Mixed";
    struct Case {
        std::string start;
        std::string name;
        ResolveResult rc;
        std::string path;
        USHORT error;
    };
    const Case cases[] = {
        { m, "notes.txt", File, m + "\\notes.txt", NO_ERROR },
        { m, "Notes.txt", File, m + "\\NOTES.TXT", NO_ERROR },
        // Never the directory beside it, and never entered.
        { m, "docs", File, m + "\\DOCS", NO_ERROR },
        { m, "caf\xC3\xA9.txt", File, m + "\\CAF\xC3\x89.TXT", NO_ERROR },
        { m, "Привет.txt", File, m + "\\ПРИВЕТ.TXT", NO_ERROR },
        { "D:\\", "ROOT.TXT", File, "D:\\ROOT.TXT", NO_ERROR },
        { kLong, "k" + Chars(10), File, kLong + "\\K" + Chars(10), NO_ERROR },
        { kLong, Chars(12), Refused, "", ERROR_FILENAME_EXCED_RANGE },
        { kLong + "\\" + kC12, "x", Refused, "", ERROR_FILENAME_EXCED_RANGE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + ", " + c.name);
        ASSERT_EQ(DosSelectDisk(static_cast<USHORT>(c.start[0] - 64)), NO_ERROR);
        ASSERT_EQ(DosChDir(c.start.c_str(), 0), NO_ERROR);
        std::vector<char> path(kPathSize + 16, '#');
        USHORT error = 0xFFFF;
        EXPECT_EQ(ResolveListedFile(path.data(), c.name.c_str(), &error), c.rc);
        EXPECT_EQ(error, c.error);
        if (c.rc == File) {
            EXPECT_EQ(std::string(path.data()), c.path);
        }
        for (size_t i = kPathSize; i < path.size(); i++)
            ASSERT_EQ(path[i], '#') << "written past path at " << i;
        EXPECT_EQ(Current(), c.start);
    }
}

// Where a text splits, as the dialog names what it refused and the start-up
// the files it selects: the last separator of either kind; a drive is not
// split off.
TEST(ResolveSplitTest, TheNamePartFollowsTheLastSeparator)
{
    constexpr size_t none = std::string_view::npos;
    struct {
        std::string_view text;
        size_t split;
        std::string_view name;
    } const rows[] = {
        { "", none, "" },
        { "NOTES.TXT", none, "NOTES.TXT" },
        { "D:NOTES.TXT", none, "D:NOTES.TXT" },
        { "\\ROOT.TXT", 0, "ROOT.TXT" },
        { "D:\\TEXT\\NOTES.TXT", 7, "NOTES.TXT" },
        { "d:/mixed/sub/", 12, "" },
        { "/home/ann/a\\b.txt", 11, "b.txt" },
        { "sub\\..//notes.txt", 7, "notes.txt" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LastSeparatorOf(row.text), row.split) << row.text;
        EXPECT_EQ(NamePartOf(row.text), row.name) << row.text;
    }
}

// Root may enter every directory: the refusals need an ordinary user.
TEST_F(ResolvePathTest, ADirectoryTheUserMayNotEnterIsRefusedNotPrinted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: no other user to become";
    ASSERT_EQ(mkdir((d1 / "Locked").c_str(), 0311), 0); // searched, not read
    WriteFile(d1 / "Locked/secret.txt", "secret\n");
    ASSERT_EQ(chmod((d1 / "Locked/secret.txt").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((d1 / "Shut").c_str(), 0644), 0); // read, not searched
    ASSERT_EQ(chmod((d1 / "Locked").c_str(), 0311), 0);
    ASSERT_EQ(chmod((d1 / "Shut").c_str(), 0644), 0);
    ASSERT_EQ(chmod(d1.path().c_str(), 0755), 0);
    using enum ResolveResult;
    struct Case {
        const char* text;
        ResolveResult rc;
        USHORT error;
        const char* path = ""; // for File
    };
    // A file in the folder that may be searched opens by its exact name,
    // the folder found in any case in its parent, which is entered.
    const Case cases[] = {
        { "locked", Refused, ERROR_ACCESS_DENIED },
        { "LOCKED\\x.txt", Refused, ERROR_ACCESS_DENIED },
        { "Locked\\secret.txt", File, NO_ERROR, "D:\\Locked\\secret.txt" },
        { "locked/secret.txt", File, NO_ERROR, "D:\\Locked\\secret.txt" },
        { "\\Locked\\secret.txt", File, NO_ERROR, "D:\\Locked\\secret.txt" },
        { "text\\..\\locked\\secret.txt", File, NO_ERROR, "D:\\Locked\\secret.txt" },
        { "Locked\\SECRET.TXT", Refused, ERROR_ACCESS_DENIED },
        { "Locked\\", Refused, ERROR_ACCESS_DENIED },
        { "shut/", Refused, ERROR_ACCESS_DENIED },
        { "\\Shut\\", Refused, ERROR_ACCESS_DENIED },
        { "text", Entered, NO_ERROR },
    };
    int status = RunAsNobody([&] {
        int failed = 0;
        for (size_t i = 0; i < std::size(cases); i++) {
            if (DosSelectDisk(4) != NO_ERROR || DosChDir("\\", 0) != NO_ERROR)
                return 101;
            char path[kPathSize];
            char text[64];
            snprintf(text, sizeof text, "%s", cases[i].text);
            USHORT error = 0xFFFF;
            bool right = ResolvePath(path, text, &error) == cases[i].rc && error == cases[i].error;
            right = right && (cases[i].rc != File || strcmp(path, cases[i].path) == 0);
            // A refusal stays where it was.
            right = right && (cases[i].rc != Refused || Current() == "D:\\");
            failed |= right ? 0 : 1 << i;
        }
        return failed;
    });
    EXPECT_EQ(status, 0) << "a bit per failed case; 100: could not change user";
}

} // namespace
