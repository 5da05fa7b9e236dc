// The path rules of the Print dialog over two small trees: D: with
// D:\Text\notes.txt, D:\Text\Sub\ and D:\ROOT.TXT (and a deep branch for
// the length limits), E: with E:\Docs\.
#include "tests/testlib.h"

#include "dialogs/resolve.h"
#include "platform/drives.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace std::string_literals;

namespace {

// A current directory of 246 characters below D:\, so that "D:\", it, a
// "\" and 11 more characters make the longest path that fits.
const std::string kA(120, 'A');
const std::string kB(125, 'B');
const std::string kLong = "D:\\" + kA + "\\" + kB;
const std::string kC11(11, 'C');   // kLong\kC11 is a directory of 258 characters
const std::string kC12(12, 'C');   // and this one of 259, one too many

std::string Chars(size_t n)
{
    return std::string(n, 'N');
}

struct ResolveCase {
    std::string start;        // current drive and directory before the call
    std::string text;
    USHORT rc;
    std::string path;         // for 2
    std::string after;        // current drive and directory afterwards
    std::string textAfter;    // the bytes of text, its NUL not included
};

std::vector<ResolveCase> Cases()
{
    return {
        // 1, 2: empty text.
        { "D:\\", "", 1, "", "D:\\", "" },
        // 3 to 5: a drive alone is selected, at its own current directory;
        // a drive that does not exist changes nothing.
        { "D:\\Text", "e:", 1, "", "E:\\Docs", "E:" },
        { "D:\\Text", "q:x", 0, "", "D:\\Text", "Q:X" },
        { "D:\\Text", "@:X", 0, "", "D:\\Text", "@:X" },
        // 7: no "\". A directory is entered and reported in its case on
        // disk; anything else is a file in the current directory.
        { "D:\\", "text", 1, "", "D:\\Text", "TEXT" },
        { "D:\\Text", "Sub", 1, "", "D:\\Text\\Sub", "SUB" },
        { "D:\\Text\\Sub", "..", 1, "", "D:\\Text", ".." },
        { "D:\\Text", "notes.txt", 2, "D:\\Text\\NOTES.TXT", "D:\\Text", "NOTES.TXT" },
        { "D:\\", "root.txt", 2, "D:\\ROOT.TXT", "D:\\", "ROOT.TXT" },
        { "D:\\", "..", 2, "D:\\..", "D:\\", ".." },
        { "D:\\Text", "*.txt", 2, "D:\\Text\\*.TXT", "D:\\Text", "*.TXT" },
        { "D:\\Text", "d:notes.txt", 2, "D:\\Text\\NOTES.TXT", "D:\\Text", "D:NOTES.TXT" },
        { "D:\\Text", "e:x.ps", 2, "E:\\Docs\\X.PS", "E:\\Docs", "E:X.PS" },
        { "D:\\", Chars(255), 2, "D:\\" + Chars(255), "D:\\", Chars(255) },
        { "D:\\", Chars(256), 0, "", "D:\\", Chars(256) },
        { kLong, "k" + Chars(10), 2, kLong + "\\K" + Chars(10), kLong, "K" + Chars(10) },
        { kLong, Chars(12), 0, "", kLong, Chars(12) },
        { kLong + "\\" + kC12, "x", 0, "", kLong + "\\" + kC12, "X" },
        // 8: "\" first and only. The root becomes current; what follows is
        // a file there, a directory too, and has no 256 limit.
        { "D:\\Text", "\\", 1, "", "D:\\", "\\" },
        { "E:\\Docs", "D:\\", 1, "", "D:\\", "D:\\" },
        { "D:\\Text", "\\notes.txt", 2, "D:\\NOTES.TXT", "D:\\", "\\NOTES.TXT" },
        { "D:\\Text\\Sub", "\\text", 2, "D:\\TEXT", "D:\\", "\\TEXT" },
        { "E:\\Docs", "d:\\text", 2, "D:\\TEXT", "D:\\", "D:\\TEXT" },
        { "D:\\Text", "\\" + Chars(258), 2, "D:\\" + Chars(258), "D:\\", "\\" + Chars(258) },
        { "D:\\Text", "\\" + Chars(259), 0, "", "D:\\", "\\" + Chars(259) },
        // 9: split at the last "\", the directory part entered.
        { "E:\\Docs", "d:\\text\\", 1, "", "D:\\Text", "D:\\TEXT\0"s },
        { "D:\\", "D:\\TEXT\\NOTES.TXT", 2, "D:\\Text\\NOTES.TXT", "D:\\Text", "D:\\TEXT\0NOTES.TXT"s },
        { "D:\\", "text\\sub\\", 1, "", "D:\\Text\\Sub", "TEXT\\SUB\0"s },
        { "D:\\Text\\Sub", "..\\notes.txt", 2, "D:\\Text\\NOTES.TXT", "D:\\Text", "..\0NOTES.TXT"s },
        { "D:\\Text", "\\text\\sub\\x", 2, "D:\\Text\\Sub\\X", "D:\\Text\\Sub", "\\TEXT\\SUB\0X"s },
        { "E:\\Docs", "D:\\NONE\\X", 0, "", "D:\\", "D:\\NONE\0X"s },
        { "D:\\Text", "none\\x", 0, "", "D:\\Text", "NONE\0X"s },
        { "D:\\", "..\\x", 0, "", "D:\\", "..\0X"s },
        // The directory is entered before a name part is refused.
        { "D:\\Text", "..\\" + Chars(255), 2, "D:\\" + Chars(255), "D:\\", "..\0"s + Chars(255) },
        { "D:\\Text", "..\\" + Chars(256), 0, "", "D:\\", "..\0"s + Chars(256) },
        { "D:\\Text", "sub\\" + Chars(249), 2, "D:\\Text\\Sub\\" + Chars(249), "D:\\Text\\Sub", "SUB\0"s + Chars(249) },
        { "D:\\Text", "sub\\" + Chars(250), 0, "", "D:\\Text\\Sub", "SUB\0"s + Chars(250) },
        { "D:\\", kA + "\\" + kB + "\\" + kC11 + "\\", 1, "", kLong + "\\" + kC11, kA + "\\" + kB + "\\" + kC11 + '\0' },
        { "D:\\", kA + "\\" + kB + "\\" + kC12 + "\\", 0, "", kLong + "\\" + kC12, kA + "\\" + kB + "\\" + kC12 + '\0' },
    };
}

class ResolvePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& d : { "Text"s, "Text/Sub"s, kA, kA + "/" + kB, kA + "/" + kB + "/" + kC11,
                 kA + "/" + kB + "/" + kC12 })
            ASSERT_EQ(mkdir((d1 / d).c_str(), 0755), 0) << d;
        WriteFile(d1 / "Text/notes.txt", "notes");
        WriteFile(d1 / "ROOT.TXT", "root");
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

    TempDir d1;
    TempDir d2;
};

TEST_F(ResolvePathTest, Table)
{
    constexpr size_t kGuard = 16;
    for (const ResolveCase& c : Cases()) {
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
        EXPECT_EQ(ResolvePath(path.data(), text.data()), c.rc);
        for (size_t i = kPathSize; i < path.size(); i++)
            ASSERT_EQ(path[i], '#') << "written past path at " << i;
        for (size_t i = c.text.size() + 1; i < text.size(); i++)
            ASSERT_EQ(text[i], '#') << "written past text at " << i;
        if (c.rc == 2) {
            EXPECT_EQ(std::string(path.data()), c.path);
        }
        EXPECT_EQ(Current(), c.after);
        EXPECT_EQ(std::string(text.data(), c.text.size() + 1), c.textAfter + '\0');
    }
}

} // namespace
