/*
 * Gives tests their tools: scratch folders, file and descriptor queries, child processes, print
 * jobs run in this process, and helpers that take captured output apart. An in-process job goes
 * from StartJob, which fills the file list and starts the print thread, to WaitJobDone, which
 * reads messages until the job reports its end and then joins that thread. FillPrintJob, RunJob
 * and CaptureOutput all change the one global PrintJob, so settings must be in place before a job
 * starts. Child processes instead get everything through arguments and environment, and hand back
 * their output and exit code.
 */
#include "tests/testlib.h"

#include "engine/output.h"
#include "engine/printit.h"
#include "platform/msgqueue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Every test program keeps its profiles and the faces it remembers in a
// folder of its own, never in those of whoever runs the tests, and has
// Letter for the system's paper (the start value of the paper setting),
// whatever the machine's is.
struct PrivateProfiles {
    TempDir folder;
    PrivateProfiles()
    {
        setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        setenv("PAPERSIZE", "letter", 1);
    }
};

} // namespace

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/karvo-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer with its
    // own terminator.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits a folder's contents before the folder, so remove finds it empty; FTW_PHYS
    // keeps the walk from following links, so a link goes but its target stays.
    nftw(
        m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::operator/(const std::string& name) const
{
    return m_path + "/" + name;
}

// A file that cannot be opened gives an empty string, the same as an empty file; a test that must
// tell them apart needs FileExists.
std::string ReadFile(const std::string& path)
{
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

// The ASSERT macros return from this function only, which is why it is void; the calling test runs
// on after a failure unless it checks for one.
void WriteFile(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// lstat looks at the link itself, so a link whose target is gone still counts as existing.
bool FileExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::set<std::string> FolderNames(const std::string& folder)
{
    std::set<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    }
    if (d)
        closedir(d);
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    // The mask drops the file type and keeps the permission, set-id and sticky bits; a missing
    // path gives 0, as does a file with no permissions.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path, const std::string& to)
{
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink adds no terminator, so the string is built from the returned length.
    return n >= 0 && std::string(buffer, static_cast<size_t>(n)) == to;
}

int OpenDescriptorCount()
{
    return static_cast<int>(FolderNames("/proc/self/fd").size()) - 1; // not the one that reads it
}

std::optional<unsigned long long> BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    unsigned long long value;
    // Each line is a name and a number, such as "rchar: 1234", so the two extractions stay in step
    // from line to line.
    while (io >> name >> value) {
        if (name == "rchar:")
            return value;
    }
    return std::nullopt;
}

ProcessResult RunProcess(
    const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& workingDirectory)
{
    ProcessResult result;
    int out[2], err[2];
    // Close-on-exec drops the child's original pipe ends at execv, while the copies dup2 makes as
    // 1 and 2 do not carry the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
            _exit(127);
        // putenv keeps the pointer it is given, hence the copy. A later entry replaces an earlier
        // one of the same name.
        for (const std::string& e : env)
            putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held the write ends, its reads would never see the end of the output.
    close(out[1]);
    close(err[1]);
    // Both pipes are drained together: a child blocked on a full stderr pipe would never finish if
    // only stdout were read.
    struct pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    std::string* sinks[2] = { &result.out, &result.err };
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                open--;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal gives 128 plus its number, as in a shell: SIGTERM, 15, gives 143. 127 also
    // stands for a failed chdir or execv.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ProcessResult RunKarvoPrint(
    const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& workingDirectory)
{
    std::vector<std::string> argv = { KARVO_PRINT };
    argv.insert(argv.end(), args.begin(), args.end());
    // Never the profile of whoever runs the tests.
    static TempDir config;
    // The default comes first, so an XDG_CONFIG_HOME in env wins over it. The folder is static:
    // runs of one test binary share the profiles kept there.
    std::vector<std::string> environment = { "XDG_CONFIG_HOME=" + config.path() };
    environment.insert(environment.end(), env.begin(), env.end());
    return RunProcess(argv, environment, workingDirectory);
}

// Built during static initialization, so the environment is set before the tests run, and child
// processes inherit it.
static PrivateProfiles gPrivateProfiles;

void FillPrintJob(const JobSettings& s)
{
    // Only the JobCodes part is assigned here; header, footer and watermark texts are dealt with
    // one by one below.
    static_cast<JobCodes&>(PrintJob) = s;
    PrintJob.header.reset();
    PrintJob.footer.reset();
    for (int i = 0; i < kWatermarkLines; i++) {
        // strncpy leaves no terminator when the text fills the whole limit, so the last byte is
        // set separately.
        strncpy(JobWatermarkText[i], s.watermarkText[i], kWatermarkLineSize - 1);
        JobWatermarkText[i][kWatermarkLineSize - 1] = '\0';
    }
}

namespace {

HAB gHab;
HWND gWindow;

} // namespace

void StartJob(const std::vector<std::string>& files)
{
    // The queue and window are made for the first job and used again by later ones.
    if (!gWindow) {
        gHab = WinInitialize(0);
        gWindow = WinCreateObjectWindow(WinCreateMsgQueue(gHab, 0));
    }
    FileListClear();
    for (const std::string& f : files)
        EXPECT_TRUE(FileListAppend(f.c_str())) << f;
    PrintJob.owner = gWindow;
    ASSERT_TRUE(StartPrintThread());
}

// Drops other messages until WM_JOBDONE and returns its first parameter. The join comes before the
// return, so the caller can look at the job's results with the thread gone.
ULONG WaitJobDone()
{
    QMSG msg;
    while (WinGetMsg(gHab, &msg, 0, 0, 0)) {
        if (msg.msg == WM_JOBDONE) {
            JoinPrintThread();
            EXPECT_EQ(msg.hwnd, gWindow);
            EXPECT_EQ(msg.mp2, 0);
            return static_cast<ULONG>(LONGFROMMP(msg.mp1));
        }
    }
    return ~0u;
}

ULONG RunJob(const std::vector<std::string>& files, bool startStopped)
{
    // Must be set before StartJob, since the print thread may look at it as soon as it runs.
    PrintJob.keepPrinting = startStopped ? 0 : 1;
    StartJob(files);
    return WaitJobDone();
}

std::string CaptureOutput(const std::function<void()>& write)
{
    TempDir dir;
    PrintJob.keepPrinting = 1;
    PrintThread.job = &PrintJob;
    EXPECT_EQ(StreamOpen((dir / "out").c_str(), "wb", &PrintThread.outputStream), 0);
    write();
    // Closed before ReadFile, so that the file is complete when it is read.
    EXPECT_EQ(StreamClose(PrintThread.outputStream), 0);
    PrintThread.outputStream = nullptr;
    return ReadFile(dir / "out");
}

// Settled means two equal samples above zero, 5 ms apart: 0, 0, 4096, 4096 returns at the fourth.
// After 2000 rounds, some 10 seconds, it returns all the same, without telling the caller.
void WaitForOutputToSettle()
{
    uint64_t before = 0;
    for (int i = 0; i < 2000; i++) {
        uint64_t now = JobProgress.bytesWritten.load();
        if (now == before && now > 0)
            return;
        before = now;
        usleep(5000);
    }
}

bool ProcMemFailsReads()
{
    int fd = open("/proc/self/mem", O_RDONLY);
    if (fd < 0)
        return false;
    char byte;
    // The read is at offset 0, an address normally not mapped, so the open succeeds and the read
    // fails with EIO.
    bool fails = read(fd, &byte, 1) < 0 && errno == EIO;
    close(fd);
    return fails;
}

// The end-of-prolog line is tried first and the end of the setup only without it; a document with
// neither gives an empty string.
std::string BodyOf(const std::string& document)
{
    static const std::string kEndOfProlog = "%% All code that follows is from the file.    \r\n";
    static const std::string kEndOfSetup = "%%EndSetup\r\n";
    if (size_t at = document.find(kEndOfProlog); at != std::string::npos)
        return document.substr(at + kEndOfProlog.size());
    size_t at = document.find(kEndOfSetup);
    return at == std::string::npos ? std::string() : document.substr(at + kEndOfSetup.size());
}

std::string WithoutDscNamesAndDates(std::string bytes)
{
    for (const char* comment : { "\r\n%%Title: ", "\r\n%%CreationDate: " }) {
        // The search includes the line break before the comment, so only whole lines match, and at
        // + 2 keeps that break. In "a\r\n%%Title: x\r\nb", at is 1 and 12 bytes go from 3 on,
        // leaving "a\r\nb". Searching again from the same place finds a comment that has moved up.
        for (size_t at = 0; (at = bytes.find(comment, at)) != std::string::npos;)
            bytes.erase(at + 2, bytes.find("\r\n", at + 2) + 2 - (at + 2));
    }
    return bytes;
}

// Counts both kinds of ending and adds them up, so a document carrying both marks counts twice.
size_t CountDocumentEnds(const std::string& bytes)
{
    size_t n = 0;
    for (std::string_view end : { std::string_view("%%EOF\r\n"), std::string_view("lastpage\r\n\x04") }) {
        for (size_t at = bytes.find(end); at != std::string::npos; at = bytes.find(end, at + 1))
            n++;
    }
    return n;
}

// The text after the last break is always an entry: "a\r\nb\r\n" gives "a", "b" and "", and empty
// input gives one empty line.
std::vector<std::string> SplitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t at = bytes.find("\r\n", start);
        if (at == std::string::npos)
            break;
        lines.push_back(bytes.substr(start, at - start));
        start = at + 2;
    }
    lines.push_back(bytes.substr(start));
    return lines;
}

