// DSC documents as print servers and page tools read them: the comments
// and their order on every layout with each decoration, the pages
// Ghostscript makes of them against those of the same text in the
// printer's own form, and the pages psselect picks out or reverses, each
// as it is in the whole document.
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// A DSC line holds at most 255 bytes, CR LF aside.
constexpr size_t kDscLineMost = 255;

// Pages of 40 pixels an inch: enough to tell any mark, quick to compare.
constexpr char kResolution[] = "-r40";

std::string FindProgram(const std::string& name)
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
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

// A listing of about 400 output lines: two sheets in 4-Up, a few
// continued lines, tabs, escapes and a feed now and then.
std::string Listing()
{
    std::string text;
    for (int i = 1; i <= 330; i++) {
        const std::string n = std::to_string(i);
        if (i % 89 == 0)
            text += "\f";
        if (i % 11 == 0)
            text += "long line " + n + " " + std::string(150, 'x') + "\n";
        else if (i % 7 == 0)
            text += "\tcol\t(tab) " + n + " \\ back ((nested)) )(\n";
        else
            text += "line " + n + ": if (a) { b = c; } /* % comment */\n";
    }
    return text + "last line without an end (";
}

// Feeds where a page turns anyway: on the first page before any line,
// two in a row, right after a page filled, after a line continued across
// a page's end, and as the last byte.
std::string AwkwardFeeds()
{
    return "\f" + Lines(1, 65) + "wraps across " + std::string(100, 'w') + "\n" + "\f\f" + Lines(66, 131) + "\f"
        + Lines(132, 200) + "\f\f\f" + Lines(201, 330) + "\f";
}

// Ideographs and Cyrillic from the system's fonts, beside ASCII.
std::string Ideographs()
{
    std::string text;
    for (int i = 1; i <= 300; i++)
        text += "\u6211\u80fd\u541e\u4e0b\u73bb\u7483 " + std::to_string(i) + " \u0416\u0443\u0440\u043d\u0430\u043b "
            + (i % 5 == 0 ? std::string(60, 'c') + "\u4e2d\u6587" + std::string(40, 'd') : "") + "\n";
    return text;
}

std::string Empty()
{
    return {};
}

struct DscCase {
    const char* name;
    std::vector<std::string> args;
    std::string (*text)();
    bool a4;
};

const DscCase kCases[] = {
    { "PlainLetter",
        { "--paper", "letter", "--border", "none", "--watermark", "none", "--binding", "none", "--no-page-numbers",
            "--no-date-stamp", "--no-file-name", "--no-line-numbers", "--no-form-feeds" },
        Listing, false },
    { "ThinLightQuarterInchA4",
        { "--paper", "a4", "--border", "thin", "--watermark", "light", "--binding", ".25", "--page-numbers",
            "--date-stamp", "--file-name", "--line-numbers", "--form-feeds" },
        AwkwardFeeds, true },
    { "FountainOutlineHalfInchLetter",
        { "--paper", "letter", "--border", "fountain", "--watermark", "outline", "--binding", ".50", "--page-numbers",
            "--date-stamp", "--file-name", "--no-line-numbers", "--form-feeds", "--watermark-text", "a)b(c\\d" },
        Listing, false },
    { "IdeographsA4",
        { "--paper", "a4", "--encoding", "utf-8", "--border", "fountain", "--watermark", "dark", "--page-numbers",
            "--line-numbers", "--watermark-text", "\u6c34\u5370" },
        Ideographs, true },
    { "EmptyFile", { "--paper", "letter", "--page-numbers" }, Empty, false },
};

// The index of the only line that is want, at or after from; npos when
// there is none or more than one.
size_t OnlyLine(const std::vector<std::string>& lines, const std::string& want, size_t from = 0)
{
    const auto first = std::find(lines.begin() + static_cast<long>(from), lines.end(), want);
    if (first == lines.end() || std::find(first + 1, lines.end(), want) != lines.end())
        return std::string::npos;
    return static_cast<size_t>(first - lines.begin());
}

// The label of sheet `ordinal` (from 1): the header's page numbers it
// carries, "3" in 1-Up, "5-6" in 2-Up, "9-12" in 4-Up.
std::string SheetLabel(size_t ordinal, int pagesPerSheet)
{
    const size_t first = (ordinal - 1) * static_cast<size_t>(pagesPerSheet) + 1;
    if (pagesPerSheet == 1)
        return std::to_string(first);
    return std::to_string(first) + "-" + std::to_string(first + static_cast<size_t>(pagesPerSheet) - 1);
}

