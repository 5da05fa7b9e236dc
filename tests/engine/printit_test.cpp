// The print thread: files in order, one document each, result codes, the
// stop through keepPrinting, and the faults it reports.
#include "engine/printit.h"
#include "platform/errors.h"
#include "platform/stream.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kEnd[] = "lastpage\r\n\x04";

class PrintItTest : public testing::Test {
protected:
    void SetUp() override
    {
        FillPrintJob(JobSettings {});
        strcpy(OutputFileName, (dir / "out.ps").c_str());
        WriteFile(dir / "a.txt", "first\n");
        WriteFile(dir / "b.txt", "second\n");
        WriteFile(dir / "c.txt", "third\n");
    }
    void TearDown() override
    {
        for (const char* port : { "LPT1", "LPT2", "COM1" })
            DosSetDevicePath(port, nullptr);
        SetStreamBufferSize(65536);
    }

    // The documents of the output file, each from "%!PS" on.
    std::vector<std::string> Documents()
    {
        std::vector<std::string> docs;
        std::string out = ReadFile(dir / "out.ps");
        size_t at = 0;
        while ((at = out.find("%!PS-Adobe-2.0", at)) != std::string::npos) {
            size_t next = out.find("%!PS-Adobe-2.0", at + 1);
            docs.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next;
        }
        return docs;
    }

    TempDir dir;
};

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST_F(PrintItTest, EmptyListEndsAtOnce)
{
    EXPECT_EQ(RunJob({}), JOB_DONE);
    EXPECT_FALSE(FileExists(dir / "out.ps"));
    EXPECT_EQ(PrintJob.keepPrinting.load(), 1);
}

TEST_F(PrintItTest, ThreeFilesToOneFile)
{
    ASSERT_EQ(RunJob({ dir / "a.txt", dir / "b.txt", dir / "c.txt" }), JOB_DONE);
    std::vector<std::string> docs = Documents();
    ASSERT_EQ(docs.size(), 3u);
    const char* texts[] = { "(first) show crlf \r\n", "(second) show crlf \r\n", "(third) show crlf \r\n" };
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(BodyOf(docs[i]), std::string(texts[i]) + kEnd);
}

TEST_F(PrintItTest, LaterJobReadsOnlyItsOwnList)
{
    ASSERT_EQ(RunJob({ dir / "a.txt", dir / "b.txt", dir / "c.txt", dir / "a.txt", dir / "b.txt" }), JOB_DONE);
    unlink((dir / "out.ps").c_str());
    ASSERT_EQ(RunJob({ dir / "c.txt", dir / "c.txt" }), JOB_DONE);
    EXPECT_EQ(Documents().size(), 2u);
}

TEST_F(PrintItTest, LayoutPicksTheWriter)
{
    struct {
        USHORT layout;
        const char* marker;
    } const rows[] = { { 0, "/tm { 732 }" }, { 1, "/landscape" }, { 2, "/temppgnum" }, { 9, "/temppgnum" } };
    for (const auto& row : rows) {
        unlink((dir / "out.ps").c_str());
        PrintJob.layout = row.layout;
        ASSERT_EQ(RunJob({ dir / "a.txt" }), JOB_DONE);
        EXPECT_NE(ReadFile(dir / "out.ps").find(row.marker), std::string::npos) << row.layout;
    }
}

TEST_F(PrintItTest, MissingInputStopsTheJob)
{
    ASSERT_EQ(RunJob({ dir / "a.txt", dir / "missing.txt", dir / "c.txt" }), JOB_INPUT_FAILED);
    std::vector<std::string> docs = Documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_TRUE(EndsWith(docs[0], kEnd));
    EXPECT_EQ(std::string(JobFault.name), dir / "missing.txt");
    EXPECT_STREQ(JobFault.cause, "No such file or directory");
}

TEST_F(PrintItTest, InputThatIsADirectory)
{
    EXPECT_EQ(RunJob({ dir.path() }), JOB_INPUT_FAILED);
    EXPECT_STREQ(JobFault.cause, "Is a directory");
}

TEST_F(PrintItTest, PortWithoutDeviceWritesNothing)
{
    PrintJob.port = PORT_LPT2;
    DosSetDevicePath("LPT2", (dir / "no-such-device").c_str());
    EXPECT_EQ(RunJob({ dir / "a.txt", dir / "b.txt" }), JOB_OUTPUT_FAILED);
    EXPECT_STREQ(JobFault.name, "LPT2");
    EXPECT_FALSE(FileExists(dir / "no-such-device"));
    // The input was closed again: it can be removed and the slot reused.
    EXPECT_EQ(RunJob({}), JOB_DONE);
}

