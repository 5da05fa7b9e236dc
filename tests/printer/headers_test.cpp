// Headers and footers a user writes, read back from Ghostscript's text of
// each sheet: the page number and the count of pages on every page, the
// file's own date, the print date, the footer of each logical page in
// 2-Up and 4-Up, and input that can be read only once.
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

// 1992-03-07 20:26:40 UTC.
std::string Lines(int n)
{
    std::string text;
    for (int i = 1; i <= n; i++)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// Where gs is on PATH; empty when it is not.
std::string FindGhostscript()
{
    const ProcessResult r = RunProcess({ "/bin/sh", "-c", "command -v gs" });
    std::string path = r.exitCode == 0 ? r.out : "";
    while (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

class HeadersTest : public testing::Test {
protected:
    void SetUp() override
    {
        gs = FindGhostscript();
        if (gs.empty())
            GTEST_SKIP() << "Ghostscript (gs) is not on PATH; the header tests need it to read the pages";
        WriteFile(input, "");
    }

    // The text of each sheet of the document karvo-print makes of text
    // with args.
    std::vector<std::string> Sheets(const std::string& text, std::vector<std::string> args, bool drawn = false)
    {
        WriteFile(input, text);
        if (modified)
            SetModified(*modified);
        args.insert(args.end(), { "--factory-settings", "--no-line-numbers", "-o", document, input });
        const ProcessResult r = RunKarvoPrint(args, kFixedClock);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Read(document, drawn);
    }

    // With drawn, the characters of each sheet in the order they are
    // drawn, blanks left out (the turned sheet of 2-Up reads as columns of
    // single characters otherwise); else the sheet's text as laid out.
    std::vector<std::string> Read(const std::string& ps, bool drawn = false)
    {
        const std::string out = dir / ("sheets" + std::to_string(++reads));
        mkdir(out.c_str(), 0755);
        const ProcessResult r
            = RunProcess({ gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sPAPERSIZE=letter", "-sDEVICE=txtwrite",
                drawn ? "-dTextFormat=0" : "-dTextFormat=3", "-sOutputFile=" + out + "/%05d.txt", ps });
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
        std::vector<std::string> sheets;
        for (const std::string& name : FolderNames(out))
            sheets.push_back(drawn ? Drawn(ReadFile(out + "/" + name)) : ReadFile(out + "/" + name));
        return sheets;
    }

    static std::string Drawn(const std::string& xml)
    {
        std::string text;
        const std::string mark = "c=\"";
        for (size_t at = xml.find(mark); at != std::string::npos; at = xml.find(mark, at + 1)) {
            const size_t end = xml.find('"', at + mark.size());
            const std::string c = xml.substr(at + mark.size(), end - at - mark.size());
            if (c != " ")
                text += c;
        }
        return text;
    }

    void SetModified(time_t when)
    {
        const struct utimbuf times = { when, when };
        ASSERT_EQ(utime(input.c_str(), &times), 0);
    }

    std::string gs;
    TempDir dir;
    std::string input = dir / "notes.txt";
    std::string document = dir / "document.ps";
    std::optional<time_t> modified;
    int reads = 0;
};

bool Holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(HeadersTest, PageOfPagesOnEveryPage)
{
    const std::vector<std::string> sheets = Sheets(Lines(12 * 66), { "--layout", "1", "--footer", "|Page $% of $=|" });
    ASSERT_EQ(sheets.size(), 12u);
    for (size_t i = 0; i < sheets.size(); i++)
        EXPECT_TRUE(Holds(sheets[i], "Page " + std::to_string(i + 1) + " of 12")) << i << sheets[i];
    EXPECT_TRUE(Holds(sheets[2], "line 133")) << sheets[2];
}

// The count is of the pages that hold anything: the empty right page of
// the last 2-Up sheet shows no footer, and a form feed's page counts.
TEST_F(HeadersTest, TwoUpFootersPerPage)
{
    std::vector<std::string> sheets = Sheets(Lines(3 * 66), { "--layout", "2", "--footer", "<$%/$=>" }, true);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_TRUE(Holds(sheets[0], "&lt;1/3&gt;")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "&lt;2/3&gt;")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[1], "&lt;3/3&gt;")) << sheets[1];
    EXPECT_FALSE(Holds(sheets[1], "&lt;4/")) << sheets[1];

    sheets = Sheets(Lines(10) + "\f\f", { "--layout", "2", "--form-feeds", "--footer", "<$%/$=>" }, true);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(Holds(sheets[0], "&lt;1/2&gt;")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "&lt;2/2&gt;")) << sheets[0];
}

