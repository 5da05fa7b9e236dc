// Printing through CUPS, with a private server and a network printer of
// the test: the bytes the printer receives are exactly the documents, one
// connection per input file.
#include "platform/ports.h"
#include "tests/printer/cups_server.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

// Pins the time for each run, so that a document sent to the printer and one made later for
// comparison can be equal byte for byte.
const char kEpoch[] = "SOURCE_DATE_EPOCH=700000000";

// The counter is shared by all prefixes: in process 4711 the first calls could give net_4711_1 and
// then class_4711_2.
std::string UniqueQueue(const std::string& prefix)
{
    static int count = 0;
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++count);
}

// The test framework builds a new fixture for each test, so the queues, the printer's connections
// and the stored ports start out empty, and the job counts in the tests can be exact.
class CupsPrintTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = CupsServer::MissingTools();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(printer.ok()) << printer.error();
        ASSERT_TRUE(server.Start());
        queue = UniqueQueue("net");
        ASSERT_TRUE(server.AddRawQueue(queue, printer.uri()));
        WriteFile(files / "a.txt", "alpha (1)\n\tbeta\n");
        // The 0x04 is part of the text here, not the end of a document;
        // FilteringQueuePrintsTheDocument looks for it printed as ^D.
        WriteFile(files / "b.txt", "gamma\x04\n");
    }

    // karvo-print with the server and a profile folder of its own.
    ProcessResult Run(std::vector<std::string> args)
    {
        std::vector<std::string> env = server.clientEnv();
        // The folder lasts for the whole test, so a port stored by one call with --set-port is
        // known to the calls after it.
        env.push_back("XDG_CONFIG_HOME=" + config.path());
        env.push_back(kEpoch);
        return RunKarvoPrint(args, env);
    }

    // The documents karvo-print writes to a file for the same files.
    std::vector<std::string> Expected(const std::vector<std::string>& names)
    {
        std::vector<std::string> docs;
        for (const std::string& name : names) {
            // One run for each name, without a port, leaves each document on standard output by
            // itself, so the list lines up with the printer's connections one to one.
            ProcessResult r = Run({ name });
            EXPECT_EQ(r.exitCode, 0) << r.err;
            docs.push_back(r.out);
        }
        return docs;
    }

    CupsServer server;
    SocketPrinter printer;
    TempDir files;
    TempDir config;
    std::string queue;
};

TEST_F(CupsPrintTest, NamedDestinationGetsEachDocumentAsItsOwnJob)
{
    ASSERT_EQ(Run({ "--set-port", "LPT2=cups:" + queue }).exitCode, 0);
    ProcessResult r = Run({ "-p", "LPT2", files / "a.txt", files / "b.txt" });
    ASSERT_EQ(r.exitCode, 0) << r.err << server.LogTail();
    // CUPS spools a job and sends it on later, so a zero exit code does not yet mean that the
    // printer has the bytes.
    ASSERT_TRUE(printer.WaitForConnections(2));
    EXPECT_EQ(printer.connections(), Expected({ files / "a.txt", files / "b.txt" }));
    EXPECT_TRUE(server.WaitUntilIdle(queue));
}

// A class prints on its printers; the port and the port list take its
// name as they take a printer's.
TEST_F(CupsPrintTest, AClassIsADestinationToo)
{
    std::string cls = UniqueQueue("class");
    ProcessResult added = server.Client("lpadmin", { "-p", queue, "-c", cls });
    ASSERT_EQ(added.exitCode, 0) << added.err;
    // A class made by lpadmin starts out stopped and refusing jobs; without this and the next
    // command nothing would print. AddRawQueue() gets both from -E.
    ASSERT_EQ(server.Client("cupsenable", { cls }).exitCode, 0);
    ASSERT_EQ(server.Client("cupsaccept", { cls }).exitCode, 0);
    ASSERT_EQ(Run({ "--set-port", "COM1=cups:" + cls }).exitCode, 0);
    std::string ports = Run({ "--ports" }).out;
    size_t line = ports.find("COM1  cups:" + cls);
    ASSERT_NE(line, std::string::npos) << ports;
    // The search is cut down to this port's own line, since a "ready" further down the list could
    // belong to another port.
    EXPECT_NE(ports.substr(line, ports.find('\n', line) - line).find("stored    ready"), std::string::npos) << ports;
    ProcessResult r = Run({ "-p", "COM1", files / "a.txt" });
    ASSERT_EQ(r.exitCode, 0) << r.err << server.LogTail();
    ASSERT_TRUE(printer.WaitForConnections(1));
    EXPECT_EQ(printer.connections(), Expected({ files / "a.txt" }));
}

