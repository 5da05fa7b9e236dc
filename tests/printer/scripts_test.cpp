// The scripts that shape, join, stack marks or run right to left, with
// the system's real fonts: each line prints in 1-, 2- and 4-Up through
// Ghostscript without a word, and pdftotext gives it back from the PDF
// that Ghostscript makes of the PostScript and from the program's own
// PDF; a cluster takes the columns of its widest base, joined letters
// take their joining forms, and a right-to-left line is set flush right
// in display order.
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool Installed(const std::string& program)
{
    for (const char* dir : { "/usr/bin/", "/usr/local/bin/", "/bin/" }) {
        if (access((std::string(dir) + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Whether fontconfig knows a face with every one of characters (UTF-8).
bool FontCovers(const std::string& characters)
{
    std::string codes;
    for (size_t i = 0; i < characters.size();) {
        const auto lead = static_cast<unsigned char>(characters[i]);
        const int n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        unsigned c = n == 1 ? lead : lead & (0xFF >> (n + 1));
        for (int k = 1; k < n && i + k < characters.size(); k++)
            c = c << 6 | (static_cast<unsigned char>(characters[i + k]) & 0x3F);
        char hex[16];
        snprintf(hex, sizeof hex, "%s%x", codes.empty() ? "" : " ", c);
        codes += hex;
        i += n;
    }
    ProcessResult r = RunProcess({ "/usr/bin/fc-list", ":charset=" + codes, "family" });
    return r.exitCode == 0 && !r.out.empty();
}

// Text without the directional marks that pdftotext puts around the
// runs of a right-to-left line (U+202A to U+202E).
std::string WithoutMarks(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2
            && static_cast<unsigned char>(text[i + 1]) == 0x80 && static_cast<unsigned char>(text[i + 2]) >= 0xAA
            && static_cast<unsigned char>(text[i + 2]) <= 0xAE) {
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The lines of text, each without blanks at its ends.
std::set<std::string> TrimmedLines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        lines.insert(line.substr(first, line.find_last_not_of(' ') - first + 1));
    }
    return lines;
}

// The body lines of a PostScript document, their strings' bytes.
std::vector<std::string> BodyLines(const std::string& ps)
{
    std::vector<std::string> lines;
    std::istringstream in(ps);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 12 && line[0] == '(' && line.ends_with(") show crlf "))
            lines.push_back(line.substr(1, line.size() - 13));
    }
    return lines;
}

class ShapedScriptsTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : { "gs", "pdftotext", "fc-list" }) {
            if (!Installed(program))
                GTEST_SKIP() << program << " is not installed";
        }
    }

    // karvo-print's document of text with args, into *out; the result.
    testing::AssertionResult Print(
        const std::string& text, std::vector<std::string> args, const std::string& name, std::string* out)
    {
        WriteFile(dir / "in.txt", text);
        args.insert(args.end(), { "--no-line-numbers", "--watermark", "none", "-o", dir / name, dir / "in.txt" });
        ProcessResult made = RunKarvoPrint(args, kFixedClock);
        if (made.exitCode != 0 || !made.err.empty())
            return testing::AssertionFailure() << "karvo-print: " << made.exitCode << " " << made.err;
        *out = ReadFile(dir / name);
        return testing::AssertionSuccess();
    }

    std::string PdfText(const std::string& pdf, bool layout)
    {
        std::vector<std::string> argv = { "/usr/bin/pdftotext" };
        if (layout)
            argv.push_back("-layout");
        argv.insert(argv.end(), { pdf, "-" });
        return WithoutMarks(RunProcess(argv).out);
    }

    TempDir dir;
};

// A line of a script, the characters a face must have for it, and what
// pdftotext gives back for it when that is not the line itself.
struct ScriptCase {
    const char* name;
    const char* line;
    const char* needs;
};

const ScriptCase kScriptCases[] = {
    { "Arabic", "مرحبا بالعالم", "مرحباعلم" },
    { "Persian", "پدر من کتاب ژرف و گران می خواند", "پدرمنکتابژفوگیخ" },
    { "Hebrew", "שלום עולם", "שלוםעולם" },
    { "Thai", "ฉันชอบกินข้าวเหนียว", "ฉันชอบกิข้าวเหนีย" },
    { "Devanagari", "नमस्ते दुनिया क्षत्रिय", "नमस्तेदुनियाक्षत्रिय" },
    { "NFD Latin", "Cafe\xcc\x81 nai\xcc\x88ve Vie\xcc\xa3\xcc\x82t", "e\xcc\x81" },
    { "Emoji", "👍🏽 👨‍👩‍👧", "👍🏽👨👩👧" },
};