// The structure of a DSC document of the layout given, on A4 or Letter:
// the comments in the header, the prolog and the setup once each in
// order, pages numbered from 1 with the labels of their page numbers, a
// trailer that counts them, %%EOF last; no line too long for the DSC and
// no end-of-job byte. Returns the count of its pages.
size_t ExpectDscStructure(const std::string& document, int layout, bool a4)
{
    EXPECT_TRUE(document.ends_with("\r\n%%EOF\r\n"))
        << document.substr(document.size() - std::min<size_t>(80, document.size()));
    EXPECT_EQ(document.find('\x04'), std::string::npos) << "an end-of-job byte in a DSC document written to a file";
    std::vector<std::string> lines = SplitLines(document);
    EXPECT_EQ(lines.back(), "");
    lines.pop_back();
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_LE(lines[i].size(), kDscLineMost) << "line " << i + 1 << ": " << lines[i].substr(0, 80);
    if (lines.empty())
        return 0;
    EXPECT_EQ(lines.front(), "%!PS-Adobe-3.0");

    const size_t endComments = OnlyLine(lines, "%%EndComments");
    EXPECT_NE(endComments, std::string::npos);
    const std::vector<std::string> header(
        lines.begin(), lines.begin() + static_cast<long>(std::min(endComments, lines.size())));
    for (const std::string_view prefix :
        { "%%Title: (", "%%Creator: KARVO ", "%%CreationDate: (", "%%DocumentNeededResources: font " }) {
        EXPECT_EQ(
            std::count_if(header.begin(), header.end(), [&](const std::string& l) { return l.starts_with(prefix); }), 1)
            << prefix;
    }
    for (const std::string_view whole : { std::string_view("%%Pages: (atend)"),
             std::string_view(a4 ? "%%BoundingBox: 0 0 595 842" : "%%BoundingBox: 0 0 612 792"),
             std::string_view(a4 ? "%%DocumentMedia: A4 595 842 0 () ()" : "%%DocumentMedia: Letter 612 792 0 () ()") })
        EXPECT_EQ(std::count(header.begin(), header.end(), whole), 1) << whole;
    for (const std::string& line : header)
        EXPECT_TRUE(line.starts_with("%%") || line.starts_with("%!")) << "in the header: " << line;

    size_t at = endComments;
    for (const char* section : { "%%BeginProlog", "%%EndProlog", "%%BeginSetup", "%%EndSetup" }) {
        const size_t found = OnlyLine(lines, section);
        EXPECT_NE(found, std::string::npos) << section << " not there once";
        EXPECT_TRUE(at != std::string::npos && found != std::string::npos && found > at) << section << " out of order";
        at = found;
    }
    if (at == std::string::npos)
        return 0;

    const int pagesPerSheet = layout == 1 ? 1 : layout == 2 ? 2 : 4;
    static const std::regex kPage("%%Page: (\\S+) (\\d+)");
    size_t pages = 0;
    size_t lastPage = at;
    for (size_t i = 0; i < lines.size(); i++) {
        if (!lines[i].starts_with("%%Page:"))
            continue;
        std::smatch m;
        pages++;
        EXPECT_GT(i, at) << "%%Page: before the setup's end";
        EXPECT_TRUE(std::regex_match(lines[i], m, kPage)) << lines[i];
        if (m.empty())
            continue;
        EXPECT_EQ(m[2].str(), std::to_string(pages)) << lines[i];
        EXPECT_EQ(m[1].str(), SheetLabel(pages, pagesPerSheet)) << lines[i];
        lastPage = i;
    }
    const size_t trailer = OnlyLine(lines, "%%Trailer");
    EXPECT_TRUE(trailer != std::string::npos && trailer > lastPage) << "%%Trailer after the last page, once";
    EXPECT_EQ(OnlyLine(lines, "%%Pages: " + std::to_string(pages)), lines.size() - 2);
    EXPECT_EQ(lines[trailer + 1], "KarvoSave restore") << "the prolog's save ends with the document";
    EXPECT_EQ(lines.size() - 4, trailer);
    return pages;
}

class DscTest : public testing::Test {
protected:
    void SetUp() override
    {
        gs = FindProgram("gs");
        if (gs.empty())
            GTEST_SKIP() << "Ghostscript (gs) is not on PATH; the DSC tests run the documents with it";
    }

    // The document of text printed with args, written with -o.
    std::string Print(const std::string& text, const std::vector<std::string>& args, const std::string& name)
    {
        const std::string input = dir / "input.txt";
        const std::string document = dir / name;
        WriteFile(input, text);
        std::vector<std::string> all = args;
        all.insert(all.end(), { "-o", document, input });
        const ProcessResult r = RunKarvoPrint(all, kFixedClock);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return document;
    }

    // The PNG of every page Ghostscript prints of document, in order. A
    // PostScript error fails the test.
    std::vector<std::string> Render(const std::string& document, bool a4)
    {
        const std::string out = dir / ("pages" + std::to_string(++folders));
        EXPECT_EQ(mkdir(out.c_str(), 0755), 0) << out;
        const ProcessResult r
            = RunProcess({ gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", a4 ? "-sPAPERSIZE=a4" : "-sPAPERSIZE=letter",
                "-sDEVICE=pnggray", kResolution, "-sOutputFile=" + out + "/page-%05d.png", document });
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "") << document;
        std::vector<std::string> pages;
        for (const std::string& name : FolderNames(out)) // in order
            pages.push_back(ReadFile(out + "/" + name));
        return pages;
    }

    std::string gs;
    TempDir dir;
    int folders = 0;
};

