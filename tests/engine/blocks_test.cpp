// The prolog's shared line groups and output operations, written into a
// string of the test's own.
#include "platform/clock.h"
#include "prolog/blocks.h"
#include "prolog/datestamp.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::string gWritten;

USHORT Keep(const void* bytes, USHORT count)
{
    gWritten.append(static_cast<const char*>(bytes), count);
    return count;
}

void KeepNewline()
{
    gWritten += "\r\n";
}

constexpr PrologOutput kKeep = { Keep, KeepNewline };

// What write() puts out through kKeep.
std::string Capture(const std::function<void()>& write)
{
    gWritten.clear();
    write();
    return gWritten;
}

TEST(BlocksTest, PsStringEscapes)
{
    struct {
        const char* text;
        const char* written;
    } const rows[] = {
        { "", "" },
        { "plain text", "plain text" },
        { "C:\\DIR\\A(1).TXT", "C:\\\\DIR\\\\A\\(1\\).TXT" },
        { "\xE9t\xE9", "\xE9t\xE9" },
        // Control bytes would break the line or end the printer's job.
        { "a\nb\rc\x04" "d\x7F" "e\x01", "a\\012b\\015c\\004d\\177e\\001" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(Capture([&] { OutPsString(kKeep, row.text); }), row.written) << row.text;
}

// Only a path can be that long; it goes out whole, in pieces a write
// can take.
TEST(BlocksTest, PsStringLongerThanOneWrite)
{
    std::string text(70000, 'a');
    text[66000] = '(';
    const std::string written = text.substr(0, 66000) + "\\(" + text.substr(66001);
    EXPECT_EQ(Capture([&] { OutPsString(kKeep, text.c_str()); }), written);
}

TEST(BlocksTest, WatermarkSizeByLength)
{
    // length: 1-Up token, token of the other formats
    const char* const rows[][2] = {
        { "  60 ", "  42 " },   // 0
        { " 100 ", "  64 " }, { " 100 ", "  64 " }, { " 100 ", "  64 " }, { " 100 ", "  64 " }, { " 100 ", "  64 " },
        { "  75 ", "  50 " }, { "  75 ", "  50 " },
        { "  60 ", "  42 " }, { "  60 ", "  42 " }, { "  60 ", "  42 " }, { "  60 ", "  42 " },
        { "  60 ", "  42 " }, { "  60 ", "  42 " }, { "  60 ", "  42 " }, { "  60 ", "  42 " },   // 12-15
    };
    for (size_t n = 0; n < std::size(rows); n++) {
        std::string text(n, 'W');
        EXPECT_EQ(Capture([&] { OutWatermarkSize(kKeep, 1, text.c_str()); }), rows[n][0]) << n;
        EXPECT_EQ(Capture([&] { OutWatermarkSize(kKeep, 2, text.c_str()); }), rows[n][1]) << n;
        EXPECT_EQ(Capture([&] { OutWatermarkSize(kKeep, 4, text.c_str()); }), rows[n][1]) << n;
    }
}

TEST(BlocksTest, CopiesAndScreenLines)
{
    EXPECT_EQ(Capture([] { OutCopiesLine(kKeep, 0); }), "/#copies    1  def \r\n");
    EXPECT_EQ(Capture([] { OutCopiesLine(kKeep, 9); }), "/#copies   10  def \r\n");
    EXPECT_EQ(Capture([] { OutScreenLine(kKeep, 0); }), "  53 45 {dup mul exch dup mul add 1.0 exch sub } setscreen\r\n");
    EXPECT_EQ(Capture([] { OutScreenLine(kKeep, 4); }), " 133 45 {dup mul exch dup mul add 1.0 exch sub } setscreen\r\n");
}

TEST(BlocksTest, HeaderBlock)
{
    std::vector<std::string> lines = SplitLines(Capture([] { OutHeaderBlock(kKeep); }));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "%!PS-Adobe-2.0            ");
    EXPECT_EQ(lines[3].size(), 56u);
    EXPECT_EQ(lines[3].substr(0, 2), "%%");
    EXPECT_EQ(lines[5], "save /pageNum 1 def       ");
}

TEST(BlocksTest, OutlineFontDefIs21LinesOf50)
{
    std::vector<std::string> lines = SplitLines(Capture([] { OutOutlineFontDef(kKeep); }));
    ASSERT_EQ(lines.size(), 22u);
    for (int i = 0; i < 21; i++)
        EXPECT_EQ(lines[i].size(), 50u) << i;
    EXPECT_EQ(lines[20], " MakeOutlineFont                                  ");
}

TEST(BlocksTest, DateStamp)
{
    struct {
        DATETIME when;
        const char* stamp;
    } const rows[] = {
        { { 9, 4, 3, 0, 7, 3, 1992, 0, 6 }, "Sat Mar 07 09:04:03 1992" },
        { { 0, 0, 0, 0, 5, 1, 2026, 0, 1 }, "Mon Jan 05 00:00:00 2026" },
        { { 23, 59, 59, 99, 31, 12, 1999, 0, 5 }, "Fri Dec 31 23:59:59 1999" },
    };
    for (const auto& row : rows) {
        char text[kDateStampLength + 1];
        FormatDateStamp(row.when, text);
        EXPECT_STREQ(text, row.stamp);
    }
}

TEST(BlocksTest, DateStampLineReadsTheClock)
{
    SetFixedClock(700000000);   // 1992-03-07 20:26:40 UTC
    JobCodes codes {};
    const Document doc { codes, "", nullptr };
    codes.dateStamp = 1;
    EXPECT_EQ(Capture([&] { OutDateStampLine(kKeep, doc); }),
        "(Sat Mar 07 20:26:40 1992) rightjustify           %\r\n");
    codes.dateStamp = 0;
    EXPECT_EQ(Capture([&] { OutDateStampLine(kKeep, doc); }), "");
}

TEST(BlocksTest, FileNameLineEscapesThePath)
{
    JobCodes codes {};
    const Document doc { codes, "/home/ann/a(1)\\b\nc.txt", nullptr };
    codes.fileNameHeader = 1;
    EXPECT_EQ(Capture([&] { OutFileNameLine(kKeep, doc); }), "(/home/ann/a\\(1\\)\\\\b\\012c.txt) show\r\n");
    codes.fileNameHeader = 0;
    EXPECT_EQ(Capture([&] { OutFileNameLine(kKeep, doc); }), "");
}

} // namespace
