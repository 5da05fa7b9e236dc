// Stops and silent servers on the way to CUPS: a stop ends every wait for
// the print server, whatever the server does; a stopped document's job is
// cancelled on the server and never prints; a server that does not answer
// is the cause the job reports.
#include "platform/errors.h"
#include "platform/ports.h"
#include "platform/spooler.h"
#include "platform/stream.h"
#include "platform/thread.h"
#include "tests/printer/cups_server.h"
#include "tests/stress/stresslib.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A bound, not a measure: a stop ends a wait within about a second, while
// libcups on its own waits two minutes for a server that says nothing.
constexpr auto kStopBound = std::chrono::seconds(5);

std::string UniqueQueue(const std::string& prefix)
{
    static int count = 0;
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++count);
}

// This process's environment with entries "NAME=value" set and "NAME"
// unset, as RunProcess takes them.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        env.emplace_back(*e);
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

// karvo-print started with args and the environment changes; its standard
// error is read from *err, its standard output goes nowhere.
pid_t SpawnKarvoPrint(const std::vector<std::string>& args, const std::vector<std::string>& changes, int* err)
{
    std::vector<std::string> argv = { KARVO_PRINT };
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = EnvironmentWith(changes);
    std::vector<char*> cargv, cenv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (std::string& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(errPipe[1], 2);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    close(errPipe[1]);
    *err = errPipe[0];
    return pid;
}

std::string ReadToEnd(int fd)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Milliseconds(Clock::duration d)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

struct Stopped {
    ULONG rc;
    Clock::duration took; // from the stop to WM_JOBDONE
};

// Runs a job of this process over files, stops it once moment() returns
// and waits for its end.
Stopped StopJob(const std::vector<std::string>& files, const std::function<void()>& moment)
{
    PrintJob.keepPrinting = 1;
    // moment may look at it before the print thread starts it again.
    JobProgress.bytesWritten = 0;
    StartJob(files);
    moment();
    const auto stop = Clock::now();
    PrintJob.keepPrinting = 0;
    ULONG rc = WaitJobDone();
    return { rc, Clock::now() - stop };
}

std::function<void()> After(int milliseconds)
{
    return [=] { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
}

// ---- a server that never answers ------------------------------------------

// The print server is a socket that takes connections and reads them but
// never says a word.
class CupsSilentServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok()) << server.error();
        WriteFile(files / "a.txt", "alpha\n");
    }
    void TearDown() override { StorePortTarget(1, ""); }

    std::vector<std::string> Env(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> env = { "CUPS_SERVER=" + server.address(), "CUPS_SERVERROOT=" + root.path(), "LPDEST",
            "PRINTER", "KARVO_CUPS_TIMEOUT", "XDG_CONFIG_HOME=" + config.path() };
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    SocketPrinter server;
    TempDir root;
    TempDir files;
    TempDir config;
};

// The print thread asks for the default destination (LPT1) or makes a job
// on a named one (LPT2), and the server keeps it waiting. The stop comes
// in the first second, while libcups waits for the server to take the
// request, or after it, while libcups waits for the answer; either way
// the job ends with 0.
TEST_F(CupsSilentServerTest, AStopEndsTheWaitForTheServer)
{
    InProcessClient client;
    client.Set(server.address(), root.path(), root.path());
    ASSERT_EQ(StorePortTarget(1, "cups:anything"), 0);
    const struct {
        const char* what;
        USHORT port;
        int milliseconds;
    } cases[] = {
        { "the default destination, asked for", PORT_LPT1, 300 },
        { "the default destination, awaited", PORT_LPT1, 1500 },
        { "a job on a named destination, asked for", PORT_LPT2, 300 },
        { "a job on a named destination, awaited", PORT_LPT2, 1500 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobSettings settings;
        settings.port = c.port;
        FillPrintJob(settings);
        Stopped stopped;
        {
            Watchdog watchdog(std::string("a stop while the server is silent on ") + c.what);
            stopped = StopJob({ files / "a.txt" }, After(c.milliseconds));
        }
        EXPECT_EQ(stopped.rc, JOB_DONE) << JobFault.cause;
        EXPECT_EQ(JobFault.cause, nullptr);
        EXPECT_LT(stopped.took, kStopBound) << Milliseconds(stopped.took);
    }
    // Each job talked to the server on one connection, which it closed.
    ASSERT_TRUE(server.WaitForConnections(std::size(cases)));
    for (const std::string& request : server.connections())
        EXPECT_EQ(request.rfind("POST /", 0), 0u) << request.substr(0, 100);
}

// Ctrl-C while karvo-print waits for the server: exit 130 at once.
TEST_F(CupsSilentServerTest, KarvoPrintStopsWhileTheServerIsSilent)
{
    ASSERT_EQ(RunKarvoPrint({ "--set-port", "LPT2=cups:anything" }, Env()).exitCode, 0);
    const struct {
        const char* port;
        int milliseconds;
    } cases[] = { { "LPT1", 300 }, { "LPT2", 1500 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        Watchdog watchdog(std::string("karvo-print stopped on a silent server, ") + c.port);
        int err = -1;
        pid_t pid = SpawnKarvoPrint({ "-p", c.port, files / "a.txt" }, Env(), &err);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.milliseconds));
        const auto stop = Clock::now();
        kill(pid, SIGINT);
        std::string errText = ReadToEnd(err);
        close(err);
        int code = ExitCodeOf(pid);
        const auto took = Clock::now() - stop;
        EXPECT_EQ(code, 130);
        EXPECT_EQ(errText, "karvo-print: printing stopped\n");
        EXPECT_LT(took, kStopBound) << Milliseconds(took);
    }
}

