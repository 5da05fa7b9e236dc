// karvo-print as the text filter of a print server: a private cupsd whose
// filter folder holds texttokarvo and whose configuration holds the rule
// that KARVO installs (data/cups/karvo.convs), a queue with a PostScript
// printer's driver, and lp's text jobs on it. What reaches the printer
// prints as karvo-print's own documents print, page by page.
#include "tests/printer/cups_server.h"
#include "tests/printer/rendered_pages.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The date stamp of the filter's documents and of karvo-print's.
constexpr char kEpoch[] = "700000000";

std::string TextOfPages(int pages)
{
    std::string text;
    for (int n = 1; n <= pages; n++)
        for (int line = 0; line < 66; line++)
            text += "page " + std::to_string(n) + " line " + std::to_string(line + 1) + "\n";
    return text;
}

class CupsFilterTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& missing : { CupsServer::MissingTools(), CupsServer::MissingPostScriptDriver() })
            if (!missing.empty())
                GTEST_SKIP() << missing;
        if (GhostscriptPath().empty())
            GTEST_SKIP() << "Ghostscript (gs) is not installed; it reads back what the printer got";
        ASSERT_TRUE(printer.ok()) << printer.error();
        server.AddFilter("texttokarvo", KARVO_PRINT);
        server.AddConfigurationFile(
            "karvo.convs", ReadFile(std::string(KARVO_FIXTURES) + "/../../data/cups/karvo.convs"));
        server.AddFilesLine(std::string("SetEnv SOURCE_DATE_EPOCH ") + kEpoch);
        ASSERT_TRUE(server.Start());
        queue = "text_" + std::to_string(getpid());
        ASSERT_TRUE(server.AddPostScriptQueue(queue, printer.uri()));
        WriteFile(files / "notes.txt", TextOfPages(5));
    }

    // lp's job of notes.txt with options; its id.
    int Lp(const std::vector<std::string>& options, const std::string& title = "Quarterly notes")
    {
        std::vector<std::string> args = { "-d", queue, "-t", title };
        for (const std::string& o : options)
            args.insert(args.end(), { "-o", o });
        args.push_back(files / "notes.txt");
        ProcessResult r = server.Client("lp", args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const size_t dash = r.out.find(queue + "-");
        return dash == std::string::npos ? 0 : std::atoi(r.out.c_str() + dash + queue.size() + 1);
    }

    // The bytes of the printer's connection number n (from 0).
    std::string Received(size_t n)
    {
        EXPECT_TRUE(printer.WaitForConnections(n + 1)) << server.LogTail();
        std::vector<std::string> got = printer.connections();
        return got.size() > n ? got[n] : std::string();
    }

    // karvo-print's own document of notes.txt, as the filter makes it from
    // the start values and the paper of the queue's PPD (Letter).
    std::string KarvoPrint(std::vector<std::string> args)
    {
        args.insert(args.begin(), { "--factory-settings", "--paper", "letter" });
        args.push_back(files / "notes.txt");
        ProcessResult r = RunKarvoPrint(args, { std::string("SOURCE_DATE_EPOCH=") + kEpoch });
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    // Each page's text and the area it marks, as Ghostscript reads them.
    struct Pages {
        std::vector<std::string> texts;
        std::vector<MarkedArea> areas;
    };
    static Pages Render(const std::string& document)
    {
        Pages pages;
        EXPECT_TRUE(RenderPageTexts(document, &pages.texts));
        EXPECT_TRUE(RenderMarkedAreas(document, &pages.areas));
        return pages;
    }

    static void ExpectSamePages(const Pages& got, const Pages& want)
    {
        ASSERT_EQ(got.texts.size(), want.texts.size());
        ASSERT_EQ(got.areas.size(), want.areas.size());
        for (size_t i = 0; i < got.texts.size(); i++) {
            SCOPED_TRACE(testing::Message() << "page " << i + 1);
            EXPECT_EQ(got.texts[i], want.texts[i]);
            EXPECT_NEAR(got.areas[i].left, want.areas[i].left, 0.5);
            EXPECT_NEAR(got.areas[i].bottom, want.areas[i].bottom, 0.5);
            EXPECT_NEAR(got.areas[i].right, want.areas[i].right, 0.5);
            EXPECT_NEAR(got.areas[i].top, want.areas[i].top, 0.5);
        }
    }

    CupsServer server;
    SocketPrinter printer;
    TempDir files;
    std::string queue;
};

// The job's options are karvo-print's, its title the header's name: the
// pages the printer gets print as karvo-print's document prints.
TEST_F(CupsFilterTest, TextJobsPrintAsKarvoPrintPrintsThem)
{
    const struct {
        std::vector<std::string> job;
        std::vector<std::string> commandLine;
    } rows[] = {
        { { "karvo-layout=2", "karvo-border=thin" }, { "--layout", "2", "--border", "thin" } },
        { { "karvo-layout=1", "nokarvo-line-numbers", "karvo-watermark=dark", "karvo-watermark-text=DRAFT,internal" },
            { "--layout", "1", "--no-line-numbers", "--watermark", "dark", "--watermark-text", "DRAFT",
                "--watermark-text", "internal" } },
        { { "karvo-layout=4", "karvo-header='$n|page $%|$D{%Y}'" },
            { "--layout", "4", "--header", "$n|page $%|$D{%Y}" } },
    };
    size_t n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.job));
        Lp(row.job);
        const std::string received = Received(n++);
        EXPECT_NE(received.find("KarvoPage"), std::string::npos) << "KARVO's document, through pstops";
        std::vector<std::string> args = row.commandLine;
        args.insert(args.end(), { "--title", "Quarterly notes" });
        const Pages got = Render(received);
        ExpectSamePages(got, Render(KarvoPrint(args)));
        ASSERT_FALSE(got.texts.empty());
        EXPECT_NE(got.texts[0].find("Quarterly notes"), std::string::npos) << got.texts[0];
        EXPECT_EQ(got.texts[0].find(files.path()), std::string::npos) << "no path of the spool or the file";
    }
}

