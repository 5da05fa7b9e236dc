// Header and footer formats: the escapes, the parts and the fitting of a
// part to its room.
#include "prolog/headerformat.h"
#include "prolog/namefit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A part written as a string: text as it is, "#" for the page number,
// "=" for the page count.
std::string Shown(const FormatPart& part)
{
    std::string text;
    for (const FormatPiece& piece : part) {
        if (piece.kind == FieldKind::PageNumber)
            text += "#";
        else if (piece.kind == FieldKind::PageCount)
            text += "=";
        else
            text += "[" + piece.text + "]";
    }
    return text;
}

// The dates show which moment and which strftime format they were made of.
const FormatContext kContext = { "/home/ann/notes.txt", "/home/ann/notes.txt",
    [](DateOf of, const std::string& format) { return (of == DateOf::Print ? "P<" : "F<") + format + ">"; } };

TEST(HeaderFormatTest, EscapesAndParts)
{
    const struct {
        const char* format;
        const char* left;
        const char* center;
        const char* right;
    } rows[] = {
        { "", "", "", "" },
        { "plain text", "[plain text]", "", "" },
        { "$n", "[notes.txt]", "", "" },
        { "$N", "[/home/ann/notes.txt]", "", "" },
        { "Page $% of $=", "[Page ]#[ of ]=", "", "" },
        { "$%$=", "#=", "", "" },
        { "a|b|c", "[a]", "[b]", "[c]" },
        { "|mid", "", "[mid]", "" },
        { "||right", "", "", "[right]" },
        { "a|b|c|d", "[a]", "[b]", "[c|d]" },
        { "%D{%Y-%m}", "[P<%Y-%m>]", "", "" },
        { "%D", "[P<%y-%m-%d>]", "", "" },
        { "%T", "[P<%H:%M:%S>]", "", "" },
        { "%W", "[P<%x>]", "", "" },
        { "$D{%Y}", "[F<%Y>]", "", "" },
        { "$D", "[F<%y-%m-%d>]", "", "" },
        { "$T", "[F<%H:%M:%S>]", "", "" },
        { "$W", "[F<%x>]", "", "" },
        { "%D{}", "[P<>]", "", "" },
        // A "|" inside the braces is the date's, not a part's end.
        { "%D{%Y|%m}|x", "[P<%Y|%m>]", "[x]", "" },
        { "100%% $$5", "[100% $5]", "", "" },
        // Unknown escapes, and a "$" or "%" at the end, print as they are.
        { "$x %q $", "[$x %q $]", "", "" },
        { "50%", "[50%]", "", "" },
        { "$|b", "[$]", "[b]", "" },
        { "%$n", "[%notes.txt]", "", "" },
        // Braces without their end: the short escape and the text.
        { "%D{%Y", "[P<%y-%m-%d>{%Y]", "", "" },
        { "$n: page $%|$D{%d.%m.%Y}|%T", "[notes.txt: page ]#", "[F<%d.%m.%Y>]", "[P<%H:%M:%S>]" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const ExpandedFormat got = ExpandFormat(row.format, kContext);
        EXPECT_EQ(Shown(got.parts[kLeftPart]), row.left);
        EXPECT_EQ(Shown(got.parts[kCenterPart]), row.center);
        EXPECT_EQ(Shown(got.parts[kRightPart]), row.right);
    }
}

TEST(HeaderFormatTest, NamesOfStandardInputAndPlainNames)
{
    const FormatContext context = { "(standard input)", "(standard input)", {} };
    EXPECT_EQ(Shown(ExpandFormat("$n $N", context).parts[kLeftPart]), "[(standard input) (standard input)]");
    EXPECT_EQ(BaseName("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(BaseName("c.txt"), "c.txt");
    EXPECT_EQ(BaseName("/a/"), "");
}

TEST(HeaderFormatTest, PageCountIsSeen)
{
    EXPECT_TRUE(UsesPageCount("Page $% of $="));
    EXPECT_TRUE(UsesPageCount("||$="));
    EXPECT_FALSE(UsesPageCount("Page $%"));
    EXPECT_FALSE(UsesPageCount("$$="));
    EXPECT_FALSE(UsesPageCount("%D{$=}"));
    EXPECT_FALSE(UsesPageCount(""));
}

// Widths in units of the 13-unit type: 13 per 1000 of Helvetica-Bold's.
ULONG Units(const std::string& text)
{
    return (BoldTextWidth(text.c_str(), nullptr) * 13 + 999) / 1000;
}

ExpandedFormat Fitted(const char* format, const FormatContext& context, ULONG room, ULONG digits = 4)
{
    ExpandedFormat expanded = ExpandFormat(format, context);
    FitFormat(&expanded, nullptr, room, digits);
    return expanded;
}

TEST(HeaderFormatTest, PartsThatFitStayWhole)
{
    const ExpandedFormat got = Fitted("$N|Page $% of $=|%D{%Y}", kContext, 548);
    EXPECT_EQ(Shown(got.parts[kLeftPart]), "[/home/ann/notes.txt]");
    EXPECT_EQ(Shown(got.parts[kCenterPart]), "[Page ]#[ of ]=");
    EXPECT_EQ(Shown(got.parts[kRightPart]), "[P<%Y>]");
}

TEST(HeaderFormatTest, APartTooWideIsShortenedAsAFileNameIs)
{
    std::string deep = "/home/ann";
    for (int i = 0; i < 12; i++)
        deep += "/directory-" + std::to_string(i);
    deep += "/notes.txt";
    const FormatContext context = { deep, deep, [](DateOf, const std::string&) { return "Sat Mar 07 09:04:03 1992"; } };
    const ULONG room = 548;
    const ULONG gap = 13;

    // Left and right: the date keeps its width, the path the rest.
    ExpandedFormat got = Fitted("$N||%W", context, room);
    EXPECT_EQ(Shown(got.parts[kRightPart]), "[Sat Mar 07 09:04:03 1992]");
    const std::string left = got.parts[kLeftPart].at(0).text;
    EXPECT_TRUE(left.starts_with("/home/ann/directory-0")) << left;
    EXPECT_TRUE(left.ends_with(".../notes.txt")) << left;
    EXPECT_LE(Units(left) + gap + Units("Sat Mar 07 09:04:03 1992"), room);

    // The page fields stay; the text beside them goes first.
    got = Fitted("$N: page $% of $=", context, 300, 3);
    const FormatPart& part = got.parts[kLeftPart];
    ASSERT_EQ(part.size(), 4u) << Shown(part);
    EXPECT_EQ(part[1].kind, FieldKind::PageNumber);
    EXPECT_EQ(part[2].text, " of ");
    EXPECT_EQ(part[3].kind, FieldKind::PageCount);
    EXPECT_TRUE(part[0].text.ends_with(".../notes.txt: page ")) << part[0].text;
    EXPECT_LE(PartWidth(part, nullptr, 3), 300u);

    // A centred part between two sides: each side gets half of what the
    // center leaves, the center a third of the line at least.
    got = Fitted("$N|$N|$N", context, room);
    const ULONG center = PartWidth(got.parts[kCenterPart], nullptr, 4);
    EXPECT_GE(center + 1, room / 3 - 13);
    EXPECT_LE(center, room);
    for (int side : { kLeftPart, kRightPart })
        EXPECT_LE(PartWidth(got.parts[side], nullptr, 4), (room - center) / 2 - gap) << side;

    // No room at all: the text goes, the fields stay.
    got = Fitted("$N $%", context, 10);
    EXPECT_EQ(Shown(got.parts[kLeftPart]), "[]#");
}

} // namespace
