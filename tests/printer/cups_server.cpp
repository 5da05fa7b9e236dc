/*
 * Runs a private cupsd in a temporary folder, and a TCP listener on the loopback address that
 * plays the network printer, so that tests can print for real and compare the bytes that arrive.
 * CupsServer::Start lays out the folder, writes the configuration, forks the daemon and polls
 * until it answers; the queue and wait methods then talk to it over its Unix socket, through the
 * command-line tools or libcups. Print data goes from cupsd's socket backend to SocketPrinter,
 * whose thread gathers a connection until it ends and hands it over under a mutex. Filters, files
 * and lines of configuration must be added before Start, which reads them. Stop ends the daemon
 * and its jobs, puts the environment back and drops the folder.
 */
#include "tests/printer/cups_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// cupsd and lpadmin live in sbin, which a user's PATH often leaves out.
std::string FindTool(const std::string& name)
{
    const char* path = getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream in(dirs);
    std::string dir;
    while (std::getline(in, dir, ':')) {
        // With PATH unset the list begins with ":", which yields an empty first field; looking
        // there would mean the root folder.
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush brings buffered write errors to light before the result is taken; a file that
    // could not be opened leaves the stream failed and gives false as well.
    return static_cast<bool>(out.flush());
}

// Steps back from the end one newline at a time; a final newline ends the last line and does not
// count as one more. For "a\nb\nc\n" and 2 lines, pos goes 5, 3, 1 and the result is "b\nc\n". A
// text with fewer lines comes back whole.
std::string LastLines(const std::string& text, size_t lines)
{
    size_t pos = text.size();
    if (pos > 0 && text[pos - 1] == '\n')
        pos--;
    for (size_t n = 0; n < lines && pos > 0; n++) {
        size_t nl = text.rfind('\n', pos - 1);
        pos = nl == std::string::npos ? 0 : nl;
    }
    return text.substr(pos == 0 ? 0 : pos + 1);
}

// Leading white space, newlines included, is skipped, so a whole listing can be passed in; the
// result is empty when the text holds nothing but white space.
std::string FirstColumn(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    return word;
}

// The job ids ("NAME-7") that start the lines of lpstat -o, by number: jobs
// done within the same second come in any order.
std::vector<std::string> JobIds(const std::string& listing)
{
    std::vector<std::string> ids;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line))
        if (std::string id = FirstColumn(line); !id.empty())
            ids.push_back(id);
    // The number follows the last dash, since a queue name may hold dashes too. Compared as text,
    // "net-10" would come before "net-9"; as numbers, 9 comes before 10.
    auto number = [](const std::string& id) { return std::atol(id.c_str() + id.rfind('-') + 1); };
    std::stable_sort(
        ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) { return number(a) < number(b); });
    return ids;
}

void SleepFor(std::chrono::milliseconds ms)
{
    std::this_thread::sleep_for(ms);
}

// Whether something accepts connections on the Unix socket at path.
bool SocketAnswers(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The address starts out zeroed and one byte less than its size is copied, so the path stays
    // terminated. Start has already refused paths that would be cut here.
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bool answers = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return answers;
}

std::string DescribeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A process by its id and its start time, which tells it from a later one
// that got the same id.
struct ProcessId {
    pid_t pid;
    // Kept as the text /proc gives, because it is compared for equality and not computed with.
    std::string start;
};

// The state, parent and start time fields of /proc/<pid>/stat.
bool ReadStat(pid_t pid, char& state, pid_t& parent, std::string& start)
{
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The second field is the program's name in parentheses, which may itself hold spaces and
    // parentheses, so the fields are counted from the last ")".
    size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return false;
    std::istringstream fields(stat.substr(end + 1));
    std::string field;
    // Process id and name are fields 1 and 2, so the first word after the ")" is field 3, the
    // state; the parent is field 4 and the start time field 22.
    for (int n = 3; n <= 22 && fields >> field; n++) {
        if (n == 3)
            state = field[0];
        else if (n == 4)
            parent = static_cast<pid_t>(std::stol(field));
        else if (n == 22)
            start = field;
    }
    // The start time is read last, so a line that breaks off early leaves it empty and counts as a
    // failure. Callers pass in an empty string for this to hold.
    return !start.empty();
}

