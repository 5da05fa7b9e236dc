// Big work: the fullest file list, a line of 10 MB, every byte value,
// 100,000 numbered lines, one stop after another, and memory that stays
// flat however long the input is.
#include "platform/drives.h"
#include "tests/stress/stresslib.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kEnd[] = "lastpage\r\n\x04";

// Occurrences that do not overlap.
size_t CountApart(const std::string& haystack, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        n++;
    return n;
}

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// "( 7 text of line 7) show crlf ": a numbered line as the body has it.
std::string NumberedLine(int i)
{
    std::string number = std::to_string(i);
    return "(" + std::string(number.size() < 2 ? " " : "") + number + " text of line " + number + ") show crlf ";
}

// A file of bytes bytes of text lines, written a piece at a time so that
// the test itself never holds it.
void WriteLongFile(const std::string& path, size_t bytes)
{
    std::string piece;
    while (piece.size() < 65536)
        piece += "The quick brown fox jumps over the lazy dog, and (then) \\ back.\t|\n";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (size_t done = 0; done < bytes;) {
        size_t n = std::min(piece.size(), bytes - done);
        ASSERT_EQ(write(fd, piece.data(), n), static_cast<ssize_t>(n));
        done += n;
    }
    close(fd);
}

class BigTest : public testing::Test {
protected:
    void SetUp() override
    {
        FillPrintJob(JobSettings {});
        PrintJob.port = PORT_FILE;
        strcpy(OutputFileName, out.c_str());
    }
    void TearDown() override { DrivesReset(); }

    // Runs a job under a watchdog.
    ULONG Run(const std::vector<std::string>& files)
    {
        Watchdog watchdog("a big job");
        return RunJob(files);
    }

    TempDir dir;
    const std::string out = dir / "out.ps";
    const std::string in = dir / "in.txt";
};

// 249 files, the most one list holds, printed in order in one job; the
// list then refuses another.
TEST_F(BigTest, ListOf249Files)
{
    // Short names through a drive of their own: 249 full paths of the
    // temporary folder would not fit the list's 5000 bytes.
    ASSERT_EQ(DosMapDrive('D', dir.path().c_str()), 0);
    std::vector<std::string> names;
    for (int i = 0; i < 249; i++) {
        char name[16];
        snprintf(name, sizeof name, "f%03d.txt", i);
        WriteFile(dir / name, "file " + std::to_string(i) + "\n");
        names.push_back(std::string("D:\\") + name);
    }
    ASSERT_EQ(Run(names), JOB_DONE);
    EXPECT_FALSE(FileListAppend("D:\\f000.txt")) << "a 250th path";
    EXPECT_EQ(FileList.entry[249][0], '\0');
    EXPECT_EQ(JobProgress.filesDone.load(), 249u);
    std::string got = ReadFile(out);
    EXPECT_EQ(CountApart(got, "%!PS-Adobe-2.0"), 249u);
    EXPECT_EQ(CountApart(got, kEnd), 249u);
    size_t at = 0;
    for (int i = 0; i < 249; i++) {
        at = got.find("(file " + std::to_string(i) + ") show crlf \r\nlastpage", at);
        ASSERT_NE(at, std::string::npos) << "file " << i << " in its place";
    }
}

// A path too long for InputPath (longer than Linux takes), and paths that
// would take the list past its 5000 bytes (each path with its NUL, and the
// end marker), are refused and leave the list as it was.
TEST(FileListTest, RefusesWhatDoesNotFit)
{
    FileListClear();
    const std::string linuxLongest = "/" + std::string(kLinuxPathSize - 2, 'x');
    EXPECT_FALSE(FileListAppend((linuxLongest + "x").c_str()));
    ASSERT_TRUE(FileListAppend(linuxLongest.c_str()));
    EXPECT_EQ(FileList.entry[0], linuxLongest);
    // 4096 bytes are taken; 904 are left.
    EXPECT_FALSE(FileListAppend(std::string(903, 'y').c_str()));
    EXPECT_TRUE(FileListAppend(std::string(902, 'y').c_str()));
    EXPECT_EQ(FileList.entry[2], FileList.names + kFileNameBufferSize - 1);

    // Paths as long as the window's dialogs take them.
    FileListClear();
    const std::string longest = "/" + std::string(260, 'x');
    EXPECT_FALSE(FileListAppend(""));
    for (int i = 0; i < 19; i++)
        ASSERT_TRUE(FileListAppend(longest.c_str())) << i;
    // 19 * 262 bytes are taken; 22 are left.
    EXPECT_FALSE(FileListAppend(std::string(21, 'y').c_str()));
    EXPECT_FALSE(FileListAppend(longest.c_str()));
    EXPECT_TRUE(FileListAppend(std::string(20, 'y').c_str()));
    EXPECT_FALSE(FileListAppend("z"));
    for (int i = 0; i < 19; i++)
        EXPECT_EQ(FileList.entry[i], longest) << i;
    EXPECT_EQ(FileList.entry[19], std::string(20, 'y'));
    EXPECT_EQ(FileList.entry[20], FileList.names + kFileNameBufferSize - 1);
    EXPECT_EQ(FileList.entry[20][0], '\0');
}