// -P and -d name a printer for one run, each document its own job, with
// the job options given; an unknown printer prints nothing.
TEST_F(CupsPrintTest, APrinterAndOptionsForThisRun)
{
    for (const char* option : { "-P", "-d" }) {
        SCOPED_TRACE(option);
        size_t before = server.Jobs(queue).size();
        ProcessResult r = Run({ option, queue, "--cups-option", "sides=two-sided-long-edge", "-O",
            "media=iso_a4_210x297mm", files / "a.txt", files / "b.txt" });
        ASSERT_EQ(r.exitCode, 0) << r.err << server.LogTail();
        ASSERT_TRUE(server.WaitUntilIdle(queue));
        std::vector<CupsJob> jobs = server.Jobs(queue);
        ASSERT_EQ(jobs.size(), before + 2);
        EXPECT_EQ(server.JobAttribute(jobs.back().id, "sides"), "two-sided-long-edge");
        EXPECT_EQ(server.JobAttribute(jobs.back().id, "media"), "iso_a4_210x297mm");
    }
    ASSERT_TRUE(printer.WaitForConnections(4));
    std::vector<std::string> docs = Expected({ files / "a.txt", files / "b.txt" });
    EXPECT_EQ(printer.connections(), (std::vector<std::string> { docs[0], docs[1], docs[0], docs[1] }));

    ProcessResult unknown = Run({ "-P", "nosuch", files / "a.txt" });
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err.find("karvo-print: nosuch: RC=2 - Can Not Access Printer Port. ("), 0u) << unknown.err;
    ProcessResult warned = Run({ "--set-port", "LPT2=cups:nosuch" });
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_EQ(warned.err.find("karvo-print: warning: LPT2: cups:nosuch: "), 0u) << warned.err;
    EXPECT_EQ(printer.connections().size(), 4u);
}

// The printer's saved options (lpoptions -p) go with its jobs, under the
// options of the run, and lpoptions -d makes the default printer LPT1
// prints on, as for lp; -O goes through a port pointed at CUPS too.
TEST_F(CupsPrintTest, SavedOptionsAndTheUsersDefault)
{
    ASSERT_TRUE(server.SaveDestinationOptions(queue, { "sides=two-sided-long-edge", "number-up=2" }));
    ASSERT_TRUE(server.SaveDefaultDestination(queue));
    ASSERT_EQ(Run({ "--set-port", "COM2=cups:" + queue }).exitCode, 0);
    const struct {
        std::vector<std::string> args;
        const char* sides;
        const char* numberUp;
    } rows[] = {
        { { "-p", "LPT1" }, "two-sided-long-edge", "2" },
        { { "-P", queue, "-O", "sides=one-sided" }, "one-sided", "2" },
        { { "-p", "COM2", "-O", "number-up=4 sides=two-sided-short-edge" }, "two-sided-short-edge", "4" },
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = row.args;
        args.push_back(files / "a.txt");
        ProcessResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err << server.LogTail();
    }
    ASSERT_TRUE(server.WaitUntilSettled(queue));
    std::vector<CupsJob> jobs = server.Jobs(queue);
    ASSERT_EQ(jobs.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(testing::PrintToString(rows[i].args));
        EXPECT_EQ(jobs[i].name, "a.txt");
        EXPECT_EQ(server.JobAttribute(jobs[i].id, "sides"), rows[i].sides);
        EXPECT_EQ(server.JobAttribute(jobs[i].id, "number-up"), rows[i].numberUp);
    }
}

