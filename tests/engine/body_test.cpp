// The body of a document, from the text bytes to "lastpage" and 0x04 (or
// a DSC document's trailer), through a real job into a real file.
#include "engine/body.h"
#include "engine/output.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "prolog/charset.h"
#include "prolog/pageturns.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct BodyCase {
    const char* name;
    std::string input;
    bool lineNumbers;
    bool formFeeds;
    std::vector<std::string> lines; // body lines, without CR LF and the end
    USHORT tabWidth = 8;
};

std::string Body(const std::vector<std::string>& lines)
{
    std::string body;
    for (const std::string& line : lines)
        body += line + "\r\n";
    return body + "lastpage\r\n\x04";
}

std::string X(size_t n, char c = 'x')
{
    return std::string(n, c);
}

std::string Convert(const JobSettings& s, const std::string& input)
{
    TempDir dir;
    WriteFile(dir / "in.txt", input);
    FillPrintJob(s);
    strcpy(OutputFileName, (dir / "out.ps").c_str());
    EXPECT_EQ(RunJob({ dir / "in.txt" }), JOB_DONE);
    return BodyOf(ReadFile(dir / "out.ps"));
}

std::string Convert(const std::string& input, bool lineNumbers, bool formFeeds, USHORT tabWidth = 8)
{
    // The bytes as they are: the table below is of the body's bytes.
    JobSettings s;
    s.lineNumbers = lineNumbers;
    s.formFeeds = formFeeds;
    s.tabIndex = static_cast<USHORT>(tabWidth - 2);
    s.charset = CHARSET_ASIS;
    return Convert(s, input);
}

const BodyCase kCases[] = {
    // The worked examples, tab width 8, form feeds honoured unless said.
    { "parentheses", "Hello (world)\r\n", false, true, { "(Hello \\(world\\)) show crlf " } },
    { "backslash", "C:\\DOS\n", false, true, { "(C:\\\\DOS) show crlf " } },
    { "tab at start", "\tX\n", false, true, { "(        X) show crlf " } },
    { "tab after text", "ab\tX\n", false, true, { "(ab      X) show crlf " } },
    // With numbers, tab stops count from the first text column, so that
    // the text lines up as without them; on a continuation line from the
    // start of that line.
    { "tabs numbered", "\tX\n\t\tX\nab\tX\n", true, true,
        { "( 1 " + X(8, ' ') + "X) show crlf ", "( 2 " + X(16, ' ') + "X) show crlf ", "( 3 ab      X) show crlf " } },
    { "tabs numbered line up with blanks", "\t\tT2\n" + X(16, ' ') + "S16\n", true, true,
        { "( 1 " + X(16, ' ') + "T2) show crlf ", "( 2 " + X(16, ' ') + "S16) show crlf " } },
    { "tab width 3 numbered", "a\tb\tc\td\n", true, true, { "( 1 a  b  c  d) show crlf " }, 3 },
    { "tab on a continuation", X(78) + "ab\tc\n", true, true,
        { "( 1 " + X(78) + ") show crlf ", "(ab      c) show crlf " } },
    { "tab across the wrap numbered", X(76) + "\tZ\n", true, true,
        { "( 1 " + X(76) + "  ) show crlf ", "(  Z) show crlf " } },
    { "empty line numbered", "one\n\nthree\n", true, true,
        { "( 1 one) show crlf ", "( 2 ) show crlf ", "( 3 three) show crlf " } },
    { "form feed", "x\fy\n", true, true, { "( 1 x) show crlf ", "feed", "( 2 y) show crlf " } },
    { "form feed not honoured", "x\fy\n", false, false, { "(x\fy) show crlf " } },
    { "end-of-job byte",
        "a\x04"
        "b\n",
        false, true, { "(a^Db) show crlf " } },
    { "serial channel commands", "^C\x03 ^Q\x11 ^S\x13 ^T\x14\n", false, true, { "(^C^C ^Q^Q ^S^S ^T^T) show crlf " } },
    { "serial channel command at column 80", X(80) + "\x14" + X(90) + "\x13\n", false, true,
        { "(" + X(80) + "^) show crlf ", "(T" + X(80) + ") show crlf ", "(" + X(10) + "^S) show crlf " } },
    { "wrap at 81", X(100) + "\n", false, true, { "(" + X(81) + ") show crlf ", "(" + X(19) + ") show crlf " } },
    { "wrap at 81 numbered", X(100) + "\n", true, true,
        { "( 1 " + X(78) + ") show crlf ", "(" + X(22) + ") show crlf " } },
    { "no final line end", "abc", false, true, { "(abc) show crlf " } },

    { "empty file", "", false, true, {} },
    { "lone CR", "a\rb\n", false, true, { "(ab) show crlf " } },
    // Ctrl-Z with nothing but Ctrl-Z after it ends the text; any other
    // prints as ^Z, a line end after it too.
    { "Ctrl-Z inside the text",
        "a\nb\x1A"
        "c\nd\n",
        false, true, { "(a) show crlf ", "(b^Zc) show crlf ", "(d) show crlf " } },
    { "Ctrl-Z at the end", "a\nb\n\x1A", false, true, { "(a) show crlf ", "(b) show crlf " } },
    { "Ctrl-Zs at the end closing a line", "a\nb\x1A\x1A\x1A", true, true,
        { "( 1 a) show crlf ", "( 2 b) show crlf " } },
    { "only Ctrl-Zs", "\x1A\x1A", true, true, {} },
    { "Ctrl-Z before a line end", "a\x1A\n", false, true, { "(a^Z) show crlf " } },
    { "Ctrl-Zs before a line end numbered", "\x1A\x1A\n", true, true, { "( 1 ^Z^Z) show crlf " } },
    { "Ctrl-Zs before text",
        "\x1A\x1A\x1A"
        "b",
        false, true, { "(^Z^Z^Zb) show crlf " } },
    { "Ctrl-Z at column 80",
        X(80)
            + "\x1A"
              "y\n",
        false, true, { "(" + X(80) + "^) show crlf ", "(Zy) show crlf " } },
    { "0x04 at column 80", X(80) + "\x04\n", false, true, { "(" + X(80) + "^) show crlf ", "(D) show crlf " } },
    { "tab at column 80", X(80) + "\tZ\n", false, true,
        { "(" + X(80) + " ) show crlf ", "(" + X(7, ' ') + "Z) show crlf " } },
    { "form feed opens no line", "\f\fa\n", false, true, { "feed", "feed", "(a) show crlf " } },
    { "form feed closes the line", "ab\f", true, true, { "( 1 ab) show crlf ", "feed" } },
    { "empty lines", "\n\n", true, true, { "( 1 ) show crlf ", "( 2 ) show crlf " } },
    { "high and control bytes pass", "\x80\xFF\x01\x1B\n", false, true, { "(\x80\xFF\x01\x1B) show crlf " } },
    { "tab width 2", "a\tb\n", false, true, { "(a b) show crlf " }, 2 },
    { "tab width 10", "\tb\n", true, true, { "( 1 " + X(10, ' ') + "b) show crlf " }, 10 },
    { "escapes count one column", X(80, '(') + "()\n", false, true,
        { "(" +
                [] {
                    std::string s;
                    for (int i = 0; i < 81; i++)
                        s += "\\(";
                    return s;
                }()
                + ") show crlf ",
            "(\\)) show crlf " } },
};

