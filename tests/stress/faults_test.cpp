// Faults while a job prints: an output that takes so many bytes and no
// more, a pipe whose reader goes away, a terminal that disappears, input
// files that change under the print thread or are no plain files, and
// karvo-print on an output that gives way. Each job ends with a clear
// code, its files closed and its document whole or cut, and never hangs.
#include "platform/clock.h"
#include "platform/ports.h"
#include "platform/stream.h"
#include "tests/stress/stresslib.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kEnd[] = "lastpage\r\n\x04";
constexpr int64_t kFixedTime = 700000000;
const char kFixedTimeVariable[] = "SOURCE_DATE_EPOCH=700000000";

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// count lines of one width, "line 000001 ...", numbered from first.
std::string Lines(int first, int count)
{
    std::string text;
    char line[64];
    for (int i = first; i < first + count; i++) {
        snprintf(line, sizeof line, "line %06d of the text to print\n", i);
        text += line;
    }
    return text;
}

// Every option that adds to the prolog, so that it is long.
JobSettings Full()
{
    JobSettings s;
    s.layout = 1;
    s.pageNumbers = s.dateStamp = s.fileNameHeader = s.lineNumbers = s.formFeeds = 1;
    s.border = 2;
    s.watermark = 5;
    return s;
}

// Reads until n bytes have come or the writer is gone.
std::string ReadExactly(int fd, size_t n)
{
    std::string got;
    char buffer[4096];
    while (got.size() < n) {
        ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got.append(buffer, static_cast<size_t>(r));
    }
    return got;
}

// Reads until text has arrived; everything read so far.
std::string ReadUntil(int fd, const std::string& text)
{
    std::string got;
    char buffer[4096];
    while (got.find(text) == std::string::npos) {
        ssize_t r = read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got.append(buffer, static_cast<size_t>(r));
    }
    return got;
}

std::string ReadToEnd(int fd)
{
    return ReadExactly(fd, std::string::npos);
}

// The body of a cut document: the first lines of whole, the last of them
// perhaps cut short, then the end of the document. The number of lines
// goes to *lines.
testing::AssertionResult IsCutFrom(const std::string& body, const std::string& whole, size_t* lines)
{
    if (!EndsWith(body, kEnd))
        return testing::AssertionFailure() << "the body does not end with lastpage and 0x04";
    std::vector<std::string> got = SplitLines(body.substr(0, body.size() - strlen(kEnd)));
    std::vector<std::string> want = SplitLines(whole);
    got.pop_back(); // what follows the last CR LF: nothing
    if (got.size() > want.size())
        return testing::AssertionFailure() << got.size() << " lines, more than the " << want.size() << " of the text";
    static const std::string kShow = ") show crlf ";
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] == want[i])
            continue;
        bool cutShort = i + 1 == got.size() && EndsWith(got[i], kShow)
            && want[i].compare(0, got[i].size() - kShow.size(), got[i], 0, got[i].size() - kShow.size()) == 0;
        if (!cutShort)
            return testing::AssertionFailure() << "line " << i << " is \"" << got[i] << "\", not \"" << want[i] << "\"";
    }
    *lines = got.size();
    return testing::AssertionSuccess();
}

// While it lives, a write that would take a file past n bytes writes up
// to there and the next one fails (EFBIG; SIGXFSZ is ignored). It holds
// for every file of the process, so nothing but the job may write to a
// file meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t n)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit limit = m_old;
        limit.rlim_cur = n;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    struct rlimit m_old { };
    bool m_set = false;
};

// A FIFO at path with its reading end open, of one page so that the job
// cannot run far ahead of the test's reads.
int OpenFifoReader(const std::string& path)
{
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0)
        return -1;
    int r = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (r >= 0 && fcntl(r, F_SETPIPE_SZ, 4096) < 0) {
        close(r);
        return -1;
    }
    return r;
}

class FaultsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // As karvo-print does: a write to a closed pipe fails, it does
        // not end the process; nor does a write past the file size limit.
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        SetFixedClock(kFixedTime);
    }

    void SetUp() override
    {
        FillPrintJob(Full());
        PrintJob.port = PORT_FILE;
        strcpy(OutputFileName, out.c_str());
        WriteFile(big, Lines(1, 4000));
        WriteFile(small, "second file\n");
    }

    void TearDown() override
    {
        for (const char* port : { "LPT1", "COM1" })
            DosSetDevicePath(port, nullptr);
        SetStreamBufferSize(65536);
    }

    // The documents of files printed whole to a file, as the job's
    // settings make them.
    std::string Reference(const std::vector<std::string>& files)
    {
        USHORT port = PrintJob.port;
        std::string name = OutputFileName;
        std::string reference = dir / "reference.ps";
        PrintJob.port = PORT_FILE;
        strcpy(OutputFileName, reference.c_str());
        unlink(reference.c_str());
        EXPECT_EQ(RunJob(files), JOB_DONE);
        PrintJob.port = port;
        strcpy(OutputFileName, name.c_str());
        return ReadFile(reference);
    }

    // Starts a job with the progress counts at 0 from the start, so that
    // a wait on them never sees the last job's.
    void Start(const std::vector<std::string>& files)
    {
        JobProgress.bytesWritten = 0;
        JobProgress.filesDone = 0;
        PrintJob.keepPrinting = 1;
        StartJob(files);
    }

    // After a failed job the next one prints as it should.
    void NextJobRuns()
    {
        SetStreamBufferSize(65536);
        PrintJob.port = PORT_FILE;
        std::string want = Reference({ small });
        std::string next = dir / "next.ps";
        strcpy(OutputFileName, next.c_str());
        EXPECT_EQ(RunJob({ small }), JOB_DONE);
        EXPECT_EQ(ReadFile(next), want);
    }

    TempDir dir;
    const std::string out = dir / "out.ps";
    const std::string big = dir / "big.txt";
    const std::string small = dir / "small.txt";
};

// ---- An output that gives way ---------------------------------------------

// The output file takes n bytes and refuses the rest: the job ends with
// 3, no later document is begun, and the file, appended to, is cut back
// to the documents that were whole. With a buffer of one byte each write fails at once; with the
// full buffer the failure shows where the buffer is handed on, the last
// time when the document is closed.
TEST_F(FaultsTest, OutputThatTakesNBytesAndNoMore)
{
    const std::string doc = Reference({ big });
    const size_t bodyAt = doc.size() - BodyOf(doc).size();
    ASSERT_GT(doc.size(), 2 * 65536u) << "longer than the stream's buffer";
    const struct {
        const char* where;
        size_t n;
    } cuts[] = {
        { "nothing", 0 },
        { "inside the header", doc.find("%%Creator") + 4 },
        { "inside the prolog", doc.find("%%EndProlog") - 700 },
        { "where the body starts", bodyAt },
        { "inside the body", bodyAt + (doc.size() - bodyAt) / 2 },
        { "inside lastpage", doc.size() - 6 },
        { "before the last byte", doc.size() - 1 },
        { "after the first document", doc.size() },
    };
    for (size_t buffer : { 1u, 65536u }) {
        for (const auto& cut : cuts) {
            SCOPED_TRACE(std::string(cut.where) + ", buffer " + std::to_string(buffer));
            SetStreamBufferSize(buffer);
            unlink(out.c_str());
            int fds = OpenDescriptorCount();
            ULONG rc;
            {
                Watchdog watchdog(std::string("a job to a full file, ") + cut.where);
                FileSizeLimit limit(cut.n);
                ASSERT_TRUE(limit.set());
                rc = RunJob({ big, small });
            }
            EXPECT_EQ(rc, JOB_WRITE_FAILED);
            EXPECT_EQ(std::string(JobFault.name ? JobFault.name : ""), out);
            EXPECT_STREQ(JobFault.cause, "File too large");
            std::string got = ReadFile(out);
            EXPECT_TRUE(got == (cut.n >= doc.size() ? doc : "")) << got.size() << " bytes kept, " << cut.n << " taken";
            EXPECT_EQ(JobProgress.filesDone.load(), cut.n == doc.size() ? 1u : 0u);
            EXPECT_EQ(OpenDescriptorCount(), fds) << "both files are closed";
        }
    }
    NextJobRuns();
}

