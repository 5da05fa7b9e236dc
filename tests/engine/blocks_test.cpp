// The prolog's shared line groups and output operations, written through
// the output channel into a real file.
#include "engine/output.h"
#include "platform/clock.h"
#include "prolog/blocks.h"
#include "prolog/datestamp.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

std::string Capture(const std::function<void()>& write)
{
    return CaptureOutput(write);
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
        EXPECT_EQ(Capture([&] { OutPsString(row.text); }), row.written) << row.text;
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
        EXPECT_EQ(Capture([&] { OutWatermarkSize(1, text.c_str()); }), rows[n][0]) << n;
        EXPECT_EQ(Capture([&] { OutWatermarkSize(2, text.c_str()); }), rows[n][1]) << n;
        EXPECT_EQ(Capture([&] { OutWatermarkSize(4, text.c_str()); }), rows[n][1]) << n;
    }
}

TEST(BlocksTest, CopiesAndScreenLines)
{
    EXPECT_EQ(Capture([] { OutCopiesLine(0); }), "/#copies    1  def \r\n");
    EXPECT_EQ(Capture([] { OutCopiesLine(9); }), "/#copies   10  def \r\n");
    EXPECT_EQ(Capture([] { OutScreenLine(0); }), "  53 45 {dup mul exch dup mul add 1.0 exch sub } setscreen\r\n");
    EXPECT_EQ(Capture([] { OutScreenLine(4); }), " 133 45 {dup mul exch dup mul add 1.0 exch sub } setscreen\r\n");
}

TEST(BlocksTest, HeaderBlock)
{
    std::vector<std::string> lines = SplitLines(Capture(OutHeaderBlock));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "%!PS-Adobe-2.0            ");
    EXPECT_EQ(lines[3].size(), 56u);
    EXPECT_EQ(lines[3].substr(0, 2), "%%");
    EXPECT_EQ(lines[5], "save /pageNum 1 def       ");
}

TEST(BlocksTest, OutlineFontDefIs21LinesOf50)
{
    std::vector<std::string> lines = SplitLines(Capture(OutOutlineFontDef));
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
    EXPECT_EQ(Capture([] { OutDateStampLine(1); }), "(Sat Mar 07 20:26:40 1992) rightjustify           %\r\n");
    EXPECT_EQ(Capture([] { OutDateStampLine(0); }), "");
}

TEST(BlocksTest, FileNameLineEscapesThePath)
{
    strcpy(InputPath, "/home/ann/a(1)\\b\nc.txt");
    EXPECT_EQ(Capture([] { OutFileNameLine(1); }), "(/home/ann/a\\(1\\)\\\\b\\012c.txt) show\r\n");
    EXPECT_EQ(Capture([] { OutFileNameLine(0); }), "");
}

} // namespace
