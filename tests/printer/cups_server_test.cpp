// The private cupsd the printer port tests print through: it starts on its
// own socket, its raw queues hand a job's bytes unchanged to a printer on
// the network, one connection a job, and it keeps a default destination.
#include "tests/printer/cups_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Queue names no other run of the tests shares.
std::string UniqueQueue(const std::string& prefix)
{
    // The process id keeps names apart between test processes and the counter keeps them apart
    // within one: the first call with "karvo_raw" in process 4242 gives "karvo_raw_4242_1", the
    // next call ends in "_2".
    static int count = 0;
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++count);
}

// googletest builds a new fixture for each test, so each one starts with its own cupsd, an empty
// printer and an empty folder. Members are destroyed in reverse order, so the printer goes before
// the server.
class CupsServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = CupsServer::MissingTools();
        // A skip or a failed ASSERT here returns from SetUp, and googletest then doesn't run the
        // test body, so the tests may rely on a running server.
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(m_printer.ok()) << m_printer.error();
        ASSERT_TRUE(m_server.Start());
    }

    // Submits path to queue with lp, as a program run with the server's
    // environment would.
    void Submit(const std::string& queue, const std::string& path)
    {
        ProcessResult r = m_server.Client("lp", { "-d", queue, path });
        // A failed ASSERT leaves only Submit, not the test that called it; the caller's wait for
        // the printer then fails in its turn.
        ASSERT_EQ(r.exitCode, 0) << r.err << m_server.LogTail();
        EXPECT_NE(r.out.find("request id is " + queue + "-"), std::string::npos) << r.out;
    }

    CupsServer m_server;
    SocketPrinter m_printer;
    TempDir m_files;
};

TEST_F(CupsServerTest, AnswersOnItsOwnSocketOnly)
{
    EXPECT_EQ(m_server.socketPath(), m_server.folder() + "/cups.sock");
    EXPECT_EQ(m_server.serverEnv(), "CUPS_SERVER=" + m_server.socketPath());

    // No -h: CUPS_SERVER alone finds it.
    ProcessResult r = RunProcess({ CupsServer::ToolPath("lpstat"), "-r" }, m_server.clientEnv());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "scheduler is running\n");

    std::string log = ReadFile(m_server.folder() + "/log/error_log");
    EXPECT_NE(log.find("Listening to " + m_server.socketPath()), std::string::npos) << m_server.LogTail();
    size_t listeners = 0;
    // Each search resumes one character past the last match, so every occurrence is counted once.
    // Together with the check above, a count of 1 means that the one listener is the private
    // socket.
    for (size_t at = log.find("Listening to "); at != std::string::npos; at = log.find("Listening to ", at + 1))
        listeners++;
    EXPECT_EQ(listeners, 1u) << "cupsd listens on more than its socket:\n" << m_server.LogTail();
}

TEST_F(CupsServerTest, RawQueueSendsEachJobUnchangedOnItsOwnConnection)
{
    std::string queue = UniqueQueue("karvo_raw");
    ASSERT_TRUE(m_server.AddRawQueue(queue, m_printer.uri()));

    // Bytes a filter would trip over: CR LF, a NUL, Ctrl-D, a high byte.
    const char bytes[] = "%!PS-Adobe-3.0\r\n(first) show\n\0\x04\xff";
    // The explicit length keeps the bytes after the embedded NUL and drops only the array's
    // terminator: sizeof is 33, so 32 bytes are taken, where a plain C string conversion would
    // stop after 29.
    std::string first = std::string(bytes, sizeof bytes - 1) + "%%EOF\n";
    WriteFile(m_files / "first.ps", first);
    Submit(queue, m_files / "first.ps");
    // Connections are listed in the order they ended, so the first must be over before the second
    // job is submitted for the comparison below to hold.
    ASSERT_TRUE(m_printer.WaitForConnections(1));
    EXPECT_EQ(m_printer.connections(), std::vector<std::string> { first });

    std::string second = "second job\n";
    WriteFile(m_files / "second.txt", second);
    Submit(queue, m_files / "second.txt");
    ASSERT_TRUE(m_printer.WaitForConnections(2));
    EXPECT_EQ(m_printer.connections(), (std::vector<std::string> { first, second }));

    // The printer can see its connection end before cupsd has marked the job completed, so the job
    // lists are read only after this wait.
    ASSERT_TRUE(m_server.WaitUntilIdle(queue));
    EXPECT_TRUE(m_server.PendingJobs(queue).empty());
    // Job numbers count from 1 because this cupsd started with an empty spool.
    EXPECT_EQ(m_server.CompletedJobs(queue), (std::vector<std::string> { queue + "-1", queue + "-2" }));
}

TEST_F(CupsServerTest, KeepsTheDefaultDestination)
{
    std::string one = UniqueQueue("karvo_one");
    std::string two = UniqueQueue("karvo_two");
    ASSERT_TRUE(m_server.AddRawQueue(one, m_printer.uri()));
    ASSERT_TRUE(m_server.AddRawQueue(two, m_printer.uri()));
    EXPECT_EQ(m_server.DefaultDestination(), "");

    ASSERT_TRUE(m_server.SetDefault(two));
    EXPECT_EQ(m_server.DefaultDestination(), two);
    ProcessResult r = m_server.Client("lpstat", { "-d" });
    EXPECT_EQ(r.out, "system default destination: " + two + "\n") << r.err;

    ASSERT_TRUE(m_server.SetDefault(one));
    EXPECT_EQ(m_server.DefaultDestination(), one);
}