class BodyTest : public testing::TestWithParam<BodyCase> { };

TEST_P(BodyTest, Converts)
{
    const BodyCase& c = GetParam();
    EXPECT_EQ(Convert(c.input, c.lineNumbers, c.formFeeds, c.tabWidth), Body(c.lines));
    // A 13-byte buffer takes every byte through OutWrite one at a time.
    SetStreamBufferSize(13);
    EXPECT_EQ(Convert(c.input, c.lineNumbers, c.formFeeds, c.tabWidth), Body(c.lines)) << "byte at a time";
    SetStreamBufferSize(65536);
}

INSTANTIATE_TEST_SUITE_P(Cases, BodyTest, testing::ValuesIn(kCases), [](const auto& row) {
    std::string name = row.param.name;
    for (char& ch : name)
        ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// Numbered lines hold 78 text characters up to 99, 77 from 100 to 999;
// continuations always hold 81.
TEST(BodyTest, NumberedLineWidths)
{
    std::string input;
    for (int i = 0; i < 100; i++)
        input += X(200) + "\n";
    std::vector<std::string> lines = SplitLines(Convert(input, true, true));
    ASSERT_EQ(lines.size(), 100u * 3 + 2);
    EXPECT_EQ(lines[0], "( 1 " + X(78) + ") show crlf ");
    EXPECT_EQ(lines[1], "(" + X(81) + ") show crlf ");
    EXPECT_EQ(lines[2], "(" + X(41) + ") show crlf ");
    EXPECT_EQ(lines[297], "(100 " + X(77) + ") show crlf ");
    EXPECT_EQ(lines[298], "(" + X(81) + ") show crlf ");
    EXPECT_EQ(lines[299], "(" + X(42) + ") show crlf ");
}

// Line numbers go on counting past 32767.
TEST(BodyTest, LineNumbersPast16Bits)
{
    std::string input(70000, '\n');
    std::vector<std::string> lines = SplitLines(Convert(input, true, false));
    ASSERT_EQ(lines.size(), 70002u);
    EXPECT_EQ(lines[32766], "(32767 ) show crlf ");
    EXPECT_EQ(lines[32767], "(32768 ) show crlf ");
    EXPECT_EQ(lines[69999], "(70000 ) show crlf ");
}

// Numbers go on past 31 bits and wrap to 0 after 32, never overflow.
TEST(BodyTest, LineNumbersPast31BitsAndTheWrap)
{
    TempDir dir;
    WriteFile(dir / "in.txt", "a\nb\nc\n");
    JobSettings s;
    s.lineNumbers = 1;
    FillPrintJob(s);
    const struct {
        ULONG before;
        std::vector<std::string> lines;
    } cases[] = {
        { 2147483646u, { "(2147483647 a) show crlf ", "(2147483648 b) show crlf ", "(2147483649 c) show crlf " } },
        { 4294967294u, { "(4294967295 a) show crlf ", "( 0 b) show crlf ", "( 1 c) show crlf " } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        PrintThreadState& t = PrintThread;
        t = PrintThreadState {};
        t.tabWidth = 8;
        t.numberLines = 1;
        t.lineNumber = c.before;
        t.column = -1;
        USHORT action;
        ASSERT_EQ(DosOpen2((dir / "in.txt").c_str(), &t.inputFile, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY, nullptr, 0),
            0);
        std::vector<std::string> lines = SplitLines(CaptureOutput([] { ConvertBody(); }));
        DosClose(t.inputFile);
        t.inputFile = 0;
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), c.lines);
    }
}

// Every number has the "%2d " form, past each added digit.
TEST(BodyTest, EveryLineNumberInFull)
{
    const int count = 100005;
    std::string input;
    for (int i = 0; i < count; i++)
        input += "x\n";
    std::vector<std::string> lines = SplitLines(Convert(input, true, true));
    ASSERT_EQ(lines.size(), static_cast<size_t>(count) + 2);
    for (int i = 0; i < count; i++) {
        char want[32];
        snprintf(want, sizeof want, "(%2d x) show crlf ", i + 1);
        ASSERT_EQ(lines[i], want) << "line " << i + 1;
    }
}

// The body is the same whatever the stream's buffer, which decides when
// the bytes are written in place, and how many at a time, and when
// through OutWrite one by one.
TEST(BodyTest, SameBodyWhateverTheBuffer)
{
    // Lines of up to 300 bytes, each with its own share of the bytes that
    // are not plain letters: none, few, many or most.
    std::string input;
    uint32_t x = 2024;
    auto next = [&x](uint32_t n) {
        x = x * 1103515245 + 12345;
        return (x >> 16) % n;
    };
    const char others[] = "()\\\t\t\r\f\x04\x01\xE9 \x03\x11\x13\x14";
    const uint32_t shares[] = { 0, 2, 12, 60 }; // in a hundred
    while (input.size() < 80000) {
        const uint32_t share = shares[next(4)];
        for (uint32_t i = next(300); i > 0; i--)
            input += next(100) < share ? others[next(sizeof others - 1)] : static_cast<char>('a' + next(26));
        input += next(7) == 0 ? "\r\n" : "\n";
    }
    struct Settings {
        USHORT tabWidth;
        bool lineNumbers;
        bool formFeeds;
    };
    for (const Settings& c : { Settings { 8, true, true }, Settings { 2, false, true }, Settings { 10, true, false },
             Settings { 5, false, false } }) {
        SCOPED_TRACE("tab width " + std::to_string(c.tabWidth) + (c.lineNumbers ? ", numbered" : "")
            + (c.formFeeds ? ", form feeds" : ""));
        const std::string want = Convert(input, c.lineNumbers, c.formFeeds, c.tabWidth);
        ASSERT_GT(want.size(), 65536u);
        for (const size_t buffer : { 1, 13, 200, 1000, 4096 }) {
            SetStreamBufferSize(buffer);
            const std::string got = Convert(input, c.lineNumbers, c.formFeeds, c.tabWidth);
            SetStreamBufferSize(65536);
            ASSERT_EQ(got.size(), want.size()) << "buffer " << buffer;
            EXPECT_TRUE(got == want) << "buffer " << buffer;
        }
    }
}

// Where the line that widens the page numbers goes: once, right ahead of
// the body line or feed whose page turn opens the first page (1-Up) or
// pair of pages (2-Up, 4-Up) whose header shows 10000. Every logical page
// holds 66 lines, continuations included, and every feed turns one. A
// document that ends before that turn has no such line, nor one without
// page numbers; but for the line, the body is the same as without them.
struct WideNumberCase {
    const char* name;
    USHORT layout;
    std::string (*input)();
    long before; // the index of the body line it goes ahead of; -1 when none
    USHORT pageNumbers = 1;
};

template <int Count> std::string EmptyLines()
{
    return std::string(Count, '\n');
}

template <int Count> std::string Feeds()
{
    return std::string(Count, '\f');
}

// Each a line and its continuation.
template <int Count> std::string WideLines()
{
    std::string text;
    for (int i = 0; i < Count; i++)
        text += X(100) + "\n";
    return text;
}

template <int FeedCount, int LineCount, int FeedsAfter> std::string FeedsThenLines()
{
    return Feeds<FeedCount>() + EmptyLines<LineCount>() + std::string(FeedsAfter, '\f');
}

// 1-Up turns 9999 times to page 10000, 2-Up and 4-Up 9998 times to the
// pair 9999 and 10000: 659934 and 659868 lines.
const WideNumberCase kWideNumberCases[] = {
    { "OneUpOneLineShort", LAYOUT_1UP, EmptyLines<659933>, -1 },
    { "OneUpTheLineThatTurns", LAYOUT_1UP, EmptyLines<659934>, 659933 },
    { "OneUpAContinuationTurns", LAYOUT_1UP, WideLines<329967>, 659933 },
    { "OneUpOneFeedShort", LAYOUT_1UP, Feeds<9998>, -1 },
    { "OneUpTheFeedThatTurns", LAYOUT_1UP, Feeds<9999>, 9998 },
    { "TwoUpOneLineShort", LAYOUT_2UP, EmptyLines<659867>, -1 },
    { "TwoUpTheLineThatTurns", LAYOUT_2UP, EmptyLines<700000>, 659867 },
    { "TwoUpAFeedOnTheRightPage", LAYOUT_2UP, FeedsThenLines<9997, 65, 2>, 9997 + 65 },
    { "TwoUpAFeedOnTheLeftPageBefore", LAYOUT_2UP, FeedsThenLines<9996, 65, 1>, -1 },
    { "TwoUpTheFeedAfterIt", LAYOUT_2UP, FeedsThenLines<9996, 65, 2>, 9996 + 65 + 1 },
    { "FourUpOneLineShort", LAYOUT_4UP, EmptyLines<659867>, -1 },
    { "FourUpTheLineThatTurns", LAYOUT_4UP, EmptyLines<659868>, 659867 },
    { "FourUpLinesAfterFeeds", LAYOUT_4UP, FeedsThenLines<9997, 66, 0>, 9997 + 65 },
    { "FourUpFeedsAfterAFullPage", LAYOUT_4UP, FeedsThenLines<9996, 66, 1>, 9996 + 66 },
    { "NoPageNumbers", LAYOUT_1UP, EmptyLines<700000>, -1, 0 },
};

void PrintTo(const WideNumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class WideNumberTest : public testing::TestWithParam<WideNumberCase> { };

TEST_P(WideNumberTest, GoesAheadOfTheTurn)
{
    const WideNumberCase& c = GetParam();
    JobSettings s;
    s.layout = c.layout;
    s.formFeeds = 1;
    const std::string input = c.input();
    const std::string plain = Convert(s, input);
    s.pageNumbers = c.pageNumbers;
    const std::string body = Convert(s, input);

    std::vector<std::string> want = SplitLines(plain);
    if (c.before >= 0)
        want.insert(want.begin() + c.before, std::string(kWidePageNumberLine));
    const std::vector<std::string> got = SplitLines(body);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_EQ(got[i], want[i]) << "body line " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, WideNumberTest, testing::ValuesIn(kWideNumberCases),
    [](const auto& row) { return std::string(row.param.name); });

// A DSC document's sheet marks at the edges of a sheet: a mark goes
// ahead of the first line or feed of each sheet of 66 lines a page, a
// feed takes the rest of its page (all of one just begun), and the feed
// that fills a sheet leaves its end to the next mark. The body runs to
// the end of the trailer.
struct SheetMarkCase {
    const char* name;
    USHORT layout;
    std::string input;
    std::string body;
};

std::string Repeated(const std::string& piece, int count)
{
    std::string all;
    for (int i = 0; i < count; i++)
        all += piece;
    return all;
}

const std::string kEmptyLine = "() show crlf \r\n";

const SheetMarkCase kSheetMarkCases[] = {
    { "EmptyFileHasNoPage", LAYOUT_1UP, "", "%%Trailer\r\nKarvoSave restore\r\n%%Pages: 0\r\n%%EOF\r\n" },
    { "OneUpFeedOnAFreshSheetLeavesItBlank", LAYOUT_1UP, "\fx\n",
        "%%Page: 1 1\r\n1 KarvoPage\r\n"
        "KarvoPageEnd\r\n%%Page: 2 2\r\n2 KarvoPage\r\n(x) show crlf \r\n"
        "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 2\r\n%%EOF\r\n" },
    { "TwoUpFeedOnAFreshSheetTurnsToTheRightPage", LAYOUT_2UP, "\fx\n",
        "%%Page: 1-2 1\r\n1 KarvoPage\r\nfeed\r\n(x) show crlf \r\n"
        "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 1\r\n%%EOF\r\n" },
    { "OneUpFeedAsTheLastByte", LAYOUT_1UP, "x\n\f",
        "%%Page: 1 1\r\n1 KarvoPage\r\n(x) show crlf \r\n"
        "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 1\r\n%%EOF\r\n" },
    { "FourUpFeedAsTheLastByte", LAYOUT_4UP, "x\n\f",
        "%%Page: 1-4 1\r\n1 KarvoPage\r\n(x) show crlf \r\nfeed\r\n"
        "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 1\r\n%%EOF\r\n" },
    { "TwoUpFeedOnTheRightPageEndsTheSheet", LAYOUT_2UP, std::string(70, '\n') + "\fy\n",
        "%%Page: 1-2 1\r\n1 KarvoPage\r\n" + Repeated(kEmptyLine, 70)
            + "KarvoPageEnd\r\n%%Page: 3-4 2\r\n3 KarvoPage\r\n(y) show crlf \r\n"
              "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 2\r\n%%EOF\r\n" },
    { "OneUpALineWrapsAcrossTheSheetsEnd", LAYOUT_1UP, std::string(65, '\n') + X(100) + "\n",
        "%%Page: 1 1\r\n1 KarvoPage\r\n" + Repeated(kEmptyLine, 65) + "(" + X(81) + ") show crlf \r\n"
            + "KarvoPageEnd\r\n%%Page: 2 2\r\n2 KarvoPage\r\n(" + X(19) + ") show crlf \r\n"
            + "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 2\r\n%%EOF\r\n" },
    { "OneUpSixtySixLinesFillOneSheet", LAYOUT_1UP, std::string(66, '\n'),
        "%%Page: 1 1\r\n1 KarvoPage\r\n" + Repeated(kEmptyLine, 66)
            + "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 1\r\n%%EOF\r\n" },
    { "OneUpTheSixtySeventhLineBeginsASheet", LAYOUT_1UP, std::string(67, '\n'),
        "%%Page: 1 1\r\n1 KarvoPage\r\n" + Repeated(kEmptyLine, 66) + "KarvoPageEnd\r\n%%Page: 2 2\r\n2 KarvoPage\r\n"
            + kEmptyLine + "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 2\r\n%%EOF\r\n" },
    { "TwoUp132LinesFillOneSheet", LAYOUT_2UP, std::string(132, '\n'),
        "%%Page: 1-2 1\r\n1 KarvoPage\r\n" + Repeated(kEmptyLine, 132)
            + "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 1\r\n%%EOF\r\n" },
    { "TwoUpThe133rdLineBeginsASheet", LAYOUT_2UP, std::string(133, '\n'),
        "%%Page: 1-2 1\r\n1 KarvoPage\r\n" + Repeated(kEmptyLine, 132)
            + "KarvoPageEnd\r\n%%Page: 3-4 2\r\n3 KarvoPage\r\n" + kEmptyLine
            + "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 2\r\n%%EOF\r\n" },
    { "FourUp264LinesFillOneSheet", LAYOUT_4UP, std::string(264, '\n'),
        "%%Page: 1-4 1\r\n1 KarvoPage\r\n" + Repeated(kEmptyLine, 264)
            + "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 1\r\n%%EOF\r\n" },
    { "FourUpThe265thLineBeginsASheet", LAYOUT_4UP, std::string(265, '\n'),
        "%%Page: 1-4 1\r\n1 KarvoPage\r\n" + Repeated(kEmptyLine, 264)
            + "KarvoPageEnd\r\n%%Page: 5-8 2\r\n5 KarvoPage\r\n" + kEmptyLine
            + "KarvoPageEnd\r\n%%Trailer\r\nKarvoSave restore\r\n%%Pages: 2\r\n%%EOF\r\n" },
};

class SheetMarkTest : public testing::TestWithParam<SheetMarkCase> { };

TEST_P(SheetMarkTest, AtTheEdgesOfASheet)
{
    const SheetMarkCase& c = GetParam();
    JobSettings s;
    s.layout = c.layout;
    s.formFeeds = 1;
    s.dsc = 1;
    EXPECT_EQ(Convert(s, c.input), c.body);
    SetStreamBufferSize(13);
    EXPECT_EQ(Convert(s, c.input), c.body) << "byte at a time";
    SetStreamBufferSize(65536);
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetMarkTest, testing::ValuesIn(kSheetMarkCases),
    [](const auto& row) { return std::string(row.param.name); });

// ConvertBodyTurning on a file, with s's settings, on this thread.
std::string ConvertTurning(const JobSettings& s, const std::string& input, ULONG turns)
{
    TempDir dir;
    WriteFile(dir / "in.txt", input);
    FillPrintJob(s);
    PrintThreadState& t = PrintThread;
    t = PrintThreadState {};
    t.endOfJob = true;
    t.tabWidth = static_cast<USHORT>(s.tabIndex + 2);
    t.numberLines = s.lineNumbers;
    t.column = -1;
    USHORT action;
    EXPECT_EQ(DosOpen2((dir / "in.txt").c_str(), &t.inputFile, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                  OPEN_ACCESS_READONLY, nullptr, 0),
        0);
    const std::string body = CaptureOutput([turns] { ConvertBodyTurning(nullptr, turns); });
    DosClose(t.inputFile);
    t.inputFile = 0;
    return body;
}

// Given turns, a document starts as it would after the feeds that leave
// that many turns before the one to page 10000 (1-Up): the feeds' lines,
// and then the same body, wide line and all, wherever it falls.
TEST(BodyTest, TurnsGivenAreTheTurnsLeftAfterFeeds)
{
    const std::string lines = EmptyLines<64>() + "x\ty\n" + X(100) + "\n";
    const struct {
        const char* name;
        std::string text;
        bool wide; // whether the text reaches the turn, after 1 to 3 pages
    } texts[] = {
        { "lines", EmptyLines<300>(), true },
        { "a continuation turns", lines + lines + lines, true },
        { "feeds among lines", EmptyLines<65>() + "\f" + EmptyLines<66>() + "\f\f" + EmptyLines<10>(), true },
        { "a feed first", "\f" + EmptyLines<200>(), true },
        { "too short", EmptyLines<65>(), false },
    };
    JobSettings s;
    s.layout = LAYOUT_1UP;
    s.formFeeds = 1;
    s.lineNumbers = 1;
    s.pageNumbers = 1;
    const ULONG all = TurnsBeforeWidePageNumber(s);
    for (const auto& c : texts) {
        for (const ULONG turns : { 1u, 2u, 3u }) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(turns) + " turns");
            std::string want;
            for (ULONG i = 0; i < all - turns; i++)
                want += "feed\r\n";
            want += ConvertTurning(s, c.text, turns);
            const std::string got = Convert(s, std::string(all - turns, '\f') + c.text);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
            EXPECT_EQ(got.find(kWidePageNumberLine) != std::string::npos, c.wide);
        }
    }
}