// One line of 10 MB wraps into lines of 81 characters.
TEST_F(BigTest, TenMegabyteLine)
{
    const size_t n = 10000000;
    WriteFile(in, std::string(n, 'x') + "\n");
    ASSERT_EQ(Run({ in }), JOB_DONE);
    std::vector<std::string> lines = SplitLines(BodyOf(ReadFile(out)));
    const size_t whole = n / 81;
    ASSERT_EQ(lines.size(), whole + 3);
    const std::string full = "(" + std::string(81, 'x') + ") show crlf ";
    EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.begin() + whole, full)), whole);
    EXPECT_EQ(lines[whole], "(" + std::string(n % 81, 'x') + ") show crlf ");
    EXPECT_EQ(lines[whole + 1], "lastpage");
    EXPECT_EQ(lines[whole + 2], "\x04");
}

// Every byte value in the text, and 0x04 in the file name and the
// watermark too: the one 0x04 of the document is its last byte. A Ctrl-Z
// before the end prints as ^Z; the run of them at the end, nothing.
TEST_F(BigTest, EveryByteValue)
{
    std::string text;
    for (int round = 0; round < 4; round++) {
        for (int b = 0; b < 256; b++) {
            if (b != 0x1A)
                text += static_cast<char>(b);
        }
    }
    text += "\x1A"
            "AFTER\x04"
            "Ctrl-Z\n\x1A\x1A";
    const std::string name = dir
        / "every\x04"
          "byte.bin";
    WriteFile(name, text);
    JobSettings s;
    s.layout = 2;
    s.pageNumbers = s.dateStamp = s.fileNameHeader = s.lineNumbers = s.formFeeds = 1;
    s.watermark = 5;
    s.watermarkText[1] = "Stop\x04here";
    FillPrintJob(s);
    ASSERT_EQ(Run({ name }), JOB_DONE);
    std::string doc = ReadFile(out);
    EXPECT_EQ(std::count(doc.begin(), doc.end(), '\x04'), 1);
    EXPECT_TRUE(EndsWith(doc, kEnd));
    std::string body = BodyOf(doc);
    EXPECT_EQ(CountApart(body, "^D"), 5u) << "each 0x04 of the text";
    EXPECT_EQ(CountApart(body, "^Z"), 1u) << "the Ctrl-Z before the end";
    EXPECT_NE(body.find("AFTER"), std::string::npos);
    EXPECT_EQ(CountApart(body, "feed\r\n"), 4u) << "each form feed";
}

// 100,000 numbered lines, each with its own number.
TEST_F(BigTest, HundredThousandNumberedLines)
{
    const int n = 100000;
    std::string text;
    for (int i = 1; i <= n; i++)
        text += "text of line " + std::to_string(i) + "\n";
    WriteFile(in, text);
    PrintJob.lineNumbers = 1;
    ASSERT_EQ(Run({ in }), JOB_DONE);
    std::vector<std::string> lines = SplitLines(BodyOf(ReadFile(out)));
    ASSERT_EQ(lines.size(), static_cast<size_t>(n) + 2);
    for (int i = 1; i <= n; i++)
        ASSERT_EQ(lines[i - 1], NumberedLine(i));
    EXPECT_EQ(lines[n - 1], "(100000 text of line 100000) show crlf ");
    EXPECT_EQ(lines[n], "lastpage");
}