class DscDocumentTest : public DscTest, public testing::WithParamInterface<std::tuple<int, DscCase>> { };

// The DSC document is well formed, and its pages are the printer's own
// form's pages, pixel for pixel.
TEST_P(DscDocumentTest, WellFormedWithThePagesOfTheOlderForm)
{
    const auto& [layout, c] = GetParam();
    std::vector<std::string> args = { "--layout", std::to_string(layout), "--copies", "1" };
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string text = c.text();
    const std::string dsc = Print(text, args, "dsc.ps");
    args.push_back("--no-dsc");
    const std::string older = Print(text, args, "older.ps");
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(ReadFile(older).ends_with("lastpage\r\n\x04")) << "the printer's own form keeps its end-of-job byte";

    const size_t pages = ExpectDscStructure(ReadFile(dsc), layout, c.a4);
    const std::vector<std::string> rendered = Render(dsc, c.a4);
    EXPECT_EQ(rendered.size(), pages);
    const std::vector<std::string> olderPages = Render(older, c.a4);
    ASSERT_EQ(rendered.size(), olderPages.size());
    for (size_t i = 0; i < rendered.size(); i++)
        EXPECT_TRUE(rendered[i] == olderPages[i]) << "page " << i + 1 << " differs from the older form's";
    if (text.empty())
        EXPECT_EQ(pages, 0u);
    else
        EXPECT_GT(pages, 1u);
}

// Each page psselect picks out alone prints as it does in the whole
// document, with its own page number, border, watermark and lines; and
// the pages in reverse order are the document's reversed.
TEST_P(DscDocumentTest, PagesPickedOutPrintAsInTheWhole)
{
    const std::string psselect = FindProgram("psselect");
    if (psselect.empty())
        GTEST_SKIP() << "psselect (psutils) is not on PATH";
    const auto& [layout, c] = GetParam();
    const std::string text = c.text();
    std::vector<std::string> args = { "--layout", std::to_string(layout), "--copies", "1" };
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string document = Print(text, args, "dsc.ps");
    ASSERT_FALSE(HasFailure());
    const std::vector<std::string> whole = Render(document, c.a4);
    // An empty file's document has no page to pick, and reversed none to print.
    ASSERT_EQ(whole.empty(), text.empty());

    for (size_t page = 1; page <= whole.size(); page++) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string alone = dir / ("page" + std::to_string(page) + ".ps");
        const ProcessResult r = RunProcess({ psselect, "-q", "-p" + std::to_string(page), document, alone });
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> got = Render(alone, c.a4);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0] == whole[page - 1]) << "printed alone, the page differs";
    }

    const std::string reversed = dir / "reversed.ps";
    const ProcessResult r = RunProcess({ psselect, "-q", "-r", document, reversed });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> want = whole;
    std::reverse(want.begin(), want.end());
    const std::vector<std::string> got = Render(reversed, c.a4);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_TRUE(got[i] == want[i]) << "page " << i + 1 << " of the reversed document";
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, DscDocumentTest,
    testing::Combine(testing::Values(1, 2, 4), testing::ValuesIn(kCases)),
    [](const testing::TestParamInfo<DscDocumentTest::ParamType>& row) {
        return std::to_string(std::get<0>(row.param)) + "Up" + std::get<1>(row.param).name;
    });

// SOURCE_DATE_EPOCH fixes %%CreationDate, in UTC whatever the zone, so
// that the same text and settings give the same document.
TEST(DscCreationDateTest, SourceDateEpochMakesItReproducible)
{
    const struct {
        const char* epoch;
        const char* zone;
        const char* date;
    } rows[] = {
        { "700000000", "UTC", "%%CreationDate: (Sat Mar 07 20:26:40 1992)" },
        { "700000000", "Asia/Tokyo", "%%CreationDate: (Sat Mar 07 20:26:40 1992)" },
        { "1000000000", "America/New_York", "%%CreationDate: (Sun Sep 09 01:46:40 2001)" },
    };
    TempDir dir;
    WriteFile(dir / "input.txt", Lines(1, 80));
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.epoch) + " in " + row.zone);
        std::string first;
        for (const char* name : { "first.ps", "second.ps" }) {
            const ProcessResult r = RunKarvoPrint({ "--dsc", "-o", dir / name, dir / "input.txt" },
                { std::string("SOURCE_DATE_EPOCH=") + row.epoch, std::string("TZ=") + row.zone });
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        const std::string bytes = ReadFile(dir / "first.ps");
        EXPECT_NE(bytes.find(std::string("\r\n") + row.date + "\r\n"), std::string::npos) << bytes.substr(0, 300);
        EXPECT_TRUE(bytes == ReadFile(dir / "second.ps"));
    }
}

} // namespace