// KARVO_CUPS_TIMEOUT seconds without an answer: the port cannot be
// opened, for that reason, and the port list says so.
TEST_F(CupsSilentServerTest, AServerThatDoesNotAnswerIsTheCause)
{
    const std::vector<std::string> env = Env({ "KARVO_CUPS_TIMEOUT=1" });
    const std::string cause = "The print server " + server.address() + " did not answer in 1 s";
    ASSERT_EQ(RunKarvoPrint({ "--set-port", "LPT2=cups:anything" }, env).exitCode, 0);
    const struct {
        const char* port;
        const char* name;
    } cases[] = {
        { "LPT1", "LPT1 (cups)" },
        { "LPT2", "LPT2 (cups:anything)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        Watchdog watchdog(std::string("karvo-print on a silent server, ") + c.port);
        ProcessResult r = RunKarvoPrint({ "-p", c.port, files / "a.txt" }, env);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(
            r.err, "karvo-print: " + std::string(c.name) + ": RC=2 - Can Not Access Printer Port. (" + cause + ")\n");
    }
    Watchdog watchdog("karvo-print --ports on a silent server");
    ProcessResult r = RunKarvoPrint({ "--ports" }, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string reason = "not reachable: t" + cause.substr(1);
    EXPECT_NE(r.out.find("LPT1  cups                     default   " + reason), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LPT2  cups:anything            stored    " + reason), std::string::npos) << r.out;
}

// ---- the private cupsd -----------------------------------------------------

class CupsStopTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = CupsServer::MissingTools();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(printer.ok()) << printer.error();
        ASSERT_TRUE(server.Start());
        queue = UniqueQueue("stop");
        ASSERT_TRUE(server.AddRawQueue(queue, printer.uri()));
        ASSERT_TRUE(endless.ok()) << strerror(errno);
        WriteFile(small, "small\n");
    }
    void TearDown() override { StorePortTarget(1, ""); }

    // This process's jobs print on LPT2, the queue. The endless input
    // goes out as it comes, its bytes as they are: it is not copied first
    // to be read ahead, which would never end.
    void PrintHere()
    {
        server.SetInProcess();
        ASSERT_EQ(StorePortTarget(1, ("cups:" + queue).c_str()), 0);
        JobSettings settings;
        settings.port = PORT_LPT2;
        settings.charset = CHARSET_ASIS;
        FillPrintJob(settings);
    }

    // Every job of the queue ends cancelled, and none printed: the next
    // document is the first the printer gets.
    void ExpectAllCancelledAndNothingPrinted()
    {
        ASSERT_TRUE(server.WaitUntilSettled(queue));
        std::vector<CupsJob> jobs = server.Jobs(queue);
        EXPECT_FALSE(jobs.empty());
        for (const CupsJob& job : jobs)
            EXPECT_EQ(job.state, IPP_JSTATE_CANCELED)
                << "job " << job.id << " is " << ippEnumString("job-state", job.state);
        EXPECT_EQ(RunJob({ small }), JOB_DONE) << JobFault.cause;
        ASSERT_TRUE(printer.WaitForConnections(1));
        std::vector<std::string> got = printer.connections();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].find("(small) show"), std::string::npos) << got[0].substr(0, 200);
    }

    CupsServer server;
    SocketPrinter printer;
    TempDir files;
    TempDir config;
    std::string queue;
    EndlessInput endless { files / "endless" };
    const std::string small = files / "small.txt";
};

