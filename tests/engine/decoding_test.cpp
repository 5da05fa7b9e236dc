// How a text's bytes become characters: automatic's choice of UTF-8 for a
// text with a few stray bytes, the mark and the count of each invalid
// byte, decoded text converted in place as it is a character at a time,
// the characters that take no column, and the header and watermark texts
// decoded on their own.
#include "engine/charset_choice.h"
#include "engine/spool.h"
#include "platform/stream.h"
#include "prolog/charset.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

std::string X(size_t n, char c = 'x')
{
    return std::string(n, c);
}

std::string Times(const std::string& piece, int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += piece;
    return text;
}

// The whole document of input printed under s from the file name in dir.
std::string DocumentIn(const TempDir& dir, const JobSettings& s, const std::string& input, const std::string& name)
{
    const std::string path = dir / name;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos && !FileExists(dir / name.substr(0, slash))) {
        EXPECT_EQ(mkdir((dir / name.substr(0, slash)).c_str(), 0755), 0);
    }
    WriteFile(path, input);
    FillPrintJob(s);
    // The FILE port appends; each document is a file of its own.
    remove((dir / "out.ps").c_str());
    strcpy(OutputFileName, (dir / "out.ps").c_str());
    EXPECT_EQ(RunJob({ path }), JOB_DONE);
    return ReadFile(dir / "out.ps");
}

std::string Document(const JobSettings& s, const std::string& input, const std::string& name = "in.txt")
{
    TempDir dir;
    return DocumentIn(dir, s, input, name);
}

std::string Convert(USHORT charset, const std::string& input, USHORT lineNumbers = 0)
{
    JobSettings s;
    s.lineNumbers = lineNumbers;
    s.formFeeds = 1;
    s.charset = charset;
    return BodyOf(Document(s, input));
}

// The body in the set Automatic falls back to for a text that is not
// UTF-8, by its name.
std::string ConvertInFallback(const std::string& input)
{
    JobSettings s;
    s.formFeeds = 1;
    s.charset = CHARSET_NAMED;
    snprintf(s.charsetName, sizeof s.charsetName, "%s", AutomaticFallback().name.c_str());
    return BodyOf(Document(s, input));
}

// ---- Automatic: UTF-8 but for a few stray bytes ---------------------------

const std::string kRussian
    = "\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
      "\u043c\u044f\u0433\u043a\u0438\u0445 \u0444\u0440\u0430\u043d\u0446\u0443\u0437\u0441\u043a"
      "\u0438\u0445 \u0431\u0443\u043b\u043e\u043a";
const std::string kChinese = "\u6211\u80fd\u541e\u4e0b\u73bb\u7483\u800c\u4e0d\u4f24\u8eab\u4f53\u3002";

struct ChoiceCase {
    const char* name;
    std::string text;
    bool utf8; // else the 8-bit fallback
};

const ChoiceCase kChoiceCases[] = {
    { "valid", "Gr\u00fc\u00dfe aus K\u00f6ln\n", true },
    { "one_stray_byte_in_russian", kRussian + "\xff" + kRussian + "\n", true },
    { "one_stray_byte_in_latin", "Gr\u00fc\u00dfe\xff K\u00f6ln\n", true },
    // head -c cuts the last character: two bytes of three, three of four.
    { "cjk_cut_in_its_last_character", kChinese + "\n" + kChinese + std::string("\u6c34", 2), true },
    { "four_bytes_cut_to_three", "ok " + Times("\U0001F600", 4) + " " + std::string("\U0001F600", 3), true },
    { "four_strays_in_a_short_text", "\xff" + kRussian + "\xfe" + kRussian + "\xfd" + kRussian + "\xfc\n", true },
    { "five_strays_in_a_short_text",
        "\xff" + kRussian + "\xfe" + kRussian + "\xfd" + kRussian + "\xfc" + kRussian + "\xfb\n", false },
    { "four_strays_in_a_row", kRussian + "\xff\xfe\xfd\xfc" + kRussian + "\n", false },
    { "three_strays_in_a_row", kRussian + "\xff\xfe\xfd" + kRussian + "\n", true },
    // 5,005 bytes beyond ASCII allow five, 6,006 six.
    { "one_in_a_thousand", Times(Times("\u00e9", 500) + "\xff\n", 5), true },
    { "more_than_one_in_a_thousand", Times(Times("\u00e9", 500) + "\xff\xfe\n", 3), false },
    { "latin1",
        "caf\xe9 cr\xe8me br\xfbl\xe9"
        "e\n",
        false },
    // DC B0 is a valid pair by chance; the é after it is not.
    { "latin1_with_a_valid_pair_by_chance", "\xdc\xb0 caf\xe9\n", false },
    { "a_lone_stray_byte", "plain text \xff\n", false },
    { "a_sequence_cut_in_a_short_text", "\u00e9 \xc3\n", false },
};