// A job stopped at once, early or well into its text, and the next job
// started as soon as the first has ended, fifty times: the next job's
// document is always exactly its own, numbered from 1. /dev/zero goes out
// as it comes, its bytes as they are: copied first to be read ahead, it
// would never be printed.
TEST_F(BigTest, StopAndStartAgainFiftyTimes)
{
    PrintJob.lineNumbers = 1;
    PrintJob.charset = CHARSET_ASIS;
    const std::string next = dir / "next.txt";
    const std::string stopped = dir / "stopped.ps";
    WriteFile(next, "text of line 1\ntext of line 2\n");
    ASSERT_EQ(Run({ next }), JOB_DONE);
    const std::string want = ReadFile(out);
    ASSERT_TRUE(EndsWith(want, NumberedLine(2) + "\r\n" + kEnd));
    const uint64_t stopAfter[] = { 0, 1, 50000 };
    for (int i = 0; i < 50; i++) {
        SCOPED_TRACE(i);
        strcpy(OutputFileName, stopped.c_str());
        unlink(stopped.c_str());
        JobProgress.bytesWritten = 0;
        PrintJob.keepPrinting = 1;
        {
            Watchdog watchdog("a job being stopped");
            StartJob({ "/dev/zero", next });
            uint64_t after = stopAfter[i % 3];
            if (after) {
                EXPECT_TRUE(Until([after] { return JobProgress.bytesWritten.load() >= after; }));
            }
            PrintJob.keepPrinting = 0;
            ASSERT_EQ(WaitJobDone(), JOB_DONE);
        }
        std::string cut = ReadFile(stopped);
        EXPECT_EQ(cut.find(kEnd), std::string::npos);
        EXPECT_EQ(cut.find("text of line"), std::string::npos);

        strcpy(OutputFileName, out.c_str());
        unlink(out.c_str());
        ASSERT_EQ(Run({ next }), JOB_DONE);
        ASSERT_EQ(ReadFile(out), want);
    }
}

// What a job adds to the peak of the resident set does not depend on the
// length of its input: 10 MB cost what 100 KB cost, give or take a
// little; so too through a FIFO, which is copied to its end first.
TEST_F(BigTest, MemoryStaysFlat)
{
    if (kThreadSanitizer)
        GTEST_SKIP() << "ThreadSanitizer's shadow memory grows with the memory a job touches";
    if (!ResetPeakMemory() || StatusBytes("VmHWM") < 0 || StatusBytes("VmRSS") < 0)
        GTEST_SKIP() << "the peak of the resident set cannot be started again here";
    const std::string shortFile = dir / "short.txt";
    const std::string longFile = dir / "long.txt";
    WriteLongFile(shortFile, 100 * 1000);
    WriteLongFile(longFile, 10 * 1000 * 1000);
    PrintJob.lineNumbers = 1;
    strcpy(OutputFileName, "/dev/null");
    // A first job makes what every job reuses: the read buffer of its
    // handle, a thread stack.
    ASSERT_EQ(Run({ shortFile }), JOB_DONE);
    auto growth = [&](const std::string& file) {
        EXPECT_TRUE(ResetPeakMemory());
        long long before = StatusBytes("VmRSS");
        EXPECT_EQ(Run({ file }), JOB_DONE);
        return StatusBytes("VmHWM") - before;
    };
    long long forShort = growth(shortFile);
    long long forLong = growth(longFile);
    EXPECT_LT(forLong - forShort, 2LL << 20) << "100 KB: " << forShort << " bytes more, 10 MB: " << forLong;

    // The file goes into the FIFO a piece at a time, from a thread that
    // holds no more of it either.
    const std::string fifo = dir / "text.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ScratchFolder scratch;
    auto throughFifo = [&](const std::string& file) {
        std::thread writer([&] {
            int from = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            int into = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            char piece[65536];
            ssize_t n;
            while (from >= 0 && into >= 0 && (n = read(from, piece, sizeof piece)) > 0) {
                if (write(into, piece, static_cast<size_t>(n)) != n)
                    break;
            }
            if (into >= 0)
                close(into);
            if (from >= 0)
                close(from);
        });
        long long grew = growth(fifo);
        writer.join();
        return grew;
    };
    ASSERT_EQ(PrintJob.charset, CHARSET_AUTO);
    long long forShortFifo = throughFifo(shortFile);
    long long forLongFifo = throughFifo(longFile);
    EXPECT_LT(forLongFifo - forShortFifo, 2LL << 20)
        << "100 KB through a FIFO: " << forShortFifo << " bytes more, 10 MB: " << forLongFifo;
    EXPECT_EQ(scratch.Names(), 0u);
}

} // namespace