// A port on a pipe whose reader reads n bytes and goes: the next write
// fails with EPIPE. The reader sees the document as far as it read.
TEST_F(FaultsTest, PipeClosedAfterNBytes)
{
    const std::string doc = Reference({ big });
    const size_t bodyAt = doc.size() - BodyOf(doc).size();
    const struct {
        const char* where;
        size_t n;
    } cuts[] = {
        { "nothing read", 0 },
        { "inside the prolog", 3000 },
        { "inside the body", bodyAt + 20000 },
    };
    SetStreamBufferSize(1);
    PrintJob.port = PORT_LPT1;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(DosSetDevicePath("LPT1", fifo.c_str()), 0);
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.where);
        int fds = OpenDescriptorCount();
        int r = OpenFifoReader(fifo);
        if (r < 0)
            GTEST_SKIP() << "no FIFO of one page: " << strerror(errno);
        Watchdog watchdog(std::string("a job on a closed pipe, ") + cut.where);
        Start({ big, small });
        // Once the device is open the reads below wait for the writer.
        EXPECT_TRUE(Until([] { return JobProgress.bytesWritten.load() > 0; }));
        fcntl(r, F_SETFL, 0);
        std::string got = ReadExactly(r, cut.n);
        close(r);
        EXPECT_EQ(WaitJobDone(), JOB_WRITE_FAILED);
        EXPECT_STREQ(JobFault.name, "LPT1");
        EXPECT_STREQ(JobFault.cause, "Broken pipe");
        EXPECT_TRUE(got == doc.substr(0, cut.n)) << got.size() << " bytes read of " << cut.n;
        EXPECT_EQ(JobProgress.filesDone.load(), 0u);
        EXPECT_EQ(OpenDescriptorCount(), fds);
    }
    NextJobRuns();
}

// A serial port on a pseudo-terminal whose other side is closed while
// the job writes: the device is gone (EIO), the job ends with 3.
TEST_F(FaultsTest, TerminalThatGoesAway)
{
    const std::string doc = Reference({ big });
    const size_t bodyAt = doc.size() - BodyOf(doc).size();
    const struct {
        const char* where;
        size_t n;
    } cuts[] = {
        { "inside the prolog", 1000 },
        { "inside the body", bodyAt + 1000 },
    };
    SetStreamBufferSize(1);
    PrintJob.port = PORT_COM1;
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.where);
        int fds = OpenDescriptorCount();
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
            if (master >= 0)
                close(master);
            GTEST_SKIP() << "no pseudo-terminal: " << strerror(errno);
        }
        std::string name = ptsname(master);
        // Held open here too, so that the master's reads wait for text
        // rather than fail before the job has opened the terminal.
        int slave = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0) << strerror(errno);
        ASSERT_EQ(DosSetDevicePath("COM1", name.c_str()), 0);
        Watchdog watchdog(std::string("a job on a vanished terminal, ") + cut.where);
        Start({ big, small });
        std::string got = ReadExactly(master, cut.n);
        close(master);
        EXPECT_EQ(WaitJobDone(), JOB_WRITE_FAILED);
        EXPECT_STREQ(JobFault.name, "COM1");
        EXPECT_STREQ(JobFault.cause, "Input/output error");
        EXPECT_TRUE(got == doc.substr(0, cut.n)) << got.size() << " bytes read of " << cut.n;
        EXPECT_EQ(JobProgress.filesDone.load(), 0u);
        close(slave);
        EXPECT_EQ(OpenDescriptorCount(), fds);
    }
    NextJobRuns();
}

// ---- Inputs that change or are no plain files ------------------------------