class AutomaticChoiceTest : public testing::TestWithParam<ChoiceCase> { };

// Automatic gives the body of the character set it takes the text in.
TEST_P(AutomaticChoiceTest, TakesTheTextAs)
{
    const ChoiceCase& c = GetParam();
    const std::string automatic = Convert(CHARSET_AUTO, c.text);
    if (c.utf8) {
        EXPECT_TRUE(automatic == Convert(CHARSET_UTF8, c.text)) << "not taken as UTF-8";
    } else {
        // A text that the fallback reads as Latin-1 does prints as Latin-1.
        EXPECT_TRUE(automatic == Convert(CHARSET_LATIN1, c.text) || automatic == ConvertInFallback(c.text))
            << "not taken as the 8-bit fallback";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AutomaticChoiceTest, testing::ValuesIn(kChoiceCases),
    [](const auto& row) { return std::string(row.param.name); });

// The threshold itself, at its edges.
TEST(AutomaticChoiceTest, Threshold)
{
    struct {
        uint64_t valid, invalid, run;
        bool utf8;
    } const rows[] = {
        { 0, 0, 0, true },
        { 4, 1, 1, true },
        { 3, 1, 1, false }, // four valid bytes for each stray one
        { 16, 4, 1, true },
        { 100, 5, 1, false }, // more than four in all
        { 4995, 5, 1, true }, // one in 1,000 bytes beyond ASCII
        { 4994, 6, 1, false },
        { 6000, 6, 1, true },
        { 100, 3, 3, true },
        { 100, 4, 4, false }, // more than three in a row
        { 0, 1, 1, false },
    };
    for (const auto& row : rows) {
        Utf8Tally tally;
        tally.validBytes = row.valid;
        tally.invalidBytes = row.invalid;
        tally.longestInvalidRun = row.run;
        EXPECT_EQ(IsUtf8Text(tally), row.utf8) << row.valid << " " << row.invalid << " " << row.run;
    }
}

// ---- Invalid bytes: a mark each, counted apart ----------------------------

// Each invalid byte prints as "?" would, in its column; the count of
// invalid bytes and of characters without a glyph.
struct MarkCase {
    const char* name;
    USHORT charset;
    std::string text;
    std::string printsAs; // under the same character set
    ULONG invalid;
    ULONG missing;
};

const MarkCase kMarkCases[] = {
    { "stray_byte", CHARSET_UTF8,
        "a\xff"
        "b\n",
        "a?b\n", 1, 0 },
    { "broken_sequence_each_byte", CHARSET_UTF8, "a\xe2\x82(b\n",
        "a?"
        "?(b\n",
        2, 0 },
    { "overlong_form", CHARSET_UTF8, "\xc0\xaf!\n",
        "?"
        "?!\n",
        2, 0 },
    { "surrogate", CHARSET_UTF8, "\xed\xa0\x80!\n",
        "??"
        "?!\n",
        3, 0 },
    { "past_the_last_character", CHARSET_UTF8, "\xf4\x90\x80\x80!\n",
        "???"
        "?!\n",
        4, 0 },
    { "cut_at_the_end", CHARSET_UTF8, "\u00e9\u00e9 \xe6\xbc", "\u00e9\u00e9 ??", 2, 0 },
    { "at_column_80", CHARSET_UTF8, X(80) + "\xff\xfe\n", X(80) + "??\n", 2, 0 },
    { "beside_a_system_font", CHARSET_UTF8, "\u0416\xff\u0416\n", "\u0416?\u0416\n", 1, 0 },
    { "beside_a_wide_one", CHARSET_UTF8, "\u4e2d\xff\u6587\n", "\u4e2d?\u6587\n", 1, 0 },
    { "apart_from_missing_glyphs", CHARSET_UTF8, "\U0010FFFD\xff\n", "\U0010FFFD?\n", 1, 1 },
    { "automatic_with_a_stray_byte", CHARSET_AUTO, "Gr\u00fc\u00dfe\xffK\u00f6ln\n", "Gr\u00fc\u00dfe?K\u00f6ln\n", 1,
        0 },
    // 0x82 is a control, which no font draws.
    { "latin1_has_none", CHARSET_LATIN1, "\xff\xe2\x82\n", "\xff\xe2\x82\n", 0, 1 },
};

class InvalidBytesTest : public testing::TestWithParam<MarkCase> { };

TEST_P(InvalidBytesTest, PrintAMarkEach)
{
    const MarkCase& c = GetParam();
    for (USHORT numbers : { 0, 1 }) {
        SCOPED_TRACE(numbers ? "numbered" : "not numbered");
        const std::string body = Convert(c.charset, c.text, numbers);
        EXPECT_EQ(JobInvalidBytes[0], c.invalid);
        EXPECT_EQ(JobMissingGlyphs[0], c.missing);
        EXPECT_EQ(body, Convert(c.charset, c.printsAs, numbers));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidBytesTest, testing::ValuesIn(kMarkCases),
    [](const auto& row) { return std::string(row.param.name); });

// In place and one at a time alike (a 13-byte stream buffer never has
// room in place).
TEST(InvalidBytesTest, OneAtATimeAsInPlace)
{
    const std::string text = Times(kRussian + "\xff" + X(70) + "\xe2\x82\n\u00e9\xc3(\n", 40);
    SetStreamBufferSize(13);
    const std::string oneByOne = Convert(CHARSET_UTF8, text, 1);
    const ULONG invalid = JobInvalidBytes[0];
    SetStreamBufferSize(256 * 1024);
    EXPECT_EQ(invalid, 160u);
    EXPECT_EQ(Convert(CHARSET_UTF8, text, 1), oneByOne);
    EXPECT_EQ(JobInvalidBytes[0], invalid);
}

// ---- Decoded text in place and a character at a time ----------------------

struct InPlaceCase {
    const char* name;
    USHORT charset;
    std::string text;
};

const std::string kCyrillicLetter = "\u0416", kWide = "\u4e2d", kWideToo = "\u6587";
// No font has a glyph for it, and it takes two columns: a character of
// the third plane left unassigned, past the glyph table.
const std::string kWideWithoutGlyph = "\U0002FFFD";

const InPlaceCase kInPlaceCases[] = {
    { "latin_accents", CHARSET_UTF8, Times("Gr\u00fc\u00dfe aus K\u00f6ln, \u00e7a va? (x) \\ back\n", 50) },
    { "latin_accents_on_full_lines", CHARSET_UTF8, Times(X(79) + "\u00e9\u00e8\u00ea" + X(90) + "\n", 20) },
    { "system_font_and_latin", CHARSET_UTF8, Times(kRussian + " abc \u00e9 " + kRussian + "(\n", 30) },
    { "wide_at_columns_79_to_81", CHARSET_UTF8,
        X(78) + kWide + kWideToo + "\n" + X(79) + kWide + "\n" + X(80) + kWide + kWideToo + kWide + "\n" },
    { "system_font_then_ascii_at_a_full_line", CHARSET_UTF8,
        X(79) + kCyrillicLetter + "a\n" + X(80) + kCyrillicLetter + "abc\n" + X(80) + kCyrillicLetter + "\n" },
    { "latin_after_system_font", CHARSET_UTF8,
        kCyrillicLetter + "\u00e9\n" + kCyrillicLetter + "\n\u00e9" + X(79) + kCyrillicLetter + "\u00e9\n" },
    { "ctrl_z_after_system_font", CHARSET_UTF8,
        kCyrillicLetter + "\x1a\x1a" + kCyrillicLetter + "\n" + kWide + "\x1a\n" + kWide + "\x1a" },
    { "controls_after_system_font", CHARSET_UTF8,
        kCyrillicLetter + "\t" + kCyrillicLetter + "\f" + kCyrillicLetter + "\r\n" + kWide + "\x03" + kWide + "\n" },
    { "tabs_between_wide_characters", CHARSET_UTF8, Times(kWide + "\t" + kWideToo + kWide + "\t", 30) + "\n" },
    { "without_glyphs", CHARSET_UTF8,
        Times("a" + kWideWithoutGlyph + "\ue000" + kCyrillicLetter + kWideWithoutGlyph, 25) + "\n" + X(80)
            + kWideWithoutGlyph + "\n" },
    { "lines_of_wide_characters", CHARSET_UTF8, Times(Times(kWide + kWideToo, 100) + "\n", 5) },
    { "long_mixed_lines", CHARSET_UTF8, Times(Times(kWide + "a \u00e9 " + kCyrillicLetter + "(", 40) + "\n", 5) },
    { "latin1", CHARSET_LATIN1, Times("caf\xe9 cr\xe8me (x) \x80\x9f \xff\xa0\n", 40) },
};

class InPlaceTest : public testing::TestWithParam<InPlaceCase> { };

// A stream buffer too small for any room in place sends every character
// through OutWrite, one at a time.
TEST_P(InPlaceTest, AsOneCharacterAtATime)
{
    const InPlaceCase& c = GetParam();
    for (USHORT numbers : { 0, 1 }) {
        SCOPED_TRACE(numbers ? "numbered" : "not numbered");
        SetStreamBufferSize(13);
        const std::string oneByOne = Convert(c.charset, c.text, numbers);
        const ULONG missing = JobMissingGlyphs[0];
        SetStreamBufferSize(256 * 1024);
        EXPECT_EQ(Convert(c.charset, c.text, numbers), oneByOne);
        EXPECT_EQ(JobMissingGlyphs[0], missing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InPlaceTest, testing::ValuesIn(kInPlaceCases), [](const auto& row) { return std::string(row.param.name); });

// ---- Characters that take no column ---------------------------------------

const std::string kZwsp = "\u200b", kZwnj = "\u200c", kZwj = "\u200d", kWordJoiner = "\u2060", kBom = "\ufeff";

struct ZeroWidthCase {
    const char* name;
    std::string with;
    std::string without;
};

const ZeroWidthCase kZeroWidthCases[] = {
    { "zero_width_space", "a" + kZwsp + "b\n", "ab\n" },
    { "non_joiner", "a" + kZwnj + "b\n", "ab\n" },
    { "joiner", "a" + kZwj + "b\n", "ab\n" },
    { "word_joiner", "a" + kWordJoiner + "b\n", "ab\n" },
    { "no_break_space_of_zero_width", "a" + kBom + "b\n", "ab\n" },
    { "byte_order_mark", kBom + "first line\nsecond\n", "first line\nsecond\n" },
    { "at_a_line_start", "one\n" + kZwsp + "two\n", "one\ntwo\n" },
    { "a_line_of_them_alone", "one\n" + kZwsp + kZwnj + "\ntwo\n", "one\n\ntwo\n" },
    { "all_the_file_holds", kBom, "" },
    { "at_column_80_before_the_end", X(80) + kZwsp + "\n", X(80) + "\n" },
    { "at_column_80_before_more", X(80) + kZwsp + "yz\n", X(80) + "yz\n" },
    { "at_column_81", X(81) + kZwnj + "yz\n", X(81) + "yz\n" },
    { "at_the_end_without_a_line_end", "abc" + kZwsp, "abc" },
    { "after_a_tab", "a\t" + kZwsp + "b\n", "a\tb\n" },
    { "before_a_form_feed", "a" + kZwsp + "\fb\n", "a\fb\n" },
    { "between_latin_codes", "\u00e9" + kZwj + "\u00e8\n", "\u00e9\u00e8\n" },
    { "between_system_font_characters", "\u0416" + kZwnj + "\u0416\n", "\u0416\u0416\n" },
    { "between_wide_characters", "\u4e2d" + kZwsp + "\u6587\n", "\u4e2d\u6587\n" },
    { "between_wide_characters_at_column_79", X(78) + "\u4e2d" + kZwsp + "\u6587\n", X(78) + "\u4e2d\u6587\n" },
    { "many_in_a_row", "a" + Times(kZwsp + kZwnj + kZwj + kWordJoiner + kBom, 30) + "b\n", "ab\n" },
};

class ZeroWidthTest : public testing::TestWithParam<ZeroWidthCase> { };

TEST_P(ZeroWidthTest, TakeNoColumnAndPrintNothing)
{
    const ZeroWidthCase& c = GetParam();
    for (USHORT numbers : { 0, 1 }) {
        SCOPED_TRACE(numbers ? "numbered" : "not numbered");
        EXPECT_EQ(Convert(CHARSET_UTF8, c.with, numbers), Convert(CHARSET_UTF8, c.without, numbers));
        EXPECT_EQ(JobMissingGlyphs[0], 0u);
        EXPECT_EQ(JobInvalidBytes[0], 0u);
        EXPECT_EQ(Convert(CHARSET_AUTO, c.with, numbers), Convert(CHARSET_UTF8, c.without, numbers));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZeroWidthTest, testing::ValuesIn(kZeroWidthCases),
    [](const auto& row) { return std::string(row.param.name); });

// A document of them carries no glyph for them from the system's fonts.
TEST(ZeroWidthTest, NeedNoGlyph)
{
    JobSettings s;
    s.charset = CHARSET_UTF8;
    const std::string document = Document(s, "a" + kZwsp + kZwnj + kZwj + kWordJoiner + kBom + "\u00e9\n");
    EXPECT_EQ(document.find("/KarvoComposite"), std::string::npos);
    EXPECT_EQ(document.find("uni200"), std::string::npos);
}

// ---- The header name and the watermark, read on their own -----------------

// The string a document shows in its header, or the watermark line, as
// it stands in the prolog.
bool Shows(const std::string& document, const std::string& codes)
{
    return document.find("(" + codes + ")") != std::string::npos;
}

JobSettings Watermarked(const char* line)
{
    JobSettings s;
    s.charset = CHARSET_AUTO;
    s.fileNameHeader = 1;
    s.watermark = WATERMARK_LIGHT;
    s.watermarkText[0] = line;
    return s;
}

TEST(TextsOnTheirOwnTest, AUtf8NameOfAnAsciiText)
{
    const JobSettings s = Watermarked("Entwurf \u00c4\u00d6\u00dc");
    const std::string document = Document(s, "plain ascii\n", "\u00dcber/\u00c4rger.txt");
    EXPECT_NE(document.find("KarvoCodes"), std::string::npos);
    EXPECT_NE(document.find("\xdc"
                            "ber/\xc4rger.txt) show"),
        std::string::npos);
    EXPECT_TRUE(Shows(document, "Entwurf \xc4\xd6\xdc"));
    // The body is the bytes as they are.
    JobSettings asIs = s;
    asIs.charset = CHARSET_ASIS;
    EXPECT_EQ(BodyOf(document), BodyOf(Document(asIs, "plain ascii\n", "\u00dcber/\u00c4rger.txt")));
}

TEST(TextsOnTheirOwnTest, EachStringItsOwnCharacterSet)
{
    // A Latin-1 name and a UTF-8 watermark beside a UTF-8 text, and the
    // other way round beside a Latin-1 one.
    struct {
        std::string name, watermark, text;
        std::string nameCodes, watermarkCodes;
    } const rows[] = {
        { "caf\xe9.txt", "\u00c4rger", "\u00fc\n", "caf\xe9.txt", "\xc4rger" },
        { "caf\u00e9.txt", "\xc4rger", "\xfc\n", "caf\xe9.txt", "\xc4rger" },
        { "caf\u00e9.txt", "\u00c4rger", "ascii\n", "caf\xe9.txt", "\xc4rger" },
        { "caf\xe9.txt", "\xc4rger", "ascii\n", "caf\xe9.txt", "\xc4rger" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " " + row.watermark);
        const JobSettings s = Watermarked(row.watermark.c_str());
        const std::string document = Document(s, row.text, row.name);
        EXPECT_NE(document.find(row.nameCodes + ") show"), std::string::npos);
        EXPECT_TRUE(Shows(document, row.watermarkCodes));
    }
}

// An ASCII text's document is the bytes as they are while the name and
// the watermark that print are ASCII; a name that does not print, or a
// watermark that does not, changes nothing.
TEST(TextsOnTheirOwnTest, AsciiNamesKeepTheDocumentAsItIs)
{
    struct {
        const char* name;
        USHORT fileNameHeader;
        USHORT watermark;
        const char* line;
    } const rows[] = {
        { "plain.txt", 1, WATERMARK_DARK, "Draft" },
        { "\u00dcber.txt", 0, WATERMARK_DARK, "Draft" },
        { "plain.txt", 1, WATERMARK_NONE, "Entwurf \u00c4\u00d6\u00dc" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        JobSettings s = Watermarked(row.line);
        s.fileNameHeader = row.fileNameHeader;
        s.watermark = row.watermark;
        TempDir dir;
        const std::string automatic = DocumentIn(dir, s, "plain (ascii) `text'\n", row.name);
        s.charset = CHARSET_ASIS;
        EXPECT_TRUE(automatic == DocumentIn(dir, s, "plain (ascii) `text'\n", row.name));
        EXPECT_EQ(automatic.find("KarvoCodes"), std::string::npos);
    }
}

// Invalid bytes of a name print a mark each, its zero-width characters
// nothing; a wide character without a glyph two marks.
TEST(TextsOnTheirOwnTest, MapTextMarksAndSkips)
{
    DocumentCharset charset;
    ResetCharset(&charset, TextEncoding::Utf8);
    NoteCharacters(&charset, "\u00e9", TextEncoding::Utf8);
    AssignCodes(&charset);
    struct {
        std::string text;
        TextEncoding encoding;
        std::string codes;
    } const rows[] = {
        { "a\u200bb\ufeff\u00e9", TextEncoding::Utf8, "ab\xe9" },
        { "a\xe2\x82"
          "b\xff",
            TextEncoding::Utf8, "a??b?" },
        { "\xe6\xbc", TextEncoding::Utf8, "??" },
        { "\U0003FFFD!", TextEncoding::Utf8,
            "?"
            "?!" },
        { "\xe9\xe2\x82", TextEncoding::Latin1, "\xe9??" },
    };
    for (const auto& row : rows) {
        char out[64];
        MapText(charset, row.text.c_str(), row.encoding, out, sizeof out);
        EXPECT_EQ(std::string(out), row.codes) << row.text;
    }
}

} // namespace