// Runs body in a child because the change of user cannot be taken back. Only the low 8 bits of its
// result arrive, so 256 reads as 0, and test failures recorded in the child do not reach the
// parent. -1 means no child or no normal exit.
int RunAsNobody(const std::function<int()>& body)
{
    constexpr uid_t kNobody = 65534;
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(kCouldNotBecomeNobody);
        // _exit skips static destructors, so the child does not delete folders the parent still
        // uses.
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

namespace {

// The two callbacks take no context argument, so they gather the text here; CaptureProlog empties
// it before each capture.
std::string gPrologWritten;

USHORT KeepProlog(const void* bytes, USHORT count)
{
    gPrologWritten.append(static_cast<const char*>(bytes), count);
    return count;
}

void KeepPrologNewline()
{
    gPrologWritten += "\r\n";
}

} // namespace

const PrologOutput kPrologCapture = { KeepProlog, KeepPrologNewline };

std::string CaptureProlog(const std::function<void()>& write)
{
    gPrologWritten.clear();
    write();
    return gPrologWritten;
}

// With O_NONBLOCK the open returns at once though no writer is there yet.
FifoReader::FifoReader(const std::string& path)
    : m_fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    , m_thread(&FifoReader::Run, this)
{
}

// The thread uses both m_fd and m_got, so it is joined before one is closed and the other read. A
// second call returns the same text.
std::string FifoReader::Finish()
{
    m_done = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    return m_got;
}

void FifoReader::Run()
{
    // On Linux a FIFO's read end shows no hang-up before its first
    // writer. After a writer has closed it, another may open it (the FILE
    // port opens its file once for each document), so the end comes only
    // with Finish, once the FIFO is empty; polls of 50 ms see it.
    struct pollfd p = { m_fd, POLLIN, 0 };
    while (m_fd >= 0) {
        const int ready = poll(&p, 1, 50);
        if (ready <= 0) {
            if (m_done)
                return;
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_got.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            if (m_done)
                return;
            usleep(5000); // no writer now: the poll would not wait
        } else if (errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
}

// Moves on by one byte after a match, so overlapping ones count: "aa" is found twice in "aaa".
size_t Count(const std::string& haystack, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        n++;
    return n;
}