// Each file of a job starts its numbers at 1.
TEST(BodyTest, NumbersRestartPerFile)
{
    TempDir dir;
    WriteFile(dir / "a.txt", "a\nb\n");
    WriteFile(dir / "b.txt", "c\n");
    JobSettings s;
    s.lineNumbers = 1;
    FillPrintJob(s);
    strcpy(OutputFileName, (dir / "out.ps").c_str());
    ASSERT_EQ(RunJob({ dir / "a.txt", dir / "b.txt" }), JOB_DONE);
    std::string out = ReadFile(dir / "out.ps");
    size_t second = out.find("%!PS-Adobe-2.0", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(BodyOf(out.substr(0, second)), Body({ "( 1 a) show crlf ", "( 2 b) show crlf " }));
    EXPECT_EQ(BodyOf(out.substr(second)), Body({ "( 1 c) show crlf " }));
}

// With line numbers, every line of text lines up as without them: for
// each tab width, on lines 1 to 105 (the number 3 columns wide up to 99,
// 4 from 100; no line wraps), in the bytes as they are and decoded, in place and a byte
// at a time, a numbered line is its number and the line without it.
TEST(BodyTest, TabsLineUpAsWithoutNumbers)
{
    std::string input;
    std::vector<std::string> inputLines;
    for (int k = 0; k < 105; k++) {
        std::string line = X(static_cast<size_t>(k % 9), k % 2 ? 'x' : ' ') + "\tab\t\t" + X(k % 4, 'c') + "\t(Z)";
        if (k % 3 == 0)
            line = "\t" + line;
        if (k % 4 == 0)
            line += "\t\xc3\xa9\t.";
        inputLines.push_back(line);
        input += line + (k % 7 ? "\n" : "\r\n");
    }
    for (const USHORT charset : { CHARSET_ASIS, CHARSET_UTF8 }) {
        for (const size_t buffer : { 65536, 13 }) {
            for (USHORT width = 2; width <= 10; width++) {
                SCOPED_TRACE("charset " + std::to_string(charset) + ", buffer " + std::to_string(buffer)
                    + ", tab width " + std::to_string(width));
                JobSettings s;
                s.charset = charset;
                s.tabIndex = static_cast<USHORT>(width - 2);
                SetStreamBufferSize(buffer);
                s.lineNumbers = 0;
                const std::vector<std::string> plain = SplitLines(Convert(s, input));
                s.lineNumbers = 1;
                const std::vector<std::string> numbered = SplitLines(Convert(s, input));
                SetStreamBufferSize(65536);
                ASSERT_EQ(plain.size(), inputLines.size() + 2);
                ASSERT_EQ(numbered.size(), plain.size());
                for (size_t i = 0; i < inputLines.size(); i++) {
                    char number[32];
                    snprintf(number, sizeof number, "%2d ", static_cast<int>(i + 1));
                    ASSERT_EQ(numbered[i], "(" + std::string(number) + plain[i].substr(1)) << "line " << i + 1;
                }
            }
        }
    }
}

// A continuation line counts its tab stops from its own start, with and
// without numbers.
TEST(BodyTest, TabsOnAContinuationCountFromItsStart)
{
    for (USHORT width = 2; width <= 10; width++) {
        for (const bool lineNumbers : { false, true }) {
            SCOPED_TRACE("tab width " + std::to_string(width) + (lineNumbers ? ", numbered" : ""));
            const size_t full = lineNumbers ? 78 : 81;
            const std::string first = (lineNumbers ? "( 1 " : "(") + X(full);
            EXPECT_EQ(Convert(X(full) + "a\tb\tc\n", lineNumbers, true, width),
                Body({ first + ") show crlf ",
                    "(a" + X(width - 1u, ' ') + "b" + X(width - 1u, ' ') + "c) show crlf " }));
        }
    }
}

// A Ctrl-Z prints as "^Z" does, but in a run at the end of the file,
// which prints nothing: that run may start in one read and end in the
// next (a read takes 64 KiB of a file), or be longer than a read. The
// same in the bytes as they are and decoded, in place and a byte at a
// time.
TEST(BodyTest, CtrlZAcrossReads)
{
    constexpr size_t kRead = 65536;
    auto text = [](size_t n) {
        std::string t;
        while (t.size() < n)
            t += "int main(void) { return 0; }\n";
        return t.substr(0, n);
    };
    const std::string z(1, '\x1A');
    const struct {
        const char* name;
        std::string input;
        std::string printed; // a text that prints as it does
    } rows[] = {
        { "last byte of a read, then text", text(kRead - 1) + z + "b\n", text(kRead - 1) + "^Zb\n" },
        { "last byte of a read, then a line end", text(kRead - 1) + z + "\n", text(kRead - 1) + "^Z\n" },
        { "last byte of a read and of the file", text(kRead - 1) + z, text(kRead - 1) },
        { "first byte of a read", text(kRead) + z + "\n", text(kRead) + "^Z\n" },
        { "a run across two reads, at the end", text(kRead - 2) + z + z + z + z, text(kRead - 2) },
        { "a run across two reads, then text", text(kRead - 2) + z + z + z + "x", text(kRead - 2) + "^Z^Z^Zx" },
        { "a run longer than a read, at the end", text(1000) + std::string(kRead + 10, '\x1A'), text(1000) },
        { "a run longer than a read, then text", "a" + std::string(kRead + 10, '\x1A') + "b",
            "a" +
                [&] {
                    std::string marks;
                    for (size_t i = 0; i < kRead + 10; i++)
                        marks += "^Z";
                    return marks;
                }()
                + "b" },
    };
    for (const auto& row : rows) {
        for (const USHORT charset : { CHARSET_ASIS, CHARSET_UTF8 }) {
            for (const size_t buffer : { 65536, 13 }) {
                SCOPED_TRACE(std::string(row.name) + ", charset " + std::to_string(charset) + ", buffer "
                    + std::to_string(buffer));
                JobSettings s;
                s.charset = charset;
                s.lineNumbers = 1;
                SetStreamBufferSize(buffer);
                const std::string got = Convert(s, row.input);
                const std::string want = Convert(s, row.printed);
                SetStreamBufferSize(65536);
                ASSERT_EQ(got.size(), want.size());
                EXPECT_TRUE(got == want);
            }
        }
    }
}

// Text that comes as it is written, from a FIFO that is printed as it
// comes: a Ctrl-Z at the end of what has come waits for the next write,
// or for the writer to close.
TEST(BodyTest, CtrlZFromAFifoWaitsForWhatFollows)
{
    const struct {
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    } rows[] = {
        { { "a\x1A",
              "\x1A"
              "b\n" },
            { "(a^Z^Zb) show crlf " } },
        { { "a\n\x1A", "\x1A" }, { "(a) show crlf " } },
        { { "a\x1A", "\n" }, { "(a^Z) show crlf " } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.writes[0]);
        TempDir dir;
        const std::string fifo = dir / "text.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            for (const std::string& piece : row.writes) {
                if (fd < 0 || write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (fd >= 0)
                close(fd);
        });
        JobSettings s;
        s.charset = CHARSET_ASIS;
        FillPrintJob(s);
        strcpy(OutputFileName, (dir / "out.ps").c_str());
        EXPECT_EQ(RunJob({ fifo }), JOB_DONE);
        writer.join();
        EXPECT_EQ(BodyOf(ReadFile(dir / "out.ps")), Body(row.lines));
    }
}

