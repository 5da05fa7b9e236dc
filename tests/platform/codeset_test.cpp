// Character sets on the system's converter: which are known, which are
// 8-bit ones, and texts turned into UTF-8 whole or in pieces.
#include "platform/codeset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Input bytes that make no character come out as this one byte; as a string it can be joined into
// the expected texts.
const std::string kMark(1, static_cast<char>(kInvalidByteMark));

// Feeds text to one converter in two pieces split at cut, then ends it. The default cut is clamped
// to the text's length, so the first call takes everything and the second gets zero bytes.
std::string Converted(const char* set, const std::string& text, size_t cut = std::string::npos)
{
    CodesetConverter converter;
    EXPECT_TRUE(converter.Open(set)) << set;
    std::string out;
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    const size_t first = cut < text.size() ? cut : text.size();
    converter.Convert(bytes, first, &out);
    converter.Convert(bytes + first, text.size() - first, &out);
    // Only here is it certain that no more bytes follow: in the shift_jis sample ending in a lone
    // \x93, the closing mark can't be settled before this call.
    converter.Finish(&out);
    return out;
}

struct Sample {
    const char* set;
    std::string text;
    std::string utf8;
};

// A bad sequence costs one mark and the text after it survives: shift_jis "x\x81 y" keeps its
// space. The iso-8859-2 text is two literals because a hex escape would take the "d" after \xf3 as
// another digit.
const Sample kSamples[] = {
    { "windows-1252", "Price \x80 5, \x93quoted\x94 \x85", "Price \u20ac 5, \u201cquoted\u201d \u2026" },
    { "windows-1252", "caf\xe9", "caf\u00e9" },
    { "windows-1252", "a\x81z", "a" + kMark + "z" },
    { "iso-8859-2",
        "\xa3\xf3"
        "d\xbc",
        "\u0141\u00f3d\u017a" },
    { "iso-8859-15", "\xa4 \xbd", "\u20ac \u0153" },
    { "windows-1251", "\xcc\xe8\xf0", "\u041c\u0438\u0440" },
    { "koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "\u041f\u0440\u0438\u0432\u0435\u0442" },
    { "cp437", "\xc4\xb3\xda", "\u2500\u2502\u250c" },
    { "cp850", "\x82t\x82", "\u00e9t\u00e9" },
    { "shift_jis", "\x93\xfa\x96\x7b\x8c\xea", "\u65e5\u672c\u8a9e" },
    { "shift_jis", "x\x81 y", "x" + kMark + " y" },
    { "shift_jis", "\x93\xfa\x93", "\u65e5" + kMark },
    { "gb18030", "\xc4\xe3\xba\xc3", "\u4f60\u597d" },
    { "big5", "\xa7\x41\xa6\x6e", "\u4f60\u597d" },
    { "euc-kr", "\xc7\xd1\xb1\xdb", "\ud55c\uae00" },
    { "euc-kr", "\xc7\xd1\xff", "\ud55c" + kMark },
};

TEST(CodesetTest, TextsBecomeUtf8)
{
    for (const Sample& s : kSamples)
        EXPECT_EQ(Converted(s.set, s.text), s.utf8) << s.set << ": " << s.text;
}

// A piece may end anywhere, in the middle of a character too: the text
// comes out as it does whole.
TEST(CodesetTest, ASequenceCutBetweenPieces)
{
    for (const Sample& s : kSamples) {
        // Both ends count, so either piece may be empty. Cutting "\x93\xfa\x93" at 1 parts the two
        // bytes of its first character, which the converter must carry over between calls.
        for (size_t cut = 0; cut <= s.text.size(); cut++)
            EXPECT_EQ(Converted(s.set, s.text, cut), s.utf8) << s.set << " cut at " << cut;
    }
}

TEST(CodesetTest, KnownNames)
{
    const struct {
        const char* name;
        bool known;
    } rows[] = {
        { "windows-1252", true },
        { "CP1252", true },
        { "latin2", true },
        { "SJIS", true },
        { "gb18030", true },
        { "klingon", false },
        { "", false },
        { "UTF-8//TRANSLIT", false },
        { nullptr, false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(CodesetKnown(row.name), row.known) << (row.name ? row.name : "NULL");
    CodesetConverter converter;
    EXPECT_FALSE(converter.Open("klingon"));
}

TEST(CodesetTest, EightBitSets)
{
    // The last two fields are read only for 8-bit sets. A set can be 8-bit with gaps, such as 0x81
    // in WINDOWS-1252, while plain ASCII (ANSI_X3.4-1968) doesn't count as one.
    const struct {
        const char* name;
        bool eightBit;
        BYTE byte;
        char32_t character;
    } rows[] = {
        { "ISO-8859-2", true, 0xA3, 0x0141 },
        { "ISO-8859-1", true, 0xE9, 0x00E9 },
        { "WINDOWS-1252", true, 0x80, 0x20AC },
        { "WINDOWS-1252", true, 0x81, kNoCharacter },
        { "KOI8-R", true, 0xF0, 0x041F },
        { "CP437", true, 0xC4, 0x2500 },
        { "UTF-8", false, 0, 0 },
        { "SHIFT_JIS", false, 0, 0 },
        { "EUC-KR", false, 0, 0 },
        { "ANSI_X3.4-1968", false, 0, 0 },
        { "klingon", false, 0, 0 },
    };
    for (const auto& row : rows) {
        // Zeroed for each row, so an entry left by the set before can't pass for a right answer.
        std::array<char32_t, 256> table {};
        EXPECT_EQ(EightBitCharacters(row.name, &table), row.eightBit) << row.name;
        if (row.eightBit) {
            EXPECT_EQ(table[row.byte], row.character) << row.name;
            EXPECT_EQ(table['A'], U'A') << row.name;
        }
    }
}

TEST(CodesetTest, TheLocalesSet)
{
    const char* before = getenv("LC_ALL");
    // Copied because setenv may invalidate what getenv returned; before itself is later tested
    // only for null, to tell unset from empty.
    const std::string saved = before ? before : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(LocaleCodeset(), "ANSI_X3.4-1968");
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(LocaleCodeset(), "UTF-8");
    setenv("LC_ALL", "xx_NOWHERE.ISO-8859-7", 1);
    EXPECT_EQ(LocaleCodeset(), "ANSI_X3.4-1968") << "a locale the system lacks is C";
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this restore and later
    // tests keep their locale.
    if (before)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

} // namespace