TEST_F(PrintItTest, MissingInputWinsOverMissingOutput)
{
    PrintJob.port = PORT_LPT2;
    DosSetDevicePath("LPT2", (dir / "no-such-device").c_str());
    EXPECT_EQ(RunJob({ dir / "missing.txt" }), JOB_INPUT_FAILED);
}

TEST_F(PrintItTest, EachDocumentIsOneOpenOfTheDevice)
{
    // A device that is a plain file is appended to at each open, as the
    // FILE port's file is: what it held, then each document whole.
    WriteFile(dir / "device", "old\n");
    PrintJob.port = PORT_COM1;
    DosSetDevicePath("COM1", (dir / "device").c_str());
    ASSERT_EQ(RunJob({ dir / "a.txt", dir / "b.txt" }), JOB_DONE);
    std::string out = ReadFile(dir / "device");
    ASSERT_EQ(out.rfind("old\n%!PS-Adobe", 0), 0u);
    const size_t firstEnd = out.find(kEnd);
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string second = out.substr(firstEnd + strlen(kEnd));
    EXPECT_NE(out.substr(0, firstEnd).find("(first) show crlf "), std::string::npos);
    EXPECT_EQ(BodyOf(second), std::string("(second) show crlf \r\n") + kEnd);
}

TEST_F(PrintItTest, OutputThatIsTheInput)
{
    strcpy(OutputFileName, (dir / "b.txt").c_str());
    EXPECT_EQ(RunJob({ dir / "a.txt", dir / "b.txt" }), JOB_OUTPUT_FAILED);
    EXPECT_EQ(ReadFile(dir / "b.txt").find("second\n"), 0u) << "b.txt got the first document and no more";
    EXPECT_EQ(std::string(JobFault.name), dir / "b.txt");
}

TEST_F(PrintItTest, WriteFailureEndsTheJob)
{
    for (USHORT port : { PORT_FILE, PORT_LPT1 }) {
        strcpy(OutputFileName, "/dev/full");
        DosSetDevicePath("LPT1", "/dev/full");
        PrintJob.port = port;
        EXPECT_EQ(RunJob({ dir / "a.txt", dir / "b.txt" }), JOB_WRITE_FAILED) << port;
        EXPECT_STREQ(JobFault.cause, "No space left on device");
        EXPECT_EQ(RunJob({}), JOB_DONE) << "both files were closed";
    }
}

TEST_F(PrintItTest, ReadFailureFinishesTheDocument)
{
    if (!ProcMemFailsReads())
        GTEST_SKIP() << "/proc/self/mem does not fail a read here";
    EXPECT_EQ(RunJob({ dir / "a.txt", "/proc/self/mem", dir / "c.txt" }), JOB_READ_FAILED);
    std::vector<std::string> docs = Documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(BodyOf(docs[1]), kEnd);
    EXPECT_STREQ(JobFault.name, "/proc/self/mem");
}

// What fails on the print thread at the start of the second document,
// after its prolog: an allocation, a library with an exception of its
// own, something that is no exception at all.
void ThrowOnSecond(int file, void (*fail)())
{
    if (file == 1)
        fail();
}

TEST_F(PrintItTest, AnExceptionEndsTheJobAsAWriteFailure)
{
    struct Case {
        void (*hook)(int);
        const char* cause;
    } const cases[] = {
        { [](int file) { ThrowOnSecond(file, [] { throw std::bad_alloc(); }); }, "out of memory" },
        { [](int file) { ThrowOnSecond(file, [] { throw std::runtime_error("the font is broken"); }); },
            "the font is broken" },
        { [](int file) { ThrowOnSecond(file, [] { throw 42; }); }, "an unknown error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // Appended to, the output keeps the whole first document and none
        // of the second.
        unlink((dir / "out.ps").c_str());
        DocumentBegunHook = c.hook;
        EXPECT_EQ(RunJob({ dir / "a.txt", dir / "b.txt", dir / "c.txt" }), JOB_WRITE_FAILED);
        DocumentBegunHook = nullptr;
        EXPECT_EQ(std::string(JobFault.name ? JobFault.name : ""), dir / "b.txt");
        EXPECT_STREQ(JobFault.cause, c.cause);
        EXPECT_STREQ(JobResultText(JOB_WRITE_FAILED), "RC=3 - Can Not Write To Printer Port.");
        EXPECT_EQ(JobProgress.filesDone.load(), 1u);
        std::vector<std::string> docs = Documents();
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(BodyOf(docs[0]), std::string("(first) show crlf \r\n") + kEnd);

        // A file to be replaced is left as it was, and the replacement
        // goes: the owner keeps the new file only after a job that ended
        // well.
        WriteFile(dir / "out.ps", "old");
        ASSERT_EQ(BeginOutputReplacement(), NO_ERROR);
        DocumentBegunHook = c.hook;
        const ULONG rc = RunJob({ dir / "a.txt", dir / "b.txt" });
        DocumentBegunHook = nullptr;
        EXPECT_EQ(rc, JOB_WRITE_FAILED);
        EXPECT_EQ(FinishOutputReplacement(rc == JOB_DONE), NO_ERROR);
        EXPECT_EQ(ReadFile(dir / "out.ps"), "old");
        EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string> { "a.txt", "b.txt", "c.txt", "out.ps" }));

        // Everything was closed: the next job runs.
        unlink((dir / "out.ps").c_str());
        EXPECT_EQ(RunJob({ dir / "a.txt", dir / "b.txt" }), JOB_DONE);
        EXPECT_EQ(Documents().size(), 2u);
    }
}