// The input is cut or grows while the print thread waits on a slow
// output, early in the text. Reading goes on from where it was: a file
// that grew is printed to its new end, one that was cut is printed as far
// as it was read; the document is ended properly either way.
TEST_F(FaultsTest, InputThatChangesWhileItPrints)
{
    FillPrintJob(JobSettings {});
    const std::string text = Lines(1, 40000);
    const std::string firstHalf = Lines(1, 20000);
    const std::string more = Lines(40001, 100);
    const std::string input = dir / "changing.txt";
    const std::string copy = dir / "copy.txt";
    auto bodyOf = [&](const std::string& content) {
        WriteFile(copy, content);
        return BodyOf(Reference({ copy }));
    };
    const std::string wholeBody = bodyOf(text);
    const struct {
        const char* name;
        std::function<void()> change;
        std::string body; // the body exactly, or empty for a cut one
    } changes[] = {
        { "cut to nothing", [&] { ASSERT_EQ(truncate(input.c_str(), 0), 0); }, "" },
        { "cut in half", [&] { ASSERT_EQ(truncate(input.c_str(), firstHalf.size()), 0); }, bodyOf(firstHalf) },
        { "grown",
            [&] {
                int fd = open(input.c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
                close(fd);
            },
            bodyOf(text + more) },
    };
    // A small buffer, so that the thread is at most a page of output
    // ahead of what the test has read.
    SetStreamBufferSize(4096);
    PrintJob.port = PORT_LPT1;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(DosSetDevicePath("LPT1", fifo.c_str()), 0);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        WriteFile(input, text);
        int fds = OpenDescriptorCount();
        int r = OpenFifoReader(fifo);
        if (r < 0)
            GTEST_SKIP() << "no FIFO of one page: " << strerror(errno);
        Watchdog watchdog(std::string("a job on an input ") + c.name);
        Start({ input });
        EXPECT_TRUE(Until([] { return JobProgress.bytesWritten.load() > 0; }));
        fcntl(r, F_SETFL, 0);
        std::string got = ReadUntil(r, "(line 000020 ");
        c.change();
        got += ReadToEnd(r);
        close(r);
        EXPECT_EQ(WaitJobDone(), JOB_DONE);
        std::string body = BodyOf(got);
        if (c.body.empty()) {
            size_t lines = 0;
            EXPECT_TRUE(IsCutFrom(body, wholeBody, &lines));
            EXPECT_GE(lines, 20u);
            EXPECT_LT(lines, 40000u) << "the cut was seen";
        } else {
            EXPECT_TRUE(body == c.body) << body.size() << " bytes of body, not " << c.body.size();
        }
        EXPECT_EQ(OpenDescriptorCount(), fds);
    }
}

