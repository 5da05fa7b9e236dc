// What karvo-print says of a job beside its result code: why the system's
// fonts could not be used, and the characters that had no glyph.
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// A scratch folder this user may not write: the message names it for
// the copy of standard input; a PDF, written as it is made, needs none.
// As the user nobody, since root may write any folder.
TEST(JobReportTest, AScratchFolderThatCannotBeWrittenIsNamed)
{
    TempDir dir;
    const std::string scratch = dir / "read-only";
    const std::string text = dir / "a.txt";
    ASSERT_EQ(mkdir(scratch.c_str(), 0555), 0);
    WriteFile(text, "abc\n");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(text.c_str(), 0644), 0);
    const std::vector<std::string> env = { "TMPDIR=" + scratch, "SOURCE_DATE_EPOCH=700000000" };
    struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } const rows[] = {
        { { "--format", "pdf", text }, 0, "" },
        { { "-" }, 4,
            "karvo-print: " + scratch
                + ": RC=4 - Can Not Read Input-File. (Permission denied, making a copy of the input there to read it "
                  "ahead)\n" },
    };
    for (const auto& row : rows) {
        const int status = RunAsNobody([&] {
            ProcessResult r = RunKarvoPrint(row.args, env);
            EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
            EXPECT_EQ(r.err, row.err);
            return r.exitCode == row.exitCode && r.err == row.err ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << row.args[0];
    }
}

} // namespace