// The running children of parent: cupsd's backends and filters, each in a
// process group of its own.
std::vector<ProcessId> ChildrenOf(pid_t parent)
{
    std::vector<ProcessId> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    // /proc also has entries that are no processes; a name counts as a process id only if strtol
    // consumes it to its end. A process that goes away during the walk fails ReadStat and is left
    // out.
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        char state = 0;
        pid_t ppid = 0;
        std::string start;
        if (pid > 0 && *end == '\0' && ReadStat(static_cast<pid_t>(pid), state, ppid, start) && ppid == parent
            && state != 'Z')
            children.push_back({ static_cast<pid_t>(pid), start });
    }
    closedir(proc);
    return children;
}

bool StillRunning(const ProcessId& process)
{
    char state = 0;
    pid_t parent = 0;
    std::string start;
    // A zombie counts as gone: it runs no code and merely waits to be reaped. A different start
    // time means the id now belongs to another process.
    return ReadStat(process.pid, state, parent, start) && start == process.start && state != 'Z';
}

// No value means that the variable was not set before, which differs from being set to an empty
// string, so it is removed again.
void RestoreEnv(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

// ---------------------------------------------------------------------------
// InProcessClient

void InProcessClient::Set(const std::string& server, const std::string& serverRoot, const std::string& home)
{
    // The old values are saved on the first call alone. A second Set before Restore would
    // otherwise save the test server's values as the ones to go back to.
    if (!m_set) {
        auto old = [](const char* name) {
            const char* value = getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        };
        m_oldServer = old("CUPS_SERVER");
        m_oldServerRoot = old("CUPS_SERVERROOT");
        m_oldHome = old("HOME");
        m_set = true;
    }
    setenv("CUPS_SERVER", server.c_str(), 1);
    setenv("CUPS_SERVERROOT", serverRoot.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    // A null server makes libcups forget the one it holds and look at the environment again.
    // libcups keeps this per thread, so it takes effect for the calling thread.
    cupsSetServer(nullptr);
}

void InProcessClient::Restore()
{
    // Stop calls this whether or not Set ever ran; without this check, variables that were not
    // saved would be unset.
    if (!m_set)
        return;
    RestoreEnv("CUPS_SERVER", m_oldServer);
    RestoreEnv("CUPS_SERVERROOT", m_oldServerRoot);
    RestoreEnv("HOME", m_oldHome);
    cupsSetServer(nullptr);
    m_set = false;
}

// ---------------------------------------------------------------------------
// CupsServer

std::string CupsServer::ToolPath(const std::string& name)
{
    return FindTool(name);
}

std::string CupsServer::MissingTools()
{
    std::string missing;
    for (const char* tool : { "cupsd", "lpadmin", "lp", "lpstat", "cupsenable", "cupsaccept" })
        if (FindTool(tool).empty())
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    // The backend is looked for once the tools are all there, in the two folders where systems
    // keep it. One of them is enough.
    if (missing.empty() && access("/usr/lib/cups/backend/socket", X_OK) != 0
        && access("/usr/libexec/cups/backend/socket", X_OK) != 0)
        missing = "the CUPS socket backend";
    if (missing.empty())
        return {};
    return "CUPS is not installed (missing: " + missing
        + "); the CUPS tests need a private cupsd: apt-get install cups cups-client";
}

CupsServer::~CupsServer()
{
    Stop();
}

testing::AssertionResult CupsServer::Fail(const std::string& what) const
{
    // The log is read from the server's folder, so a failure must be built before Stop removes
    // that folder.
    return testing::AssertionFailure() << what << "\n--- end of the cupsd log in " << m_folder << " ---\n" << LogTail();
}

void CupsServer::AddFilter(const std::string& name, const std::string& program)
{
    m_filters.emplace_back(name, program);
}

void CupsServer::AddConfigurationFile(const std::string& name, const std::string& text)
{
    m_configurationFiles.emplace_back(name, text);
}

void CupsServer::AddFilesLine(const std::string& line)
{
    m_filesLines.push_back(line);
}

// The system's ServerBin as links, but for its filter folder, which holds
// links to the system's filters and the filters added. cupsd runs as root
// only programs that root owns in folders no one else may write to, so
// the folders are root's 0755 ones and the links lead to such programs.
testing::AssertionResult CupsServer::MakeServerBin(const std::string& folder) const
{
    // The loop does not stop at the first hit: if both folders have the backend, the second one is
    // used.
    std::string system;
    for (const char* candidate : { "/usr/lib/cups", "/usr/libexec/cups" })
        if (access((std::string(candidate) + "/backend/socket").c_str(), X_OK) == 0)
            system = candidate;
    if (system.empty())
        return testing::AssertionFailure() << "no ServerBin of CUPS with a socket backend";
    if (mkdir(folder.c_str(), 0755) != 0 || mkdir((folder + "/filter").c_str(), 0755) != 0)
        return testing::AssertionFailure() << "mkdir " << folder << ": " << strerror(errno);
    // The filter entry is left out at the top level because a real folder of that name has just
    // been made there. A link that fails does not end the loop but makes the result false.
    auto linkAll = [](const std::string& from, const std::string& to, bool skipFilter) {
        DIR* dir = opendir(from.c_str());
        if (!dir)
            return false;
        bool ok = true;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || (skipFilter && name == "filter"))
                continue;
            ok &= symlink((from + "/" + name).c_str(), (to + "/" + name).c_str()) == 0;
        }
        closedir(dir);
        return ok;
    };
    if (!linkAll(system, folder, true) || !linkAll(system + "/filter", folder + "/filter", false))
        return testing::AssertionFailure() << "cannot link " << system << " into " << folder << ": " << strerror(errno);
    for (const auto& [name, program] : m_filters) {
        const std::string link = folder + "/filter/" + name;
        // A filter added under the name of a system one takes its place, and of two added under
        // the same name the later stays. If there is no such link yet, unlink fails and that is
        // ignored.
        unlink(link.c_str());
        if (symlink(program.c_str(), link.c_str()) != 0)
            return testing::AssertionFailure() << "symlink " << link << ": " << strerror(errno);
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult CupsServer::Start(std::chrono::milliseconds timeout)
{
    if (running())
        return testing::AssertionFailure() << "cupsd is already running on " << m_socket;
    std::string missing = MissingTools();
    if (!missing.empty())
        return testing::AssertionFailure() << missing;

    // The daemon gets a new folder at each start, so paths and environments taken from an earlier
    // run no longer fit. A start that fails before the fork leaves its folder in m_dir until Stop
    // or the next Start.
    m_dir = std::make_unique<TempDir>();
    m_folder = m_dir->path();
    m_socket = m_folder + "/cups.sock";
    // The path needs room for its terminating zero: with the 108 bytes Linux has for it, 107
    // characters pass and 108 are refused.
    if (m_socket.size() >= sizeof(sockaddr_un::sun_path))
        return testing::AssertionFailure()
            << "the socket path " << m_socket << " is too long for a Unix socket; set TMPDIR to a shorter folder";

    // cupsd will not run its backends and filters as root: they run as lp,
    // which must reach the spool files through the folder.
    const bool root = geteuid() == 0;
    gid_t lpGroup = 0;
    if (root) {
        const passwd* pw = getpwnam("lp");
        const group* gr = getgrnam("lp");
        if (!pw || !gr)
            return testing::AssertionFailure() << "running as root, cupsd needs a user and a group lp to run "
                                                  "its backends as; there is none";
        lpGroup = gr->gr_gid;
    }
    struct Folder {
        const char* name;
        mode_t mode;
    };
    // The modes cupsd itself would repair them to; home is its clients'.
    const Folder folders[] = { { "", 0755 }, { "spool", 0710 }, { "spool/tmp", 01770 }, { "cache", 0770 },
        { "state", 0755 }, { "log", 0755 }, { "ssl", 0700 }, { "home", 0755 } };
    // Parents stand before their children in the table, as mkdir makes one level at a time. The
    // empty name is the server's folder itself, which exists already and just gets its mode and
    // owner.
    for (const Folder& f : folders) {
        std::string path = *f.name ? *m_dir / f.name : m_folder;
        if (*f.name && mkdir(path.c_str(), f.mode) != 0)
            return testing::AssertionFailure() << "mkdir " << path << ": " << strerror(errno);
        // The umask may have taken bits from the mode given to mkdir, so it is set again. As root,
        // the group becomes lp: the group bits of spool (0710) and cache (0770) are what let the
        // backends in.
        if (chmod(path.c_str(), f.mode) != 0 || (root && chown(path.c_str(), 0, lpGroup) != 0))
            return testing::AssertionFailure() << "chmod/chown " << path << ": " << strerror(errno);
    }

    const std::string& d = m_folder;
    // cupsd reads two files: this one, cups-files.conf, holds folders, logs and the users to run
    // as; cupsd.conf below holds the listener and the access rules. The paths lead into the
    // private folder so that a cupsd of the system is not disturbed.
    std::string files = "ServerRoot " + d
        + "\n"
          "RequestRoot "
        + d
        + "/spool\n"
          "TempDir "
        + d
        + "/spool/tmp\n"
          "CacheDir "
        + d
        + "/cache\n"
          "StateDir "
        + d
        + "/state\n"
          "ServerKeychain "
        + d
        + "/ssl\n"
          "ErrorLog "
        + d
        + "/log/error_log\n"
          "AccessLog "
        + d
        + "/log/access_log\n"
          "PageLog "
        + d
        + "/log/page_log\n"
          // The default is /run/cups/printcap, shared with the system.
          "Printcap "
        + d
        + "/printcap\n"
          "CreateSelfSignedCerts no\n"
          "FileDevice No\n"
          "SystemGroup root\n";
    // Without added filters no ServerBin is written and cupsd uses the one it was built with.
    if (!m_filters.empty()) {
        const std::string serverBin = *m_dir / "serverbin";
        if (testing::AssertionResult made = MakeServerBin(serverBin); !made)
            return made;
        files += "ServerBin " + serverBin + "\n";
    }
    if (root) {
        files += "User lp\nGroup lp\n";
    } else {
        // Not root, cupsd runs everything as the caller; the log group must
        // be one of the caller's.
        files += "LogFileGroup " + std::to_string(getegid()) + "\nGroup " + std::to_string(getegid()) + "\n";
    }
    // Only the socket in the folder: no port, no browsing, no web pages, and
    // no authentication for anything, since only the tests can reach it.
    std::string conf = "Listen " + m_socket
        + "\n"
          "LogLevel debug\n"
          "MaxLogSize 0\n"
          "Browsing No\n"
          "BrowseLocalProtocols none\n"
          "WebInterface No\n"
          "DefaultAuthType None\n"
          "<Location />\n"
          "  Order allow,deny\n"
          "  Allow all\n"
          "</Location>\n"
          "<Policy default>\n"
          "  JobPrivateAccess all\n"
          "  JobPrivateValues none\n"
          "  SubscriptionPrivateAccess all\n"
          "  SubscriptionPrivateValues none\n"
          "  <Limit All>\n"
          "    Order deny,allow\n"
          "  </Limit>\n"
          "</Policy>\n";
    for (const std::string& line : m_filesLines)
        files += line + "\n";
    // These are written before the server's own three files, so a file named cupsd.conf,
    // cups-files.conf or snmp.conf would be replaced below.
    for (const auto& [name, text] : m_configurationFiles)
        if (!WriteText(*m_dir / name, text))
            return testing::AssertionFailure() << "cannot write " << name << " in " << m_folder;
    std::string filesPath = *m_dir / "cups-files.conf";
    std::string confPath = *m_dir / "cupsd.conf";
    // A community of no name turns SNMP off: the socket backend would
    // otherwise ask each printer for its supplies and wait seconds for an
    // answer that never comes.
    if (!WriteText(filesPath, files) || !WriteText(confPath, conf) || !WriteText(*m_dir / "snmp.conf", "Community\n"))
        return testing::AssertionFailure() << "cannot write the cupsd configuration in " << m_folder;

    // The paths are built before the fork. SocketPrinter's thread may hold the allocator's lock at
    // that moment, and the child would inherit it locked; so the child makes no strings and just
    // issues system calls until it runs cupsd.
    std::string cupsd = FindTool("cupsd");
    std::string outPath = *m_dir / "cupsd.out";
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return testing::AssertionFailure() << "fork: " << strerror(errno);
    if (pid == 0) {
        // A process group of its own, out of reach of the terminal's
        // signals; and cupsd goes when the tests die.
        setpgid(0, 0);
        // The signal comes when the thread that called fork ends, so Start belongs on a thread
        // that outlives the server. If the parent died before this call no signal would come,
        // which is why the parent's id is compared next.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // Closes what was inherited from the tests, and the two descriptors opened above, whose
        // copies now stand at 0 to 2.
        close_range(3, ~0U, 0);
        // With -f cupsd stays in the foreground, so the process forked here is the daemon itself
        // and m_pid can be waited for and signalled.
        const char* argv[] = { cupsd.c_str(), "-f", "-c", confPath.c_str(), "-s", filesPath.c_str(), nullptr };
        execv(argv[0], const_cast<char**>(argv));
        // Reached if cupsd could not be run; the loop below then reports exit status 127.
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first. If the child has
    // already run cupsd this call fails, but by then the child has done it itself.
    setpgid(pid, pid);
    m_pid = pid;

    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // waitpid has reaped the process and its id may be given to another one, so Stop must
            // not signal it.
            m_pid = -1;
            auto failure = Fail("cupsd exited at start with " + DescribeStatus(status));
            Stop();
            return failure;
        }
        if (SocketAnswers(m_socket)) {
            // The kernel accepts connections as soon as the socket listens, so a connection alone
            // does not show that cupsd handles requests; an answer to lpstat does. The cheap
            // connect comes first to save running lpstat in vain.
            ProcessResult r = Client("lpstat", { "-r" });
            if (r.exitCode == 0 && r.out.find("scheduler is running") != std::string::npos)
                return testing::AssertionSuccess();
        }
        // The time is checked after the attempt, so that even a timeout of zero tries once.
        if (Clock::now() >= deadline)
            break;
        SleepFor(std::chrono::milliseconds(20));
    }
    auto failure = Fail("cupsd did not answer on " + m_socket + " within " + std::to_string(timeout.count()) + " ms");
    Stop();
    return failure;
}

// Works in any state and may be repeated: without a process the signals are skipped, while the
// environment and the folder are still seen to.
void CupsServer::Stop()
{
    if (m_pid > 0) {
        // A stopped process would take the SIGTERM only once it goes on.
        Resume();
        // cupsd stops its jobs as it shuts down but does not wait for them.
        std::vector<ProcessId> jobs = ChildrenOf(m_pid);
        // The children had to be listed before this signal: once cupsd is gone they get another
        // parent and ChildrenOf(m_pid) would not find them.
        kill(m_pid, SIGTERM);
        // Wait without reaping, so that the process group id stays cupsd's
        // until the group has been killed below.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        siginfo_t info {};
        for (;;) {
            // With WNOHANG, waitid also returns 0 when nothing has ended yet; the id, cleared
            // before each call, tells the two cases apart.
            info.si_pid = 0;
            if (waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid)
                break;
            if (Clock::now() >= deadline) {
                kill(m_pid, SIGKILL);
                break;
            }
            SleepFor(std::chrono::milliseconds(10));
        }
        // A negative id addresses the whole group, which takes what is left in cupsd's own.
        // Backends and filters have groups of their own and are dealt with one by one below.
        kill(-m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // The two seconds are shared by the jobs as a whole. Once they are over, a job still
        // running is killed without further waiting.
        const auto jobsDeadline = Clock::now() + std::chrono::seconds(2);
        for (const ProcessId& job : jobs) {
            while (StillRunning(job) && Clock::now() < jobsDeadline)
                SleepFor(std::chrono::milliseconds(10));
            if (StillRunning(job))
                kill(job.pid, SIGKILL);
        }
    }
    m_client.Restore();
    if (m_dir) {
        // cupsd leaves folders without write permission (state/certs), which
        // only root could empty as they are.
        nftw(
            m_folder.c_str(),
            [](const char* p, const struct stat* st, int type, struct FTW*) {
                // Folders gain the owner's rights and keep their other bits: 0555 becomes 0755.
                // The walk does not follow links (FTW_PHYS), which matters because serverbin is
                // full of links into the system's folders, whose modes must stay as they are.
                if (type == FTW_D)
                    chmod(p, (st->st_mode & 07777) | S_IRWXU);
                return 0;
            },
            16, FTW_PHYS);
        // m_folder keeps the old path as text; LogTail therefore looks at m_dir as well and
        // returns nothing from here on.
        m_dir.reset();
    }
}

// The entries name the folder and socket of the current run, so take them after Start and again
// after a restart.
std::vector<std::string> CupsServer::clientEnv() const
{
    // Entries without "=" unset the variable (glibc putenv), so that a
    // destination of whoever runs the tests does not leak in.
    return { serverEnv(), "CUPS_SERVERROOT=" + m_folder, "HOME=" + homeFolder(), "LPDEST", "PRINTER" };
}

// Changes the environment of the whole test process until Stop restores it; call it after Start,
// which sets the socket and the folder.
void CupsServer::SetInProcess()
{
    m_client.Set(m_socket, m_folder, homeFolder());
}

void CupsServer::Pause()
{
    // The signal goes to cupsd alone, so a backend already running carries on. The flag is set
    // only if the signal was sent, and a second Pause does nothing.
    if (m_pid > 0 && !m_paused && kill(m_pid, SIGSTOP) == 0)
        m_paused = true;
}

void CupsServer::Resume()
{
    if (m_pid > 0 && m_paused)
        kill(m_pid, SIGCONT);
    // Cleared even without a process, so that a pause does not carry over to the next server.
    m_paused = false;
}

ProcessResult CupsServer::Client(const std::string& tool, const std::vector<std::string>& args) const
{
    std::string path = FindTool(tool);
    // Reported like a shell's "command not found", with exit code 127, so callers need no separate
    // check for a tool that is not there.
    if (path.empty()) {
        ProcessResult missing;
        missing.exitCode = 127;
        missing.err = tool + " is not installed";
        return missing;
    }
    // The server stands ahead of the caller's arguments, so that it is read as an option before
    // operands such as the class name given to cupsenable.
    std::vector<std::string> argv = { path, "-h", m_socket };
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, clientEnv());
}

// The order of the options counts: after -p, -E enables the queue and lets it accept jobs, while
// before it, it would ask for encryption. Success is judged by the exit code, because a queue that
// works may still print a warning.
testing::AssertionResult CupsServer::AddRawQueue(const std::string& name, const std::string& deviceUri)
{
    // CUPS 2.4 warns on stderr that raw queues are deprecated; they work.
    ProcessResult r = Client("lpadmin", { "-p", name, "-E", "-v", deviceUri, "-m", "raw" });
    if (r.exitCode != 0)
        return Fail("lpadmin -p " + name + " -v " + deviceUri + " -m raw failed (" + std::to_string(r.exitCode)
            + "): " + r.err);
    return testing::AssertionSuccess();
}

// Names the first thing found missing, or returns an empty string when both the driver file and
// the filter are there. Lets a test skip before it calls AddPostScriptQueue.
std::string CupsServer::MissingPostScriptDriver()
{
    if (access("/usr/share/cups/drv/sample.drv", R_OK) != 0)
        return "CUPS's sample drivers are not installed (/usr/share/cups/drv/sample.drv): apt-get install cups-common";
    if (access("/usr/lib/cups/filter/pstops", X_OK) != 0 && access("/usr/libexec/cups/filter/pstops", X_OK) != 0)
        return "CUPS's PostScript filter pstops is not installed: apt-get install cups-core-drivers";
    return {};
}

// Unlike a raw queue, this one has a printer description, so that PostScript jobs pass through
// CUPS's filters and the printer need not receive the bytes that were sent.
testing::AssertionResult CupsServer::AddPostScriptQueue(const std::string& name, const std::string& deviceUri)
{
    ProcessResult r = Client("lpadmin", { "-p", name, "-E", "-v", deviceUri, "-m", "drv:///sample.drv/generic.ppd" });
    if (r.exitCode != 0)
        return Fail("lpadmin -p " + name + " -v " + deviceUri + " -m drv:///sample.drv/generic.ppd failed ("
            + std::to_string(r.exitCode) + "): " + r.err);
    return testing::AssertionSuccess();
}

// lpoptions saves on the client's side. Client points HOME and CUPS_SERVERROOT at the private
// server, so the options of whoever runs the tests are left alone.
testing::AssertionResult CupsServer::SaveDestinationOptions(
    const std::string& name, const std::vector<std::string>& options)
{
    std::vector<std::string> args = { "-p", name };
    // Each option gets a -o of its own: "sides=one-sided" and "number-up=2" become -o
    // sides=one-sided -o number-up=2.
    for (const std::string& option : options)
        args.insert(args.end(), { "-o", option });
    ProcessResult r = Client("lpoptions", args);
    if (r.exitCode != 0)
        return Fail("lpoptions -p " + name + " failed (" + std::to_string(r.exitCode) + "): " + r.err);
    return testing::AssertionSuccess();
}

// Sets the user's default, which clients prefer to the server's default that SetDefault sets.
testing::AssertionResult CupsServer::SaveDefaultDestination(const std::string& name)
{
    ProcessResult r = Client("lpoptions", { "-d", name });
    if (r.exitCode != 0)
        return Fail("lpoptions -d " + name + " failed (" + std::to_string(r.exitCode) + "): " + r.err);
    return testing::AssertionSuccess();
}

testing::AssertionResult CupsServer::SetDefault(const std::string& name)
{
    ProcessResult r = Client("lpadmin", { "-d", name });
    if (r.exitCode != 0)
        return Fail("lpadmin -d " + name + " failed (" + std::to_string(r.exitCode) + "): " + r.err);
    return testing::AssertionSuccess();
}

std::string CupsServer::DefaultDestination() const
{
    ProcessResult r = Client("lpstat", { "-d" });
    const std::string prefix = "system default destination: ";
    std::istringstream in(r.out);
    std::string line;
    // The prefix must start the line. "no system default destination" does not match, so a server
    // without a default gives an empty string.
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return {};
}

// A failing lpstat gives an empty list, the same as a queue without jobs; WaitUntilIdle looks at
// the exit code as well.
std::vector<std::string> CupsServer::PendingJobs(const std::string& queue) const
{
    return JobIds(Client("lpstat", { "-o", queue }).out);
}

std::vector<std::string> CupsServer::CompletedJobs(const std::string& queue) const
{
    // lpstat acts on its options in order, so -W must come before the -o it applies to.
    return JobIds(Client("lpstat", { "-W", "completed", "-o", queue }).out);
}

std::vector<CupsJob> CupsServer::Jobs(const std::string& queue) const
{
    std::vector<CupsJob> found;
    http_t* http = httpConnect2(m_socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http)
        return found;
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of every user, not just the caller's, and the last argument includes
    // finished ones. On an error the count is not positive, so the loop is skipped and the list
    // stays empty.
    int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; i++)
        found.push_back({ jobs[i].id, jobs[i].state, jobs[i].title ? jobs[i].title : "" });
    cupsFreeJobs(count, jobs);
    httpClose(http);
    // Ids grow as jobs are created, so the tests can match the list by position with the order in
    // which they printed.
    std::sort(found.begin(), found.end(), [](const CupsJob& a, const CupsJob& b) { return a.id < b.id; });
    return found;
}

