// The three prologs: whole prologs compared with stored fixtures, the
// line counts of the plainest and the fullest settings, and the prolog
// the print thread writes ahead of each document.
#include "platform/clock.h"
#include "prolog/prolog.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

struct PrologCase {
    const char* fixture; // tests/fixtures/<name>.ps
    JobSettings settings;
};

constexpr char kFixturePath[] = "C:\\DOCS\\NOTES(1).TXT";

// The prolog of the settings s for a file at path, as the program writes
// it into a document.
std::string WriteProlog(const JobSettings& s, const char* path = kFixturePath)
{
    FillPrintJob(s);
    const char* const lines[kWatermarkLines] = { JobWatermarkText[0], JobWatermarkText[1], JobWatermarkText[2] };
    return CaptureProlog([&] { OutProlog(kPrologCapture, { PrintJob, path, lines, nullptr }); });
}

JobSettings Plain(USHORT layout)
{
    JobSettings s;
    s.layout = layout;
    return s;
}

// Every decoration, the outline watermark, .25 inch binding.
JobSettings Full(USHORT layout, USHORT watermark = WATERMARK_OUTLINE, USHORT binding = BINDING_25)
{
    JobSettings s;
    s.layout = layout;
    s.halftone = 4;
    s.pageNumbers = s.dateStamp = s.fileNameHeader = s.formFeeds = 1;
    s.binding = binding;
    s.border = BORDER_FOUNTAIN;
    s.watermark = watermark;
    s.copies = 9;
    return s;
}

// A shaded watermark with awkward texts, thin border, .50 inch binding.
JobSettings Shaded(USHORT layout, USHORT watermark)
{
    JobSettings s;
    s.layout = layout;
    s.halftone = 2;
    s.dateStamp = 1;
    s.binding = BINDING_50;
    s.border = BORDER_THIN;
    s.watermark = watermark;
    s.copies = 2;
    s.watermarkText[0] = "";
    s.watermarkText[1] = "(a\\b)";
    s.watermarkText[2] = "fifteen chars!!";
    return s;
}

const PrologCase kFixtures[] = {
    { "1up-plain", Plain(LAYOUT_1UP) },
    { "1up-full", Full(LAYOUT_1UP) },
    { "1up-shaded", Shaded(LAYOUT_1UP, WATERMARK_MEDIUM) },
    { "2up-plain", Plain(LAYOUT_2UP) },
    { "2up-full", Full(LAYOUT_2UP) },
    { "2up-shaded", Shaded(LAYOUT_2UP, WATERMARK_LIGHT) },
    { "4up-plain", Plain(LAYOUT_4UP) },
    { "4up-full", Full(LAYOUT_4UP) },
    { "4up-shaded", Shaded(LAYOUT_4UP, WATERMARK_DARK) },
};

class PrologFixtureTest : public testing::TestWithParam<PrologCase> { };

// KARVO_UPDATE_FIXTURES=1 writes the fixtures anew instead of comparing.
TEST_P(PrologFixtureTest, MatchesFixture)
{
    const PrologCase& c = GetParam();
    SetFixedClock(700000000);
    std::string got = WriteProlog(c.settings);
    std::string path = std::string(KARVO_FIXTURES) + "/" + c.fixture + ".ps";
    if (getenv("KARVO_UPDATE_FIXTURES")) {
        WriteFile(path, got);
        return;
    }
    std::string want = ReadFile(path);
    ASSERT_FALSE(want.empty()) << "missing fixture " << path;
    std::vector<std::string> g = SplitLines(got), w = SplitLines(want);
    for (size_t i = 0; i < std::min(g.size(), w.size()); i++)
        ASSERT_EQ(g[i], w[i]) << c.fixture << ", line " << i + 1;
    EXPECT_EQ(g.size(), w.size()) << c.fixture;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PrologFixtureTest, testing::ValuesIn(kFixtures), [](const auto& row) {
    std::string name = row.param.fixture;
    for (char& ch : name)
        ch = ch == '-' ? '_' : ch;
    return "layout" + name;
});