// Each script's line in every layout: Ghostscript runs the document
// without a word; the PDF it makes and the program's own give the line
// back.
TEST_F(ShapedScriptsTest, EveryScriptPrintsAndComesBackFromBothForms)
{
    for (const ScriptCase& script : kScriptCases) {
        if (!FontCovers(script.needs)) {
            ADD_FAILURE() << "no face has the characters of " << script.name << " (see build.sh's fonts)";
            continue;
        }
        const std::string text = std::string(script.line) + "\n";
        for (const char* layout : { "1", "2", "4" }) {
            SCOPED_TRACE(std::string(script.name) + ", " + layout + "-Up");
            std::string ps, pdf;
            ASSERT_TRUE(Print(text, { "--layout", layout }, "out.ps", &ps));
            ProcessResult run = RunProcess({ "/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                "-sDEVICE=pdfwrite", "-sOutputFile=" + dir / "gs.pdf", dir / "out.ps" });
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_EQ(run.out + run.err, "");
            ASSERT_TRUE(Print(text, { "--layout", layout }, "own.pdf", &pdf));
            for (const std::string& from : { dir / "gs.pdf", dir / "own.pdf" })
                EXPECT_EQ(TrimmedLines(PdfText(from, false)).count(script.line), 1u) << from << "\n"
                                                                                     << PdfText(from, false);
        }
    }
}

// The columns a line takes: a line holds 81 columns, 81 clusters of a
// letter and a mark, or 40 of an emoji with a modifier or a family of
// joined ones, two columns each; one more starts a second line.
struct ColumnsCase {
    const char* name;
    const char* cluster;
    int perLine;
};

const ColumnsCase kColumnsCases[] = {
    { "decomposed e acute", "e\xcc\x81", 81 },
    { "thumbs up, medium skin", "👍🏽", 40 },
    { "family of three", "👨‍👩‍👧", 40 },
};

TEST_F(ShapedScriptsTest, AClusterTakesTheColumnsOfItsWidestBase)
{
    for (const ColumnsCase& c : kColumnsCases) {
        SCOPED_TRACE(c.name);
        std::string full, over;
        for (int i = 0; i < c.perLine; i++)
            full += c.cluster;
        std::string ps;
        ASSERT_TRUE(Print(full + "\n", { "--layout", "1" }, "full.ps", &ps));
        EXPECT_EQ(BodyLines(ps).size(), 1u) << ps.substr(ps.size() > 4000 ? ps.size() - 4000 : 0);
        ASSERT_TRUE(Print(full + c.cluster + "\n", { "--layout", "1" }, "over.ps", &ps));
        EXPECT_EQ(BodyLines(ps).size(), 2u);
        std::string pdf;
        ASSERT_TRUE(Print(full + "\n", { "--layout", "1" }, "full.pdf", &pdf));
        EXPECT_EQ(TrimmedLines(PdfText(dir / "full.pdf", false)).count(full), 1u) << PdfText(dir / "full.pdf", false);
    }
}

// Arabic letters take their joining forms: a letter alone, and at the
// start, in the middle and at the end of a word, are four clusters of
// their own glyphs.
TEST_F(ShapedScriptsTest, ArabicLettersJoin)
{
    if (!FontCovers("ب"))
        GTEST_FAIL() << "no face has Arabic letters (see build.sh's fonts)";
    std::string ps;
    ASSERT_TRUE(Print("ببب ب\n", { "--layout", "1" }, "join.ps", &ps));
    std::set<std::string> forms;
    for (size_t at = ps.find("/uni0628.k"); at != std::string::npos; at = ps.find("/uni0628.k", at + 1))
        forms.insert(ps.substr(at, ps.find(' ', at) - at));
    EXPECT_EQ(forms.size(), 4u);
}

// A line's direction: from its first strong letter or the setting. A
// line that runs right to left is flush right, its runs in display
// order: digits and Latin words left to right within it.
struct DirectionCase {
    const char* name;
    const char* line;
    const char* direction;
    bool flushRight;
    const char* shown; // ASCII the row shows in this order, within it
};

const DirectionCase kDirectionCases[] = {
    { "Arabic, digits and Latin", "مرحبا بالعالم 123 and English", "auto", true, "and English 123 " },
    { "Arabic number", "العدد 42 في النص", "auto", true, " 42 " },
    { "Latin first", "Hello שלום", "auto", false, "Hello " },
    { "Hebrew set left to right", "שלום 2024", "ltr", false, "2024" },
    { "Latin set right to left", "plain (text)", "rtl", true, "plain (text)" },
};

TEST_F(ShapedScriptsTest, RightToLeftLinesAreFlushRightInDisplayOrder)
{
    for (const DirectionCase& c : kDirectionCases) {
        SCOPED_TRACE(c.name);
        std::string ps;
        ASSERT_TRUE(Print(std::string(c.line) + "\n", { "--layout", "1", "--direction", c.direction }, "dir.ps", &ps));
        const std::vector<std::string> rows = BodyLines(ps);
        ASSERT_EQ(rows.size(), 1u);
        const std::string& row = rows[0];
        EXPECT_EQ(row.size() > 20 && row.substr(0, 20) == std::string(20, ' '), c.flushRight) << row;
        std::string shown(c.shown);
        for (size_t at = 0; (at = shown.find_first_of("()", at)) != std::string::npos; at += 2)
            shown.insert(at, "\\");
        EXPECT_NE(row.find(shown), std::string::npos) << row;
        ProcessResult run = RunProcess(
            { "/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", dir / "dir.ps" });
        EXPECT_EQ(run.out + run.err, "");
    }
}

} // namespace
