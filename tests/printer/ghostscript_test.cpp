// The documents karvo-print writes, run through Ghostscript as a printer
// would run them: no PostScript errors, a balanced document, the number of
// sheets that come out, their copies, and what each sheet holds.
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// Letter paper: the prologs place everything on a 612 x 792 sheet.
const std::vector<std::string> kGsOptions = { "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sPAPERSIZE=letter" };

// Printed after the document to see what it left behind: the operand stack
// depth, the dictionary stack depth and the save level.
const char* kStateProbe
    = "(STATE ) print count =only ( ) print countdictstack =only ( ) print vmstatus pop pop = flush";

std::string FindGhostscript()
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/gs";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string Lines(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; i++)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

std::string Lines(int n)
{
    return Lines(1, n);
}

// A few hundred lines of the kinds a program listing holds.
std::string MixedText()
{
    std::string text;
    for (int i = 1; i <= 320; i++) {
        std::string n = std::to_string(i);
        if (i % 97 == 0)
            text += "\f";
        if (i % 7 == 0)
            text += "\tcol\t(tab) " + n + " \\ back\\slash ((nested)) )( \\(\n";
        else if (i % 13 == 0)
            text += "long line " + n + " " + std::string(240, 'x') + "\n";
        else if (i % 17 == 0)
            text += "\n";
        else if (i % 29 == 0)
            text += "crlf line " + n + " ctrl-d \x04 high \xe9\xfc\x80 \\\r\n";
        else if (i % 31 == 0)
            text += "\t\t\t\t\t\t\t\t\t\t" + n + "\t)\n";
        else
            text += "line " + n + ": if (a) { b = c \\ d; } /* % comment */\n";
    }
    text += "last line without an end (";
    return text;
}

std::vector<std::string> FilesIn(const std::string& dir, const std::string& suffix)
{
    std::vector<std::string> names;
    for (const std::string& name : FolderNames(dir)) { // in order
        if (name.size() > suffix.size() && name.ends_with(suffix) && name.starts_with("sheet-"))
            names.push_back(name);
    }
    return names;
}

class GhostscriptTest : public testing::Test {
protected:
    void SetUp() override
    {
        gs = FindGhostscript();
        if (gs.empty())
            GTEST_SKIP() << "Ghostscript (gs) is not on PATH; the printer tests need it to run the documents";
    }

    // Writes text to the input file, prints it with the arguments given and
    // returns the path of the document.
    std::string Print(
        const std::string& text, const std::vector<std::string>& args, const std::string& inputName = "input.txt")
    {
        std::string input = dir / inputName;
        std::string document = dir / "document.ps";
        WriteFile(input, text);
        std::vector<std::string> all = args;
        all.insert(all.end(), { "-o", document, input });
        ProcessResult r = RunKarvoPrint(all, kFixedClock);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return document;
    }

    ProcessResult Gs(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = { gs };
        argv.insert(argv.end(), kGsOptions.begin(), kGsOptions.end());
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv);
    }

    // The sheets that come out of the printer, copies included: one PNG file
    // per sheet.
    int CountSheets(const std::string& document)
    {
        std::string out = FreshFolder();
        ProcessResult r = Gs({ "-sDEVICE=pngmono", "-r10", "-sOutputFile=" + out + "/sheet-%05d.png", document });
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
        return static_cast<int>(FilesIn(out, ".png").size());
    }

    // The text of every sheet from the first one given, one string per
    // sheet.
    std::vector<std::string> SheetTexts(const std::string& document, int first = 1)
    {
        std::string out = FreshFolder();
        ProcessResult r = Gs({ "-sDEVICE=txtwrite", "-dFirstPage=" + std::to_string(first),
            "-sOutputFile=" + out + "/sheet-%05d.txt", document });
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        std::vector<std::string> texts;
        for (const std::string& name : FilesIn(out, ".txt"))
            texts.push_back(ReadFile(out + "/" + name));
        return texts;
    }

    // Every mark of the Letter document lies 12 points or more inside the
    // right and top edges of the sheet, where a header too wide would run.
    void ExpectInsideTheMargin(const std::string& document)
    {
        ProcessResult r = Gs({ "-sDEVICE=bbox", document });
        std::regex box("%%HiResBoundingBox: (\\S+) (\\S+) (\\S+) (\\S+)");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, box)) << r.err;
        EXPECT_LE(std::stod(m[3]), 612 - 12) << m.str();
        EXPECT_LE(std::stod(m[4]), 792 - 12) << m.str();
    }

    std::string FreshFolder()
    {
        std::string folder = dir / ("out" + std::to_string(++folders));
        EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
        return folder;
    }

    std::string gs;
    TempDir dir;
    int folders = 0;
};

// ---------------------------------------------------------------------------
// Every layout with every decoration runs without a PostScript error, leaves
// the stacks and the save level as it found them, and draws on the sheet.

struct Decorations {
    const char* name;
    std::vector<std::string> args;
};

const Decorations kDecorations[] = {
    { "OutlineFountainQuarterInch",
        { "--binding", ".25", "--border", "fountain", "--watermark", "outline", "--halftone", "133", "--page-numbers",
            "--date-stamp", "--file-name", "--form-feeds", "--line-numbers", "--copies", "1" } },
    { "DarkThinHalfInch",
        { "--binding", ".50", "--border", "thin", "--watermark", "dark", "--halftone", "53", "--page-numbers",
            "--date-stamp", "--file-name", "--form-feeds", "--line-numbers", "--copies", "1", "--watermark-text",
            "a)b(c\\d", "--watermark-text", "", "--watermark-text", "fifteen chars!!" } },
    { "OutlineThinHalfInchTabs4",
        { "--binding", ".50", "--border", "thin", "--watermark", "outline", "--halftone", "85", "--tab-size", "4",
            "--page-numbers", "--date-stamp", "--file-name", "--form-feeds", "--no-line-numbers", "--copies", "1",
            "--watermark-text", "(\\)", "--watermark-text", "six ch", "--watermark-text", "eight ch" } },
    { "LightFountainNoBinding",
        { "--binding", "none", "--border", "fountain", "--watermark", "light", "--halftone", "100", "--page-numbers",
            "--date-stamp", "--file-name", "--form-feeds", "--line-numbers", "--copies", "1" } },
    { "Plain",
        { "--binding", "none", "--border", "none", "--watermark", "none", "--no-page-numbers", "--no-date-stamp",
            "--no-file-name", "--no-form-feeds", "--no-line-numbers", "--copies", "1" } },
};

class RenderTest : public GhostscriptTest, public testing::WithParamInterface<std::tuple<int, Decorations>> { };

TEST_P(RenderTest, RunsCleanAndStaysOnTheSheet)
{
    const auto& [layout, decorations] = GetParam();
    std::vector<std::string> args = { "--layout", std::to_string(layout) };
    args.insert(args.end(), decorations.args.begin(), decorations.args.end());
    std::string document = Print(MixedText(), args, "notes (draft)\\v1.txt");
    ASSERT_FALSE(HasFailure());

    ProcessResult empty = Gs({ "-sDEVICE=nullpage", "-c", kStateProbe });
    ASSERT_EQ(empty.exitCode, 0) << empty.out << empty.err;

    ProcessResult r = Gs({ "-sDEVICE=bbox", "-f", document, "-c", kStateProbe });
    std::string all = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << all;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    // Nothing left on the operand stack, the outer save of the document undone.
    EXPECT_NE(r.out.find("STATE 0 "), std::string::npos) << r.out;
    std::smatch state, emptyState;
    std::regex stateLine("STATE (\\d+ \\d+ \\d+)");
    ASSERT_TRUE(std::regex_search(r.out, state, stateLine)) << r.out;
    ASSERT_TRUE(std::regex_search(empty.out, emptyState, stateLine)) << empty.out;
    EXPECT_EQ(state[1].str(), emptyState[1].str());

    // One bounding box per sheet, each on the letter sheet and not empty.
    std::regex box("%%BoundingBox: (-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+)");
    int sheets = 0;
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), box); it != std::sregex_iterator(); ++it) {
        sheets++;
        int llx = std::stoi((*it)[1]), lly = std::stoi((*it)[2]), urx = std::stoi((*it)[3]), ury = std::stoi((*it)[4]);
        EXPECT_GE(llx, 0) << it->str();
        EXPECT_GE(lly, 0) << it->str();
        EXPECT_LE(urx, 612) << it->str();
        EXPECT_LE(ury, 792) << it->str();
        EXPECT_LT(llx, urx) << it->str();
        EXPECT_LT(lly, ury) << it->str();
    }
    EXPECT_GT(sheets, 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, RenderTest,
    testing::Combine(testing::Values(1, 2, 4), testing::ValuesIn(kDecorations)),
    [](const testing::TestParamInfo<RenderTest::ParamType>& row) {
        return std::to_string(std::get<0>(row.param)) + "Up" + std::get<1>(row.param).name;
    });

// ---------------------------------------------------------------------------
// How many sheets come out for a given text.

struct SheetCase {
    const char* name;
    int layout;
    std::string text;
    int sheets;
};

void PrintTo(const SheetCase& c, std::ostream* os)
{
    *os << c.layout << "-Up " << c.name;
}

class SheetCountTest : public GhostscriptTest, public testing::WithParamInterface<SheetCase> { };

TEST_P(SheetCountTest, SheetsOutOfThePrinter)
{
    const SheetCase& c = GetParam();
    std::string document = Print(c.text, { "--layout", std::to_string(c.layout), "--copies", "1", "--form-feeds" });
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(CountSheets(document), c.sheets);
}

const std::string FF = "\f";