// Text beyond ASCII: each character its code byte in the document's
// re-encoded fonts (Latin-1 at its own code, the other Latin glyphs from
// 128 up in the order of their characters), the rest the mark.
struct CharsetCase {
    const char* name;
    USHORT charset;
    std::string input;
    std::vector<std::string> lines;
    ULONG missing;
    ULONG invalid = 0; // bytes
};

const CharsetCase kCharsetCases[] = {
    { "ascii_auto_is_as_is", CHARSET_AUTO, "it's `x` (a)\n", { "(it's `x` \\(a\\)) show crlf " }, 0 },
    { "utf8_auto", CHARSET_AUTO,
        "Gr\xc3\xbc\xc3\x9f"
        "e (K\xc3\xb6ln)\n",
        { "(Gr\xfc\xdf"
          "e \\(K\xf6ln\\)) show crlf " },
        0 },
    { "latin1_auto", CHARSET_AUTO, "caf\xe9 na\xefve\n", { "(caf\xe9 na\xefve) show crlf " }, 0 },
    { "broken_utf8_auto_is_latin1", CHARSET_AUTO, "\xc3\xa9 \xc3\n", { "(\xc3\xa9 \xc3) show crlf " }, 0 },
    { "as_is_keeps_the_bytes", CHARSET_ASIS,
        "Gr\xc3\xbc\xc3\x9f"
        "e\n",
        { "(Gr\xc3\xbc\xc3\x9f"
          "e) show crlf " },
        0 },
    { "latin1_forced", CHARSET_LATIN1, "\xc3\xbc\x85\n", { "(\xc3\xbc?) show crlf " }, 1 },
    { "extras_take_free_codes", CHARSET_UTF8,
        "\xe2\x82\xac \xc5\x92 \xc5\x81\xc3\xb3"
        "d\xc5\xba\n",
        { "(\x83 \x81 \x80\xf3"
          "d\x82) show crlf " },
        0 },
    // U+10FFFD and its neighbours, and the wide U+3FFFD and U+3FFFC, are in
    // no font.
    { "no_glyph", CHARSET_UTF8, "\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbc \xf4\x8f\xbf\xbb\n", { "(?? ?) show crlf " }, 3 },
    { "wide_mark_takes_two_columns", CHARSET_UTF8, "\xf0\xbf\xbf\xbd\xf0\xbf\xbf\xbc!\n",
        { "(????"
          "!) show crlf " },
        2 },
    { "wide_mark_never_straddles", CHARSET_UTF8,
        X(80)
            + "\xf0\xbf\xbf\xbd"
              "a\n",
        { "(" + X(80) + ") show crlf ", "(??a) show crlf " }, 1 },
    // The system's fonts (DejaVu Sans Mono, a CJK face) in parts "A" and up,
    // their codes from 0x20 in the order of the characters: an escape (0xFF)
    // and a part's byte switch to it, and "@" back to the Latin font.
    { "system_font", CHARSET_UTF8, "\xce\xb1\xce\xb2 \xd0\x96.\n",
        { "(\xff"
          "A\x20\x21\xff@ \xff"
          "A\x22\xff@.) show crlf " },
        0 },
    { "system_font_wide_takes_two_columns", CHARSET_UTF8,
        X(77)
            + "\xe4\xb8\xad"
              "a\n",
        { "(" + X(77)
            + "\xff"
              "A\x20\xff@a) show crlf " },
        0 },
    { "system_font_wide_never_straddles", CHARSET_UTF8, X(80) + "\xe4\xb8\xad\xe6\x96\x87\n",
        { "(" + X(80) + ") show crlf ",
            "(\xff"
            "A\x20\x21) show crlf " },
        0 },
    { "system_font_string_starts_latin", CHARSET_UTF8, X(80) + "\xd0\x96\xd0\x96\n",
        { "(" + X(80)
                + "\xff"
                  "A\x20) show crlf ",
            "(\xff"
            "A\x20) show crlf " },
        0 },
    { "accented_at_column_81", CHARSET_UTF8, X(80) + "\xc3\xa9\xc3\xa9\n",
        { "(" + X(80) + "\xe9) show crlf ", "(\xe9) show crlf " }, 0 },
    // A mark for each invalid byte, counted apart from the characters
    // without a glyph.
    { "invalid_utf8_forced", CHARSET_UTF8,
        "a\xff"
        "b\xe2\x82"
        "c\n",
        { "(a?b??c) show crlf " }, 0, 3 },
    { "ctrl_z_inside_the_text", CHARSET_UTF8, "\xc3\xa9\x1a\xc3\xa8\n", { "(\xe9^Z\xe8) show crlf " }, 0 },
    { "ctrl_z_at_the_end", CHARSET_UTF8, "\xc3\xa9\n\x1a\x1a", { "(\xe9) show crlf " }, 0 },
    { "ctrl_z_after_a_system_font", CHARSET_UTF8, "\xce\xb1\x1a\x1a\n\xce\xb1\x1a",
        { "(\xff"
          "A\x20\xff@^Z^Z) show crlf ",
            "(\xff"
            "A\x20) show crlf " },
        0 },
    { "ctrl_z_latin1", CHARSET_LATIN1, "\xe9\x1a\xe8\x1a", { "(\xe9^Z\xe8) show crlf " }, 0 },
    { "tabs_count_characters", CHARSET_UTF8, "\xc3\xa9\tx\n", { "(\xe9       x) show crlf " }, 0 },
};

