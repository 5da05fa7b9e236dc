// The three prologs: whole prologs compared with stored fixtures, and the
// line counts of the plainest and the fullest settings.
#include "platform/clock.h"
#include "prolog/prolog.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

struct PrologCase {
    const char* fixture;      // tests/fixtures/<name>.ps
    JobSettings settings;
};

std::string WriteProlog(const JobSettings& s)
{
    FillPrintJob(s);
    return CaptureOutput([&] {
        auto writer = s.layout == 0 ? OutProlog1Up : s.layout == 1 ? OutProlog2Up : OutProlog4Up;
        writer(s.halftone, s.layout, s.pageNumbers, s.dateStamp, s.fileNameHeader, s.binding, s.lineNumbers, s.border,
            s.watermark, s.formFeeds, s.copies);
    });
}

JobSettings Plain(USHORT layout)
{
    JobSettings s;
    s.layout = layout;
    return s;
}

// Every decoration, the outline watermark, .25 inch binding.
JobSettings Full(USHORT layout, USHORT watermark = 5, USHORT binding = 1)
{
    JobSettings s;
    s.layout = layout;
    s.halftone = 4;
    s.pageNumbers = s.dateStamp = s.fileNameHeader = s.formFeeds = 1;
    s.binding = binding;
    s.border = 2;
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
    s.binding = 2;
    s.border = 1;
    s.watermark = watermark;
    s.copies = 2;
    s.watermarkText[0] = "";
    s.watermarkText[1] = "(a\\b)";
    s.watermarkText[2] = "fifteen chars!!";
    return s;
}

const PrologCase kFixtures[] = {
    { "1up-plain", Plain(0) },
    { "1up-full", Full(0) },
    { "1up-shaded", Shaded(0, 3) },
    { "2up-plain", Plain(1) },
    { "2up-full", Full(1) },
    { "2up-shaded", Shaded(1, 2) },
    { "4up-plain", Plain(2) },
    { "4up-full", Full(2) },
    { "4up-shaded", Shaded(2, 4) },
};

class PrologFixtureTest : public testing::TestWithParam<PrologCase> {};

// KARVO_UPDATE_FIXTURES=1 writes the fixtures anew instead of comparing.
TEST_P(PrologFixtureTest, MatchesFixture)
{
    const PrologCase& c = GetParam();
    SetFixedClock(700000000);
    strcpy(InputPath, "C:\\DOCS\\NOTES(1).TXT");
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

INSTANTIATE_TEST_SUITE_P(Fixtures, PrologFixtureTest, testing::ValuesIn(kFixtures),
    [](const auto& info) {
        std::string name = info.param.fixture;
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
        { Plain(0), 49 }, { Full(0), 97 }, { Full(0, 1), 73 }, { Full(0, 4), 73 },
        { Plain(1), 62 }, { Full(1), 124 }, { Full(1, 2), 100 },
        { Plain(2), 77 }, { Full(2), 137 }, { Full(2, 3), 113 },
    };
    for (const auto& row : rows) {
        std::string prolog = WriteProlog(row.settings);
        std::vector<std::string> lines = SplitLines(prolog);
        EXPECT_EQ(lines.back(), "") << "every line ends with CR LF";
        EXPECT_EQ(lines.size() - 1, row.lines) << "layout " << row.settings.layout << ", watermark "
                                               << row.settings.watermark;
    }
}

// lineNumbers is the body's business.
TEST(PrologTest, LineNumbersDoNotChangeIt)
{
    for (USHORT layout = 0; layout < 3; layout++) {
        JobSettings s = Full(layout);
        std::string base = WriteProlog(s);
        s.lineNumbers = 1;
        EXPECT_EQ(WriteProlog(s), base);
    }
}

} // namespace