// A stop at any moment of a job, from before its connection to well into
// its document: the job ends with 0, and whatever job it made on the
// server is cancelled there.
TEST_F(CupsStopTest, AStopAtAnyMomentCancelsTheJob)
{
    PrintHere();
    const struct {
        std::string what;
        std::function<void()> moment;
        bool madeJob; // whether the server must have the job
    } moments[] = {
        { "at once", [] {}, false },
        { "after 5 ms", After(5), false },
        { "after 10 ms", After(10), false },
        { "after 20 ms", After(20), false },
        { "after 30 ms", After(30), false },
        { "after 45 ms", After(45), false },
        { "after 70 ms", After(70), false },
        { "after 150 ms", After(150), false },
        { "once 1 MiB is written", [] { Until([] { return JobProgress.bytesWritten.load() > (1u << 20); }); }, true },
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.what);
        const size_t jobsBefore = server.Jobs(queue).size();
        Stopped stopped;
        {
            Watchdog watchdog("a job stopped " + m.what);
            stopped = StopJob({ endless.path(), small }, m.moment);
        }
        EXPECT_EQ(stopped.rc, JOB_DONE) << JobFault.name << ": " << JobFault.cause;
        EXPECT_EQ(JobFault.cause, nullptr);
        EXPECT_EQ(JobProgress.filesDone.load(), 0u);
        EXPECT_LT(stopped.took, kStopBound) << Milliseconds(stopped.took);
        if (m.madeJob) {
            EXPECT_GT(server.Jobs(queue).size(), jobsBefore);
        }
    }
    ExpectAllCancelledAndNothingPrinted();
}

// How a job's close goes with and without a stop of the thread, and with
// and without abandon: only a whole document closed without a stop
// prints; every other job is cancelled, and a stop is the result.
TEST_F(CupsStopTest, CloseCancelsAStoppedOrAbandonedDocument)
{
    server.SetInProcess();
    std::string document = "%!PS-Adobe-2.0\n";
    while (document.size() < (1u << 20))
        document += "(a line of the document) show\n";
    const struct {
        const char* title;
        bool stopped;
        bool abandon;
        USHORT rc;
        ipp_jstate_t state;
    } cases[] = {
        { "closed whole", false, false, NO_ERROR, IPP_JSTATE_COMPLETED },
        { "closed after a stop", true, false, ERROR_INTERRUPT, IPP_JSTATE_CANCELED },
        { "abandoned", false, true, NO_ERROR, IPP_JSTATE_CANCELED },
        { "abandoned after a stop", true, true, ERROR_INTERRUPT, IPP_JSTATE_CANCELED },
    };
    std::atomic<USHORT> keepGoing { 1 };
    SetThreadStopFlag(&keepGoing);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        keepGoing = 1;
        std::string cause;
        SpoolerJob* job = nullptr;
        USHORT error = SpoolerOpen(queue.c_str(), c.title, &job, &cause);
        ASSERT_EQ(error, NO_ERROR) << ErrorText(error, cause);
        error = SpoolerWrite(job, document.data(), document.size(), &cause);
        EXPECT_EQ(error, NO_ERROR) << ErrorText(error, cause);
        if (c.stopped)
            keepGoing = 0;
        EXPECT_EQ(SpoolerClose(job, c.abandon), c.rc);
    }
    // The engine's way: the body is written, the stop comes, the stream
    // is closed.
    keepGoing = 1;
    ASSERT_EQ(StorePortTarget(1, ("cups:" + queue).c_str()), 0);
    HSTREAM stream = nullptr;
    std::string cause;
    USHORT error = StreamOpen("LPT2", "wb", &stream, "a stream closed after a stop", &cause);
    ASSERT_EQ(error, NO_ERROR) << ErrorText(error, cause);
    EXPECT_EQ(StreamWrite(document.data(), 1, document.size(), stream), document.size());
    keepGoing = 0;
    EXPECT_EQ(StreamClose(stream), ERROR_INTERRUPT);
    SetThreadStopFlag(nullptr);

    ASSERT_TRUE(server.WaitUntilSettled(queue));
    std::vector<CupsJob> jobs = server.Jobs(queue);
    ASSERT_EQ(jobs.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(jobs[i].name, cases[i].title);
        EXPECT_EQ(jobs[i].state, cases[i].state) << cases[i].title;
    }
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_CANCELED);
    // Nothing but the whole document printed: the next job follows it.
    PrintHere();
    EXPECT_EQ(RunJob({ small }), JOB_DONE) << JobFault.cause;
    ASSERT_TRUE(printer.WaitForConnections(2));
    std::vector<std::string> got = printer.connections();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == document) << got[0].size() << " bytes";
    EXPECT_NE(got[1].find("(small) show"), std::string::npos) << got[1].substr(0, 200);
}