INSTANTIATE_TEST_SUITE_P(OneUp, SheetCountTest,
    testing::Values(SheetCase { "Empty", 1, "", 0 }, SheetCase { "TenLines", 1, Lines(10), 1 },
        SheetCase { "OneShortOfAPage", 1, Lines(65), 1 }, SheetCase { "ExactlyAPage", 1, Lines(66), 1 },
        SheetCase { "OneLineOver", 1, Lines(67), 2 }, SheetCase { "ExactlyTwoPages", 1, Lines(132), 2 },
        SheetCase { "TwoPagesAndALine", 1, Lines(133), 3 }, SheetCase { "FeedAlone", 1, FF, 1 },
        SheetCase { "FeedAfterTenLines", 1, Lines(10) + FF, 1 },
        SheetCase { "TextAfterFeed", 1, Lines(10) + FF + "x\n", 2 },
        SheetCase { "TwoFeeds", 1, Lines(10) + FF + FF, 2 }, SheetCase { "FeedAfterFullPage", 1, Lines(66) + FF, 2 },
        SheetCase { "TextAfterFeedAfterFullPage", 1, Lines(66) + FF + "x\n", 3 }),
    [](const testing::TestParamInfo<SheetCase>& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(TwoUp, SheetCountTest,
    testing::Values(SheetCase { "Empty", 2, "", 0 }, SheetCase { "TenLines", 2, Lines(10), 1 },
        SheetCase { "FillsLeftPage", 2, Lines(66), 1 }, SheetCase { "OneLineOnRightPage", 2, Lines(67), 1 },
        SheetCase { "FillsRightPage", 2, Lines(132), 1 }, SheetCase { "OneLineOnSecondSheet", 2, Lines(133), 2 },
        SheetCase { "FillsTwoSheets", 2, Lines(264), 2 }, SheetCase { "OneLineOnThirdSheet", 2, Lines(265), 3 },
        SheetCase { "FeedAlone", 2, FF, 1 }, SheetCase { "FeedOnLeftPage", 2, Lines(10) + FF, 1 },
        SheetCase { "TwoFeedsFromLeftPage", 2, Lines(10) + FF + FF, 1 },
        SheetCase { "FeedAfterFullLeftPage", 2, Lines(66) + FF, 1 },
        SheetCase { "TextAfterFeedAfterFullLeftPage", 2, Lines(66) + FF + "x\n", 2 },
        SheetCase { "FeedOnRightPage", 2, Lines(70) + FF, 1 },
        SheetCase { "TextAfterFeedOnRightPage", 2, Lines(70) + FF + "line 71\n", 2 },
        SheetCase { "FeedAfterFullSheet", 2, Lines(132) + FF, 2 }),
    [](const testing::TestParamInfo<SheetCase>& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(FourUp, SheetCountTest,
    testing::Values(SheetCase { "Empty", 4, "", 0 }, SheetCase { "TenLines", 4, Lines(10), 1 },
        SheetCase { "FillsUpperLeftPage", 4, Lines(66), 1 }, SheetCase { "FillsUpperPair", 4, Lines(132), 1 },
        SheetCase { "OneLineOnLowerLeftPage", 4, Lines(133), 1 }, SheetCase { "FillsLowerLeftPage", 4, Lines(198), 1 },
        SheetCase { "FillsSheet", 4, Lines(264), 1 }, SheetCase { "OneLineOnSecondSheet", 4, Lines(265), 2 },
        SheetCase { "FillsTwoSheets", 4, Lines(528), 2 }, SheetCase { "OneLineOnThirdSheet", 4, Lines(529), 3 },
        SheetCase { "FeedAlone", 4, FF, 1 }, SheetCase { "TwoFeedsFromUpperLeftPage", 4, Lines(10) + FF + FF, 1 },
        SheetCase { "FeedAfterFullUpperPair", 4, Lines(132) + FF, 1 },
        SheetCase { "FeedOnLowerRightPage", 4, Lines(198) + FF, 1 },
        SheetCase { "TextAfterFeedOnLowerRightPage", 4, Lines(198) + FF + "x\n", 2 },
        SheetCase { "FeedAfterFullSheet", 4, Lines(264) + FF, 2 }),
    [](const testing::TestParamInfo<SheetCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// #copies: every sheet comes out as many times as asked.

struct CopiesCase {
    int layout;
    int lines;
    int copies;
    int sheets;
};

class CopiesTest : public GhostscriptTest, public testing::WithParamInterface<CopiesCase> { };

TEST_P(CopiesTest, EverySheetComesOutThatOften)
{
    const CopiesCase& c = GetParam();
    std::string document
        = Print(Lines(c.lines), { "--layout", std::to_string(c.layout), "--copies", std::to_string(c.copies) });
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(CountSheets(document), c.sheets);
}

INSTANTIATE_TEST_SUITE_P(Copies, CopiesTest,
    testing::Values(CopiesCase { 1, 10, 3, 3 }, CopiesCase { 2, 10, 3, 3 }, CopiesCase { 4, 10, 3, 3 },
        CopiesCase { 1, 67, 3, 6 }, CopiesCase { 2, 133, 2, 4 }, CopiesCase { 4, 265, 10, 20 },
        CopiesCase { 4, 0, 10, 0 }),
    [](const testing::TestParamInfo<CopiesCase>& row) {
        return std::to_string(row.param.layout) + "Up" + std::to_string(row.param.lines) + "Lines"
            + std::to_string(row.param.copies) + "Copies";
    });

// ---------------------------------------------------------------------------
// What each sheet shows: the page numbers of its logical pages and the text
// lines it holds, in order and without gaps.

struct SheetContent {
    std::set<int> pageNumbers;
    int firstLine; // 0 when the sheet holds no text line
    int lastLine;
};

// The numbers of the text lines ("line N") a sheet's text shows, and the
// other numbers on it, its page numbers. A text line shown twice is a
// failure.
void ReadSheet(const std::string& text, std::set<int>& lines, std::set<int>& pageNumbers)
{
    static const std::regex textLine("line (\\d+)");
    static const std::regex number("\\d+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), textLine); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(lines.insert(std::stoi((*it)[1])).second) << it->str() << " twice";
    std::string rest = std::regex_replace(text, textLine, " ");
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), number); it != std::sregex_iterator(); ++it)
        pageNumbers.insert(std::stoi(it->str()));
}

void ExpectSheet(const std::string& text, const SheetContent& want)
{
    std::set<int> lines, pageNumbers;
    ReadSheet(text, lines, pageNumbers);
    EXPECT_EQ(pageNumbers, want.pageNumbers);
    if (want.firstLine == 0) {
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(*lines.begin(), want.firstLine);
        EXPECT_EQ(*lines.rbegin(), want.lastLine);
        EXPECT_EQ(static_cast<int>(lines.size()), want.lastLine - want.firstLine + 1);
    }
}

struct ContentCase {
    const char* name;
    int layout;
    std::string text;
    std::vector<SheetContent> sheets;
};

class SheetContentTest : public GhostscriptTest, public testing::WithParamInterface<ContentCase> { };

TEST_P(SheetContentTest, PageNumbersAndLines)
{
    const ContentCase& c = GetParam();
    std::string document = Print(c.text,
        { "--layout", std::to_string(c.layout), "--copies", "1", "--page-numbers", "--form-feeds", "--no-line-numbers",
            "--watermark", "none", "--no-date-stamp", "--no-file-name" });
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> texts = SheetTexts(document);
    ASSERT_EQ(texts.size(), c.sheets.size());

    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE("sheet " + std::to_string(i + 1));
        ExpectSheet(texts[i], c.sheets[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetContentTest,
    testing::Values(
        ContentCase { "OneUpThreePages", 1, Lines(133), { { { 1 }, 1, 66 }, { { 2 }, 67, 132 }, { { 3 }, 133, 133 } } },
        ContentCase { "OneUpEmptyPageOfAFeed", 1, Lines(66) + FF + Lines(67, 67),
            { { { 1 }, 1, 66 }, { { 2 }, 0, 0 }, { { 3 }, 67, 67 } } },
        ContentCase { "TwoUpThreeSheets", 2, Lines(265),
            { { { 1, 2 }, 1, 132 }, { { 3, 4 }, 133, 264 }, { { 5, 6 }, 265, 265 } } },
        ContentCase {
            "TwoUpFeedOnRightPage", 2, Lines(70) + FF + Lines(71, 71), { { { 1, 2 }, 1, 70 }, { { 3, 4 }, 71, 71 } } },
        ContentCase { "FourUpOneLineOnLowerPair", 4, Lines(133), { { { 1, 2, 3, 4 }, 1, 133 } } },
        ContentCase { "FourUpUpperPairOnly", 4, Lines(132), { { { 1, 2, 3, 4 }, 1, 132 } } },
        ContentCase { "FourUpThreeSheets", 4, Lines(529),
            { { { 1, 2, 3, 4 }, 1, 264 }, { { 5, 6, 7, 8 }, 265, 528 }, { { 9, 10 }, 529, 529 } } }),
    [](const testing::TestParamInfo<ContentCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Page numbers of five digits and more: a document that runs past page
// 10000 prints to its end with no PostScript error, every sheet comes
// out, and each sheet from some way before that page on shows its page
// numbers and its lines, none twice and none left out.

struct FarSheet {
    int sheet;
    SheetContent content;
};

struct FarCase {
    const char* name;
    int layout;
    std::string (*text)();
    std::vector<std::string> decorations; // none with digits of its own: the path, the date
    int sheets;
    std::vector<FarSheet> looked; // in order; every sheet from the first of them on is read
};

void PrintTo(const FarCase& c, std::ostream* os)
{
    *os << c.name;
}

// 10607 pages of 66 lines, the last holding four.
std::string SevenHundredThousandLines()
{
    return Lines(700000);
}

// Ten lines on page 1, then page 10001 for the last one.
std::string TenThousandFeeds()
{
    return Lines(10) + std::string(10000, '\f') + Lines(11, 11);
}

const std::vector<std::string> kPlain = { "--border", "none", "--watermark", "none", "--no-file-name" };

class FarPagesTest : public GhostscriptTest, public testing::WithParamInterface<FarCase> { };

TEST_P(FarPagesTest, PrintToTheEnd)
{
    const FarCase& c = GetParam();
    std::vector<std::string> args = { "--layout", std::to_string(c.layout), "--copies", "1", "--page-numbers",
        "--form-feeds", "--no-line-numbers", "--no-date-stamp" };
    args.insert(args.end(), c.decorations.begin(), c.decorations.end());
    std::string document = Print(c.text(), args);
    ASSERT_FALSE(HasFailure());

    ProcessResult empty = Gs({ "-sDEVICE=nullpage", "-c", kStateProbe });
    ProcessResult r = Gs({ "-sDEVICE=nullpage", "-f", document, "-c",
        std::string("(SHEETS ) print currentpagedevice /PageCount get = ") + kStateProbe });
    std::string all = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << all;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all.substr(0, 2000);
    EXPECT_NE(r.out.find("SHEETS " + std::to_string(c.sheets) + "\n"), std::string::npos) << r.out;
    std::smatch state, emptyState;
    std::regex stateLine("STATE (\\d+ \\d+ \\d+)");
    ASSERT_TRUE(std::regex_search(r.out, state, stateLine)) << r.out;
    ASSERT_TRUE(std::regex_search(empty.out, emptyState, stateLine)) << empty.out;
    EXPECT_EQ(state[1].str(), emptyState[1].str());

    const int from = c.looked.front().sheet;
    std::vector<std::string> texts = SheetTexts(document, from);
    ASSERT_EQ(static_cast<int>(texts.size()), c.sheets - from + 1);
    for (const FarSheet& want : c.looked) {
        SCOPED_TRACE("sheet " + std::to_string(want.sheet));
        ExpectSheet(texts[want.sheet - from], want.content);
    }
    // Between them, every line and every page number once.
    std::set<int> lines, pageNumbers;
    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE("sheet " + std::to_string(from + static_cast<int>(i)));
        std::set<int> sheetLines, sheetNumbers;
        ReadSheet(texts[i], sheetLines, sheetNumbers);
        for (int line : sheetLines)
            EXPECT_TRUE(lines.insert(line).second) << "line " << line << " on two sheets";
        for (int number : sheetNumbers)
            EXPECT_TRUE(pageNumbers.insert(number).second) << "page " << number << " on two sheets";
    }
    ASSERT_FALSE(pageNumbers.empty());
    EXPECT_EQ(static_cast<int>(pageNumbers.size()), *pageNumbers.rbegin() - *pageNumbers.begin() + 1);
    if (!lines.empty()) {
        EXPECT_EQ(static_cast<int>(lines.size()), *lines.rbegin() - *lines.begin() + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(PageTenThousand, FarPagesTest,
    testing::Values(FarCase { "OneUpLines", 1, SevenHundredThousandLines, kPlain, 10607,
                        { { 9999, { { 9999 }, 659869, 659934 } }, { 10000, { { 10000 }, 659935, 660000 } },
                            { 10607, { { 10607 }, 699997, 700000 } } } },
        FarCase { "TwoUpLinesEveryDecoration", 2, SevenHundredThousandLines,
            { "--binding", ".25", "--border", "fountain", "--watermark", "outline", "--no-file-name" }, 5304,
            { { 4999, { { 9997, 9998 }, 659737, 659868 } }, { 5000, { { 9999, 10000 }, 659869, 660000 } },
                { 5304, { { 10607, 10608 }, 699997, 700000 } } } },
        FarCase { "FourUpLines", 4, SevenHundredThousandLines, kPlain, 2652,
            { { 2499, { { 9993, 9994, 9995, 9996 }, 659473, 659736 } },
                { 2500, { { 9997, 9998, 9999, 10000 }, 659737, 660000 } },
                { 2652, { { 10605, 10606, 10607, 10608 }, 699865, 700000 } } } },
        FarCase { "OneUpFeeds", 1, TenThousandFeeds, kPlain, 10001,
            { { 9999, { { 9999 }, 0, 0 } }, { 10000, { { 10000 }, 0, 0 } }, { 10001, { { 10001 }, 11, 11 } } } },
        FarCase { "TwoUpFeeds", 2, TenThousandFeeds, kPlain, 5001,
            { { 4999, { { 9997, 9998 }, 0, 0 } }, { 5000, { { 9999, 10000 }, 0, 0 } },
                { 5001, { { 10001, 10002 }, 11, 11 } } } },
        FarCase { "FourUpFeeds", 4, TenThousandFeeds, kPlain, 2501,
            { { 2500, { { 9997, 9998, 9999, 10000 }, 0, 0 } }, { 2501, { { 10001, 10002 }, 11, 11 } } } }),
    [](const testing::TestParamInfo<FarCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// The bytes a serial channel takes as commands never reach the printer:
// they print as a caret and their letter.

TEST_F(GhostscriptTest, SerialChannelCommandsPrintAsCarets)
{
    std::string document = Print("stop \x03 status \x14 pause \x13 resume \x11 end \x04 line 1\n",
        { "--layout", "1", "--copies", "1", "--no-line-numbers", "--watermark", "none", "--no-file-name",
            "--no-date-stamp", "--no-page-numbers" });
    ASSERT_FALSE(HasFailure());
    const std::string bytes = ReadFile(document);
    EXPECT_EQ(bytes.find_first_of("\x03\x11\x13\x14"), std::string::npos);
    EXPECT_EQ(bytes.find('\x04'), std::string::npos)
        << "the text's prints as ^D, and a DSC document in a file has none";
    std::vector<std::string> texts = SheetTexts(document);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("stop ^C status ^T pause ^S resume ^Q end ^D line 1"), std::string::npos) << texts[0];
}

// ---------------------------------------------------------------------------
// On A4 paper every layout with every decoration keeps 12 points from
// each edge of the 595 x 842 sheet, and the document asks for A4.

class A4RenderTest : public GhostscriptTest, public testing::WithParamInterface<std::tuple<int, Decorations>> { };

TEST_P(A4RenderTest, KeepsTwelvePointsFromEveryEdge)
{
    const auto& [layout, decorations] = GetParam();
    std::vector<std::string> args = { "--paper", "a4", "--layout", std::to_string(layout) };
    args.insert(args.end(), decorations.args.begin(), decorations.args.end());
    std::string document = Print(MixedText() + Lines(400), args, "notes (draft)\\v1.txt");
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(ReadFile(document).find("\r\n%%DocumentMedia: A4 595 842 0 () ()\r\n"), std::string::npos);

    ProcessResult r = RunProcess(
        { gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sPAPERSIZE=a4", "-dFIXEDMEDIA", "-sDEVICE=bbox", document });
    std::string all = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << all;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    std::regex box("%%HiResBoundingBox: (\\S+) (\\S+) (\\S+) (\\S+)");
    int sheets = 0;
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), box); it != std::sregex_iterator(); ++it) {
        sheets++;
        double llx = std::stod((*it)[1]), lly = std::stod((*it)[2]), urx = std::stod((*it)[3]),
               ury = std::stod((*it)[4]);
        EXPECT_GE(llx, 12) << it->str();
        EXPECT_GE(lly, 12) << it->str();
        EXPECT_LE(urx, 595 - 12) << it->str();
        EXPECT_LE(ury, 842 - 12) << it->str();
    }
    EXPECT_GT(sheets, 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, A4RenderTest,
    testing::Combine(testing::Values(1, 2, 4), testing::ValuesIn(kDecorations)),
    [](const testing::TestParamInfo<A4RenderTest::ParamType>& row) {
        return std::to_string(std::get<0>(row.param)) + "Up" + std::get<1>(row.param).name;
    });

// ---------------------------------------------------------------------------
// A path too long for the header beside the date stamp is shortened in the
// middle: the header stays on the sheet, the stamp whole beside it.

class LongNameTest : public GhostscriptTest, public testing::WithParamInterface<int> { };

TEST_P(LongNameTest, ShortensInTheMiddle)
{
    std::string deep;
    for (int i = 0; i < 14; i++)
        deep += "directory-" + std::to_string(i) + "/";
    std::string nested = dir.path();
    for (int i = 0; i < 14; i++) {
        nested += "/directory-" + std::to_string(i);
        mkdir(nested.c_str(), 0755);
    }
    std::string document = Print(Lines(10),
        { "--layout", std::to_string(GetParam()), "--copies", "1", "--watermark", "none", "--border", "none" },
        deep + "the-notes.txt");
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> texts = SheetTexts(document);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(dir.path() + "/directory-0/"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(".../the-notes.txt"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Sat Mar 07 20:26:40 1992"), std::string::npos) << texts[0];

    ExpectInsideTheMargin(document);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, LongNameTest, testing::Values(1, 2, 4),
    [](const testing::TestParamInfo<int>& row) { return std::to_string(row.param) + "Up"; });

// A file whose own name is too wide for the header by itself keeps the
// start and the end of that name around "...", and still stays on the
// sheet with the stamp whole beside it.
class LongOwnNameTest : public GhostscriptTest, public testing::WithParamInterface<int> { };

TEST_P(LongOwnNameTest, KeepsTheStartAndTheEndOfTheName)
{
    std::string name;
    while (name.size() < 170)
        name += "a-very-long-name-";
    name += "the-end.txt";
    std::string document = Print(Lines(10),
        { "--layout", std::to_string(GetParam()), "--copies", "1", "--watermark", "none", "--border", "none" }, name);
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> texts = SheetTexts(document);
    ASSERT_EQ(texts.size(), 1u);
    const size_t dots = texts[0].find("a-very-long-name-a-very");
    ASSERT_NE(dots, std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("...", dots), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("name-the-end.txt", dots), std::string::npos) << texts[0];
    EXPECT_EQ(texts[0].find(dir.path()), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Sat Mar 07 20:26:40 1992"), std::string::npos) << texts[0];

    ExpectInsideTheMargin(document);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, LongOwnNameTest, testing::Values(1, 2, 4),
    [](const testing::TestParamInfo<int>& row) { return std::to_string(row.param) + "Up"; });

// A long path of Cyrillic and CJK names, whose characters come from the
// system's fonts, is shortened in the middle too: the escapes to those
// fonts are never cut, and "..." prints in the header's own font.
class LongScriptNameTest : public GhostscriptTest, public testing::WithParamInterface<int> { };

TEST_P(LongScriptNameTest, ShortensInTheMiddle)
{
    std::string deep;
    std::string nested = dir.path();
    for (int i = 0; i < 7; i++) {
        const std::string part = "\u043f\u0430\u043f\u043a\u0430-\u76ee\u5f55-" + std::to_string(i);
        deep += part + "/";
        nested += "/" + part;
        mkdir(nested.c_str(), 0755);
    }
    const std::string own = "\u0437\u0430\u043c\u0435\u0442\u043a\u0438-\u6587\u4ef6.txt";
    std::string document = Print(Lines(10),
        { "--layout", std::to_string(GetParam()), "--encoding", "utf-8", "--copies", "1", "--watermark", "none",
            "--border", "none" },
        deep + own);
    ASSERT_FALSE(HasFailure());
    ProcessResult run = Gs({ "-sDEVICE=nullpage", document });
    EXPECT_EQ(run.out + run.err, "");
    const std::string pdf = dir / "document.pdf";
    ASSERT_EQ(Gs({ "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, document }).exitCode, 0);
    ProcessResult text = RunProcess({ "/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-" });
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The text comes back with blanks where the fonts change.
    std::string back;
    for (char c : text.out) {
        if (c != ' ')
            back += c;
    }
    // How much of the first folder fits depends on the widths of the
    // scratch folder's random letters before it.
    EXPECT_NE(back.find(dir.path() + "/\u043f\u0430\u043f\u043a\u0430"), std::string::npos) << text.out;
    EXPECT_NE(back.find(".../" + own), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Sat Mar 07 20:26:40 1992"), std::string::npos) << text.out;

    ExpectInsideTheMargin(document);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, LongScriptNameTest, testing::Values(1, 2, 4),
    [](const testing::TestParamInfo<int>& row) { return std::to_string(row.param) + "Up"; });

// ---------------------------------------------------------------------------
// Latin text beyond ASCII prints as its own characters in the re-encoded
// Courier: the text Ghostscript finds on the sheet is the text given.

struct LatinText {
    const char* name;
    std::vector<std::string> args;
    std::string file;               // the bytes of the file
    std::vector<std::string> shown; // lines as they must come back, in UTF-8
};

const std::string kGerman
    = "Gr\u00fc\u00dfe aus K\u00f6ln: \u00c4rger \u00fcber \u00d6l, \u201eso\u201c \u2013 fertig.";
const std::string kFrench = "\u0152uvre na\u00efve, caf\u00e9 \u00e0 la cr\u00e8me \u2026 \u00ab\u00a0oui\u00a0\u00bb, "
                            "\u00e7a co\u00fbte 5\u00a0\u20ac.";
const std::string kPolish
    = "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144. \u0141\u00f3d\u017a, \u015awi\u0119tokrzyskie.";
const std::string kCzech = "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148 \u00fap\u011bl "
                           "\u010f\u00e1belsk\u00e9 \u00f3dy.";
const std::string kQuotes = "it's `grave` \u2018single\u2019 \u201cdouble\u201d \u2122 \u2022 \u2014";

std::string Latin1Of(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); i++) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80)
            out += static_cast<char>(c);
        else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size())
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
    return out;
}

const std::vector<std::string> kLatinTexts = { kGerman, kFrench, kPolish, kCzech, kQuotes };
const std::vector<std::string> kQuiet = { "--layout", "1", "--copies", "1", "--no-line-numbers", "--watermark", "none",
    "--no-date-stamp", "--no-page-numbers" };

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::vector<std::string> With(std::vector<std::string> args, std::initializer_list<std::string> more)
{
    args.insert(args.end(), more);
    return args;
}

class LatinTextTest : public GhostscriptTest, public testing::WithParamInterface<LatinText> { };

TEST_P(LatinTextTest, PrintsTheCharacters)
{
    const LatinText& c = GetParam();
    std::string document = Print(c.file, c.args);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Gs({ "-sDEVICE=nullpage", document }).err, "");
    std::vector<std::string> texts = SheetTexts(document);
    ASSERT_EQ(texts.size(), 1u);
    // The no-break space prints with the glyph "space", and comes back as one.
    for (std::string line : c.shown) {
        for (size_t at; (at = line.find("\u00a0")) != std::string::npos;)
            line.replace(at, 2, " ");
        EXPECT_NE(texts[0].find(line), std::string::npos) << line << "\n" << texts[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LatinTextTest,
    testing::Values(LatinText { "Utf8Automatic", kQuiet, Joined(kLatinTexts), kLatinTexts },
        LatinText { "Utf8Given", With(kQuiet, { "--encoding", "utf-8" }), Joined(kLatinTexts), kLatinTexts },
        LatinText { "Latin1Automatic", kQuiet, Latin1Of(kGerman + "\n" + kFrench.substr(kFrench.find(' ') + 1) + "\n"),
            { kGerman.substr(0, kGerman.find(',')), kFrench.substr(kFrench.find(' ') + 1, 20) } },
        LatinText { "TwoUpOutlineWatermark",
            { "--layout", "2", "--watermark", "outline", "--watermark-text", "Gr\u00fc\u00dfe", "--watermark-text",
                "\u0141\u00f3d\u017a" },
            Joined({ kPolish, kCzech }), { kPolish, kCzech, "Gr\u00fc\u00dfe", "\u0141\u00f3d\u017a" } },
        LatinText { "FourUpHeaderName", { "--layout", "4" }, Joined({ kGerman }), { kGerman } }),
    [](const testing::TestParamInfo<LatinText>& row) { return std::string(row.param.name); });

// A FIFO is copied to its end before it is printed, so that automatic
// chooses its character set as a file's: its UTF-8 prints as its
// characters, all of them, as with UTF-8 given, and its document is that
// of a file of the same bytes but for the name in the header. As-is
// prints it as it comes, its bytes as they are.
TEST_F(GhostscriptTest, AFifoIsReadAheadAsAFileIs)
{
    struct {
        const char* encoding;
        bool reencoded;
    } const rows[] = { { "auto", true }, { "utf-8", true }, { "as-is", false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.encoding);
        const std::string fifo = dir / (std::string("text-") + row.encoding + ".fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] { WriteFile(fifo, kGerman + "\n"); });
        const std::string document = dir / "fifo.ps";
        ProcessResult r
            = RunKarvoPrint(With(kQuiet, { "--encoding", row.encoding, "-o", document, fifo }), kFixedClock);
        writer.join();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string bytes = ReadFile(document);
        EXPECT_EQ(bytes.find("KarvoCodes") != std::string::npos, row.reencoded);
        const std::string fromFile = ReadFile(Print(kGerman + "\n", With(kQuiet, { "--encoding", row.encoding })));
        const std::string fifoHeader = "(" + fifo + ") show";
        ASSERT_NE(bytes.find(fifoHeader), std::string::npos);
        bytes.replace(bytes.find(fifoHeader), fifoHeader.size(), "(" + dir / "input.txt" + ") show");
        EXPECT_TRUE(WithoutDscNamesAndDates(bytes) == WithoutDscNamesAndDates(fromFile))
            << "the document of the file of its bytes";
        if (!row.reencoded) {
            EXPECT_NE(bytes.find("(" + kGerman + ") show crlf"), std::string::npos);
            continue;
        }
        std::vector<std::string> texts = SheetTexts(document);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(kGerman), std::string::npos) << texts[0];
    }
}

// A UTF-8 name in the header of a UTF-8 text prints as its characters.
TEST_F(GhostscriptTest, TheFileNameFollowsTheText)
{
    std::string document = Print(kCzech + "\n", kQuiet, "\u017elu\u0165ou\u010dk\u00fd.txt");
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> texts = SheetTexts(document);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\u017elu\u0165ou\u010dk\u00fd.txt"), std::string::npos) << texts[0];
}

// Characters that no font has print as the mark (a wide one as two), and
// karvo-print says how many of which file. U+10FFFD and U+3FFFD are in
// no font.
TEST_F(GhostscriptTest, CharactersWithoutAGlyphAreMarkedAndCounted)
{
    std::string input = dir / "nowhere.txt";
    WriteFile(input, "\U0010FFFD\U0010FFFC\U0010FFFB abc \U0003FFFD\U0003FFFC \u00e9\n");
    std::string document = dir / "nowhere.ps";
    ProcessResult r = RunKarvoPrint(With(kQuiet, { "-o", document, input }), kFixedClock);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(input + ": 5 characters had no glyph"), std::string::npos) << r.err;
    std::vector<std::string> texts = SheetTexts(document);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("??? abc ???? \u00e9"), std::string::npos) << texts[0];
}

// Text of every script, from the system's fonts where the printer's lack
// a glyph: each layout with every decoration runs clean, and a PDF made of
// the document gives the text back.
const std::vector<std::string> kScripts = {
    kGerman,
    kPolish,
    kCzech,
    "Greek: \u039e\u03b5\u03c3\u03ba\u03b5\u03c0\u03ac\u03b6\u03c9 \u03c4\u03b7\u03bd "
    "\u03c8\u03c5\u03c7\u03bf\u03c6\u03b8\u03cc\u03c1\u03b1 \u03b2\u03b4\u03b5\u03bb\u03c5\u03b3\u03bc\u03af\u03b1.",
    "Russian: \u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
    "\u043c\u044f\u0433\u043a\u0438\u0445 \u0431\u0443\u043b\u043e\u043a.",
    "Chinese: \u6211\u80fd\u541e\u4e0b\u73bb\u7483\u800c\u4e0d\u4f24\u8eab\u4f53\u3002",
    "Japanese: \u79c1\u306f\u30ac\u30e9\u30b9\u3092\u98df\u3079\u3089\u308c\u307e\u3059\u3002",
    "Mixed: caf\u00e9 \u03b1\u2192\u03b2 \u2264 \u0416 \u4e2d\u6587 \u2713 end",
};

std::string Squeezed(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\f')
            out += c;
    }
    return out;
}

class ScriptsTest : public GhostscriptTest, public testing::WithParamInterface<const char*> { };

TEST_P(ScriptsTest, RunCleanAndReadBack)
{
    const std::string layout = GetParam();
    for (const char* watermark : { "dark", "outline" }) {
        SCOPED_TRACE(std::string("layout ") + layout + ", watermark " + watermark);
        std::string document = Print(Joined(kScripts),
            { "--layout", layout, "--encoding", "utf-8", "--border", "fountain", "--watermark", watermark,
                "--watermark-text", "\u0391\u03b8\u03ae\u03bd\u03b1", "--watermark-text", "\u6c34\u5370",
                "--line-numbers", "--page-numbers", "--date-stamp", "--file-name" },
            "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442 \u6587.txt");
        ASSERT_FALSE(HasFailure());
        ProcessResult run = Gs({ "-sDEVICE=nullpage", document });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out + run.err, "");
        const std::string pdf = dir / "document.pdf";
        ProcessResult made = Gs({ "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, document });
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ProcessResult text = RunProcess({ "/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-" });
        ASSERT_EQ(text.exitCode, 0) << "pdftotext (poppler-utils) is needed: " << text.err;
        const std::string back = Squeezed(text.out);
        for (const std::string& line : kScripts)
            EXPECT_NE(back.find(Squeezed(line)), std::string::npos) << line << "\n" << text.out;
        for (const char* shown : { "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u6587.txt",
                 "\u0391\u03b8\u03ae\u03bd\u03b1", "\u6c34\u5370" })
            EXPECT_NE(back.find(shown), std::string::npos) << shown << "\n" << text.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScriptsTest, testing::Values("1", "2", "4"),
    [](const testing::TestParamInfo<const char*>& row) { return std::string("Up") + row.param; });

// A document carries only the glyphs of the system fonts that it prints.
TEST_F(GhostscriptTest, SystemFontsCarryOnlyTheGlyphsUsed)
{
    const std::string document = Print("\u0416 and \u0416 again\n", With(kQuiet, { "--encoding", "utf-8" }));
    ASSERT_FALSE(HasFailure());
    const std::string bytes = ReadFile(document);
    EXPECT_NE(bytes.find("/CharStrings 2 dict dup begin /.notdef 0 def"), std::string::npos);
    EXPECT_NE(bytes.find("/uni0416 "), std::string::npos);
    EXPECT_LT(bytes.size(), 12000u);
    EXPECT_EQ(Gs({ "-sDEVICE=nullpage", document }).err, "");
}

// A text of thousands of ideographs: thirty parts, whose font bytes
// include the PostScript delimiters [ ] { } < >, each a font of its own,
// of glyph data cut into strings where a Type 42 font may be cut.
TEST_F(GhostscriptTest, ThousandsOfIdeographsRunClean)
{
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 6600; c++) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
        if ((c - 0x4E00) % 40 == 39)
            text += '\n';
    }
    const std::string document = Print(text, With(kQuiet, { "--encoding", "utf-8" }));
    ASSERT_FALSE(HasFailure());
    ProcessResult run = Gs({ "-sDEVICE=nullpage", document });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out + run.err, "");
    // Every string of the fonts' data is of odd length, the last byte
    // dropped, and no longer than a string may be.
    const std::string bytes = ReadFile(document);
    size_t strings = 0;
    for (size_t at = bytes.find("/sfnts ["); at != std::string::npos; at = bytes.find("/sfnts [", at + 1)) {
        const size_t end = bytes.find("] def FontName", at);
        for (size_t open = bytes.find('<', at); open < end; open = bytes.find('<', open + 1)) {
            const size_t close = bytes.find('>', open);
            size_t digits = 0;
            for (size_t i = open + 1; i < close; i++)
                digits += std::isxdigit(static_cast<unsigned char>(bytes[i])) ? 1 : 0;
            EXPECT_EQ(digits / 2 % 2, 1u);
            EXPECT_LE(digits / 2, 65535u);
            strings++;
        }
    }
    EXPECT_GT(strings, 1u);
    // Every line comes back from a PDF of it, those where one part of the
    // face follows another among them.
    const std::string pdf = dir / "ideographs.pdf";
    ASSERT_EQ(Gs({ "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, document }).exitCode, 0);
    ProcessResult back = RunProcess({ "/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-" });
    ASSERT_EQ(back.exitCode, 0) << back.err;
    std::string read;
    for (char c : back.out) {
        if (c != ' ' && c != '\n' && c != '\f')
            read += c;
    }
    size_t lines = 0;
    for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1, lines++)
        EXPECT_NE(read.find(text.substr(from, end - from)), std::string::npos) << "line " << lines + 1;
    EXPECT_EQ(lines, 165u);
}

// The UTF-8 of the characters from first to last, lines of 40.
std::string IdeographLines(char32_t first, char32_t last)
{
    std::string text;
    for (char32_t c = first; c <= last; c++) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
        if ((c - first) % 40 == 39 || c == last)
            text += '\n';
    }
    return text;
}

// The characters karvo-print said printed as the mark, over all its files.
unsigned long MarksReported(const std::string& err)
{
    unsigned long marks = 0;
    static const std::regex kMarks(R"(: (\d+) characters? had no glyph)");
    for (std::sregex_iterator it(err.begin(), err.end(), kMarks), end; it != end; ++it)
        marks += std::stoul((*it)[1].str());
    return marks;
}

// Every CJK unified ideograph of the basic block in one document: each
// prints that the system's fonts have, however many parts of codes that
// takes. The same characters printed in files of a thousand, each of a
// few parts, say which ones the fonts lack; the whole document marks
// exactly those, Ghostscript runs it, and its PDF gives back the rest.
TEST_F(GhostscriptTest, EveryIdeographOfTheBlockPrintsInOneDocument)
{
    constexpr char32_t kFirst = 0x4E00, kLast = 0x9FFF;
    const std::vector<std::string> args = With(kQuiet, { "--encoding", "utf-8" });
    std::vector<std::string> pieces = args;
    pieces.insert(pieces.end(), { "-o", dir / "pieces.ps" });
    for (char32_t from = kFirst; from <= kLast; from += 1000) {
        const std::string name = dir / ("piece" + std::to_string(from) + ".txt");
        WriteFile(name, IdeographLines(from, std::min<char32_t>(from + 999, kLast)));
        pieces.push_back(name);
    }
    ProcessResult apart = RunKarvoPrint(pieces, kFixedClock);
    ASSERT_EQ(apart.exitCode, 0) << apart.err;
    const unsigned long lacking = MarksReported(apart.err);
    if (lacking > (kLast - kFirst + 1) / 2)
        GTEST_SKIP() << "no system font has the ideographs (" << lacking << " lacking)";

    const std::string text = IdeographLines(kFirst, kLast);
    const std::string input = dir / "ideographs.txt";
    const std::string document = dir / "ideographs.ps";
    WriteFile(input, text);
    ProcessResult whole = RunKarvoPrint(With(args, { "-o", document, input }), kFixedClock);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(MarksReported(whole.err), lacking) << whole.err;
    EXPECT_EQ(whole.err.find("a document can carry"), std::string::npos) << whole.err;
    // More parts than the printable ASCII bytes can name: font bytes from
    // 128 up.
    EXPECT_NE(ReadFile(document).find("/KarvoPart128 ["), std::string::npos);
    ProcessResult run = Gs({ "-sDEVICE=nullpage", document });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out + run.err, "");

    const std::string pdf = dir / "ideographs.pdf";
    ASSERT_EQ(Gs({ "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, document }).exitCode, 0);
    ProcessResult back = RunProcess({ "/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-" });
    ASSERT_EQ(back.exitCode, 0) << back.err;
    std::set<std::string> read;
    for (size_t i = 0; i + 3 <= back.out.size(); i++) {
        if ((static_cast<unsigned char>(back.out[i]) & 0xF0) == 0xE0)
            read.insert(back.out.substr(i, 3));
    }
    unsigned long absent = 0;
    for (size_t i = 0; i < text.size(); i += 3) {
        if (text[i] == '\n')
            i -= 2;
        else
            absent += read.count(text.substr(i, 3)) ? 0 : 1;
    }
    EXPECT_EQ(absent, lacking);
}

// The UTF-8 of the characters of the Basic Multilingual Plane from first
// to last, lines of 40, without the surrogates and the noncharacters.
std::string PlaneLines(char32_t first, char32_t last)
{
    std::string text;
    size_t column = 0;
    for (char32_t c = first; c <= last; c++) {
        if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
            continue;
        if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
        } else {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        text += static_cast<char>(0x80 | (c & 0x3F));
        if (++column == 40) {
            text += '\n';
            column = 0;
        }
    }
    if (column > 0)
        text += '\n';
    return text;
}

// The first characters of the first parts of a document's first level,
// by the glyph names of their codes, and the level's font byte.
std::string LevelCharacters(const std::string& document, size_t most, int* level)
{
    std::string characters;
    static const std::regex kLevelPart(R"(/KarvoPart(\d+)-\d+ \[\r\n32 /uni([0-9A-F]{4}))");
    const std::string bytes = ReadFile(document);
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), kLevelPart), end; it != end && most > 0; ++it, most--) {
        if (characters.empty())
            *level = std::stoi((*it)[1].str());
        else if (std::stoi((*it)[1].str()) != *level)
            break;
        const auto c = static_cast<char32_t>(std::stoul((*it)[2].str(), nullptr, 16));
        characters += PlaneLines(c, c).substr(0, c < 0x800 ? 2 : 3);
    }
    return characters;
}

// Every character of the Basic Multilingual Plane in one document, more
// than the parts of one font byte each can hold: the last font bytes
// select levels of two-byte characters, and every character the system's
// fonts have prints, as the same characters in files of a thousand say.
// Ghostscript runs it, its PDF gives back every ideograph and syllable
// that those files' PDF does, and a header name of characters of the levels is
// shortened to its room with its escapes whole.
TEST_F(GhostscriptTest, EveryCharacterOfThePlanePrintsInOneDocument)
{
    constexpr char32_t kFirst = 0xA0, kLast = 0xFFFF;
    const std::vector<std::string> args = With(kQuiet, { "--encoding", "utf-8" });
    std::vector<std::string> pieces = args;
    pieces.insert(pieces.end(), { "-o", dir / "pieces.ps" });
    for (char32_t from = kFirst; from <= kLast; from += 1000) {
        const std::string name = dir / ("piece" + std::to_string(from) + ".txt");
        WriteFile(name, PlaneLines(from, std::min<char32_t>(from + 999, kLast)));
        pieces.push_back(name);
    }
    ProcessResult apart = RunKarvoPrint(pieces, kFixedClock);
    ASSERT_EQ(apart.exitCode, 0) << apart.err;
    const unsigned long lacking = MarksReported(apart.err);

    const std::string text = PlaneLines(kFirst, kLast);
    const std::string input = dir / "plane.txt";
    const std::string document = dir / "plane.ps";
    WriteFile(input, text);
    ProcessResult whole = RunKarvoPrint(With(args, { "-o", document, input }), kFixedClock);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(MarksReported(whole.err), lacking) << whole.err;
    EXPECT_EQ(whole.err.find("a document can carry"), std::string::npos) << whole.err;
    int level = 0;
    const std::string levelCharacters = LevelCharacters(document, 12, &level);
    if (levelCharacters.empty())
        GTEST_SKIP() << "the system's fonts fill no more parts than there are font bytes";
    ProcessResult run = Gs({ "-sDEVICE=nullpage", document });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out + run.err, "");
    // The CJK ideographs and Hangul syllables pdftotext reads from the
    // PDF of a document.
    auto readBack = [&](const std::string& ps, const std::string& pdf) {
        std::set<std::string> read;
        EXPECT_EQ(Gs({ "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps }).exitCode, 0);
        ProcessResult back = RunProcess({ "/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-" });
        EXPECT_EQ(back.exitCode, 0) << back.err;
        for (size_t i = 0; i + 3 <= back.out.size(); i++) {
            const auto lead = static_cast<unsigned char>(back.out[i]);
            if ((lead & 0xF0) != 0xE0)
                continue;
            const char32_t c = (lead & 0x0Fu) << 12 | (back.out[i + 1] & 0x3Fu) << 6 | (back.out[i + 2] & 0x3Fu);
            if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3))
                read.insert(back.out.substr(i, 3));
        }
        return read;
    };
    const std::set<std::string> fromPieces = readBack(dir / "pieces.ps", dir / "pieces.pdf");
    EXPECT_GT(fromPieces.size(), 20000u);
    const std::set<std::string> fromWhole = readBack(document, dir / "plane.pdf");
    std::string missing;
    for (const std::string& c : fromPieces)
        missing += fromWhole.count(c) ? "" : c;
    EXPECT_EQ(missing, "");

    // The same text under a long name of characters of the levels.
    std::string deep = dir.path();
    for (int i = 0; i < 3; i++) {
        deep += "/" + levelCharacters + "-" + std::to_string(i);
        mkdir(deep.c_str(), 0755);
    }
    const std::string named = deep + "/" + levelCharacters + ".txt";
    WriteFile(named, text);
    const std::string titled = dir / "titled.ps";
    ProcessResult r = RunKarvoPrint(With(args, { "-o", titled, named }), kFixedClock);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(MarksReported(r.err), lacking) << r.err;
    const std::string bytes = ReadFile(titled);
    const size_t header = bytes.find("0 setgray 13  /Helvetica-Bold F");
    ASSERT_NE(header, std::string::npos);
    const size_t open = bytes.find("\r\n(", header), close = bytes.find(") show\r\n", open);
    ASSERT_NE(close, std::string::npos);
    const std::string shown = bytes.substr(open + 3, close - open - 3);
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string("\xFF") + static_cast<char>(level)), std::string::npos) << shown;
    ProcessResult titledRun = Gs({ "-sDEVICE=nullpage", titled });
    EXPECT_EQ(titledRun.out + titledRun.err, "");
    ExpectInsideTheMargin(titled);
}

// The places of the remembered faces the shortage tests run with: none
// (a file stands where the folder would be), so that fontconfig reads its
// files under the limit; and one the run without the limit fills, so that
// the remembered faces and cuts are read under it.
// (Unused where a sanitizer skips both.)
[[maybe_unused]] std::vector<std::string> CachePlaces(const TempDir& dir, const std::string& input)
{
    return { input, dir / "cache" };
}

// With the address space limited from 20 MB up, karvo-print on a Greek
// and Chinese text is never killed by a signal, and a run that does not
// end well says why: the memory, not a missing font or library.
TEST(FontShortageTest, LimitedAddressSpaceFailsWithTheCause)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
#else
    TempDir dir;
    const std::string input = dir / "omega.txt";
    WriteFile(input, "\u03a9mega \u03b1\u03b2\u03b3 \u6f22\u5b57 \u0442\u0435\u043a\u0441\u0442\n");
    for (const std::string& cache : CachePlaces(dir, input)) {
        SCOPED_TRACE("XDG_CACHE_HOME=" + cache);
        const std::vector<std::string> env = { "XDG_CONFIG_HOME=" + dir.path(), "XDG_CACHE_HOME=" + cache };
        // What a run with all the memory it wants says, if anything.
        const ProcessResult free = RunProcess({ KARVO_PRINT, "-o", dir / "omega.ps", input }, env);
        ASSERT_EQ(free.exitCode, 0) << free.err;
        int ended = 0;
        for (int kb = 20000; kb <= 160000; kb += 4000) {
            ProcessResult r = RunProcess({ "/bin/sh", "-c", "ulimit -v " + std::to_string(kb) + " && exec \"$@\"", "sh",
                                             KARVO_PRINT, "-o", dir / "omega.ps", input },
                env);
            SCOPED_TRACE("ulimit -v " + std::to_string(kb));
            EXPECT_LT(r.exitCode, 128) << r.err;
            if (r.exitCode == 0) {
                ended++;
                EXPECT_EQ(r.err, free.err);
                continue;
            }
            EXPECT_NE(r.exitCode, 1) << r.err; // the input is there
            EXPECT_NE(r.err.find("RC="), std::string::npos) << r.err;
            EXPECT_TRUE(r.err.find("memory") != std::string::npos || r.err.find("map") != std::string::npos
                || r.err.find("open files") != std::string::npos)
                << r.err;
        }
        EXPECT_GT(ended, 0) << "not even 160 MB were enough";
    }
#endif
}

// With the descriptors limited from 4 up, karvo-print on a Greek and
// Chinese text is never killed by a signal; a run that ends well made the
// same document as a run without the limit (fontconfig read all of its
// configuration, so the same faces were chosen and no character became
// the mark), and one that does not says it was short of descriptors.
TEST(FontShortageTest, FewDescriptorsFailWithTheCause)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's run time opens files of its own, at any moment";
#else
    TempDir dir;
    const std::string input = dir / "omega.txt";
    WriteFile(input, "\u03a9mega \u03b1\u03b2\u03b3 \u6f22\u5b57 \u0442\u0435\u043a\u0441\u0442\n");
    for (const std::string& cache : CachePlaces(dir, input)) {
        SCOPED_TRACE("XDG_CACHE_HOME=" + cache);
        const std::vector<std::string> env
            = { "XDG_CONFIG_HOME=" + dir.path(), "SOURCE_DATE_EPOCH=700000000", "XDG_CACHE_HOME=" + cache };
        const std::string document = dir / "omega.ps";
        const ProcessResult free = RunProcess({ KARVO_PRINT, "-o", document, input }, env);
        ASSERT_EQ(free.exitCode, 0) << free.err;
        const std::string expected = ReadFile(document);
        int ended = 0;
        for (int n = 4; n <= 40; n++) {
            remove(document.c_str());
            ProcessResult r = RunProcess({ "/bin/sh", "-c", "ulimit -n " + std::to_string(n) + " && exec \"$@\"", "sh",
                                             KARVO_PRINT, "-o", document, input },
                env);
            SCOPED_TRACE("ulimit -n " + std::to_string(n));
            // Too few for the dynamic loader to open karvo-print's libraries.
            if (r.exitCode == 127 && r.err.find("error while loading shared libraries") != std::string::npos)
                continue;
            EXPECT_LT(r.exitCode, 128) << r.err;
            if (r.exitCode == 0) {
                ended++;
                EXPECT_EQ(r.err, free.err);
                EXPECT_TRUE(ReadFile(document) == expected) << "not the document of a run without the limit";
                continue;
            }
            EXPECT_NE(r.err.find("RC="), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Too many open files"), std::string::npos) << r.err;
        }
        EXPECT_GT(ended, 0) << "not even 40 descriptors were enough";
    }
#endif
}

// Without fontconfig, such characters print as the mark, and karvo-print
// says why.
TEST_F(GhostscriptTest, WithoutTheFontLibrariesTheMarkPrints)
{
    std::string input = dir / "greek.txt";
    WriteFile(input, "\u03b1\u03b2 abc\n");
    std::string document = dir / "greek.ps";
    std::vector<std::string> env = kFixedClock;
    env.push_back("KARVO_FONTCONFIG=libkarvo-no-such-library.so");
    ProcessResult r = RunKarvoPrint(With(kQuiet, { "-o", document, input }), env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("needs libfontconfig1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(input + ": 2 characters had no glyph"), std::string::npos) << r.err;
    std::vector<std::string> texts = SheetTexts(document);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("?? abc"), std::string::npos) << texts[0];
}

// ---------------------------------------------------------------------------
// How the bytes of a file and its name become characters, read back from
// a PDF made by ps2pdf: a UTF-8 name and watermark beside an ASCII text,
// UTF-8 texts with a stray byte or cut in their last character, and the
// characters that take no column.

class DecodingTest : public GhostscriptTest {
protected:
    // karvo-print's document of input under args, its stderr in *err.
    std::string PrintFile(const std::string& input, const std::vector<std::string>& args, std::string* err)
    {
        const std::string document = dir / "decoded.ps";
        ProcessResult r = RunKarvoPrint(With(args, { "-o", document, input }), kFixedClock);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        *err = r.err;
        return document;
    }

    // The text pdftotext finds in ps2pdf's PDF of document.
    std::string PdfText(const std::string& document, bool layout = false)
    {
        const std::string pdf = dir / "decoded.pdf";
        ProcessResult made = RunProcess({ "/usr/bin/ps2pdf", document, pdf });
        EXPECT_EQ(made.exitCode, 0) << "ps2pdf (Ghostscript) is needed: " << made.err;
        std::vector<std::string> argv = { "/usr/bin/pdftotext", "-enc", "UTF-8" };
        if (layout)
            argv.push_back("-layout");
        argv.insert(argv.end(), { pdf, "-" });
        ProcessResult text = RunProcess(argv);
        EXPECT_EQ(text.exitCode, 0) << "pdftotext (poppler-utils) is needed: " << text.err;
        return text.out;
    }
};

// A folder and a file named in German, holding a line of ASCII, with a
// German watermark: the header and the watermark show their letters.
TEST_F(DecodingTest, AUtf8NameBesideAnAsciiText)
{
    ASSERT_EQ(mkdir((dir / "\u00dcber").c_str(), 0755), 0);
    const std::string input = dir / "\u00dcber/\u00c4rger.txt";
    WriteFile(input, "plain ascii\nand a second line\n");
    std::string err;
    const std::string document = PrintFile(input,
        { "--layout", "1", "--copies", "1", "--file-name", "--watermark", "dark", "--watermark-text",
            "Entwurf \u00c4\u00d6\u00dc" },
        &err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Gs({ "-sDEVICE=nullpage", document }).err, "");
    const std::string text = PdfText(document);
    EXPECT_NE(text.find("\u00dcber/\u00c4rger.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("plain ascii"), std::string::npos) << text;
    EXPECT_NE(Squeezed(text).find("Entwurf\u00c4\u00d6\u00dc"), std::string::npos) << text;
    EXPECT_EQ(text.find("\u02c6"), std::string::npos) << "no circumflex for a UTF-8 lead byte\n" << text;
}

// A Russian text with one stray byte prints as Russian, the byte as one
// mark, and karvo-print counts it as an invalid byte, not as a character
// without a glyph.
TEST_F(DecodingTest, ARussianTextWithAStrayByte)
{
    const std::string first = "\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
                              "\u043c\u044f\u0433\u043a\u0438\u0445 \u0431\u0443\u043b\u043e\u043a,";
    const std::string second = "\u0434\u0430 \u0432\u044b\u043f\u0435\u0439 \u0447\u0430\u044e.";
    const std::string input = dir / "\u0437\u0430\u043c\u0435\u0442\u043a\u0438.txt";
    WriteFile(input, first + "\n" + second + " \xff " + second + "\n" + first + "\n");
    std::string err;
    const std::string document = PrintFile(input, kQuiet, &err);
    EXPECT_NE(err.find(input + ": 1 invalid byte of UTF-8 printed as \"?\"\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("had no glyph"), std::string::npos) << err;
    const std::string text = Squeezed(PdfText(document));
    EXPECT_NE(text.find(Squeezed(first)), std::string::npos) << text;
    EXPECT_NE(text.find(Squeezed(second + " ? " + second)), std::string::npos) << text;
    EXPECT_EQ(text.find("\u00d0"), std::string::npos) << "no Latin-1 for a UTF-8 lead byte\n" << text;
}

// A Chinese text cut by head -c two bytes into its last character: the
// text prints as Chinese, the two bytes as two marks.
TEST_F(DecodingTest, AChineseTextCutShort)
{
    const std::string line = "\u6211\u80fd\u541e\u4e0b\u73bb\u7483\u800c\u4e0d\u4f24\u8eab\u4f53\u3002";
    std::string whole;
    for (int i = 0; i < 20; i++)
        whole += line + "\n";
    whole += "\u6c34\u5370";
    const std::string input = dir / "cut.txt";
    WriteFile(input, whole.substr(0, whole.size() - 1));
    std::string err;
    const std::string document = PrintFile(input, kQuiet, &err);
    EXPECT_NE(err.find(input + ": 2 invalid bytes of UTF-8 printed as \"?\"\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("had no glyph"), std::string::npos) << err;
    const std::string text = Squeezed(PdfText(document));
    EXPECT_NE(text.find(line + line), std::string::npos) << text;
    EXPECT_NE(text.find(line + "\u6c34??"), std::string::npos) << text;
}

// A byte order mark, zero width spaces and non-joiners print nothing and
// take no column: the words around them come back whole, and a bar after
// them stands where it stands without them.
TEST_F(DecodingTest, ZeroWidthCharactersPrintNothing)
{
    const std::string input = dir / "zero-width.txt";
    WriteFile(input,
        "\ufeffThe first line.\n"
        "long\u200bword\u200bbreaks here |\n"
        "longwordbreaks here |\n"
        "Auf\u200claden und Schaf\u200cfell |\n"
        "Aufladen und Schaffell |\n"
        "\u0416\u200c\u0416 \u4e2d\u200b\u6587 |\n"
        "\u0416\u0416 \u4e2d\u6587 |\n");
    std::string err;
    const std::string document = PrintFile(input, kQuiet, &err);
    EXPECT_EQ(err, "");
    const std::string text = PdfText(document);
    EXPECT_NE(text.find("\nThe first line.\n"), std::string::npos) << text;
    for (const char* shown : { "longwordbreaks here |", "Aufladen und Schaffell |", "\u0416\u0416 \u4e2d\u6587 |" })
        EXPECT_NE(text.find(std::string(shown) + "\n" + shown), std::string::npos) << shown << "\n" << text;
    for (const char* none : { "\u200b", "\u200c", "\ufeff" })
        EXPECT_EQ(text.find(none), std::string::npos) << text;
    // Column by column as the lines without them.
    const std::string layout = PdfText(document, true);
    std::vector<size_t> bars;
    std::stringstream lines(layout);
    for (std::string l; std::getline(lines, l);) {
        if (l.find('|') != std::string::npos)
            bars.push_back(l.find('|'));
    }
    ASSERT_EQ(bars.size(), 6u) << layout;
    for (size_t i = 0; i < bars.size(); i += 2)
        EXPECT_EQ(bars[i], bars[i + 1]) << layout;
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Text read back from a PDF made of the document with ps2pdf, as pdftotext
// gives its words and their boxes.

struct PdfWord {
    double xMin, xMax, yMin;
    std::string text;
};

std::string DecodedEntities(std::string text)
{
    const std::pair<const char*, const char*> entities[] = { { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" },
        { "&apos;", "'" }, { "&#39;", "'" }, { "&amp;", "&" } };
    for (const auto& [entity, character] : entities) {
        for (size_t at; (at = text.find(entity)) != std::string::npos;)
            text.replace(at, strlen(entity), character);
    }
    return text;
}

// The lines of the document's words, page by page, top to bottom, each
// left to right: words of one line share their top.
std::vector<std::vector<PdfWord>> PdfLines(const std::string& bbox)
{
    static const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
    std::vector<std::vector<PdfWord>> lines;
    for (size_t page = bbox.find("<page"); page != std::string::npos;) {
        const size_t next = bbox.find("<page", page + 1);
        const std::string text = bbox.substr(page, next == std::string::npos ? std::string::npos : next - page);
        std::vector<PdfWord> words;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
            words.push_back(
                { std::stod((*it)[1]), std::stod((*it)[3]), std::stod((*it)[2]), DecodedEntities((*it)[4]) });
        std::stable_sort(words.begin(), words.end(), [](const PdfWord& a, const PdfWord& b) {
            return std::abs(a.yMin - b.yMin) > 0.5 ? a.yMin < b.yMin : a.xMin < b.xMin;
        });
        for (size_t i = 0; i < words.size(); i++) {
            if (i == 0 || std::abs(words[i - 1].yMin - words[i].yMin) > 0.5)
                lines.emplace_back();
            lines.back().push_back(words[i]);
        }
        page = next;
    }
    return lines;
}

// A line of words laid out in the text's columns: each word at the column
// its left edge is in, counted in cells from left.
std::string LaidOut(const std::vector<PdfWord>& words, size_t first, double left, double cell)
{
    std::string line;
    for (size_t i = first; i < words.size(); i++) {
        const long column = std::lround((words[i].xMin - left) / cell);
        if (column > static_cast<long>(line.size()))
            line.append(static_cast<size_t>(column) - line.size(), ' ');
        else if (!line.empty())
            line += ' ';
        line += words[i].text;
    }
    return line;
}

// The text with its tabs expanded to stops every width columns, as an
// editor shows it.
std::string ExpandTabs(const std::string& text, size_t width)
{
    std::string out;
    size_t column = 0;
    for (char c : text) {
        if (c == '\n') {
            out += c;
            column = 0;
        } else if (c == '\t') {
            const size_t n = width - column % width;
            out.append(n, ' ');
            column += n;
        } else {
            out += c;
            column++;
        }
    }
    return out;
}

std::vector<std::string> SplitText(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string WithoutTrailingBlanks(std::string line)
{
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

const std::vector<std::string> kBodyOnly = { "--layout", "1", "--copies", "1", "--watermark", "none", "--no-date-stamp",
    "--no-page-numbers", "--no-file-name" };

class PdfTextTest : public GhostscriptTest {
protected:
    // The document made a PDF by ps2pdf, and pdftotext's words of it
    // (-bbox), or its text when bbox is false.
    std::string PdfText(const std::string& document, bool bbox)
    {
        const std::string pdf = dir / ("document" + std::to_string(++pdfs) + ".pdf");
        // ps2pdf comes with Ghostscript, beside gs.
        const std::string ps2pdf = gs.substr(0, gs.rfind('/') + 1) + "ps2pdf";
        ProcessResult made = RunProcess({ ps2pdf, document, pdf });
        EXPECT_EQ(made.exitCode, 0) << "ps2pdf (Ghostscript) is needed: " << made.err;
        std::vector<std::string> argv = { "/usr/bin/pdftotext", "-enc", "UTF-8" };
        if (bbox)
            argv.push_back("-bbox");
        argv.insert(argv.end(), { pdf, "-" });
        ProcessResult text = RunProcess(argv);
        EXPECT_EQ(text.exitCode, 0) << "pdftotext (poppler-utils) is needed: " << text.err;
        return text.out;
    }

    int pdfs = 0;
};

// A C source indented with tabs, tabs after its code, its lines numbered
// past 9 and 99: read back from the PDF, every line stands in the columns
// it has in an editor, the same with line numbers (after the number) as
// without them.
TEST_F(PdfTextTest, SourceWithTabsLinesUpWithAndWithoutNumbers)
{
    std::string source = "/* ring.c: a ring buffer */\n#include <stddef.h>\n\n"
                         "struct ring {\n\tchar\t*data;\t/* the bytes */\n\tsize_t\tsize;\t/* their count */\n"
                         "\tsize_t\thead, tail;\n};\n\n";
    for (int i = 0; source.size() < 6000; i++) {
        const std::string n = std::to_string(i);
        source += "int\nring_put" + n + "(struct ring *r, char c)\n{\n\tif (r->size == " + n
            + ")\t\t/* full */\n\t\treturn -1;\n\tr->data[r->tail++] = c;\t/* store */\n"
              "\tswitch (c) {\n\tcase 9:\treturn 8;\n\tdefault:\treturn 1;\n\t}\n}\n\n";
    }
    const std::vector<std::string> lines = SplitText(source);
    ASSERT_GT(lines.size(), 150u);
    for (const int tabs : { 8, 4 }) {
        SCOPED_TRACE("tab size " + std::to_string(tabs));
        const std::vector<std::string> shown = SplitText(ExpandTabs(source, static_cast<size_t>(tabs)));

        const auto plain = PdfLines(
            PdfText(Print(source, With(kBodyOnly, { "--no-line-numbers", "--tab-size", std::to_string(tabs) })), true));
        const auto numbered = PdfLines(
            PdfText(Print(source, With(kBodyOnly, { "--line-numbers", "--tab-size", std::to_string(tabs) })), true));
        ASSERT_FALSE(HasFailure());
        ASSERT_FALSE(plain.empty());
        // A cell's width from the longest word, and the left edge of the
        // text from the leftmost word: the first line starts at it.
        double left = 1e9, cell = 0;
        size_t longest = 0;
        for (const auto& line : plain) {
            for (const PdfWord& w : line) {
                left = std::min(left, w.xMin);
                if (w.text.size() > longest) {
                    longest = w.text.size();
                    cell = (w.xMax - w.xMin) / static_cast<double>(w.text.size());
                }
            }
        }
        std::vector<std::string> nonEmpty;
        for (const std::string& line : shown) {
            if (line.find_first_not_of(' ') != std::string::npos)
                nonEmpty.push_back(WithoutTrailingBlanks(line));
        }
        ASSERT_EQ(plain.size(), nonEmpty.size());
        for (size_t i = 0; i < plain.size(); i++)
            EXPECT_EQ(LaidOut(plain[i], 0, left, cell), nonEmpty[i]) << "without numbers, line " << i + 1;

        // Numbered: the number, a blank, then the text in its columns,
        // counted from the cell after that blank.
        ASSERT_EQ(numbered.size(), lines.size());
        for (size_t i = 0; i < numbered.size(); i++) {
            const std::vector<PdfWord>& words = numbered[i];
            ASSERT_EQ(words[0].text, std::to_string(i + 1));
            EXPECT_EQ(LaidOut(words, 1, words[0].xMax + cell, cell), WithoutTrailingBlanks(shown[i]))
                << "numbered line " << i + 1;
        }
    }
}

// A log with a Ctrl-Z inside a line, and Ctrl-Z bytes at its end as an
// old editor leaves them: read back from the PDF, the line holds ^Z where
// the byte was and the log goes on to its last line; the Ctrl-Z bytes at
// the end print nothing, and no Ctrl-Z byte reaches the document.
TEST_F(PdfTextTest, LogWithACtrlZGoesOnToItsEnd)
{
    const std::string log = "2024-03-02 10:15:04 INFO  modem: dialing\n"
                            "2024-03-02 10:15:07 DEBUG modem: got 6 bytes: AT\x1A OK\n"
                            "2024-03-02 10:15:07 INFO  modem: connected at 9600\n"
                            "2024-03-02 10:15:09 WARN  modem: carrier lost\n"
                            "2024-03-02 10:15:09 INFO  modem: hung up\n\x1A\x1A\x1A";
    for (const char* numbers : { "--line-numbers", "--no-line-numbers" }) {
        for (const char* encoding : { "auto", "as-is", "utf-8" }) {
            SCOPED_TRACE(std::string(numbers) + ", " + encoding);
            const std::string document = Print(log, With(kBodyOnly, { numbers, "--encoding", encoding }));
            ASSERT_FALSE(HasFailure());
            EXPECT_EQ(ReadFile(document).find('\x1A'), std::string::npos);
            const std::string text = PdfText(document, false);
            std::vector<std::string> back;
            for (const std::string& line : SplitText(text)) {
                std::string kept = line;
                kept.erase(0, kept.find_first_not_of(" \f"));
                if (!kept.empty())
                    back.push_back(kept);
            }
            const std::vector<std::string> want
                = { "2024-03-02 10:15:04 INFO modem: dialing", "2024-03-02 10:15:07 DEBUG modem: got 6 bytes: AT^Z OK",
                      "2024-03-02 10:15:07 INFO modem: connected at 9600",
                      "2024-03-02 10:15:09 WARN modem: carrier lost", "2024-03-02 10:15:09 INFO modem: hung up" };
            ASSERT_EQ(back.size(), want.size()) << text;
            for (size_t i = 0; i < want.size(); i++) {
                std::string got = back[i];
                if (std::string(numbers) == "--line-numbers") {
                    ASSERT_TRUE(got.starts_with(std::to_string(i + 1) + " ")) << got;
                    got.erase(0, got.find(' ') + 1);
                }
                EXPECT_EQ(got, want[i]);
            }
        }
    }
}
// Where a line switches between Courier and a system font, the PDF's text
// reads as the line was written: each system-font glyph starts where its
// cell does and advances as far as the text positions say, so pdftotext
// finds no gap to read as a space, in either of its modes and in every
// layout.

struct FontSwitchLine {
    const char* name;
    std::string line;
};

const FontSwitchLine kFontSwitchLines[] = {
    { "Vietnamese", "Ti\u1ebfng Vi\u1ec7t: Nguy\u1ec5n Th\u1ecb H\u01b0\u01a1ng \u0111\u00e3 \u0111\u1ebfn." },
    { "LatinAndCjk", "abc\u6f22\u5b57def \u4e2d\u6587text\u6df7\u5408 x\u3002" },
    { "BoxAndLetters", "\u2502ab\u2502cd\u2502 \u251c\u2500x\u2500\u2524 \u2554\u2550\u2557ok\u2588\u2580\u2584" },
    { "Tree", "\u251c\u2500\u2500 src/main.c \u2514\u2500\u2500 README" },
};

class FontSwitchTest : public GhostscriptTest, public testing::WithParamInterface<std::tuple<int, FontSwitchLine>> { };

TEST_P(FontSwitchTest, PdfTextReadsAsWritten)
{
    const auto& [layout, c] = GetParam();
    std::string document = Print("plain ascii line\n" + c.line + "\nlast line\n",
        { "--layout", std::to_string(layout), "--line-numbers", "--watermark", "none" }, "switch.txt");
    ASSERT_FALSE(HasFailure());
    const std::string pdf = dir / "switch.pdf";
    // ps2pdf comes with Ghostscript, beside gs.
    ProcessResult made = RunProcess({ gs.substr(0, gs.rfind('/') + 1) + "ps2pdf", document, pdf });
    ASSERT_EQ(made.exitCode, 0) << "ps2pdf (Ghostscript) is needed: " << made.err;
    for (const char* mode : { "", "-layout" }) {
        SCOPED_TRACE(std::string("pdftotext ") + mode);
        std::vector<std::string> argv = { "/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-" };
        if (*mode)
            argv.insert(argv.begin() + 1, mode);
        ProcessResult text = RunProcess(argv);
        ASSERT_EQ(text.exitCode, 0) << "pdftotext (poppler-utils) is needed: " << text.err;
        EXPECT_NE(text.out.find("2 " + c.line + "\n"), std::string::npos) << c.line << "\n" << text.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FontSwitchTest,
    testing::Combine(testing::Values(1, 2, 4), testing::ValuesIn(kFontSwitchLines)),
    [](const testing::TestParamInfo<std::tuple<int, FontSwitchLine>>& row) {
        return std::get<1>(row.param).name + std::string("Up") + std::to_string(std::get<0>(row.param));
    });

// Box drawing and block elements fill their cells: rendered at 300 dpi
// (where the thin lines of 4-Up are more than a pixel thick), the line of
// a box's top edge and of its left edge, and of a block of full blocks,
// is dark from end to end, without a light pixel between the cells or
// the lines.

struct Gray {
    int width = 0, height = 0;
    std::string pixels; // a byte a pixel, rows from the top
    bool Dark(int x, int y) const { return static_cast<unsigned char>(pixels[size_t(y) * width + x]) < 128; }
};

// A PGM file (P5) as Ghostscript writes it, comments and all.
Gray ReadPgm(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<int> fields;
    size_t at = 2;
    while (fields.size() < 3 && at < bytes.size()) {
        if (bytes[at] == '#') {
            at = bytes.find('\n', at);
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(bytes[at]))) {
            size_t end = at;
            while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])))
                end++;
            fields.push_back(std::stoi(bytes.substr(at, end - at)));
            at = end;
        } else {
            at++;
        }
    }
    Gray image;
    if (bytes.compare(0, 2, "P5") != 0 || fields.size() < 3)
        return image;
    image.width = fields[0];
    image.height = fields[1];
    image.pixels = bytes.substr(at + 1, size_t(image.width) * image.height);
    return image;
}

// The longest run of light pixels between the first and the last dark one
// of the row (across) or column that holds the most dark pixels.
int WidestGap(const Gray& image, bool across)
{
    const int lines = across ? image.height : image.width;
    const int length = across ? image.width : image.height;
    auto dark = [&](int line, int i) { return across ? image.Dark(i, line) : image.Dark(line, i); };
    int best = 0, bestCount = -1;
    for (int line = 0; line < lines; line++) {
        int count = 0;
        for (int i = 0; i < length; i++)
            count += dark(line, i) ? 1 : 0;
        if (count > bestCount) {
            bestCount = count;
            best = line;
        }
    }
    int first = -1, last = -1, widest = 0;
    for (int i = 0; i < length; i++) {
        if (!dark(best, i))
            continue;
        if (first < 0)
            first = i;
        else
            widest = std::max(widest, i - last - 1);
        last = i;
    }
    return first < 0 ? length : widest;
}

struct BoxDrawing {
    const char* name;
    std::string text;
};

const BoxDrawing kBoxDrawings[] = {
    { "SingleBox",
        "\u250c" + std::string() + "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510\n"
            + "\u2502          \u2502\n\u2502          \u2502\n\u2502          \u2502\n"
            + "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518\n" },
    { "DoubleBox",
        "\u2554" + std::string() + "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557\n"
            + "\u2551          \u2551\n\u2551          \u2551\n\u2551          \u2551\n"
            + "\u255a\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255d\n" },
    { "HeavyBox",
        "\u250f" + std::string() + "\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2513\n"
            + "\u2503          \u2503\n\u2503          \u2503\n\u2503          \u2503\n"
            + "\u2517\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u251b\n" },
    { "FullBlocks",
        "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\n"
        "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\n"
        "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\n" },
    // A lower half block over an upper one makes one band across the
    // rows.
    { "HalfBlocks",
        "\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\u2584\n"
        "\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580\n" },
};

class BoxDrawingTest : public GhostscriptTest, public testing::WithParamInterface<std::tuple<int, BoxDrawing>> { };

TEST_P(BoxDrawingTest, LinesJoinAcrossCellsAndRows)
{
    const auto& [layout, c] = GetParam();
    std::string document = Print(c.text,
        { "--layout", std::to_string(layout), "--no-line-numbers", "--watermark", "none", "--border", "none",
            "--no-file-name", "--no-date-stamp", "--no-page-numbers", "--copies", "1" },
        "box.txt");
    ASSERT_FALSE(HasFailure());
    const std::string image = dir / "box.pgm";
    ProcessResult r
        = Gs({ "-sDEVICE=pgmraw", "-r300", "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + image, document });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Gray gray = ReadPgm(image);
    ASSERT_GT(gray.width, 0) << "no PGM image from Ghostscript";
    EXPECT_EQ(WidestGap(gray, true), 0) << "a light gap along the line across";
    EXPECT_EQ(WidestGap(gray, false), 0) << "a light gap along the line down";
}

INSTANTIATE_TEST_SUITE_P(Layouts, BoxDrawingTest,
    testing::Combine(testing::Values(1, 2, 4), testing::ValuesIn(kBoxDrawings)),
    [](const testing::TestParamInfo<std::tuple<int, BoxDrawing>>& row) {
        return std::get<1>(row.param).name + std::string("Up") + std::to_string(std::get<0>(row.param));
    });

} // namespace
