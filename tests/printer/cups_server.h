// A private CUPS scheduler for the tests, and a network printer stand-in
// for its queues to print to.
//
// CupsServer runs cupsd in the foreground out of a folder of its own: its
// configuration, spool, cache, state and logs all live there, and it listens
// on a Unix socket in that folder only, so it never meets the system's CUPS.
// Clients are pointed at it with "-h <socket>" or CUPS_SERVER.
#pragma once

#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cups/ipp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

// CUPS_SERVER, CUPS_SERVERROOT and HOME of this process pointed at a
// server and its folders, for libcups, until Restore or the destructor
// puts back what was there. libcups keeps the server it first found, per
// thread: Set and Restore make the calling thread read CUPS_SERVER again
// (cupsSetServer); the folders, and for other threads all three, are read
// on a thread's first call.
class InProcessClient {
public:
    InProcessClient() = default;
    ~InProcessClient() { Restore(); }
    InProcessClient(const InProcessClient&) = delete;
    InProcessClient& operator=(const InProcessClient&) = delete;

    // server as CUPS_SERVER takes it (a socket's path, host:port); no
    // client.conf or lpoptions is read but those in serverRoot and in
    // home's .cups.
    void Set(const std::string& server, const std::string& serverRoot, const std::string& home);
    void Restore();

private:
    bool m_set = false;
    std::optional<std::string> m_oldServer;
    std::optional<std::string> m_oldServerRoot;
    std::optional<std::string> m_oldHome;
};

// A job as the server lists it (Get-Jobs, every state).
struct CupsJob {
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::string name; // job-name
};

class CupsServer {
public:
    // Empty when cupsd, lpadmin, lp, lpstat, cupsenable and cupsaccept are
    // all installed; otherwise what is missing, for GTEST_SKIP.
    static std::string MissingTools();
    // Where a CUPS program ("cupsd", "lp", ...) is: PATH, then the sbin and
    // bin folders; empty if nowhere.
    static std::string ToolPath(const std::string& name);

    CupsServer() = default;
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Before Start: a filter of the server's own, program under the name
    // name in a filter folder beside links to the system's filters (the
    // server's ServerBin is then a folder of its own, of links to the
    // system's backends and the rest).
    void AddFilter(const std::string& name, const std::string& program);
    // Before Start: a file of the server's configuration folder (a
    // .convs or .types file), and a line of cups-files.conf (SetEnv NAME
    // VALUE, for the filters).
    void AddConfigurationFile(const std::string& name, const std::string& text);
    void AddFilesLine(const std::string& line);

