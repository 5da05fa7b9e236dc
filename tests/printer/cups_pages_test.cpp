// Page options of CUPS jobs on a queue with a PostScript printer's
// driver, which CUPS's PostScript filter carries out on a DSC document:
// the pages that reach the printer are those asked for, in the order
// asked for, for the spooler's jobs as for lp's.
#include "platform/errors.h"
#include "platform/spooler.h"
#include "prolog/pageturns.h"
#include "tests/printer/cups_server.h"
#include "tests/printer/rendered_pages.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

// A DSC 3.0 document of pages pages on Letter; each page strokes a frame
// along the sheet's edges and shows "Page N" near its top left corner.
std::string DscDocument(int pages)
{
    std::string doc = "%!PS-Adobe-3.0\n"
                      "%%Title: pages\n"
                      "%%Creator: the tests\n"
                      "%%Pages: "
        + std::to_string(pages)
        + "\n"
          "%%BoundingBox: 0 0 612 792\n"
          "%%DocumentMedia: Letter 612 792 0 () ()\n"
          "%%DocumentNeededResources: font Courier\n"
          "%%EndComments\n"
          "%%BeginProlog\n"
          "/Mark { 1 setlinewidth 0.5 0.5 611 791 rectstroke\n"
          "  /Courier findfont 24 scalefont setfont 72 700 moveto show } bind def\n"
          "%%EndProlog\n"
          "%%BeginSetup\n"
          "%%EndSetup\n";
    for (int n = 1; n <= pages; n++)
        doc += "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\n(Page " + std::to_string(n)
            + ") Mark showpage\n";
    return doc + "%%Trailer\n%%EOF\n";
}

// A text of pages pages for karvo-print, each as full as a page holds,
// every line "page N" for page N.
std::string TextOfPages(int pages)
{
    std::string text;
    for (int n = 1; n <= pages; n++)
        for (ULONG line = 0; line < kLinesPerPage; line++)
            text += "page " + std::to_string(n) + "\n";
    return text;
}

std::string UniqueQueue(const std::string& prefix)
{
    static int count = 0;
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++count);
}

// The marks of each sheet, in increasing order.
using Sheets = std::vector<std::vector<int>>;

// The page options and what each prints of the four pages.
struct PageCase {
    std::vector<std::string> options;
    Sheets sheets;
};

const PageCase kPageCases[] = {
    { {}, { { 1 }, { 2 }, { 3 }, { 4 } } },
    { { "outputorder=reverse" }, { { 4 }, { 3 }, { 2 }, { 1 } } },
    { { "page-ranges=2" }, { { 2 } } },
    { { "page-ranges=1,3-4" }, { { 1 }, { 3 }, { 4 } } },
    { { "copies=2", "collate=true" }, { { 1 }, { 2 }, { 3 }, { 4 }, { 1 }, { 2 }, { 3 }, { 4 } } },
    { { "number-up=2" }, { { 1, 2 }, { 3, 4 } } },
    { { "page-set=odd" }, { { 1 }, { 3 } } },
    { { "page-set=even" }, { { 2 }, { 4 } } },
    { { "fit-to-page" }, { { 1 }, { 2 }, { 3 }, { 4 } } },
    // Several in one, as lp -o takes them.
    { { "outputorder=reverse page-ranges=1-2" }, { { 2 }, { 1 } } },
};

class CupsPagesTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& missing : { CupsServer::MissingTools(), CupsServer::MissingPostScriptDriver() })
            if (!missing.empty())
                GTEST_SKIP() << missing;
        if (GhostscriptPath().empty())
            GTEST_SKIP() << "Ghostscript (gs) is not installed; it reads back what the printer got";
        ASSERT_TRUE(printer.ok()) << printer.error();
        ASSERT_TRUE(server.Start());
        server.SetInProcess();
        queue = UniqueQueue("ps");
        ASSERT_TRUE(server.AddPostScriptQueue(queue, printer.uri()));
        WriteFile(files / "pages.ps", DscDocument(4));
    }

    void TearDown() override { SpoolerSetJobOptions(nullptr, 0); }

    ProcessResult PrintWithLp(const std::vector<std::string>& options)
    {
        std::vector<std::string> args = { "-d", queue };
        for (const std::string& o : options)
            args.insert(args.end(), { "-o", o });
        args.push_back(files / "pages.ps");
        return server.Client("lp", args);
    }

    // The document as one job of the spooler on destination (NULL: the
    // default), with options. On a thread of its own, whose libcups reads
    // this test's server and folder afresh.
    testing::AssertionResult PrintWithSpooler(
        const char* destination, const std::vector<std::string>& options, const char* title = "/a/folder/pages.ps")
    {
        std::vector<const char*> given;
        for (const std::string& o : options)
            given.push_back(o.c_str());
        SpoolerSetJobOptions(given.data(), given.size());
        const std::string document = DscDocument(4);
        USHORT rc = NO_ERROR;
        std::string cause;
        std::thread([&] {
            SpoolerJob* job = nullptr;
            rc = SpoolerOpen(destination, title, &job, &cause);
            if (rc == NO_ERROR && (rc = SpoolerWrite(job, document.data(), document.size(), &cause)) != NO_ERROR)
                SpoolerClose(job, true);
            else if (rc == NO_ERROR)
                rc = SpoolerClose(job, false, &cause);
        }).join();
        if (rc != NO_ERROR)
            return testing::AssertionFailure() << ErrorText(rc, cause) << "\n" << server.LogTail();
        return testing::AssertionSuccess();
    }

    // The bytes of the printer's connection number n (from 0); empty when
    // it never came.
    std::string Received(size_t n)
    {
        EXPECT_TRUE(printer.WaitForConnections(n + 1)) << server.LogTail();
        std::vector<std::string> got = printer.connections();
        return got.size() > n ? got[n] : std::string();
    }

    // The marks of each sheet of document, by marks of a page's text.
    static Sheets SheetsOf(
        const std::string& document, const std::function<std::vector<int>(const std::string&)>& marks)
    {
        std::vector<std::string> texts;
        EXPECT_TRUE(RenderPageTexts(document, &texts));
        Sheets sheets;
        for (const std::string& text : texts) {
            sheets.push_back(marks(text));
            std::sort(sheets.back().begin(), sheets.back().end());
        }
        return sheets;
    }

    // The marks of each sheet the printer got in its connection number n
    // (from 0).
    Sheets SheetsReceived(size_t n) { return SheetsOf(Received(n), PageMarks); }

    // karvo-print with this test's server and a profile folder of its own.
    ProcessResult KarvoPrint(const std::vector<std::string>& args)
    {
        std::vector<std::string> env = server.clientEnv();
        env.push_back("XDG_CONFIG_HOME=" + config.path());
        return RunKarvoPrint(args, env);
    }

    // The pages of karvo-print's text (TextOfPages) on each sheet the
    // printer got in its connection number n. The queue's filter ends
    // every job with an end-of-job byte of its own after the %%EOF, as it
    // does lp's; one in the document before that fails.
    Sheets TextSheetsReceived(size_t n)
    {
        const std::string document = Received(n);
        const size_t eof = document.rfind("%%EOF");
        EXPECT_NE(eof, std::string::npos);
        EXPECT_EQ(document.substr(0, eof).find('\x04'), std::string::npos) << "an end-of-job byte inside the job";
        return SheetsOf(document, [](const std::string& text) { return DistinctMarks(text, "page"); });
    }

    CupsServer server;
    SocketPrinter printer;
    TempDir files;
    TempDir config;
    std::string queue;
};

