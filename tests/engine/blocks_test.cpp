// The prolog's shared line groups and output operations, written into a
// string of the test's own.
#include "platform/clock.h"
#include "prolog/blocks.h"
#include "prolog/charset.h"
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
        { "a\nb\rc\x04"
          "d\x7F"
          "e\x01",
            "a\\012b\\015c\\004d\\177e\\001" },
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
        { "  60 ", "  42 " }, // 0
        { " 100 ", "  64 " }, { " 100 ", "  64 " }, { " 100 ", "  64 " }, { " 100 ", "  64 " }, { " 100 ", "  64 " },
        { "  75 ", "  50 " }, { "  75 ", "  50 " }, { "  60 ", "  42 " }, { "  60 ", "  42 " }, { "  60 ", "  42 " },
        { "  60 ", "  42 " }, { "  60 ", "  42 " }, { "  60 ", "  42 " }, { "  60 ", "  42 " },
        { "  60 ", "  42 " }, // 12-15
    };
    for (size_t n = 0; n < std::size(rows); n++) {
        std::string text(n, 'W');
        EXPECT_EQ(Capture([&] { OutWatermarkSize(kKeep, 1, text.c_str()); }), rows[n][0]) << n;
        EXPECT_EQ(Capture([&] { OutWatermarkSize(kKeep, 2, text.c_str()); }), rows[n][1]) << n;
        EXPECT_EQ(Capture([&] { OutWatermarkSize(kKeep, 4, text.c_str()); }), rows[n][1]) << n;
    }
    // Past 15 columns, which only wide characters reach, the size shrinks
    // in proportion: 15 ideographs take 30.
    struct {
        size_t length;
        const char* oneUp;
        const char* other;
    } const longer[] = { { 16, "  56 ", "  39 " }, { 30, "  30 ", "  21 " }, { 60, "  15 ", "  10 " } };
    for (const auto& row : longer) {
        std::string text(row.length, 'W');
        EXPECT_EQ(Capture([&] { OutWatermarkSize(kKeep, 1, text.c_str()); }), row.oneUp) << row.length;
        EXPECT_EQ(Capture([&] { OutWatermarkSize(kKeep, 2, text.c_str()); }), row.other) << row.length;
    }
}