    // Writes the configuration, starts cupsd and waits until it answers on
    // its socket. On failure the message holds the end of cupsd's log.
    testing::AssertionResult Start(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Stops cupsd (SIGTERM, SIGKILL after a few seconds), removes the folder
    // and puts back what SetInProcess changed. Start may be called again.
    void Stop();
    bool running() const { return m_pid > 0; }

    const std::string& folder() const { return m_folder; }
    const std::string& socketPath() const { return m_socket; }
    // "CUPS_SERVER=<socket>".
    std::string serverEnv() const { return "CUPS_SERVER=" + m_socket; }
    // The HOME of the server's clients, a folder of the server's own: its
    // .cups/lpoptions is the user's lpoptions file.
    std::string homeFolder() const { return m_folder + "/home"; }
    // The environment entries for a CUPS client run through RunProcess:
    // CUPS_SERVER, CUPS_SERVERROOT and HOME (so no client.conf or
    // lpoptions of the system or of the user who runs the tests is read
    // or written), and LPDEST and PRINTER unset.
    std::vector<std::string> clientEnv() const;
    // Points libcups in this process at the server (InProcessClient); Stop
    // puts the old values back.
    void SetInProcess();

    // Stops cupsd where it is (SIGSTOP) and lets it go on (SIGCONT): a
    // server that takes connections and answers nothing meanwhile.
    void Pause();
    void Resume();

    // Runs a CUPS client ("lp", "lpstat", "lpadmin", ...) found on PATH or
    // in the sbin folders, with "-h <socket>" before args, in clientEnv().
    ProcessResult Client(const std::string& tool, const std::vector<std::string>& args) const;

    // A queue that passes the job's bytes unchanged to deviceUri, enabled and
    // accepting jobs.
    testing::AssertionResult AddRawQueue(const std::string& name, const std::string& deviceUri);
    // Empty when a queue with a PostScript printer's driver can be made
    // here: CUPS's generic PostScript driver and its PostScript filter
    // (pstops); otherwise what is missing, for GTEST_SKIP.
    static std::string MissingPostScriptDriver();
    // A queue with the generic PostScript driver, enabled and accepting
    // jobs, as office print servers set one up: a PostScript job passes
    // the filter that selects, orders, places (number-up) and copies the
    // pages of a DSC document before it reaches deviceUri.
    testing::AssertionResult AddPostScriptQueue(const std::string& name, const std::string& deviceUri);
    // Saves options for a destination with "lpoptions -p NAME -o
    // KEY=VALUE", into the user's lpoptions file (homeFolder()).
    testing::AssertionResult SaveDestinationOptions(const std::string& name, const std::vector<std::string>& options);
    // Makes name the user's default destination, as "lpoptions -d NAME".
    testing::AssertionResult SaveDefaultDestination(const std::string& name);
    testing::AssertionResult SetDefault(const std::string& name);
    // What "lpstat -d" names as the default destination; empty if none.
    std::string DefaultDestination() const;

    // The ids ("NAME-7") of the queue's jobs not yet done, or of its
    // completed ones, in the order of their numbers.
    std::vector<std::string> PendingJobs(const std::string& queue) const;
    std::vector<std::string> CompletedJobs(const std::string& queue) const;
    // Every job of the queue, by number, asked of the server over IPP.
    std::vector<CupsJob> Jobs(const std::string& queue) const;
    // The first value of a job's attribute as text ("" when it has none).
    std::string JobAttribute(int id, const std::string& name) const;
    // Waits until no job of the queue is pending, held or processing.
    testing::AssertionResult WaitUntilSettled(
        const std::string& queue, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Waits until the queue has no pending jobs.
    testing::AssertionResult WaitUntilIdle(
        const std::string& queue, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // The last lines of cupsd's error log and of what it wrote to stderr.
    std::string LogTail(size_t lines = 40) const;

private:
    testing::AssertionResult Fail(const std::string& what) const;

    testing::AssertionResult MakeServerBin(const std::string& folder) const;

    std::vector<std::pair<std::string, std::string>> m_filters;
    std::vector<std::pair<std::string, std::string>> m_configurationFiles;
    std::vector<std::string> m_filesLines;
    std::unique_ptr<TempDir> m_dir;
    std::string m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
    bool m_paused = false;
    InProcessClient m_client;
};

// A printer on the network as the socket backend sees it (AppSocket, port
// 9100 style): listens on 127.0.0.1 on a port of its own, takes any number of
// connections and keeps the bytes of each one, which ends when the sender
// closes it. Stops in its destructor. It never answers, so that to a CUPS
// client pointed at it (CUPS_SERVER=127.0.0.1:<port>) it is a print
// server that has hung.
class SocketPrinter {
public:
    SocketPrinter();
    ~SocketPrinter();
    SocketPrinter(const SocketPrinter&) = delete;
    SocketPrinter& operator=(const SocketPrinter&) = delete;

    // False, with error(), when the socket could not be set up.
    bool ok() const { return m_listen >= 0; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }
    // "socket://127.0.0.1:<port>"
    std::string uri() const;
    // "127.0.0.1:<port>", as CUPS_SERVER takes it.
    std::string address() const;

    // The bytes of each connection that has ended, in the order they ended.
    std::vector<std::string> connections() const;
    // Waits until at least n connections have ended.
    testing::AssertionResult WaitForConnections(
        size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    void Serve();

    int m_listen = -1;
    int m_wake[2] = { -1, -1 };
    int m_port = 0;
    std::string m_error;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_done;
    std::thread m_thread;
};