// Returns the value as text, so a number reads "2". An attribute the job lacks, a failed request
// and a server out of reach all give an empty string.
std::string CupsServer::JobAttribute(int id, const std::string& name) const
{
    http_t* http = httpConnect2(m_socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http)
        return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // cupsDoRequest frees the request, so the response is all that is left to delete.
    ipp_t* response = cupsDoRequest(http, request, "/");
    std::string value;
    if (ipp_attribute_t* a = ippFindAttribute(response, name.c_str(), IPP_TAG_ZERO)) {
        char text[256];
        // A value longer than 255 bytes is cut to fit.
        ippAttributeString(a, text, sizeof text);
        value = text;
    }
    ippDelete(response);
    httpClose(http);
    return value;
}

testing::AssertionResult CupsServer::WaitUntilSettled(const std::string& queue, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::vector<CupsJob> jobs = Jobs(queue);
        // The job states are ordered: pending 3, held 4, processing 5, stopped 6, canceled 7,
        // aborted 8, completed 9. Settled thus includes jobs that failed, and a caller that needs
        // success must check the state. An empty list settles at once, so the jobs must have been
        // sent before.
        if (std::all_of(jobs.begin(), jobs.end(), [](const CupsJob& j) { return j.state >= IPP_JSTATE_STOPPED; }))
            return testing::AssertionSuccess();
        if (Clock::now() >= deadline) {
            std::string states;
            for (const CupsJob& j : jobs)
                states += " " + std::to_string(j.id) + ":" + ippEnumString("job-state", j.state);
            return Fail("jobs of " + queue + " not settled after " + std::to_string(timeout.count()) + " ms:" + states);
        }
        SleepFor(std::chrono::milliseconds(50));
    }
}

