// The prolog's shared line groups and output operations, written into a
// string of the test's own.
#include "platform/clock.h"
#include "prolog/blocks.h"
#include "prolog/datestamp.h"
#include "prolog/namefit.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const PrologOutput& kKeep = kPrologCapture;

// What write() puts out through kKeep.
std::string Capture(const std::function<void()>& write)
{
    return CaptureProlog(write);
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
    std::vector<std::string> lines = SplitLines(Capture([] {
        JobCodes codes {};
        OutHeaderBlock(kKeep, { codes, "", nullptr, nullptr });
    }));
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
    const Document doc { codes, "", nullptr, nullptr };
    codes.dateStamp = 1;
    EXPECT_EQ(Capture([&] { OutDateStampLine(kKeep, doc); }),
        "(Sat Mar 07 20:26:40 1992) rightjustify           %\r\n");
    codes.dateStamp = 0;
    EXPECT_EQ(Capture([&] { OutDateStampLine(kKeep, doc); }), "");
}

TEST(BlocksTest, FileNameLineEscapesThePath)
{
    JobCodes codes {};
    const Document doc { codes, "/home/ann/a(1)\\b\nc.txt", nullptr, nullptr };
    codes.fileNameHeader = 1;
    EXPECT_EQ(Capture([&] { OutFileNameLine(kKeep, doc); }), "(/home/ann/a\\(1\\)\\\\b\\012c.txt) show\r\n");
    codes.fileNameHeader = 0;
    EXPECT_EQ(Capture([&] { OutFileNameLine(kKeep, doc); }), "");
}

// A name wider than its room keeps its start and its last component
// around "..."; one that fits, or whose last component alone does not,
// is left alone.
TEST(BlocksTest, FileNamesFitTheirRoom)
{
    std::string deep;
    for (int i = 0; i < 30; i++)
        deep += "/directory";
    std::string accented;
    for (int i = 0; i < 40; i++)
        accented += "/r\xc3\xa9pertoire";
    struct {
        std::string path;
        ULONG room;
        std::string start;      // what the result starts with
        std::string end;        // and ends with; both the path when it stays
    } const rows[] = {
        { "/home/ann/notes.txt", 300, "/home/ann/notes.txt", "/home/ann/notes.txt" },
        { deep + "/notes.txt", 300, "/directory/directory/", ".../notes.txt" },
        { "C:\\" + deep.substr(1) + "\\NOTES.TXT", 300, "C:\\directory", "...\\NOTES.TXT" },
        { accented + "/fichier.txt", 200, "/r\xc3\xa9pertoire/", ".../fichier.txt" },
        { "/a/" + std::string(200, 'N') + ".txt", 300, "/a/NNN", "NNN.txt" },
        { std::string(200, 'N'), 300, "NNN", "NNN" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        char out[4096];
        FitFileName(row.path.c_str(), nullptr, row.room, out, sizeof out);
        const std::string got = out;
        EXPECT_EQ(got.substr(0, row.start.size()), row.start);
        ASSERT_GE(got.size(), row.end.size());
        EXPECT_EQ(got.substr(got.size() - row.end.size()), row.end);
        const bool shortened = got != row.path;
        if (shortened) {
            EXPECT_LE(BoldTextWidth(out, nullptr) * 13, row.room * 1000) << got;
            // The longest start that fits: one more byte of it would not.
            EXPECT_GT((BoldTextWidth(out, nullptr) + 1000) * 13, row.room * 1000) << got;
            // No UTF-8 sequence is cut before the ellipsis.
            const size_t dots = got.rfind("...");
            ASSERT_NE(dots, std::string::npos);
            EXPECT_NE(static_cast<unsigned char>(got[dots - 1]), 0xC3) << got;
        }
    }
}

} // namespace