// Inputs that are no plain files, each followed by a plain one.
TEST_F(FaultsTest, InputsThatAreNoPlainFiles)
{
    FillPrintJob(JobSettings {});
    const std::string folder = dir / "folder";
    const std::string fifo = dir / "input-fifo";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each document has the same prolog: no file name in the header.
    const std::string smallDoc = Reference({ small });
    const std::string prolog = smallDoc.substr(0, smallDoc.size() - BodyOf(smallDoc).size());
    auto openAndCloseWriter = [&] {
        // The open succeeds once the print thread waits in its own.
        int w = -1;
        EXPECT_TRUE(Until([&] { return (w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
        if (w >= 0)
            close(w);
    };
    auto stopWhenUnderWay = [] {
        EXPECT_TRUE(Until([] { return JobProgress.bytesWritten.load() > 100000; }));
        PrintJob.keepPrinting = 0;
    };
    enum class Output { None, EmptyThenNext, Cut };
    // /dev/zero goes out as it comes, its bytes as they are: copied first
    // to be read ahead, it would never be printed.
    const struct {
        const char* name;
        std::string path;
        std::function<void()> during;
        ULONG code;
        const char* cause;
        Output output;
        USHORT charset;
    } inputs[] = {
        { "a directory", folder, nullptr, JOB_INPUT_FAILED, "Is a directory", Output::None, CHARSET_AUTO },
        { "a FIFO whose writer closes at once", fifo, openAndCloseWriter, JOB_DONE, nullptr, Output::EmptyThenNext,
            CHARSET_AUTO },
        { "a FIFO whose writer closes at once, as it comes", fifo, openAndCloseWriter, JOB_DONE, nullptr,
            Output::EmptyThenNext, CHARSET_ASIS },
        { "/dev/null", "/dev/null", nullptr, JOB_DONE, nullptr, Output::EmptyThenNext, CHARSET_AUTO },
        { "/dev/zero, stopped", "/dev/zero", stopWhenUnderWay, JOB_DONE, nullptr, Output::Cut, CHARSET_ASIS },
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        unlink(out.c_str());
        PrintJob.charset = in.charset;
        int fds = OpenDescriptorCount();
        ULONG rc;
        // A file appended to would lose the stopped document whole; a
        // device (here a FIFO, drained as the job writes) keeps what it
        // got. Its pipe takes a megabyte at once, so that what the job
        // counts as written has gone in before the stop.
        std::string got;
        int reader = -1;
        std::thread drain;
        if (in.output == Output::Cut) {
            const std::string device = dir / "device-fifo";
            ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
            reader = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0) << strerror(errno);
            if (fcntl(reader, F_SETPIPE_SZ, 1 << 20) < 0) {
                close(reader);
                GTEST_SKIP() << "no pipe of a megabyte here: " << strerror(errno);
            }
            PrintJob.port = PORT_LPT1;
            DosSetDevicePath("LPT1", device.c_str());
            // The count of the job before this one must not pass for this
            // job's first bytes.
            JobProgress.bytesWritten.store(0);
            drain = std::thread([&] {
                // Until the job has opened it, a read would see its end.
                Until([] { return JobProgress.bytesWritten.load() > 0; });
                fcntl(reader, F_SETFL, 0);
                got = ReadExactly(reader, SIZE_MAX);
            });
        }
        {
            Watchdog watchdog(std::string("a job on ") + in.name);
            Start({ in.path, small });
            if (in.during)
                in.during();
            rc = WaitJobDone();
        }
        if (drain.joinable()) {
            drain.join();
            close(reader);
        } else {
            got = ReadFile(out);
        }
        EXPECT_EQ(rc, in.code);
        EXPECT_STREQ(JobFault.cause, in.cause);
        EXPECT_EQ(OpenDescriptorCount(), fds);
        switch (in.output) {
        case Output::None:
            EXPECT_FALSE(FileExists(out)) << "no output is opened for an input that is not";
            break;
        case Output::EmptyThenNext:
            EXPECT_EQ(PrintJob.keepPrinting.load(), 1);
            EXPECT_EQ(got, prolog + kEnd + smallDoc);
            break;
        case Output::Cut: {
            // Cut off among whole lines of 81 NULs; the next file is not
            // begun.
            EXPECT_EQ(PrintJob.keepPrinting.load(), 0);
            EXPECT_EQ(got.compare(0, prolog.size(), prolog), 0);
            EXPECT_EQ(got.find(kEnd), std::string::npos);
            EXPECT_EQ(got.find("second file"), std::string::npos);
            std::vector<std::string> lines = SplitLines(BodyOf(got));
            ASSERT_GT(lines.size(), 100u);
            lines.pop_back();
            for (const std::string& line : lines)
                ASSERT_EQ(line, "(" + std::string(81, '\0') + ") show crlf ");
            break;
        }
        }
    }
    NextJobRuns();
}

// A stop while the print thread waits for the outside world: a FIFO to
// read with no writer or no bytes, a device that takes no bytes, an
// output FIFO with no reader. Each job ends with 0 within moments, with
// nothing left open.
TEST_F(FaultsTest, AStopEndsEveryWait)
{
    FillPrintJob(JobSettings {});
    const std::string fifo = dir / "fifo";
    const std::string smallDoc = Reference({ small });
    const std::string prolog = smallDoc.substr(0, smallDoc.size() - BodyOf(smallDoc).size());
    ScratchFolder scratch;
    auto oneLineThenNothing = [&] {
        if (mkfifo(fifo.c_str(), 0600) != 0)
            return -2;
        int w = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        if (w >= 0 && write(w, "one line\n", 9) != 9)
            return -2;
        return w;
    };
    // A FIFO printed as it comes waits in the body; one to be read ahead
    // waits while it is copied.
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::function<int()> before;    // a descriptor the case keeps open, or -1
        std::function<void(int)> check; // what the output got
        USHORT charset = CHARSET_AUTO;
    } cases[] = {
        { "a FIFO to read that has no writer", { fifo, small },
            [&] { return mkfifo(fifo.c_str(), 0600) == 0 ? -1 : -2; },
            [&](int) { EXPECT_FALSE(FileExists(out)) << "nothing is opened before the input"; } },
        { "a FIFO whose writer sends one line and then nothing, printed as it comes", { fifo, small },
            oneLineThenNothing, [&](int) { EXPECT_EQ(ReadFile(out), "") << "the stopped document is cut back"; },
            CHARSET_ASIS },
        { "a FIFO whose writer sends one line and then nothing, copied first", { fifo, small }, oneLineThenNothing,
            [&](int) {
                EXPECT_EQ(ReadFile(out), "") << "nothing of the document was written";
                EXPECT_EQ(scratch.Names(), 0u);
            } },
        { "a printer port whose device takes no bytes", { big, small },
            [&] {
                int r = OpenFifoReader(fifo);
                PrintJob.port = PORT_LPT1;
                DosSetDevicePath("LPT1", fifo.c_str());
                return r;
            },
            [&](int r) {
                std::string got = ReadToEnd(r);
                EXPECT_GT(got.size(), 0u);
                EXPECT_EQ(got.find(kEnd), std::string::npos);
            } },
        { "an output file that is a FIFO with no reader", { small },
            [&] {
                strcpy(OutputFileName, fifo.c_str());
                return mkfifo(fifo.c_str(), 0600) == 0 ? -1 : -2;
            },
            [&](int) {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(out.c_str());
        unlink(fifo.c_str());
        PrintJob.port = PORT_FILE;
        PrintJob.charset = c.charset;
        strcpy(OutputFileName, out.c_str());
        int fds = OpenDescriptorCount();
        int kept = c.before();
        ASSERT_NE(kept, -2) << strerror(errno);
        ULONG rc;
        {
            Watchdog watchdog(std::string("a stop while the job waits on ") + c.what);
            Start(c.files);
            // Long enough for the job to be waiting, whatever it waits on.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(JobProgress.filesDone.load(), 0u);
            PrintJob.keepPrinting = 0;
            rc = WaitJobDone();
        }
        EXPECT_EQ(rc, JOB_DONE) << JobFault.cause;
        EXPECT_EQ(JobFault.cause, nullptr);
        c.check(kept);
        if (kept >= 0)
            close(kept);
        EXPECT_EQ(OpenDescriptorCount(), fds);
        EXPECT_EQ(scratch.Descriptors(), 0);
    }
    DosSetDevicePath("LPT1", nullptr);
    NextJobRuns();
}

// ---- Inputs copied to be read ahead ----------------------------------------

// A stop while a FIFO with no end is copied, to be read ahead, before
// anything of its document is written: the job ends with 0 and no cause,
// the earlier document whole, nothing of the stopped one, no later one,
// and the copy gone. The copy never has a name in the scratch folder.
TEST_F(FaultsTest, AStopWhileAFifoIsCopied)
{
    FillPrintJob(JobSettings {});
    const std::string smallDoc = Reference({ small });
    const struct {
        const char* output;
        USHORT port;
        std::string kept; // what the output holds, during the copy and after the stop
    } outputs[] = {
        { "a file appended to", PORT_FILE, smallDoc },
        { "a port whose device is a plain file, appended to", PORT_LPT1, smallDoc },
    };
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.output);
        unlink(out.c_str());
        WriteFile(out, "");
        PrintJob.port = o.port;
        DosSetDevicePath("LPT1", out.c_str());
        ScratchFolder scratch;
        unlink((dir / "endless").c_str());
        EndlessInput endless(dir / "endless");
        ASSERT_TRUE(endless.ok()) << strerror(errno);
        const int fds = OpenDescriptorCount();
        ULONG rc;
        {
            Watchdog watchdog(std::string("a stop while a FIFO is copied, to ") + o.output);
            Start({ small, endless.path(), small });
            // Far more than a pipe holds has gone into the copy.
            EXPECT_TRUE(Until([&] { return endless.written() > (8u << 20); }));
            EXPECT_EQ(scratch.Descriptors(), 1);
            EXPECT_EQ(scratch.Names(), 0u);
            EXPECT_EQ(JobProgress.filesDone.load(), 1u);
            EXPECT_TRUE(ReadFile(out) == o.kept) << "nothing of the document yet";
            PrintJob.keepPrinting = 0;
            rc = WaitJobDone();
        }
        EXPECT_EQ(rc, JOB_DONE) << JobFault.cause;
        EXPECT_EQ(JobFault.cause, nullptr);
        EXPECT_EQ(JobProgress.filesDone.load(), 1u);
        EXPECT_TRUE(ReadFile(out) == o.kept) << ReadFile(out).size() << " bytes";
        EXPECT_EQ(scratch.Descriptors(), 0);
        EXPECT_EQ(scratch.Names(), 0u);
        EXPECT_EQ(OpenDescriptorCount(), fds);
    }
    DosSetDevicePath("LPT1", nullptr);
    NextJobRuns();
}

// The copy of a FIFO cannot be made or cannot be written: the job ends
// with 4, naming the scratch folder and what went wrong, with nothing of
// that document written, the next file not begun, and no copy left.
TEST_F(FaultsTest, ACopyThatCannotBeMade)
{
    FillPrintJob(JobSettings {});
    const std::string smallDoc = Reference({ small });
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text;
    while (text.size() < (1u << 20))
        text += "a line of the text in the FIFO, \xc3\xa9t\xc3\xa9 \xe2\x82\xac\n";
    const char* const kCopying = ", making a copy of the input there to read it ahead";
    ScratchFolder scratch;
    const struct {
        const char* what;
        std::string folder;
        rlim_t limit; // on the size of any file the process writes
        std::string cause;
    } cases[] = {
        { "a scratch folder that does not exist", scratch.path() + "/missing", RLIM_INFINITY,
            std::string("No such file or directory") + kCopying },
        { "a scratch folder that is a file", small, RLIM_INFINITY, std::string("Not a directory") + kCopying },
        { "a copy past the file size limit", scratch.path(), 200000, std::string("File too large") + kCopying },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(out.c_str());
        setenv("TMPDIR", c.folder.c_str(), 1);
        const int fds = OpenDescriptorCount();
        ULONG rc;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.set());
            // The writer's last writes fail once the job has gone.
            std::thread writer([&] {
                int w = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                for (size_t at = 0; w >= 0 && at < text.size();) {
                    ssize_t n = write(w, text.data() + at, text.size() - at);
                    if (n <= 0)
                        break;
                    at += static_cast<size_t>(n);
                }
                if (w >= 0)
                    close(w);
            });
            {
                Watchdog watchdog(std::string("a job whose copy fails: ") + c.what);
                rc = RunJob({ small, fifo, small });
            }
            writer.join();
        }
        setenv("TMPDIR", scratch.path().c_str(), 1);
        EXPECT_EQ(rc, JOB_READ_FAILED);
        EXPECT_EQ(std::string(JobFault.name ? JobFault.name : ""), c.folder);
        EXPECT_EQ(std::string(JobFault.cause ? JobFault.cause : ""), c.cause);
        EXPECT_EQ(JobProgress.filesDone.load(), 1u);
        EXPECT_TRUE(ReadFile(out) == smallDoc) << ReadFile(out).size() << " bytes";
        EXPECT_EQ(scratch.Descriptors(), 0);
        EXPECT_EQ(scratch.Names(), 0u);
        EXPECT_EQ(OpenDescriptorCount(), fds);
    }
    NextJobRuns();
}