testing::AssertionResult CupsServer::WaitUntilIdle(const std::string& queue, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        ProcessResult r = Client("lpstat", { "-o", queue });
        if (r.exitCode != 0)
            return Fail("lpstat -o " + queue + " failed (" + std::to_string(r.exitCode) + "): " + r.err);
        // lpstat -o lists jobs that are not finished, so no first word means none are left. A
        // stopped job is still listed and keeps this waiting, whereas WaitUntilSettled accepts it.
        if (FirstColumn(r.out).empty())
            return testing::AssertionSuccess();
        if (Clock::now() >= deadline)
            return Fail(
                "jobs still pending on " + queue + " after " + std::to_string(timeout.count()) + " ms:\n" + r.out);
        SleepFor(std::chrono::milliseconds(50));
    }
}

std::string CupsServer::LogTail(size_t lines) const
{
    if (m_folder.empty() || !m_dir)
        return {};
    // The limit holds for each of the two texts, so the result can have up to twice as many lines
    // plus a heading.
    std::string tail = LastLines(ReadFile(*m_dir / "log/error_log"), lines);
    std::string out = ReadFile(*m_dir / "cupsd.out");
    if (!out.empty())
        tail += "\n--- cupsd stdout/stderr ---\n" + LastLines(out, lines);
    return tail;
}

