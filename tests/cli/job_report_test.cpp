// What karvo-print says of a job beside its result code: why the system's
// fonts could not be used, and the characters that had no glyph.
#include "tests/testlib.h"

#include <gtest/gtest.h>

namespace {

TEST(JobReportTest, WithoutTheFontLibrariesOneLineSaysWhy)
{
    TempDir dir;
    const std::string greek = dir / "greek.txt";
    const std::string latin = dir / "latin.txt";
    WriteFile(greek, "\u03b1\u03b2 abc\n");
    WriteFile(latin, "abc\n");
    const std::vector<std::string> env
        = { "SOURCE_DATE_EPOCH=700000000", "KARVO_FONTCONFIG=libkarvo-no-such-library.so" };
    struct {
        std::vector<std::string> files;
        std::string err;
    } const rows[] = {
        { { latin }, "" },
        { { greek, latin },
            "karvo-print: Printing characters beyond the Latin ones needs libfontconfig1\n"
            "karvo-print: "
                + greek + ": 2 characters had no glyph and printed as \"?\"\n" },
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = { "-o", dir / "out.ps" };
        args.insert(args.end(), row.files.begin(), row.files.end());
        ProcessResult r = RunKarvoPrint(args, env);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, row.err);
    }
}

} // namespace
