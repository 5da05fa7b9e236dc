// The PDF the program writes itself, read by the tools that read PDF:
// qpdf finds it sound and pdffonts every font embedded, for every layout
// with a few decoration sets on both papers; it has the pages of the
// PostScript document; pdftotext gives every line back; its pages, drawn
// by poppler, look like the PostScript's drawn by Ghostscript at the same
// resolution; it is the same file whatever its name, and a name with a %
// is only a name.
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Pages of 30 pixels an inch, in grey: every mark shows, and the text's
// anti-aliasing is all that tells the two renderers apart.
constexpr int kDpi = 30;
// Finer for the system fonts' glyphs, whose place and size are the
// text's alone.
constexpr int kSystemFontDpi = 72;

// Where a program is on PATH; empty when it is not installed.
std::string Tool(const std::string& program)
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return dir + "/" + program;
    }
    return {};
}

// A listing over several sheets in every layout: continued lines, tabs,
// escapes and feeds.
std::string Listing()
{
    std::string text;
    for (int i = 1; i <= 300; i++) {
        const std::string n = std::to_string(i);
        if (i % 97 == 0)
            text += "\f";
        if (i % 13 == 0)
            text += "long line " + n + " " + std::string(120, 'x') + "\n";
        else if (i % 7 == 0)
            text += "\tcol\t(tab) " + n + " \\ back ((nested)) )(\n";
        else
            text += "line " + n + ": Grüße, ça va? Œuvre – «quoted» ‘x’ €5 if (a) { b = c; }\n";
    }
    return text;
}

// A grey image: width x height bytes, row by row from the top.
struct Grey {
    int width = 0;
    int height = 0;
    std::string pixels;
};

// A binary PGM (P5, maxval 255) as Ghostscript and pdftoppm write it.
bool ReadPgm(const std::string& bytes, Grey* image)
{
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic;
    // Ghostscript says who made it in a comment line.
    while (in >> std::ws && in.peek() == '#')
        in.ignore(bytes.size(), '\n');
    in >> image->width >> image->height >> maxval;
    in.get();
    if (magic != "P5" || maxval != 255 || !in)
        return false;
    image->pixels = bytes.substr(static_cast<size_t>(in.tellg()));
    return image->pixels.size() == static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
}

// A page shown turned a quarter clockwise, turned back.
Grey TurnedBack(const Grey& shown)
{
    Grey page;
    page.width = shown.height;
    page.height = shown.width;
    page.pixels.resize(shown.pixels.size());
    for (int y = 0; y < page.height; y++) {
        for (int x = 0; x < page.width; x++)
            page.pixels[static_cast<size_t>(y * page.width + x)]
                = shown.pixels[static_cast<size_t>(x * shown.width + (shown.width - 1 - y))];
    }
    return page;
}

// A page with each pixel the mean of the 3 x 3 around it (twice, so 5 x
// 5 weighted to the middle): the two renderers shade the edges of the
// letters each their own way, which the mean evens out, while a mark
// missing or moved stays.
Grey Blurred(const Grey& page)
{
    Grey out = page;
    for (int y = 1; y + 1 < page.height; y++) {
        for (int x = 1; x + 1 < page.width; x++) {
            int sum = 0;
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++)
                    sum += static_cast<unsigned char>(page.pixels[static_cast<size_t>((y + dy) * page.width + x + dx)]);
            }
            out.pixels[static_cast<size_t>(y * page.width + x)] = static_cast<char>(sum / 9);
        }
    }
    return out;
}