// ---------------------------------------------------------------------------
// SocketPrinter

SocketPrinter::SocketPrinter()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, so that tests running side by side do not collide;
    // getsockname then tells which it was.
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    // The calls run left to right and stop at the first failure. The pipe comes last, so on
    // failure the socket is the one descriptor to close, and errno is read before that close can
    // change it.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        m_error = std::string("cannot listen on 127.0.0.1: ") + strerror(errno);
        if (fd >= 0)
            close(fd);
        return;
    }
    m_port = ntohs(addr.sin_port);
    m_listen = fd;
    // The thread starts last because Serve reads m_listen and m_wake without a lock; they must not
    // change while it runs.
    m_thread = std::thread([this] { Serve(); });
}

SocketPrinter::~SocketPrinter()
{
    if (m_thread.joinable()) {
        char byte = 0;
        // A byte in the pipe wakes poll, which waits without a timeout. The write is repeated if a
        // signal interrupts it, as the join below would otherwise not return.
        while (write(m_wake[1], &byte, 1) < 0 && errno == EINTR) { }
        m_thread.join();
    }
    // Closed after the join, so that the thread does not poll or accept on a descriptor that is
    // closed or reused.
    for (int fd : { m_listen, m_wake[0], m_wake[1] })
        if (fd >= 0)
            close(fd);
}