TEST_F(HeadersTest, FourUpFootersAndHeaderPerPair)
{
    const std::vector<std::string> sheets = Sheets(
        Lines(7 * 66), { "--layout", "4", "--header", "pair from $%", "--footer", "||p$% of $=", "--border", "thin" });
    ASSERT_EQ(sheets.size(), 2u);
    for (int page = 1; page <= 4; page++)
        EXPECT_TRUE(Holds(sheets[0], "p" + std::to_string(page) + " of 7")) << page << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "pair from 1")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "pair from 3")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[1], "p7 of 7")) << sheets[1];
    EXPECT_FALSE(Holds(sheets[1], "p8")) << sheets[1];
}

// A header replaces the file name and the date stamp; a footer alone
// keeps them.
TEST_F(HeadersTest, DatesOfTheFileAndOfThePrint)
{
    modified = 1234567890; // 2009-02-13 23:31:30 UTC
    std::vector<std::string> sheets = Sheets(
        Lines(10), { "--layout", "1", "--header", "$n|$D{%Y}|printed %D{%Y-%m-%d %H:%M} %T", "--footer", "- $% -" });
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(Holds(sheets[0], "notes.txt")) << sheets[0];
    EXPECT_FALSE(Holds(sheets[0], dir.path())) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "2009")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "printed 1992-03-07 20:26 20:26:40")) << sheets[0];
    EXPECT_FALSE(Holds(sheets[0], "Sat Mar 07")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "- 1 -")) << sheets[0];

    sheets = Sheets(Lines(10), { "--layout", "1", "--footer", "$N" });
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(Holds(sheets[0], "Sat Mar 07 20:26:40 1992")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], input)) << sheets[0];
}

// Standard input is copied first, whatever the character set, so that its
// pages can be counted before they are written; its date is the print's.
TEST_F(HeadersTest, StandardInputIsCountedToo)
{
    WriteFile(input, Lines(3 * 66));
    for (const char* encoding : { "auto", "as-is" }) {
        SCOPED_TRACE(encoding);
        const std::string command = std::string("cat '") + input + "' | '" + KARVO_PRINT
            + "' --factory-settings --layout 1 --encoding " + encoding
            + " --header '$n $D{%Y}' --footer '$% of $=' -o '" + document + "'";
        const ProcessResult r = RunProcess({ "/bin/sh", "-c", command }, kFixedClock);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> sheets = Read(document);
        ASSERT_EQ(sheets.size(), 3u);
        EXPECT_TRUE(Holds(sheets[0], "(standard input) 1992")) << sheets[0];
        for (size_t i = 0; i < sheets.size(); i++)
            EXPECT_TRUE(Holds(sheets[i], std::to_string(i + 1) + " of 3")) << sheets[i];
    }
}

// Characters beyond ASCII print as the title does, in the document's codes.
TEST_F(HeadersTest, TextBeyondAscii)
{
    const std::vector<std::string> sheets
        = Sheets(Lines(5), { "--layout", "1", "--header", "Grüße|Seite $%|Ærø", "--footer", "«$%»" });
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(Holds(sheets[0], "Grüße")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "Seite 1")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "Ærø")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "«1»")) << sheets[0];
}

// Without a format the document is the one the codes ask for, and an empty
// format draws nothing in its place.
TEST_F(HeadersTest, EmptyFormatsDrawNothing)
{
    const std::vector<std::string> sheets = Sheets(Lines(5), { "--layout", "1", "--header", "", "--footer", "" });
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_FALSE(Holds(sheets[0], "notes.txt")) << sheets[0];
    EXPECT_FALSE(Holds(sheets[0], "1992")) << sheets[0];
    EXPECT_TRUE(Holds(sheets[0], "line 5")) << sheets[0];
}

} // namespace