TEST_F(PrintItTest, StopBetweenFilesOpensButWritesNothing)
{
    WriteFile(dir / "device", "old");
    PrintJob.port = PORT_LPT1;
    DosSetDevicePath("LPT1", (dir / "device").c_str());
    EXPECT_EQ(RunJob({ dir / "a.txt", dir / "b.txt" }, true), JOB_DONE);
    EXPECT_EQ(PrintJob.keepPrinting.load(), 0);
    EXPECT_EQ(ReadFile(dir / "device"), "old") << "opened but given no byte; what it held stays";
}

// A FIFO as the second input lets the test stop the job while its body
// is being read: the thread waits for text, the flag is cleared, and the
// wait gives up although the writer is still there. Its bytes go out as
// they are, so the FIFO is printed as it comes, not copied first.
TEST_F(PrintItTest, StopDuringTheBody)
{
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PrintJob.charset = CHARSET_ASIS;
    PrintJob.keepPrinting = 1;
    StartJob({ dir / "a.txt", fifo, dir / "c.txt" });
    int w = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, "one\ntwo\n", 8), 8);
    // Wait until both lines have gone through OutWrite.
    for (int i = 0; i < 2000 && JobProgress.filesDone.load() < 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    WaitForOutputToSettle();
    PrintJob.keepPrinting = 0;
    EXPECT_EQ(WaitJobDone(), JOB_DONE);
    close(w);
    // The output file, appended to, keeps the whole first document and
    // none of the stopped one.
    std::vector<std::string> docs = Documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_TRUE(EndsWith(docs[0], kEnd));
}

// With no buffer and a pipe that the test leaves unread, the thread
// blocks inside the prolog; the stop takes effect at the next write.
TEST_F(PrintItTest, StopDuringTheProlog)
{
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int r = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(r, 0);
    if (fcntl(r, F_SETPIPE_SZ, 4096) != 4096)
        GTEST_SKIP() << "cannot make a pipe of 4096 bytes";
    SetStreamBufferSize(1);
    PrintJob.port = PORT_LPT1;
    DosSetDevicePath("LPT1", fifo.c_str());
    JobSettings full;
    full.layout = 1;
    full.pageNumbers = full.dateStamp = full.fileNameHeader = full.formFeeds = 1;
    full.border = 2;
    full.watermark = 5;
    FillPrintJob(full);
    PrintJob.port = PORT_LPT1;
    PrintJob.keepPrinting = 1;
    StartJob({ dir / "a.txt", dir / "b.txt" });
    WaitForOutputToSettle();
    PrintJob.keepPrinting = 0;
    fcntl(r, F_SETFL, 0);
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(r, buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<size_t>(n));
    close(r);
    EXPECT_EQ(WaitJobDone(), JOB_DONE);
    EXPECT_GE(got.size(), 4096u);
    EXPECT_EQ(got.find("%%EndProlog"), std::string::npos) << "cut inside the prolog";
    EXPECT_EQ(got.find("first"), std::string::npos);
}

// Writes bytes into the FIFO at path from a thread of its own and closes
// it: a reader gets them and then the end. A reader that goes early ends
// the writes; the thread holds SIGPIPE back, so the write just fails.
class FifoWriter {
public:
    FifoWriter(const std::string& path, std::string bytes)
        : m_thread([path, bytes = std::move(bytes)] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            for (size_t at = 0; fd >= 0 && at < bytes.size();) {
                ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
            if (fd >= 0)
                close(fd);
        })
    {
    }
    ~FifoWriter() { m_thread.join(); }

private:
    std::thread m_thread;
};

void Replace(std::string* text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text->find(from, at)) != std::string::npos; at += to.size())
        text->replace(at, from.size(), to);
}