TEST(BlocksTest, CopiesAndScreenLines)
{
    EXPECT_EQ(Capture([] { OutCopiesLine(kKeep, 0); }), "/#copies    1  def \r\n");
    EXPECT_EQ(Capture([] { OutCopiesLine(kKeep, 9); }), "/#copies   10  def \r\n");
    EXPECT_EQ(
        Capture([] { OutScreenLine(kKeep, 0); }), "  53 45 {dup mul exch dup mul add 1.0 exch sub } setscreen\r\n");
    EXPECT_EQ(
        Capture([] { OutScreenLine(kKeep, 4); }), " 133 45 {dup mul exch dup mul add 1.0 exch sub } setscreen\r\n");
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
    SetFixedClock(700000000); // 1992-03-07 20:26:40 UTC
    JobCodes codes {};
    const Document doc { codes, "", nullptr, nullptr };
    codes.dateStamp = 1;
    EXPECT_EQ(
        Capture([&] { OutDateStampLine(kKeep, doc); }), "(Sat Mar 07 20:26:40 1992) rightjustify           %\r\n");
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

// How a fitted name is made of the path: the path itself; or a start of
// it, "..." and its last component whole, the start the longest that
// fits; or, where that component alone is too wide or there is no
// directory, a start of the file's own name, "..." and an end of it, the
// end the longest in half the room after "...", the start the longest
// that fits before it. No cut is inside a character (splits says where a
// cut would be, by the byte of the path after it).
testing::AssertionResult IsFitted(const std::string& path, const std::string& got, ULONG room,
    const DocumentCharset* charset, const std::function<bool(size_t)>& splits)
{
    const ULONG most = room * 1000 / 13;
    auto width = [&](const std::string& text) { return BoldTextWidth(text.c_str(), charset); };
    if (got == path)
        return width(path) <= most ? testing::AssertionSuccess()
                                   : testing::AssertionFailure() << "too wide to stay whole";
    if (width(got) > most)
        return testing::AssertionFailure() << "\"" << got << "\" is too wide";
    const size_t dots = got.find("...");
    if (dots == std::string::npos)
        return testing::AssertionFailure() << "\"" << got << "\" has no \"...\"";
    const std::string start = got.substr(0, dots);
    const std::string end = got.substr(dots + 3);
    const size_t last = path.find_last_of("/\\");
    const size_t endAt = path.size() - end.size();
    if (end.size() > path.size() || path.compare(endAt, end.size(), end) != 0)
        return testing::AssertionFailure() << "\"" << got << "\" does not end as the path does";
    // The next character boundary from at, forwards or backwards.
    auto next = [&](size_t at) {
        do
            at++;
        while (at < path.size() && splits(at));
        return at;
    };
    auto before = [&](size_t at) {
        do
            at--;
        while (at > 0 && splits(at));
        return at;
    };
    if (last != std::string::npos && last != 0 && endAt == last) {
        if (start.size() >= last || path.compare(0, start.size(), start) != 0 || splits(start.size()))
            return testing::AssertionFailure() << "\"" << got << "\" has no start of the path's folders";
        const size_t more = next(start.size());
        if (more <= last && width(path.substr(0, more) + "..." + end) <= most)
            return testing::AssertionFailure() << "\"" << got << "\" could keep more of its start";
        return testing::AssertionSuccess();
    }
    const size_t ownAt = last == std::string::npos ? 0 : last + 1;
    if (endAt < ownAt || ownAt + start.size() > endAt || path.compare(ownAt, start.size(), start) != 0)
        return testing::AssertionFailure() << "\"" << got << "\" is not a start and an end of the file's own name";
    if (splits(ownAt + start.size()) || splits(endAt))
        return testing::AssertionFailure() << "\"" << got << "\" cuts a character";
    const ULONG left = most - width("...");
    if (start.empty() && endAt == ownAt)
        return width(path.substr(ownAt)) <= left ? testing::AssertionSuccess()
                                                 : testing::AssertionFailure() << "the name is too wide";
    if (width(end) > left / 2)
        return testing::AssertionFailure() << "\"" << got << "\" has an end wider than half the room";
    if (endAt > ownAt + start.size()) {
        const size_t longer = before(endAt);
        if (longer >= ownAt + start.size() && width(path.substr(longer)) <= left / 2)
            return testing::AssertionFailure() << "\"" << got << "\" could keep more of its end";
        const size_t more = next(ownAt + start.size());
        if (more <= endAt && width(path.substr(ownAt, more - ownAt) + end) <= left)
            return testing::AssertionFailure() << "\"" << got << "\" could keep more of its start";
    }
    return testing::AssertionSuccess();
}

// A cut before byte at of a UTF-8 text splits a sequence when that byte
// continues one.
std::function<bool(size_t)> Utf8Splits(const std::string& text)
{
    return [&text](size_t at) {
        return at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
}

// A name wider than its room keeps its start and its last component
// around "..."; one whose last component alone does not fit, or that has
// no directory, keeps the start and the end of that component around
// "...". One that fits is left alone.
TEST(BlocksTest, FileNamesFitTheirRoom)
{
    std::string deep;
    for (int i = 0; i < 30; i++)
        deep += "/directory";
    std::string accented;
    for (int i = 0; i < 40; i++)
        accented += "/r\xc3\xa9pertoire";
    std::string accentedName;
    for (int i = 0; i < 40; i++)
        accentedName += "\xc3\xa9\xe2\x82\xac"; // é €
    struct {
        std::string path;
        ULONG room;
        std::string start; // what the result starts with
        std::string end;   // and ends with; both the path when it stays
    } const rows[] = {
        { "/home/ann/notes.txt", 300, "/home/ann/notes.txt", "/home/ann/notes.txt" },
        { deep + "/notes.txt", 300, "/directory/directory/", ".../notes.txt" },
        { "C:\\" + deep.substr(1) + "\\NOTES.TXT", 300, "C:\\directory", "...\\NOTES.TXT" },
        { accented + "/fichier.txt", 200, "/r\xc3\xa9pertoire/", ".../fichier.txt" },
        // 23076 units: "..." 834 leaves 22242, half of it 11121 for ".txt"
        // 1500 and 13 N of 722, and the rest for 15 N.
        { "/a/" + std::string(200, 'N') + ".txt", 300, std::string(15, 'N') + "...", std::string(13, 'N') + ".txt" },
        { std::string(200, 'N'), 300, std::string(15, 'N') + "...", "..." + std::string(15, 'N') },
        { "/" + std::string(200, 'N'), 300, std::string(15, 'N') + "...", "..." + std::string(15, 'N') },
        { "C:\\" + std::string(200, 'N'), 300, std::string(15, 'N') + "...", "..." + std::string(15, 'N') },
        { "/a/b/" + accentedName + ".txt", 150, "\xc3\xa9", ".txt" },
        { "/a/b/" + accentedName, 151, "\xc3\xa9", "\xe2\x82\xac" },
        { "/a/b/" + accentedName, 152, "\xc3\xa9", "\xe2\x82\xac" },
        { "/a/b/" + accentedName, 153, "\xc3\xa9", "\xe2\x82\xac" },
        { deep + "/0001-" + std::string(100, 'x') + "-the-very-long-file-name.txt", 350, "0001-xxx",
            "-the-very-long-file-name.txt" },
        // Too wide with its separator (278), not without it: "..." 834 and
        // 80 i of 278 take 23074 units.
        { "/home/ann/" + std::string(80, 'i'), 300, "..." + std::string(80, 'i'), "..." + std::string(80, 'i') },
        // The widest that fits exactly, and one unit less.
        { "/home/ann/notes.txt", (BoldTextWidth("/home/ann/notes.txt", nullptr) * 13 + 999) / 1000,
            "/home/ann/notes.txt", "/home/ann/notes.txt" },
        { "/home/ann/notes.txt", (BoldTextWidth("/home/ann/notes.txt", nullptr) * 13 + 999) / 1000 - 1, "/home/",
            ".../notes.txt" },
        // Rooms too small for the last component (1538 units: "..." 834,
        // "t" 333 in the half for the end, no room for "n" 611 before it),
        // for "..." and a byte (846), for "..." itself (769).
        { "/home/ann/notes.txt", 20, "...t", "...t" },
        { "/home/ann/notes.txt", 11, "...", "..." },
        { "/home/ann/notes.txt", 10, "", "" },
        { "/home/ann/notes.txt", 1, "", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path + " in " + std::to_string(row.room));
        char out[4096];
        FitFileName(row.path.c_str(), nullptr, row.room, out, sizeof out);
        const std::string got = out;
        EXPECT_EQ(got.substr(0, row.start.size()), row.start);
        ASSERT_GE(got.size(), row.end.size());
        EXPECT_EQ(got.substr(got.size() - row.end.size()), row.end);
        if (row.room > 10) {
            EXPECT_TRUE(IsFitted(row.path, got, row.room, nullptr, Utf8Splits(row.path)));
        } else {
            EXPECT_LE(BoldTextWidth(out, nullptr) * 13, row.room * 1000);
        }
    }
}

// In a document's code bytes each character is a byte, and a wide one
// without a code is two marks, which look like any others: a cut never
// falls between two marks.
TEST(BlocksTest, MappedFileNamesKeepTheirCharacters)
{
    std::string cjk;
    for (int i = 0; i < 30; i++)
        cjk += "\xe4\xb8\xad"; // 中, wide, no glyph
    std::string mixed;
    for (int i = 0; i < 30; i++)
        mixed += "\xc3\xa9\xe4\xb8\xad\xc5\x81?"; // é 中 Ł ?
    struct {
        std::string path; // UTF-8, as the document's header text is before it is mapped
        ULONG room;
    } const rows[] = {
        { "/home/ann/" + cjk + ".txt", 300 },
        { "/home/ann/" + cjk + ".txt", 301 },
        { "/home/ann/" + cjk, 300 },
        { "/home/ann/" + cjk, 301 },
        { "/home/ann/" + mixed + ".txt", 300 },
        { "/home/ann/" + mixed + ".txt", 305 },
        { "/" + cjk + "/" + cjk + "/" + cjk + "/notes.txt", 300 },
        { "/" + cjk + "/" + cjk + "/" + cjk + "/notes.txt", 301 },
        { "/" + mixed + "/" + mixed + "/notes.txt", 300 },
        { "/home/\xc3\xa9t\xc3\xa9/notes.txt", 300 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path + " in " + std::to_string(row.room));
        DocumentCharset charset;
        ResetCharset(&charset, TextEncoding::Utf8);
        NoteCharacters(&charset, row.path, TextEncoding::Utf8);
        AssignCodes(&charset);
        char mapped[4096];
        MapText(charset, row.path.c_str(), TextEncoding::Utf8, mapped, sizeof mapped);
        const std::string codes = mapped;
        char out[4096];
        FitFileName(mapped, &charset, row.room, out, sizeof out);
        const std::string got = out;
        auto splits = [&](size_t at) {
            return at > 0 && at < codes.size() && codes[at - 1] == kReplacementMark && codes[at] == kReplacementMark;
        };
        EXPECT_TRUE(IsFitted(codes, got, row.room, &charset, splits));
        if (BoldTextWidth(mapped, &charset) * 13 <= row.room * 1000) {
            EXPECT_EQ(got, codes) << "a name that fits stays as it is";
        }
    }
}

// Through the header line: the name shortened to the room, escaped.
TEST(BlocksTest, FileNameLineFitsItsRoom)
{
    JobCodes codes {};
    codes.fileNameHeader = 1;
    const std::string longName = "/home/ann/" + std::string(80, 'n') + "(draft).txt";
    const struct {
        std::string path;
        ULONG room;
        std::string line;
    } rows[] = {
        { "/home/ann/a(1).txt", 300, "(/home/ann/a\\(1\\).txt) show\r\n" },
        // 23076 units: "..." 834 leaves 22242, half of it 11121 for
        // "(draft).txt" 4388 and 11 n of 611, and the rest for 18 n.
        { longName, 300, "(" + std::string(18, 'n') + "..." + std::string(11, 'n') + "\\(draft\\).txt) show\r\n" },
        { "/home/ann/notes.txt", 11, "(...) show\r\n" },
    };
    for (const auto& row : rows) {
        const Document doc { codes, row.path.c_str(), nullptr, nullptr };
        EXPECT_EQ(Capture([&] { OutFileNameLine(kKeep, doc, row.room); }), row.line) << row.path;
    }
}

} // namespace