// Whether two renderings of one page match: the same size and, evened
// out, on average within some levels, with almost no pixel far apart.
testing::AssertionResult SamePage(const Grey& first, const Grey& second)
{
    if (first.width != second.width || first.height != second.height)
        return testing::AssertionFailure()
            << first.width << "x" << first.height << " against " << second.width << "x" << second.height << " pixels";
    const Grey a = Blurred(Blurred(first)), b = Blurred(Blurred(second));
    double sum = 0;
    size_t far = 0;
    const auto at = [](const Grey& g, int x, int y) {
        return static_cast<int>(static_cast<unsigned char>(g.pixels[static_cast<size_t>(y * g.width + x)]));
    };
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            sum += std::abs(at(a, x, y) - at(b, x, y));
            // A thin line may fall on the next pixel in the other
            // renderer: far apart is far from all of the 3 x 3 around.
            int nearest = 255;
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    if (x + dx >= 0 && x + dx < a.width && y + dy >= 0 && y + dy < a.height)
                        nearest = std::min(nearest, std::abs(at(a, x, y) - at(b, x + dx, y + dy)));
                }
            }
            far += nearest > 64;
        }
    }
    const double mean = sum / static_cast<double>(a.pixels.size());
    const double farShare = static_cast<double>(far) / static_cast<double>(a.pixels.size());
    // Dense small text at this resolution differs by some levels all
    // over; a header (some 0.7% of a page), a frame or a watermark line
    // moved or missing makes many more pixels far apart.
    if (mean > 10 || farShare > 0.0025)
        return testing::AssertionFailure()
            << "mean difference " << mean << ", " << farShare * 100 << "% of the pixels far apart";
    return testing::AssertionSuccess();
}

// The pages of a PostScript document by Ghostscript and of a PDF by
// pdftoppm, each page a PGM, into *pages.
testing::AssertionResult RenderPostScript(
    const TempDir& dir, const std::string& ps, bool letter, std::vector<Grey>* pages, int dpi = kDpi)
{
    const std::string pattern = dir / "ps-%03d.pgm";
    ProcessResult r = RunProcess({ Tool("gs"), "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw",
        "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-r" + std::to_string(dpi),
        letter ? "-sPAPERSIZE=letter" : "-sPAPERSIZE=a4", "-sOutputFile=" + pattern, ps });
    if (r.exitCode != 0)
        return testing::AssertionFailure() << "gs: " << r.out << r.err;
    for (int k = 1;; k++) {
        char name[32];
        snprintf(name, sizeof name, "ps-%03d.pgm", k);
        if (access((dir / name).c_str(), F_OK) != 0)
            break;
        Grey page;
        if (!ReadPgm(ReadFile(dir / name), &page))
            return testing::AssertionFailure() << name << " is no PGM";
        pages->push_back(page);
        unlink((dir / name).c_str());
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult RenderPdf(
    const TempDir& dir, const std::string& pdf, bool turned, std::vector<Grey>* pages, int dpi = kDpi)
{
    ProcessResult r = RunProcess({ Tool("pdftoppm"), "-gray", "-r", std::to_string(dpi), pdf, dir / "pdf" });
    if (r.exitCode != 0)
        return testing::AssertionFailure() << "pdftoppm: " << r.err;
    for (int k = 1;; k++) {
        std::string name;
        // pdftoppm pads the page number to the digits of the last one.
        for (size_t digits = 1; digits <= 3 && name.empty(); digits++) {
            std::string number = std::to_string(k);
            number.insert(0, digits > number.size() ? digits - number.size() : 0, '0');
            const std::string candidate = "pdf-" + number + ".pgm";
            if (access((dir / candidate).c_str(), F_OK) == 0)
                name = candidate;
        }
        if (name.empty())
            break;
        Grey page;
        if (!ReadPgm(ReadFile(dir / name), &page))
            return testing::AssertionFailure() << name << " is no PGM";
        pages->push_back(turned ? TurnedBack(page) : page);
        unlink((dir / name).c_str());
    }
    return testing::AssertionSuccess();
}

// The count of pages of a DSC document, from its trailer.
int DscPages(const std::string& ps)
{
    const size_t at = ps.rfind("%%Pages: ");
    return at == std::string::npos ? -1 : atoi(ps.c_str() + at + 9);
}

int PdfPages(const std::string& pdf)
{
    ProcessResult r = RunProcess({ Tool("pdfinfo"), pdf });
    const size_t at = r.out.find("Pages:");
    return at == std::string::npos ? -1 : atoi(r.out.c_str() + at + 6);
}

class PdfTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : { "gs", "qpdf", "pdffonts", "pdfinfo", "pdftotext", "pdftoppm" }) {
            if (Tool(program).empty())
                GTEST_SKIP() << program << " is not installed";
        }
    }
    TempDir dir;
};