// Ctrl-C at several moments of karvo-print's job, from the first bytes
// of its input on: always the stop, exit 130, and the job cancelled.
TEST_F(CupsStopTest, KarvoPrintInterruptedAtAnyMomentCancelsTheJob)
{
    std::vector<std::string> env = server.clientEnv();
    env.push_back("XDG_CONFIG_HOME=" + config.path());
    ASSERT_EQ(RunKarvoPrint({ "--set-port", "LPT2=cups:" + queue }, env).exitCode, 0);
    for (int milliseconds : { 0, 10, 20, 30, 45, 60, 100, 200 }) {
        SCOPED_TRACE(std::to_string(milliseconds) + " ms");
        Watchdog watchdog("karvo-print interrupted after " + std::to_string(milliseconds) + " ms");
        const uint64_t before = endless.written();
        int err = -1;
        pid_t pid = SpawnKarvoPrint({ "-p", "LPT2", "--encoding", "as-is", endless.path(), small }, env, &err);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(Until([&] { return endless.written() > before + 4 * 65536; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        kill(pid, SIGINT);
        std::string errText = ReadToEnd(err);
        close(err);
        EXPECT_EQ(ExitCodeOf(pid), 130) << errText;
        EXPECT_EQ(errText, "karvo-print: printing stopped\n");
    }
    PrintHere();
    ExpectAllCancelledAndNothingPrinted();
}

// The server stops answering in the middle of the document: the print
// thread waits for it to take more bytes, and a stop ends that wait too.
TEST_F(CupsStopTest, AStopEndsTheWaitForAServerThatHungMidJob)
{
    PrintHere();
    Stopped stopped;
    {
        Watchdog watchdog("a stop while the server has hung mid-job");
        stopped = StopJob({ endless.path(), small }, [&] {
            Until([] { return JobProgress.bytesWritten.load() > (1u << 20); });
            server.Pause();
            // Long enough for the socket to fill and the job to wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        });
    }
    server.Resume();
    EXPECT_EQ(stopped.rc, JOB_DONE) << JobFault.name << ": " << JobFault.cause;
    EXPECT_EQ(JobFault.cause, nullptr);
    EXPECT_LT(stopped.took, kStopBound) << Milliseconds(stopped.took);
    std::vector<CupsJob> jobs = server.Jobs(queue);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NE(jobs[0].state, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(printer.connections().empty());
}

// The server stops answering in the middle of the document, the job is
// stopped, and only then does the server go on: the job is cancelled on
// it all the same, and nothing prints. In this process, and for Ctrl-C
// to karvo-print.
TEST_F(CupsStopTest, AStopCancelsTheJobOfAServerThatHungMidJob)
{
    PrintHere();
    Stopped stopped;
    {
        Watchdog watchdog("a stop while the server has hung mid-job");
        stopped = StopJob({ endless.path(), small }, [&] {
            Until([] { return JobProgress.bytesWritten.load() > (1u << 20); });
            server.Pause();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        });
    }
    server.Resume();
    EXPECT_EQ(stopped.rc, JOB_DONE) << JobFault.name << ": " << JobFault.cause;
    EXPECT_LT(stopped.took, kStopBound) << Milliseconds(stopped.took);

    std::vector<std::string> env = server.clientEnv();
    env.push_back("XDG_CONFIG_HOME=" + config.path());
    ASSERT_EQ(RunKarvoPrint({ "--set-port", "LPT2=cups:" + queue }, env).exitCode, 0);
    {
        Watchdog watchdog("karvo-print interrupted while the server has hung mid-job");
        const size_t jobsBefore = server.Jobs(queue).size();
        int err = -1;
        pid_t pid = SpawnKarvoPrint({ "-p", "LPT2", "--encoding", "as-is", endless.path(), small }, env, &err);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(Until([&] { return server.Jobs(queue).size() > jobsBefore; }));
        const uint64_t before = endless.written();
        ASSERT_TRUE(Until([&] { return endless.written() > before + (1u << 20); }));
        server.Pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto stop = Clock::now();
        kill(pid, SIGINT);
        std::string errText = ReadToEnd(err);
        close(err);
        const int code = ExitCodeOf(pid);
        const auto took = Clock::now() - stop;
        server.Resume();
        EXPECT_EQ(code, 130) << errText;
        EXPECT_EQ(errText, "karvo-print: printing stopped\n");
        EXPECT_LT(took, kStopBound) << Milliseconds(took);
    }
    ExpectAllCancelledAndNothingPrinted();
}

} // namespace