TEST_F(CupsPrintTest, DefaultDestinationIsLpt1)
{
    ASSERT_TRUE(server.SetDefault(queue));
    ProcessResult r = Run({ "-p", "LPT1", "--copies", "3", files / "a.txt" });
    ASSERT_EQ(r.exitCode, 0) << r.err << server.LogTail();
    ASSERT_TRUE(printer.WaitForConnections(1));
    std::vector<std::string> got = printer.connections();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("/#copies    3  def "), std::string::npos) << "the document makes the copies";
    EXPECT_EQ(got[0], Run({ "--copies", "3", files / "a.txt" }).out);
    EXPECT_NE(got[0].find("\r\n%%EOF\r\n"), std::string::npos);
    EXPECT_EQ(got[0].find('\x04'), std::string::npos) << "the spooler ends its job, not 0x04";
}

// A queue that filters PostScript on its way to the printer takes the
// document, its closing 0x04 included, and prints its text.
TEST_F(CupsPrintTest, FilteringQueuePrintsTheDocument)
{
    std::string filtering = UniqueQueue("ps");
    ProcessResult added = server.Client(
        "lpadmin", { "-p", filtering, "-E", "-v", printer.uri(), "-m", "drv:///sample.drv/generic.ppd" });
    if (added.exitCode != 0)
        GTEST_SKIP() << "no generic PostScript driver here: " << added.err;
    ASSERT_EQ(Run({ "--set-port", "COM3=cups:" + filtering }).exitCode, 0);
    ProcessResult r = Run({ "-p", "COM3", "--no-line-numbers", files / "b.txt" });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(printer.WaitForConnections(1)) << server.LogTail();
    std::string got = printer.connections()[0];
    EXPECT_NE(got.find("%!PS"), std::string::npos) << got.substr(0, 200);
    EXPECT_NE(got.find("gamma^D"), std::string::npos) << "the text came through the filters";
    EXPECT_TRUE(server.WaitUntilIdle(filtering));
    EXPECT_EQ(server.CompletedJobs(filtering).size(), 1u) << server.LogTail();
}

// A job is named after its file, as lp names it: the file's name without
// its folder, whatever bytes it holds: a byte that starts no UTF-8
// character, and a control character, shows as U+FFFD; a name longer
// than the server keeps (255 bytes) keeps its end. The documents
// themselves are those of a file output, the path's bytes unchanged.
TEST_F(CupsPrintTest, JobsAreNamedAfterTheirFiles)
{
    const std::string bad = "\xEF\xBF\xBD";
    struct Case {
        std::string file;
        std::string name;
    };
    std::vector<Case> cases = {
        { "caf\xE9.txt", "caf" + bad + ".txt" },
        { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8.txt", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8.txt" },
        { "cut \xE2\x82.txt", "cut " + bad + bad + ".txt" },
        { "overlong \xC0\xAF.txt", "overlong " + bad + bad + ".txt" },
        { "surrogate \xED\xA0\x80.txt", "surrogate " + bad + bad + bad + ".txt" },
        { "tab\there.txt", "tab" + bad + "here.txt" },
        // 120 bytes of U+FFFD each and the end: 367 bytes, cut to U+2026
        // and the whole characters of the last 252 bytes.
        { std::string(120, '\xE9') + "end.txt", "\xE2\x80\xA6" },
    };
    for (int i = 0; i < (252 - 7) / 3; i++)
        cases.back().name += bad;
    cases.back().name += "end.txt";
    ASSERT_EQ(Run({ "--set-port", "LPT2=cups:" + queue }).exitCode, 0);
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        paths.push_back(files / c.file);
        WriteFile(paths.back(), "named\n");
        ProcessResult r = Run({ "-p", "LPT2", paths.back() });
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    ASSERT_TRUE(server.WaitUntilSettled(queue));
    std::vector<CupsJob> jobs = server.Jobs(queue);
    ASSERT_EQ(jobs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(jobs[i].name, cases[i].name) << cases[i].file;
        EXPECT_EQ(jobs[i].state, IPP_JSTATE_COMPLETED) << cases[i].file;
    }
    ASSERT_TRUE(printer.WaitForConnections(cases.size()));
    EXPECT_EQ(printer.connections(), Expected(paths));
}