// PostScript prints each page copies times; a PDF asks its viewer for
// the copies.
struct Decorations {
    const char* name;
    std::vector<std::string> args;
    size_t copies = 1;
};

const Decorations kDecorations[] = {
    { "start values", {} },
    { "thin border, outline watermark, binding .25",
        { "--border", "thin", "--watermark", "outline", "--binding", ".25", "--copies", "3" }, 3 },
    { "no border, dark watermark of three lines, binding .50",
        { "--border", "none", "--watermark", "dark", "--binding", ".50", "--watermark-text", "ONE", "--watermark-text",
            "two", "--watermark-text", "Drei" } },
    { "bare pages",
        { "--watermark", "none", "--no-page-numbers", "--no-date-stamp", "--no-file-name", "--no-line-numbers",
            "--no-form-feeds" } },
    { "header and footer formats", { "--header", "$n|KARVO|%D{%Y}", "--footer", "$%|of|$=" } },
};

// Every layout with each decoration set on both papers: sound, its fonts
// embedded, the PostScript's pages, and each page drawn as the
// PostScript's is.
TEST_F(PdfTest, EveryLayoutAndDecorationLooksLikeThePostScript)
{
    const std::string text = dir / "listing.txt";
    WriteFile(text, Listing());
    for (const char* layout : { "1", "2", "4" }) {
        for (const Decorations& d : kDecorations) {
            for (const char* paper : { "letter", "a4" }) {
                SCOPED_TRACE(std::string(layout) + "-Up, " + d.name + ", " + paper);
                std::vector<std::string> args = { "--layout", layout, "--paper", paper };
                args.insert(args.end(), d.args.begin(), d.args.end());
                std::vector<std::string> psArgs = args, pdfArgs = args;
                psArgs.insert(psArgs.end(), { "-o", dir / "out.ps", text });
                pdfArgs.insert(pdfArgs.end(), { "-o", dir / "out.pdf", text });
                ASSERT_EQ(RunKarvoPrint(psArgs, kFixedClock).exitCode, 0);
                ProcessResult made = RunKarvoPrint(pdfArgs, kFixedClock);
                ASSERT_EQ(made.exitCode, 0) << made.err;

                ProcessResult check = RunProcess({ Tool("qpdf"), "--check", dir / "out.pdf" });
                EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
                ProcessResult fonts = RunProcess({ Tool("pdffonts"), dir / "out.pdf" });
                std::istringstream lines(fonts.out);
                std::string line;
                int listed = 0;
                while (std::getline(lines, line)) {
                    if (line.find("Type 1C") == std::string::npos)
                        continue;
                    listed++;
                    EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
                }
                EXPECT_EQ(listed, 2) << fonts.out;
                const int pages = DscPages(ReadFile(dir / "out.ps"));
                EXPECT_GT(pages, 1);
                EXPECT_EQ(PdfPages(dir / "out.pdf"), pages);

                std::vector<Grey> fromPs, fromPdf;
                ASSERT_TRUE(RenderPostScript(dir, dir / "out.ps", std::string(paper) == "letter", &fromPs));
                ASSERT_TRUE(RenderPdf(dir, dir / "out.pdf", std::string(layout) == "2", &fromPdf));
                ASSERT_EQ(fromPdf.size() * d.copies, fromPs.size());
                for (size_t k = 0; k < fromPdf.size(); k++)
                    EXPECT_TRUE(SamePage(fromPdf[k], fromPs[k * d.copies])) << "page " << k + 1;
                if (std::string(d.name) == "header and footer formats") {
                    const std::string back = RunProcess({ Tool("pdftotext"), "-layout", dir / "out.pdf", "-" }).out;
                    EXPECT_NE(back.find("KARVO"), std::string::npos) << back.substr(0, 400);
                    EXPECT_NE(back.find("of"), std::string::npos);
                }
                const std::string copies = d.copies > 1 ? "/NumCopies " + std::to_string(d.copies) : "/NumCopies";
                EXPECT_EQ(ReadFile(dir / "out.pdf").find(copies) != std::string::npos, d.copies > 1);
            }
        }
    }
}