TEST_F(CupsServerTest, StopsAndStartsAgainWithNothingLeft)
{
    const char* before = getenv("CUPS_SERVER");
    // Copied because SetInProcess changes the environment, which may invalidate the pointer from
    // getenv. The flag below tells an unset variable from an empty one.
    std::string old = before ? before : "";
    bool had = before != nullptr;

    m_server.SetInProcess();
    ASSERT_NE(getenv("CUPS_SERVER"), nullptr);
    EXPECT_EQ(std::string(getenv("CUPS_SERVER")), m_server.socketPath());
    // libcups caches its server per thread, so a correct environment variable alone wouldn't prove
    // that it switched.
    EXPECT_EQ(std::string(cupsServer()), m_server.socketPath());

    // Both paths are copied before Stop, since the accessors return references to members that the
    // next Start sets anew.
    std::string folder = m_server.folder();
    std::string socket = m_server.socketPath();
    m_server.Stop();
    EXPECT_FALSE(m_server.running());
    EXPECT_FALSE(FileExists(folder));
    EXPECT_EQ(getenv("CUPS_SERVER") != nullptr, had);
    if (had) {
        EXPECT_EQ(std::string(getenv("CUPS_SERVER")), old);
    }

    ASSERT_TRUE(m_server.Start());
    EXPECT_NE(m_server.socketPath(), socket);
    std::string queue = UniqueQueue("karvo_again");
    // The first server's configuration went with its folder, so the restarted one needs a queue of
    // its own.
    ASSERT_TRUE(m_server.AddRawQueue(queue, m_printer.uri()));
    WriteFile(m_files / "again.txt", "again\n");
    Submit(queue, m_files / "again.txt");
    ASSERT_TRUE(m_printer.WaitForConnections(1));
    EXPECT_EQ(m_printer.connections(), std::vector<std::string> { "again\n" });
}

// Jobs lists every job of a queue with its state and name; a held job
// keeps the queue from settling until it is let go and prints.
TEST_F(CupsServerTest, ListsJobsWithTheirStatesAndNames)
{
    std::string queue = UniqueQueue("karvo_jobs");
    ASSERT_TRUE(m_server.AddRawQueue(queue, m_printer.uri()));
    EXPECT_TRUE(m_server.Jobs(queue).empty());
    WriteFile(m_files / "one.txt", "one\n");
    ASSERT_EQ(m_server.Client("lp", { "-d", queue, "-t", "first job", m_files / "one.txt" }).exitCode, 0);
    ProcessResult held
        = m_server.Client("lp", { "-d", queue, "-t", "held job", "-H", "indefinite", m_files / "one.txt" });
    ASSERT_EQ(held.exitCode, 0) << held.err;
    // The held job alone makes this time out, however quickly the first one prints. For the same
    // reason only the held job's state is checked below.
    EXPECT_FALSE(m_server.WaitUntilSettled(queue, std::chrono::milliseconds(300)));
    std::vector<CupsJob> jobs = m_server.Jobs(queue);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].name, "first job");
    EXPECT_EQ(jobs[1].name, "held job");
    EXPECT_EQ(jobs[1].state, IPP_JSTATE_HELD);

    ASSERT_EQ(m_server.Client("lp", { "-i", queue + "-2", "-H", "resume" }).exitCode, 0);
    ASSERT_TRUE(m_server.WaitUntilSettled(queue));
    jobs = m_server.Jobs(queue);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].id + 1, jobs[1].id);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(jobs[1].state, IPP_JSTATE_COMPLETED);
}

// Paused, cupsd takes a connection and a request and answers nothing; it
// answers that request once it goes on.
TEST_F(CupsServerTest, PausedItAnswersNothingUntilItGoesOn)
{
    m_server.Pause();
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, m_server.socketPath().c_str(), sizeof addr.sun_path - 1);
    // The kernel completes the connection from the listen backlog and buffers the request, so both
    // calls succeed while cupsd is stopped.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(write(fd, request, sizeof request - 1), static_cast<ssize_t>(sizeof request - 1));
    pollfd pfd = { fd, POLLIN, 0 };
    EXPECT_EQ(poll(&pfd, 1, 300), 0) << "a paused cupsd answered";
    m_server.Resume();
    EXPECT_EQ(poll(&pfd, 1, 10000), 1);
    char answer[16] = {};
    // poll also reports a closed connection as readable; only a positive count shows that cupsd
    // sent something. One byte of the zeroed buffer stays unread as the terminator.
    EXPECT_GT(read(fd, answer, sizeof answer - 1), 0);
    EXPECT_EQ(std::string(answer).rfind("HTTP/1.", 0), 0u) << answer;
    close(fd);
}

TEST(SocketPrinterTest, KeepsEachConnectionApart)
{
    SocketPrinter printer;
    ASSERT_TRUE(printer.ok()) << printer.error();
    EXPECT_GT(printer.port(), 0);
    EXPECT_EQ(printer.uri(), "socket://127.0.0.1:" + std::to_string(printer.port()));
    EXPECT_FALSE(printer.WaitForConnections(1, std::chrono::milliseconds(50)));

    // Two senders, the second one ending first.
    auto send = [&](const std::string& bytes) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(printer.port()));
        // EXPECT is used because a failed ASSERT returns without a value, which a lambda returning
        // the descriptor can't do.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        return fd;
    };
    int a = send("first ");
    int b = send("second");
    close(b);
    // Waiting here fixes the order: "second" is recorded while the first connection is still open.
    ASSERT_TRUE(printer.WaitForConnections(1));
    // The two writes on this connection must come out as one entry, "first " and "still first"
    // joined.
    EXPECT_EQ(write(a, "still first", 11), 11);
    close(a);
    ASSERT_TRUE(printer.WaitForConnections(2));
    EXPECT_EQ(printer.connections(), (std::vector<std::string> { "second", "first still first" }));
}

} // namespace