// ---- karvo-print ----------------------------------------------------------

// karvo-print started with its standard output on out and its file size
// limited to limit bytes; its standard error is read from *err. SIGPIPE
// is as the system starts a program, so karvo-print must ignore it
// itself, or ignored already when pipeSignal is SIG_IGN.
pid_t SpawnKarvoPrint(
    const std::vector<std::string>& args, int out, rlim_t limit, int* err, sighandler_t pipeSignal = SIG_DFL)
{
    std::vector<std::string> argv = { KARVO_PRINT };
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; e++)
        envp.push_back(*e);
    envp.push_back(const_cast<char*>(kFixedTimeVariable));
    envp.push_back(nullptr);
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out, 1);
        dup2(errPipe[1], 2);
        signal(SIGPIPE, pipeSignal);
        struct rlimit r;
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
        execve(cargv[0], cargv.data(), envp.data());
        _exit(127);
    }
    close(errPipe[1]);
    *err = errPipe[0];
    return pid;
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Standard output is a pipe whose reader reads n bytes and goes: the end
// of a pipeline's writer, killed by SIGPIPE without a word, as cat ends;
// with SIGPIPE ignored from the start, a write failure said and exit 3.
TEST_F(FaultsTest, KarvoPrintOnAPipeThatCloses)
{
    WriteFile(big, Lines(1, 40000));
    ProcessResult whole = RunKarvoPrint({ big }, { kFixedTimeVariable });
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const struct {
        sighandler_t pipeSignal;
        int exitCode;
        std::string err;
    } ends[] = {
        { SIG_DFL, 128 + SIGPIPE, "" },
        { SIG_IGN, 3, "karvo-print: standard output: RC=3 - Can Not Write To Printer Port. (Broken pipe)\n" },
    };
    for (const auto& end : ends) {
        for (size_t n : { 0u, 3000u, 300000u }) {
            SCOPED_TRACE(testing::Message() << n << " bytes read, exit " << end.exitCode);
            int fds = OpenDescriptorCount();
            int pipeFds[2];
            ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
            fcntl(pipeFds[0], F_SETPIPE_SZ, 4096);
            int err;
            Watchdog watchdog("karvo-print on a closed pipe");
            pid_t pid = SpawnKarvoPrint({ big, small }, pipeFds[1], RLIM_INFINITY, &err, end.pipeSignal);
            ASSERT_GT(pid, 0);
            close(pipeFds[1]);
            std::string got = ReadExactly(pipeFds[0], n);
            close(pipeFds[0]);
            std::string errText = ReadToEnd(err);
            close(err);
            EXPECT_EQ(ExitCodeOf(pid), end.exitCode);
            EXPECT_EQ(errText, end.err);
            EXPECT_TRUE(got == whole.out.substr(0, n));
            EXPECT_EQ(OpenDescriptorCount(), fds);
        }
    }
}