// pdftotext gives back each line as it was written, ASCII and Latin
// alike, in each layout.
TEST_F(PdfTest, EveryLineComesBack)
{
    const std::vector<std::string> lines = { "Plain ASCII (with parentheses) and \\ backslashes",
        "Grüße aus Köln, ça va? Ærø ÿ", "Œuvre – «quoted» ‘single’ “double” €5 £3 ¥9", "tab\tstop\tand more",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz", "0123456789 !#$%&*+,-./:;<=>?@[]^_`{|}~'\"" };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    WriteFile(dir / "lines.txt", text);
    for (const char* layout : { "1", "2", "4" }) {
        SCOPED_TRACE(std::string(layout) + "-Up");
        ProcessResult made = RunKarvoPrint({ "--layout", layout, "--no-line-numbers", "--tab-size", "4", "--watermark",
                                               "none", "-o", dir / "lines.pdf", dir / "lines.txt" },
            kFixedClock);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // In the layout's places, so that blanks stay blanks.
        ProcessResult back = RunProcess({ Tool("pdftotext"), "-layout", dir / "lines.pdf", "-" });
        ASSERT_EQ(back.exitCode, 0) << back.err;
        // The header too, which the pages' comparison is too coarse to
        // read: the name, the date stamp of the fixed clock.
        EXPECT_NE(back.out.find(dir / "lines.txt"), std::string::npos) << back.out;
        EXPECT_NE(back.out.find("Sat Mar 07 20:26:40 1992"), std::string::npos) << back.out;
        for (std::string line : lines) {
            for (size_t at; (at = line.find('\t')) != std::string::npos;)
                line.replace(at, 1, std::string(4 - at % 4, ' '));
            EXPECT_NE(back.out.find(" " + line + "\n"), std::string::npos) << line << "\n" << back.out;
        }
    }
}

// The same text and settings make the same bytes, whatever the output is
// named; a name with a % in it is a name like any other.
TEST_F(PdfTest, TheSameBytesUnderAnyName)
{
    WriteFile(dir / "a.txt", Listing());
    const std::string names[] = { dir / "first.pdf", dir / "x%d.pdf", dir / "50%.pdf" };
    for (const std::string& name : names) {
        ProcessResult made = RunKarvoPrint({ "-o", name, dir / "a.txt" }, kFixedClock);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    const std::string first = ReadFile(names[0]);
    EXPECT_EQ(first.rfind("%PDF-", 0), 0u);
    for (const std::string& name : names)
        EXPECT_EQ(ReadFile(name), first) << name;
    ProcessResult streamed = RunKarvoPrint({ "--format", "pdf", dir / "a.txt" }, kFixedClock);
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
    EXPECT_EQ(streamed.out, first);
}

// Lines of each script the system's fonts print, alone and mixed, and
// box drawing, which fills its cells.
struct ScriptLines {
    const char* name;
    std::vector<std::string> lines;
    bool systemFonts; // some of its characters print from them
};

const ScriptLines kScripts[] = {
    { "ASCII", { "Plain ASCII (with parentheses) and \\ backslashes" }, false },
    { "Latin", { "Grüße aus Köln, ça va? Œuvre – «quoted» €5" }, false },
    { "Cyrillic", { "Русский текст: съешь же ещё этих мягких булок" }, true },
    { "Greek", { "Ελληνικά: ξεσκεπάζω την ψυχοφθόρα βδελυγμία" }, true },
    { "CJK", { "漢字かなカナ混じり文、中文字符测试。", "日本語のテキスト" }, true },
    { "Cyrillic, CJK and Latin in one line",
        { "Русский 漢字 текст中文 and ASCII", "abc漢字def Ωμέγα ça (x) \\ y", "中Я中Я中Я" }, true },
    { "box drawing", { "┌──┬──┐", "│ab│漢│", "├──┼──┤", "└──┴──┘", "█▓▒░▀▄" }, true },
};

// The rows of pdffonts' table.
std::vector<std::string> FontRows(const std::string& listing)
{
    std::vector<std::string> rows;
    std::istringstream lines(listing);
    std::string line;
    bool table = false;
    while (std::getline(lines, line)) {
        if (table && !line.empty())
            rows.push_back(line);
        table = table || line.rfind("----", 0) == 0;
    }
    return rows;
}

// pdftotext gives back each line of every script exactly, in every
// layout, with no blank where a line changes fonts; the PDF is sound and
// its fonts are embedded subsets with a ToUnicode map, the system fonts'
// faces as CID TrueType fonts.
TEST_F(PdfTest, EveryScriptComesBackLineByLine)
{
    for (const ScriptLines& script : kScripts) {
        std::string text;
        for (const std::string& line : script.lines)
            text += line + "\n";
        WriteFile(dir / "script.txt", text);
        for (const char* layout : { "1", "2", "4" }) {
            SCOPED_TRACE(std::string(script.name) + ", " + layout + "-Up");
            ProcessResult made = RunKarvoPrint({ "--layout", layout, "--no-line-numbers", "--watermark", "none", "-o",
                                                   dir / "script.pdf", dir / "script.txt" },
                kFixedClock);
            ASSERT_EQ(made.exitCode, 0) << made.err;
            EXPECT_EQ(made.err, "");
            ProcessResult check = RunProcess({ Tool("qpdf"), "--check", dir / "script.pdf" });
            EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
            ProcessResult fonts = RunProcess({ Tool("pdffonts"), dir / "script.pdf" });
            const std::vector<std::string> rows = FontRows(fonts.out);
            size_t cid = 0;
            for (const std::string& row : rows) {
                EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;
                cid += row.find("CID TrueType") != std::string::npos;
            }
            EXPECT_EQ(rows.size(), 2 + cid) << fonts.out;
            EXPECT_EQ(cid > 0, script.systemFonts) << fonts.out;
            ProcessResult back = RunProcess({ Tool("pdftotext"), "-layout", dir / "script.pdf", "-" });
            ASSERT_EQ(back.exitCode, 0) << back.err;
            for (const std::string& line : script.lines)
                EXPECT_NE(back.out.find(" " + line + "\n"), std::string::npos) << line << "\n" << back.out;
        }
    }
}

// The system fonts' characters in the text, the header's name and the
// watermark are drawn where the PostScript draws them, at its sizes.
TEST_F(PdfTest, SystemFontPagesLookLikeThePostScript)
{
    std::string text;
    for (int i = 0; i < 3; i++) {
        for (const ScriptLines& script : kScripts) {
            for (const std::string& line : script.lines)
                text += line + "\n";
        }
    }
    // Blocks that join across rows and columns, as high as the lines are
    // apart.
    std::string blocks, bars;
    for (int i = 0; i < 30; i++) {
        blocks += "█";
        bars += "│ ";
    }
    for (int i = 0; i < 8; i++)
        text += blocks + "   " + bars + "\n";
    const std::string name = dir / "漢字 файл.txt";
    WriteFile(name, text);
    const std::vector<std::vector<std::string>> settings = {
        { "--layout", "1", "--paper", "letter" },
        { "--layout", "2", "--paper", "a4", "--border", "thin", "--watermark-text", "Вод漢字" },
        { "--layout", "4", "--paper", "letter", "--watermark", "outline", "--watermark-text", "水印" },
    };
    for (const std::vector<std::string>& args : settings) {
        SCOPED_TRACE(args[1] + "-Up");
        std::vector<std::string> psArgs = args, pdfArgs = args;
        psArgs.insert(psArgs.end(), { "-o", dir / "out.ps", name });
        pdfArgs.insert(pdfArgs.end(), { "-o", dir / "out.pdf", name });
        ASSERT_EQ(RunKarvoPrint(psArgs, kFixedClock).exitCode, 0);
        ProcessResult made = RunKarvoPrint(pdfArgs, kFixedClock);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::vector<Grey> fromPs, fromPdf;
        ASSERT_TRUE(RenderPostScript(dir, dir / "out.ps", args[3] == "letter", &fromPs, kSystemFontDpi));
        ASSERT_TRUE(RenderPdf(dir, dir / "out.pdf", args[1] == "2", &fromPdf, kSystemFontDpi));
        ASSERT_EQ(fromPdf.size(), fromPs.size());
        for (size_t k = 0; k < fromPdf.size(); k++)
            EXPECT_TRUE(SamePage(fromPdf[k], fromPs[k])) << "page " << k + 1;
        ProcessResult back = RunProcess({ Tool("pdftotext"), dir / "out.pdf", "-" });
        EXPECT_NE(back.out.find("漢字 файл.txt"), std::string::npos) << back.out;
    }
    ProcessResult info = RunProcess({ Tool("pdfinfo"), dir / "out.pdf" });
    EXPECT_NE(info.out.find("Title:           " + name + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Creator:         KARVO "), std::string::npos) << info.out;
}

// CJK text on standard input becomes a PDF through a pipe, with no
// Ghostscript on PATH.
TEST_F(PdfTest, StandardInputOfCjkMakesAPdf)
{
    const std::string line = "標準入力の漢字と Русский";
    WriteFile(dir / "cjk.txt", line + "\n");
    mkdir((dir / "bin").c_str(), 0755);
    ProcessResult made = RunProcess({ "/bin/sh", "-c", "/bin/cat \"$1\" | \"$2\" --format pdf --no-line-numbers", "sh",
                                        dir / "cjk.txt", KARVO_PRINT },
        { "PATH=" + dir / "bin", "XDG_CONFIG_HOME=" + dir.path(), kFixedClock[0] });
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out.rfind("%PDF-", 0), 0u);
    WriteFile(dir / "stdin.pdf", made.out);
    ProcessResult back = RunProcess({ Tool("pdftotext"), "-layout", dir / "stdin.pdf", "-" });
    EXPECT_NE(back.out.find(" " + line + "\n"), std::string::npos) << back.out;
    ProcessResult info = RunProcess({ Tool("pdfinfo"), dir / "stdin.pdf" });
    EXPECT_NE(info.out.find("Title:           (standard input)\n"), std::string::npos) << info.out;
}

// The faces are looked for beside the first pages; one that fontconfig
// cannot find fails the job, and the file asked for stays as it was.
TEST_F(PdfTest, AMissingFaceFailsTheJobAndKeepsTheOldFile)
{
    WriteFile(dir / "in.txt", "one line\n");
    WriteFile(dir / "fonts.conf",
        "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + dir / "fc" + "</cachedir></fontconfig>\n");
    WriteFile(dir / "out.pdf", "old");
    ProcessResult made = RunProcess({ KARVO_PRINT, "-o", dir / "out.pdf", dir / "in.txt" },
        { "FONTCONFIG_FILE=" + dir / "fonts.conf", "XDG_CONFIG_HOME=" + dir.path(), "XDG_CACHE_HOME=" + dir / "cache",
            kFixedClock[0] });
    EXPECT_NE(made.exitCode, 0);
    EXPECT_NE(made.err.find("PDF output needs the font NimbusMonoPS-Regular of fonts-urw-base35"), std::string::npos)
        << made.err;
    EXPECT_EQ(ReadFile(dir / "out.pdf"), "old");
}

} // namespace