std::string SocketPrinter::uri() const
{
    return "socket://" + address();
}

std::string SocketPrinter::address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

void SocketPrinter::Serve()
{
    // fds[0] wakes the thread to stop, fds[1] takes connections, the rest
    // are the open connections with their bytes in data.
    std::vector<pollfd> fds = { { m_wake[0], POLLIN, 0 }, { m_listen, POLLIN, 0 } };
    // The first two entries are unused and keep the indexes equal: data[i] belongs to fds[i]. The
    // two vectors must grow and shrink together.
    std::vector<std::string> data = { {}, {} };
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            int conn = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                // The new entry has no events yet, so the loop below passes over it until the next
                // poll.
                fds.push_back({ conn, POLLIN, 0 });
                data.emplace_back();
            }
        }
        // The index moves on only where an entry stays; after an erase the next connection has
        // slid into place i.
        for (size_t i = 2; i < fds.size();) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                i++;
                continue;
            }
            char buffer[65536];
            // The descriptor blocks, so there is one read per reported event; a second could hang
            // and hold up the other connections. Bytes left over make the next poll return at
            // once.
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && errno == EINTR)) {
                if (n > 0)
                    data[i].append(buffer, static_cast<size_t>(n));
                i++;
                continue;
            }
            // Reached at the end of the stream (n is 0) or on an error; either way the connection
            // is finished and what came in is kept. One that sent nothing adds an empty string.
            close(fds[i].fd);
            {
                std::lock_guard lock(m_mutex);
                // Entries stand in the order in which connections ended, which may differ from the
                // order in which they were accepted.
                m_done.push_back(std::move(data[i]));
            }
            m_changed.notify_all();
            fds.erase(fds.begin() + static_cast<ptrdiff_t>(i));
            data.erase(data.begin() + static_cast<ptrdiff_t>(i));
        }
    }
    // Connections still open when the printer stops are closed, and their bytes do not show up in
    // connections().
    for (size_t i = 2; i < fds.size(); i++)
        close(fds[i].fd);
}

std::vector<std::string> SocketPrinter::connections() const
{
    // Returns a copy made under the lock, since the thread may append at any time.
    std::lock_guard lock(m_mutex);
    return m_done;
}

testing::AssertionResult SocketPrinter::WaitForConnections(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The lock is released while waiting and held again whenever the count is checked, also for
    // the message below. More than n connections pass too, so a test that wants an exact number
    // compares connections() afterwards.
    if (m_changed.wait_for(lock, timeout, [&] { return m_done.size() >= n; }))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the printer on port " << m_port << " had " << m_done.size()
                                       << " finished connection(s) after " << timeout.count() << " ms, not " << n;
}