// Ctrl-C while karvo-print waits: on a standard output that nobody
// reads, on a FIFO that nobody writes. The pipe it was given stays as
// it was: a blocking descriptor that the shell shares.
TEST_F(FaultsTest, KarvoPrintStopsWhileItWaits)
{
    WriteFile(big, Lines(1, 40000));
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string input;
    } cases[] = {
        { "a standard output nobody reads", big },
        { "a FIFO nobody writes", fifo },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        int err;
        Watchdog watchdog(std::string("karvo-print on ") + c.what);
        pid_t pid = SpawnKarvoPrint({ c.input }, pipeFds[1], RLIM_INFINITY, &err);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGINT);
        std::string errText = ReadToEnd(err);
        close(err);
        EXPECT_EQ(ExitCodeOf(pid), 130);
        EXPECT_EQ(errText, "karvo-print: printing stopped\n");
        EXPECT_EQ(fcntl(pipeFds[1], F_GETFL) & O_NONBLOCK, 0);
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
}

// The output file takes n bytes and no more: -o FILE is left as it was.
TEST_F(FaultsTest, KarvoPrintOnAFullOutputFile)
{
    ProcessResult whole = RunKarvoPrint({ big }, { kFixedTimeVariable });
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string& doc = whole.out;
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    for (size_t n : { size_t(0), size_t(4000), doc.size() / 2, doc.size() - 1, doc.size() }) {
        SCOPED_TRACE(n);
        int err;
        Watchdog watchdog("karvo-print on a full file");
        WriteFile(out, "PRECIOUS\n");
        pid_t pid = SpawnKarvoPrint({ "-o", out, big, small }, null, n, &err);
        ASSERT_GT(pid, 0);
        std::string errText = ReadToEnd(err);
        close(err);
        EXPECT_EQ(ExitCodeOf(pid), 3);
        EXPECT_EQ(errText, "karvo-print: " + out + ": RC=3 - Can Not Write To Printer Port. (File too large)\n");
        EXPECT_EQ(ReadFile(out), "PRECIOUS\n");
        auto entries = std::filesystem::directory_iterator(dir.path());
        EXPECT_EQ(std::distance(begin(entries), end(entries)), 3) << "big.txt, small.txt, out.ps: the new file is gone";
    }
    close(null);
}

} // namespace