// page-ranges is CUPS's: the filter after KARVO's picks the sheets, once.
// In 1-Up a sheet is a page; in 2-Up, sheet 2 shows pages 3 and 4.
TEST_F(CupsFilterTest, PageRangesHold)
{
    Lp({ "karvo-layout=1", "page-ranges=2-3" });
    ExpectSamePages(
        Render(Received(0)), Render(KarvoPrint({ "--layout", "1", "--title", "Quarterly notes", "--pages", "2-3" })));
    Lp({ "karvo-layout=2", "page-ranges=2" });
    ExpectSamePages(
        Render(Received(1)), Render(KarvoPrint({ "--layout", "2", "--title", "Quarterly notes", "--pages", "3-4" })));
}

// A queue's defaults for the filter are its job options' defaults, which
// a job's own options win over.
TEST_F(CupsFilterTest, QueueDefaults)
{
    ProcessResult r
        = server.Client("lpadmin", { "-p", queue, "-o", "karvo-layout-default=1", "-o", "karvo-border-default=none" });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Lp({});
    ExpectSamePages(
        Render(Received(0)), Render(KarvoPrint({ "--layout", "1", "--border", "none", "--title", "Quarterly notes" })));
    Lp({ "karvo-layout=4" });
    ExpectSamePages(
        Render(Received(1)), Render(KarvoPrint({ "--layout", "4", "--border", "none", "--title", "Quarterly notes" })));
}

// The server counts the job's impressions from the sheets' DSC marks, for
// its page log and quotas.
TEST_F(CupsFilterTest, ImpressionsAreCounted)
{
    const int oneUp = Lp({ "karvo-layout=1" });
    const int twoUp = Lp({ "karvo-layout=2", "page-ranges=1-2" });
    ASSERT_TRUE(printer.WaitForConnections(2)) << server.LogTail();
    ASSERT_TRUE(server.WaitUntilSettled(queue));
    EXPECT_EQ(server.JobAttribute(oneUp, "job-state"), "completed");
    EXPECT_EQ(server.JobAttribute(oneUp, "job-impressions-completed"), "5");
    EXPECT_EQ(server.JobAttribute(twoUp, "job-impressions-completed"), "2");
    const std::string pageLog = ReadFile(server.folder() + "/log/page_log");
    EXPECT_NE(pageLog.find(queue + " "), std::string::npos) << pageLog;
}

// A job whose options are wrong fails with the filter's ERROR: line and
// prints nothing; the queue prints the next job.
TEST_F(CupsFilterTest, BadOptionsFailTheJobCleanly)
{
    const int bad = Lp({ "karvo-layout=3" });
    ASSERT_TRUE(server.WaitUntilSettled(queue));
    const std::string state = server.JobAttribute(bad, "job-state");
    EXPECT_TRUE(state == "processing-stopped" || state == "aborted") << state;
    EXPECT_EQ(server.JobAttribute(bad, "job-impressions-completed"), "0");
    // The ERROR: line is the job's state message and an error of the log.
    EXPECT_EQ(server.JobAttribute(bad, "job-printer-state-message"), "karvo-print: karvo-layout: '3' is not 1, 2 or 4");
    const std::string log = ReadFile(server.folder() + "/log/error_log");
    EXPECT_NE(log.find("E ["), std::string::npos);
    EXPECT_NE(log.find("[Job " + std::to_string(bad) + "] karvo-print: karvo-layout: "), std::string::npos)
        << server.LogTail();
    EXPECT_TRUE(printer.connections().empty());

    server.Client("cupsenable", { queue });
    const int good = Lp({ "karvo-layout=1" });
    ASSERT_TRUE(printer.WaitForConnections(1)) << server.LogTail();
    ASSERT_TRUE(server.WaitUntilSettled(queue));
    EXPECT_EQ(server.JobAttribute(good, "job-state"), "completed");
}

} // namespace