class CharsetBodyTest : public testing::TestWithParam<CharsetCase> { };

TEST_P(CharsetBodyTest, Converts)
{
    const CharsetCase& c = GetParam();
    JobSettings s;
    s.lineNumbers = 0;
    s.formFeeds = 1;
    s.charset = c.charset;
    EXPECT_EQ(Convert(s, c.input), Body(c.lines));
    EXPECT_EQ(JobMissingGlyphs[0], c.missing);
    EXPECT_EQ(JobInvalidBytes[0], c.invalid);
}

INSTANTIATE_TEST_SUITE_P(Cases, CharsetBodyTest, testing::ValuesIn(kCharsetCases),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

namespace {

std::string Document(USHORT charset, const std::string& input)
{
    TempDir dir;
    WriteFile(dir / "in.txt", input);
    JobSettings s;
    s.charset = charset;
    FillPrintJob(s);
    strcpy(OutputFileName, (dir / "out.ps").c_str());
    EXPECT_EQ(RunJob({ dir / "in.txt" }), JOB_DONE);
    return ReadFile(dir / "out.ps");
}

// Decoded text goes in place in runs where the stream has room, and a
// character at a time through OutWrite where it has none (a 13-byte
// buffer never has): both give the same body, for texts that mix every
// kind of character at random with line ends, tabs, feeds and the bytes
// that need escapes, in both encodings and with and without numbers.
TEST(CharsetBodyTest, RunsInPlaceAreTheCharactersOneByOne)
{
    static const char* const kPieces[] = { "a", "xyz ", "(", ")", "\\", "\t", "\n", "\r\n", "\f", "\x01", "\xc3\xa9",
        "\xc5\xbc", "\xe2\x82\xac", "\xce\xb1", "\xd0\x96", "\xe4\xb8\xad", "\xe3\x82\xab", "\xf4\x8f\xbf\xbd",
        "\xf0\xbf\xbf\xbd", "\xff", "\xc3", "\xe2\x82", "\x85", "\xa0", "0123456789abcdef0123456789ABCDEF", "\xc3\xbf",
        "\xe2\x80\x8b", "\xef\xbb\xbf", "\xf0\x9f" };
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 60; round++) {
        std::string input;
        const int pieces = static_cast<int>(next() % 400);
        for (int i = 0; i < pieces; i++)
            input += kPieces[next() % std::size(kPieces)];
        JobSettings s;
        s.charset = round % 3 == 2 ? CHARSET_LATIN1 : CHARSET_UTF8;
        s.lineNumbers = round % 2;
        s.formFeeds = round % 4 < 2;
        s.tabIndex = static_cast<USHORT>(round % 9);
        SetStreamBufferSize(13);
        const std::string oneByOne = Convert(s, input);
        const ULONG missing = JobMissingGlyphs[0];
        const ULONG invalid = JobInvalidBytes[0];
        SetStreamBufferSize(256 * 1024);
        EXPECT_EQ(Convert(s, input), oneByOne) << "round " << round;
        EXPECT_EQ(JobMissingGlyphs[0], missing) << "round " << round;
        EXPECT_EQ(JobInvalidBytes[0], invalid) << "round " << round;
    }
}

// Automatic decides by the text the body prints: ASCII, Ctrl-Z bytes
// among it or at its end, is the document of the bytes as they are; what
// follows a Ctrl-Z prints, and counts.
TEST(CharsetBodyTest, AutomaticKeepsAsciiDocumentsAsTheyAre)
{
    for (const std::string& input : { std::string("plain (ascii) `text'\n"), std::string("abc\x1a def\n\x1a\x1a"),
             std::string(200000, 'x') + "\n" }) {
        const std::string automatic = Document(CHARSET_AUTO, input);
        EXPECT_EQ(automatic, Document(CHARSET_ASIS, input));
        EXPECT_EQ(automatic.find("KarvoCodes"), std::string::npos);
    }
    for (const std::string& accented :
        { "caf\xc3\xa9\n" + std::string(200000, 'x') + "\xc3\xa9\n", std::string("abc\x1a\xc3\xa9\n") })
        EXPECT_NE(Document(CHARSET_AUTO, accented).find("KarvoCodes"), std::string::npos);
}

} // namespace

