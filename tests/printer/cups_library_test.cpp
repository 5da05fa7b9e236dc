// libcups is opened only by a job or a check that goes through CUPS: a
// run that prints elsewhere loads none of it, and without the library a
// CUPS port fails with a cause that names the package to install.
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The dynamic loader reports each library it maps and initialises on
// standard error.
const char kLoaderTrace[] = "LD_DEBUG=libs";

bool LoadedLibcups(const ProcessResult& r)
{
    return r.err.find("libcups.so") != std::string::npos;
}

class CupsLibraryTest : public testing::Test {
protected:
    void SetUp() override { WriteFile(files / "a.txt", "alpha (1)\n\tbeta\n"); }

    ProcessResult Run(const std::vector<std::string>& args, std::vector<std::string> env)
    {
        env.push_back("XDG_CONFIG_HOME=" + config.path());
        env.push_back("SOURCE_DATE_EPOCH=700000000");
        // No server here: a check gives up at once.
        env.push_back("CUPS_SERVER=" + files / "no-cupsd.sock");
        return RunKarvoPrint(args, env);
    }

    TempDir files;
    TempDir config;
};

TEST_F(CupsLibraryTest, OnlyARunThroughCupsLoadsLibcups)
{
    const std::vector<std::vector<std::string>> elsewhere = {
        { files / "a.txt" },
        { "-o", files / "a.ps", files / "a.txt" },
        { "-p", "FILE", "-o", files / "b.ps", files / "a.txt" },
    };
    for (const std::vector<std::string>& args : elsewhere) {
        ProcessResult r = Run(args, { kLoaderTrace });
        EXPECT_EQ(r.exitCode, 0) << args.back() << r.err;
        // The trace is there, and names no libcups.
        EXPECT_NE(r.err.find("libc.so"), std::string::npos) << r.err;
        EXPECT_FALSE(LoadedLibcups(r)) << args.back() << "\n" << r.err;
    }

    ProcessResult ports = Run({ "--ports" }, { kLoaderTrace });
    EXPECT_EQ(ports.exitCode, 0) << ports.err;
    EXPECT_TRUE(LoadedLibcups(ports)) << ports.err;
    EXPECT_NE(
        ports.out.find("LPT1  cups                     default   not reachable: the print server "), std::string::npos)
        << ports.out;

    ProcessResult job = Run({ "-p", "LPT1", files / "a.txt" }, { kLoaderTrace });
    EXPECT_EQ(job.exitCode, 2);
    EXPECT_TRUE(LoadedLibcups(job)) << job.err;
}

// KARVO_LIBCUPS makes the spooler open another library in place of
// libcups.so.2; one that does not exist stands for libcups2 not being
// installed.
TEST_F(CupsLibraryTest, WithoutLibcupsACupsPortSaysWhatIsMissing)
{
    const std::vector<std::string> missing = { "KARVO_LIBCUPS=libnosuch.so.9" };

    ProcessResult ports = Run({ "--ports" }, missing);
    EXPECT_EQ(ports.exitCode, 0) << ports.err;
    EXPECT_NE(ports.out.find("LPT1  cups                     default   not reachable: printing through CUPS needs "
                             "libcups2\n"),
        std::string::npos)
        << ports.out;

    ProcessResult job = Run({ "-p", "LPT1", files / "a.txt" }, missing);
    EXPECT_EQ(job.exitCode, 2);
    EXPECT_EQ(job.err,
        "karvo-print: LPT1 (cups): RC=2 - Can Not Access Printer Port. (Printing through CUPS needs libcups2)\n");

    ProcessResult named
        = Run({ "-P", "office", "--cups-option", "sides=two-sided-long-edge", files / "a.txt" }, missing);
    EXPECT_EQ(named.exitCode, 2);
    EXPECT_EQ(
        named.err, "karvo-print: office: RC=2 - Can Not Access Printer Port. (printing through CUPS needs libcups2)\n");

    // What does not go through CUPS prints as ever.
    ProcessResult plain = Run({ "-o", files / "a.ps", files / "a.txt" }, missing);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(ReadFile(files / "a.ps"), Run({ files / "a.txt" }, {}).out);
}

} // namespace