TEST_F(CupsPrintTest, PortsListsTheTargets)
{
    ASSERT_EQ(Run({ "--set-port", "LPT3=cups:" + queue, "--set-port", "COM2=/dev/null" }).exitCode, 0);
    ProcessResult r = Run({ "--ports" });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("LPT3  cups:" + queue), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stored    ready"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("COM2  /dev/null"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("LPT1  cups                     default   not reachable: no default printer"), std::string::npos)
        << r.out;

    ASSERT_EQ(Run({ "--set-port", "LPT3=" }).exitCode, 0);
    EXPECT_NE(Run({ "--ports" }).out.find("LPT3  /dev/lp2                 default"), std::string::npos);
}

TEST_F(CupsPrintTest, RefusedTargetsStoreNothing)
{
    for (const char* target : { "printer", "cups:", "cups:two words", "relative/path", "cups:a/b" }) {
        ProcessResult r = Run({ "--set-port", std::string("LPT2=") + target });
        EXPECT_EQ(r.exitCode, 64) << target;
        EXPECT_EQ(r.err.find("karvo-print: --set-port: '"), 0u) << r.err;
    }
    // Not even an empty profile may be left behind: a target is checked before anything is
    // written.
    EXPECT_FALSE(FileExists(config / "karvo/OS2SYS.INI"));
}

TEST_F(CupsPrintTest, UnknownDestinationAndNoServerCannotBeOpened)
{
    ASSERT_EQ(Run({ "--set-port", "LPT2=cups:nosuch" }).exitCode, 0);
    ProcessResult r = Run({ "-p", "LPT2", files / "a.txt" });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(
        r.err, "karvo-print: LPT2 (cups:nosuch): RC=2 - Can Not Access Printer Port. (No printer named nosuch)\n");

    server.Stop();
    r = Run({ "-p", "LPT2", files / "a.txt" });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("RC=2 - Can Not Access Printer Port."), std::string::npos) << r.err;
    EXPECT_TRUE(printer.connections().empty());
}

// The window program's jobs go through the same ports: a job run in this
// process reaches the configured destination.
TEST_F(CupsPrintTest, AJobOfTheProgramGoesToTheStoredTarget)
{
    // RunJob() works in this process, where the environment that Run() hands to its child
    // processes has no effect.
    server.SetInProcess();
    // The index counts from zero, so 1 is the port that PORT_LPT2 selects below.
    ASSERT_EQ(StorePortTarget(1, ("cups:" + queue).c_str()), 0);
    JobSettings s;
    s.port = PORT_LPT2;
    FillPrintJob(s);
    EXPECT_EQ(RunJob({ files / "a.txt" }), JOB_DONE);
    ASSERT_TRUE(printer.WaitForConnections(1));
    std::string doc = printer.connections()[0];
    EXPECT_EQ(doc.find("%!PS-Adobe-2.0"), 0u);
    // Parentheses delimit strings in PostScript, so those of the text arrive with backslashes
    // before them.
    EXPECT_NE(doc.find("(alpha \\(1\\)) show crlf "), std::string::npos);
    // The config folder applies only to the processes started by Run(). This process stored the
    // target in its own profile, so it is taken back by hand.
    StorePortTarget(1, "");
}

} // namespace