namespace {

// The decoder of whole sequences gives what the byte-at-a-time decoder
// gives, or leaves the bytes to it: for every two- and three-byte
// sequence, and four-byte ones of every lead byte with continuations at
// random, each followed by bytes enough for its wide load.
TEST(CharsetBodyTest, WholeSequencesDecodeAsTheBytesDo)
{
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 8; };
    auto check = [](const BYTE* bytes, unsigned length) {
        char32_t whole = 0;
        const unsigned n = DecodeUtf8(bytes, bytes + length + 1, &whole);
        TextDecoder decoder(TextEncoding::Utf8);
        char32_t c = 0;
        unsigned fed = 0;
        bool done = false;
        while (fed < length && !done)
            done = decoder.Feed(bytes[fed++], &c);
        const bool valid = done && fed == length && c != kInvalidCharacter && !decoder.TakePending(&c);
        if (n != 0) {
            EXPECT_TRUE(valid) << std::hex << int(bytes[0]) << " " << int(bytes[1]) << " " << int(bytes[2]);
            EXPECT_EQ(n, length);
            EXPECT_EQ(whole, c);
        } else {
            EXPECT_FALSE(valid && length == fed)
                << std::hex << int(bytes[0]) << " " << int(bytes[1]) << " " << int(bytes[2]);
        }
        return !testing::Test::HasFailure();
    };
    BYTE bytes[5] = {};
    for (unsigned lead = 0xC0; lead <= 0xDF; lead++) {
        for (unsigned b1 = 0; b1 < 256; b1++) {
            bytes[0] = BYTE(lead), bytes[1] = BYTE(b1), bytes[2] = 'x';
            ASSERT_TRUE(check(bytes, 2));
        }
    }
    for (unsigned lead = 0xE0; lead <= 0xEF; lead++) {
        for (unsigned b1 = 0; b1 < 256; b1++) {
            for (unsigned b2 = 0; b2 < 256; b2++) {
                bytes[0] = BYTE(lead), bytes[1] = BYTE(b1), bytes[2] = BYTE(b2), bytes[3] = 'x';
                ASSERT_TRUE(check(bytes, 3));
            }
        }
    }
    for (unsigned lead = 0xF0; lead <= 0xFF; lead++) {
        for (int i = 0; i < 20000; i++) {
            bytes[0] = BYTE(lead);
            for (int k = 1; k < 4; k++)
                bytes[k] = BYTE(next() % 3 ? 0x80 | (next() & 0x3F) : next());
            bytes[4] = 'x';
            ASSERT_TRUE(check(bytes, 4));
        }
    }
}

} // namespace