TEST(PrologTest, LineCounts)
{
    struct {
        JobSettings settings;
        size_t lines;
    } const rows[] = {
        { Plain(LAYOUT_1UP), 49 },
        { Full(LAYOUT_1UP), 97 },
        { Full(LAYOUT_1UP, WATERMARK_VERYLIGHT), 73 },
        { Full(LAYOUT_1UP, WATERMARK_DARK), 73 },
        { Plain(LAYOUT_2UP), 62 },
        { Full(LAYOUT_2UP), 124 },
        { Full(LAYOUT_2UP, WATERMARK_LIGHT), 100 },
        { Plain(LAYOUT_4UP), 77 },
        { Full(LAYOUT_4UP), 137 },
        { Full(LAYOUT_4UP, WATERMARK_MEDIUM), 113 },
    };
    for (const auto& row : rows) {
        std::string prolog = WriteProlog(row.settings);
        std::vector<std::string> lines = SplitLines(prolog);
        EXPECT_EQ(lines.back(), "") << "every line ends with CR LF";
        EXPECT_EQ(lines.size() - 1, row.lines)
            << "layout " << row.settings.layout << ", watermark " << row.settings.watermark;
    }
}

// lineNumbers is the body's business.
TEST(PrologTest, LineNumbersDoNotChangeIt)
{
    for (USHORT layout : { LAYOUT_1UP, LAYOUT_2UP, LAYOUT_4UP }) {
        JobSettings s = Full(layout);
        std::string base = WriteProlog(s);
        s.lineNumbers = 1;
        EXPECT_EQ(WriteProlog(s), base);
    }
}

// A damaged record still gives a whole prolog: a layout code out of range
// is 4-Up, a binding code out of range no binding margin.
TEST(PrologTest, CodesOutOfRange)
{
    SetFixedClock(700000000);
    struct {
        JobSettings settings;
        JobSettings same;
    } const rows[] = {
        { Plain(3), Plain(LAYOUT_4UP) },
        { Full(0xFFFF), Full(LAYOUT_4UP) },
        { Full(LAYOUT_1UP, WATERMARK_DARK, 3), Full(LAYOUT_1UP, WATERMARK_DARK, BINDING_NONE) },
        { Full(LAYOUT_2UP, WATERMARK_DARK, 3), Full(LAYOUT_2UP, WATERMARK_DARK, BINDING_NONE) },
        { Full(LAYOUT_4UP, WATERMARK_DARK, 0xFFFF), Full(LAYOUT_4UP, WATERMARK_DARK, BINDING_NONE) },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WriteProlog(row.settings), WriteProlog(row.same))
            << "layout " << row.settings.layout << ", binding " << row.settings.binding;
    }
}

// The print thread gives the prolog PrintJob, the path of the file it
// opened and JobWatermarkText, and writes it through the output channel.
TEST(PrologTest, PrintThreadWritesItAheadOfTheText)
{
    TempDir dir;
    const std::string path = dir / "a(1).txt";
    WriteFile(path, "text\n");
    SetFixedClock(700000000);
    const JobSettings rows[] = {
        Full(LAYOUT_1UP),
        Shaded(LAYOUT_2UP, WATERMARK_LIGHT),
        Full(LAYOUT_4UP, WATERMARK_DARK),
    };
    for (const JobSettings& s : rows) {
        const std::string out = dir / ("out" + std::to_string(s.layout) + ".ps");
        strcpy(OutputFileName, out.c_str());
        const std::string prolog = WriteProlog(s, path.c_str());
        ASSERT_EQ(RunJob({ path }), JOB_DONE);
        const std::string document = ReadFile(out);
        EXPECT_EQ(document.substr(0, document.size() - BodyOf(document).size()), prolog) << "layout " << s.layout;
    }
}

} // namespace