TEST_F(CupsPagesTest, TheSpoolerPrintsThePagesLpPrints)
{
    size_t n = 0;
    for (const PageCase& c : kPageCases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        ProcessResult r = PrintWithLp(c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(SheetsReceived(n++), c.sheets) << "lp";
        ASSERT_TRUE(PrintWithSpooler(queue.c_str(), c.options));
        EXPECT_EQ(SheetsReceived(n++), c.sheets) << "the spooler";
    }
}

// Fitted to the page, every page lies inside the margins of the PPD's
// imageable area (12 points each side; the filter rounds its scale to
// three digits, which a stroke's half width may cross by a fraction of a
// point); as it is, the frame reaches the sheet's edges.
TEST_F(CupsPagesTest, FitToPageKeepsEachPageInsideTheMargins)
{
    constexpr double kSlack = 0.5;
    for (const char* fit : { "fit-to-page=false", "fit-to-page" })
        ASSERT_TRUE(PrintWithSpooler(queue.c_str(), { fit }));
    ASSERT_TRUE(printer.WaitForConnections(2));
    std::vector<std::string> got = printer.connections();
    std::vector<MarkedArea> asItIs, fitted;
    ASSERT_TRUE(RenderMarkedAreas(got[0], &asItIs));
    ASSERT_TRUE(RenderMarkedAreas(got[1], &fitted));
    ASSERT_EQ(asItIs.size(), 4u);
    ASSERT_EQ(fitted.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_LT(asItIs[i].left, 12);
        EXPECT_GT(asItIs[i].top, 780);
        EXPECT_GE(fitted[i].left, 12 - kSlack);
        EXPECT_GE(fitted[i].bottom, 12 - kSlack);
        EXPECT_LE(fitted[i].right, 600 + kSlack);
        EXPECT_LE(fitted[i].top, 780 + kSlack);
    }
}

// CUPS counts a job's impressions from the document's page marks, for
// page accounting and quotas.
TEST_F(CupsPagesTest, ImpressionsAreCounted)
{
    ASSERT_TRUE(PrintWithSpooler(queue.c_str(), {}));
    ASSERT_TRUE(PrintWithSpooler(queue.c_str(), { "page-ranges=2-3" }));
    ASSERT_TRUE(server.WaitUntilSettled(queue));
    std::vector<CupsJob> jobs = server.Jobs(queue);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(server.JobAttribute(jobs[0].id, "job-impressions-completed"), "4");
    EXPECT_EQ(server.JobAttribute(jobs[1].id, "job-impressions-completed"), "2");
}

// The destination's saved options apply to every job: the user's
// (lpoptions -p) over the system's lpoptions file; an option given for
// the job wins over the saved one of its name.
TEST_F(CupsPagesTest, SavedOptionsAndTheJobsOwn)
{
    ASSERT_TRUE(server.SaveDestinationOptions(queue, { "page-ranges=2-3", "outputorder=reverse" }));
    ASSERT_TRUE(PrintWithSpooler(queue.c_str(), {}));
    EXPECT_EQ(SheetsReceived(0), (Sheets { { 3 }, { 2 } }));
    ASSERT_TRUE(PrintWithSpooler(queue.c_str(), { "page-ranges=1-2,4" }));
    EXPECT_EQ(SheetsReceived(1), (Sheets { { 4 }, { 2 }, { 1 } }));
    ASSERT_TRUE(PrintWithSpooler(queue.c_str(), { "nooutputorder page-ranges=1" }));
    EXPECT_EQ(SheetsReceived(2), (Sheets { { 1 } }));
    WriteFile(server.folder() + "/lpoptions", "Dest " + queue + " page-ranges=4 page-set=even\n");
    ASSERT_TRUE(PrintWithSpooler(queue.c_str(), {}));
    EXPECT_EQ(SheetsReceived(3), (Sheets { { 2 } }));
}

// The default destination is the user's (lpoptions -d) when the server
// has none, with that destination's saved options.
TEST_F(CupsPagesTest, TheUsersDefaultDestination)
{
    std::string reason;
    std::thread([&] { EXPECT_EQ(SpoolerCheck(nullptr, &reason), ERROR_SPOOLER); }).join();
    EXPECT_EQ(reason, "no default printer");
    ASSERT_TRUE(server.SaveDestinationOptions(queue, { "page-set=even" }));
    ASSERT_TRUE(server.SaveDefaultDestination(queue));
    EXPECT_EQ(server.DefaultDestination(), queue);
    std::thread([&] { EXPECT_EQ(SpoolerCheck(nullptr, &reason), NO_ERROR) << reason; }).join();
    ASSERT_TRUE(PrintWithSpooler(nullptr, {}));
    EXPECT_EQ(SheetsReceived(0), (Sheets { { 2 }, { 4 } }));
    EXPECT_EQ(server.Jobs(queue).size(), 1u);
}

// A job is named after its file, as lp names it, not after the file's
// path; a title that is no path is the name as it is.
TEST_F(CupsPagesTest, JobsAreNamedAfterTheFileNotItsPath)
{
    const struct {
        const char* title;
        const char* name;
    } cases[] = {
        { "/home/someone/letters/to mum.txt", "to mum.txt" },
        { "/top.txt", "top.txt" },
        { "(standard input)", "(standard input)" },
        { "notes/today", "notes/today" },
        { "/", "/" },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(PrintWithSpooler(queue.c_str(), {}, c.title));
    ASSERT_TRUE(server.WaitUntilSettled(queue));
    std::vector<CupsJob> jobs = server.Jobs(queue);
    ASSERT_EQ(jobs.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(jobs[i].name, cases[i].name) << cases[i].title;
}

// karvo-print's own documents: a sheet is a DSC page, which in 2-Up and
// 4-Up carries two or four pages of the text. The text's pages each sheet
// of the table shows.
Sheets TextPagesOf(const Sheets& sheets, int pagesPerSheet)
{
    Sheets text;
    for (const std::vector<int>& sheet : sheets) {
        text.emplace_back();
        for (int page : sheet)
            for (int k = 1; k <= pagesPerSheet; k++)
                text.back().push_back((page - 1) * pagesPerSheet + k);
        std::sort(text.back().begin(), text.back().end());
    }
    return text;
}

// Line numbers off, so that the only numbers after "page" are the
// text's.
const std::vector<std::string> kPlainText = { "--no-line-numbers" };

TEST_F(CupsPagesTest, KarvoPrintsDocumentsKeepEveryPageOption)
{
    const struct {
        const char* layout;
        int pagesPerSheet;
    } layouts[] = { { "1", 1 }, { "2", 2 }, { "4", 4 } };
    size_t n = 0;
    for (const auto& layout : layouts) {
        const std::string file = files / ("pages-" + std::string(layout.layout) + "up.txt");
        WriteFile(file, TextOfPages(4 * layout.pagesPerSheet));
        for (const PageCase& c : kPageCases) {
            SCOPED_TRACE(layout.layout + std::string("-Up ") + testing::PrintToString(c.options));
            std::vector<std::string> args = kPlainText;
            args.insert(args.end(), { "--layout", layout.layout, "-P", queue });
            for (const std::string& o : c.options)
                args.insert(args.end(), { "-O", o });
            args.push_back(file);
            ProcessResult r = KarvoPrint(args);
            ASSERT_EQ(r.exitCode, 0) << r.err << server.LogTail();
            EXPECT_EQ(TextSheetsReceived(n++), TextPagesOf(c.sheets, layout.pagesPerSheet));
        }
    }
}

// A port pointed at the queue prints as -P does, the job's options with
// it; karvo-print's own --pages goes before CUPS's options, and the
// server counts the sheets that print.
TEST_F(CupsPagesTest, KarvoPrintsPagesThroughAPortAndItsOwnPageList)
{
    const std::string file = files / "four.txt";
    WriteFile(file, TextOfPages(4));
    ProcessResult set = KarvoPrint({ "--set-port", "LPT2=cups:" + queue });
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const struct {
        std::vector<std::string> args;
        Sheets sheets;
        const char* impressions;
    } rows[] = {
        { { "-p", "LPT2" }, { { 1 }, { 2 }, { 3 }, { 4 } }, "4" },
        { { "-p", "LPT2", "-O", "outputorder=reverse" }, { { 4 }, { 3 }, { 2 }, { 1 } }, "4" },
        { { "-P", queue, "-O", "page-ranges=1-2" }, { { 1 }, { 2 } }, "2" },
        { { "-P", queue, "--pages", "2-3" }, { { 2 }, { 3 } }, "2" },
        // CUPS counts the pages of the document it gets: its first is the
        // text's page 2.
        { { "-P", queue, "--pages", "2-4", "-O", "page-ranges=1" }, { { 2 } }, "1" },
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(testing::PrintToString(rows[i].args));
        std::vector<std::string> args = kPlainText;
        args.insert(args.end(), { "--layout", "1" });
        args.insert(args.end(), rows[i].args.begin(), rows[i].args.end());
        args.push_back(file);
        ProcessResult r = KarvoPrint(args);
        ASSERT_EQ(r.exitCode, 0) << r.err << server.LogTail();
        EXPECT_EQ(TextSheetsReceived(i), rows[i].sheets);
    }
    ASSERT_TRUE(server.WaitUntilSettled(queue));
    std::vector<CupsJob> jobs = server.Jobs(queue);
    ASSERT_EQ(jobs.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(testing::PrintToString(rows[i].args));
        EXPECT_EQ(jobs[i].name, "four.txt");
        EXPECT_EQ(server.JobAttribute(jobs[i].id, "job-impressions-completed"), rows[i].impressions);
    }
}

} // namespace