// A FIFO is copied to its end before it is printed, so that each
// character set that reads the text ahead sees all of it: its document is
// the document of a file with the same bytes, but for the name in the
// header. A text of ASCII alone gives under automatic exactly the bytes
// of as-is.
TEST_F(PrintItTest, AFifoPrintsAsAFileOfItsBytes)
{
    std::string longText;
    while (longText.size() < (3u << 20))
        longText += "a line of ASCII (with brackets) \\ and\ta tab, long enough to wrap at the end of its column\n";
    const struct {
        const char* name;
        std::string text;
        bool ascii;
    } texts[] = {
        { "UTF-8",
            "Gr\xc3\xbc\xc3\x9f"
            "e aus K\xc3\xb6ln\n\xe2\x82\xac und \xc5\x92, \xe4\xb8\xad\n",
            false },
        { "Latin-1",
            "Gr\xfc\xdf"
            "e aus K\xf6ln\n\xa4\n",
            false },
        { "ASCII", "plain (text)\n\tand a tab\n", true },
        { "empty", "", true },
        { "ASCII ending in Ctrl-Z", "plain\n\x1a\x1a", true },
        { "ASCII, a Ctrl-Z, then UTF-8", "plain\n\x1a\xc3\xa9 after it\n", false },
        { "3 MiB of ASCII, then a character beyond it", longText + "caf\xc3\xa9\n", false },
    };
    const USHORT charsets[] = { CHARSET_AUTO, CHARSET_UTF8, CHARSET_LATIN1 };
    const std::string file = dir / "text.txt";
    const std::string fifo = dir / "text.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    JobSettings settings;
    settings.fileNameHeader = 1;
    auto print = [&](const std::string& input, USHORT charset, const std::string& text) {
        FillPrintJob(settings);
        PrintJob.charset = charset;
        unlink((dir / "out.ps").c_str());
        std::unique_ptr<FifoWriter> writer;
        if (input == fifo)
            writer = std::make_unique<FifoWriter>(fifo, text);
        EXPECT_EQ(RunJob({ input }), JOB_DONE) << JobFault.name << ": " << JobFault.cause;
        writer.reset();
        return ReadFile(dir / "out.ps");
    };
    for (const auto& t : texts) {
        WriteFile(file, t.text);
        for (USHORT charset : charsets) {
            SCOPED_TRACE(std::string(t.name) + ", charset " + std::to_string(charset));
            const std::string fromFile = print(file, charset, t.text);
            const ULONG fileMissing = JobMissingGlyphs[0];
            std::string fromFifo = print(fifo, charset, t.text);
            EXPECT_EQ(JobMissingGlyphs[0], fileMissing);
            ASSERT_NE(fromFifo.find("(" + fifo + ") show"), std::string::npos);
            Replace(&fromFifo, fifo, file);
            EXPECT_TRUE(fromFifo == fromFile)
                << fromFifo.size() << " bytes from the FIFO, " << fromFile.size() << " from the file";
            if (charset == CHARSET_AUTO && t.ascii) {
                std::string asIs = print(fifo, CHARSET_ASIS, t.text);
                Replace(&asIs, fifo, file);
                EXPECT_TRUE(fromFifo == asIs) << "automatic is as-is for ASCII";
                EXPECT_EQ(asIs.find("KarvoCodes"), std::string::npos);
            }
        }
    }
}

// A device whose reads fail, as the first input: its document is
// finished with what was read, the job ends with 4 naming it, and the
// next file is not begun, whether it was copied first or printed as it
// came.
TEST_F(PrintItTest, ADeviceWhoseReadsFail)
{
    const char* device = nullptr;
    for (const char* candidate : { "/dev/net/tun", "/dev/loop-control" }) {
        int fd = open(candidate, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char byte;
        const bool fails = fd >= 0 && read(fd, &byte, 1) < 0 && errno != EAGAIN;
        if (fd >= 0)
            close(fd);
        if (fails) {
            device = candidate;
            break;
        }
    }
    if (!device)
        GTEST_SKIP() << "no device here whose reads fail";
    for (USHORT charset : { CHARSET_AUTO, CHARSET_UTF8, CHARSET_ASIS }) {
        SCOPED_TRACE(charset);
        unlink((dir / "out.ps").c_str());
        PrintJob.charset = charset;
        EXPECT_EQ(RunJob({ dir / "a.txt", device, dir / "c.txt" }), JOB_READ_FAILED);
        EXPECT_STREQ(JobFault.name, device);
        EXPECT_NE(JobFault.cause, nullptr);
        std::vector<std::string> docs = Documents();
        ASSERT_EQ(docs.size(), 2u);
        EXPECT_EQ(BodyOf(docs[1]), kEnd);
        EXPECT_EQ(JobProgress.filesDone.load(), 1u);
    }
}

} // namespace
