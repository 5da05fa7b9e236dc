// Output streams (files and ports) and input files by handle.
#include "tests/testlib.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/ports.h"
#include "platform/stream.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kPorts[] = { "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3" };

// StreamOpen's stream, NULL on a failure, with its code in *rc.
HSTREAM OpenStream(const char* name, const char* mode, USHORT* rc = nullptr)
{
    HSTREAM s = nullptr;
    const USHORT error = StreamOpen(name, mode, &s);
    EXPECT_EQ(s == nullptr, error != NO_ERROR) << name;
    if (rc)
        *rc = error;
    return s;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DosMapDrive('D', dir.path().c_str()), NO_ERROR); }
    void TearDown() override
    {
        for (const char* port : kPorts)
            DosSetDevicePath(port, nullptr);
        SetStreamBufferSize(65536);
        DrivesReset();
    }

    // Opens, writes bytes in pieces of chunk bytes, closes; the close's code.
    static USHORT WriteStream(
        const std::string& name, const char* mode, const std::string& bytes, size_t chunk = 1 << 20)
    {
        USHORT rc = 0xFFFF;
        HSTREAM s = OpenStream(name.c_str(), mode, &rc);
        EXPECT_NE(s, nullptr) << name << ": " << rc;
        if (!s)
            return rc;
        EXPECT_EQ(rc, NO_ERROR);
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            size_t n = std::min(chunk, bytes.size() - at);
            EXPECT_EQ(StreamWrite(bytes.data() + at, 1, n, s), n);
        }
        return StreamClose(s);
    }

    // Open on a thread of its own, for a file whose open waits.
    static std::future<std::pair<USHORT, HFILE>> OpenOnAnotherThread(const std::string& name)
    {
        return std::async(std::launch::async, [name] {
            USHORT rc;
            HFILE f = Open(name, &rc);
            return std::make_pair(rc, f);
        });
    }

    static HFILE Open(const std::string& name, USHORT* rc)
    {
        HFILE file = 0;
        USHORT action = 0;
        *rc = DosOpen2(name.c_str(), &file, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
            OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr, 0);
        if (*rc == NO_ERROR) {
            EXPECT_NE(file, 0);
            EXPECT_EQ(action, FILE_EXISTED);
        }
        return file;
    }

    // Everything DosRead gives, count bytes at a time (cycling through counts).
    static std::string ReadAll(HFILE file, const std::vector<USHORT>& counts)
    {
        std::string bytes;
        std::vector<char> buffer(65535);
        for (size_t i = 0;; i++) {
            USHORT count = counts[i % counts.size()];
            USHORT got = 0xFFFF;
            EXPECT_EQ(DosRead(file, buffer.data(), count, &got), NO_ERROR);
            EXPECT_LE(got, count);
            if (got == 0 || got > count)
                break;
            bytes.append(buffer.data(), got);
        }
        USHORT got = 0xFFFF;
        EXPECT_EQ(DosRead(file, buffer.data(), 1, &got), NO_ERROR);
        EXPECT_EQ(got, 0) << "a second read at the end";
        return bytes;
    }

    TempDir dir;
};

// Every byte value, line ends of all kinds among them, more than one buffer.
std::string Payload(size_t size)
{
    std::string bytes;
    for (int i = 0; i < 256; i++)
        bytes += static_cast<char>(i);
    bytes += "\r\n\n\r\r\n\x1a\x04";
    uint32_t x = 12345;
    while (bytes.size() < size) {
        x = x * 1103515245 + 12345;
        bytes += static_cast<char>(x >> 23);
    }
    return bytes.substr(0, size);
}

int ThreadCount()
{
    // ThreadSanitizer starts a thread of its own with the first thread the
    // process makes: have it there before anything is counted.
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    return static_cast<int>(FolderNames("/proc/self/task").size());
}

// A joined thread may still be listed for a moment after the join; true
// once the process is back to n threads, false if it never comes back.
bool ThreadsComeBackTo(int n)
{
    for (int i = 0; i < 10000 && ThreadCount() != n; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ThreadCount() == n;
}

// Writes bytes in pieces of piece bytes until a write falls short; the
// bytes taken before it, all of them when none does.
size_t WriteUntilShort(HSTREAM s, const std::string& bytes, size_t piece)
{
    size_t at = 0;
    while (at < bytes.size()) {
        size_t n = std::min(piece, bytes.size() - at);
        if (StreamWrite(bytes.data() + at, 1, n, s) != n)
            break;
        at += n;
    }
    return at;
}

// While it lives, a write that would take a file past n bytes writes up
// to there and the next one fails with EFBIG (SIGXFSZ ignored), for every
// file of the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t n)
        : m_oldSignal(signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit limit = m_old;
        limit.rlim_cur = n;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    void (*m_oldSignal)(int);
    struct rlimit m_old { };
    bool m_set = false;
};

TEST_F(StreamTest, ModesAndNames)
{
    struct ModeCase {
        const char* name; // a drive name, or a name below dir
        const char* mode;
        const char* before; // the file's bytes first; NULL: no file
        const char* onDisk; // the file written to, below dir
        const char* after;
    };
    const ModeCase cases[] = {
        { "out.ps", "wb", nullptr, "out.ps", "new" },
        { "out.ps", "wb", "older and longer", "out.ps", "new" },
        { "out.ps", "ab", nullptr, "out.ps", "new" },
        { "out.ps", "ab", "old\r\n", "out.ps", "old\r\nnew" },
        { "D:\\OUT.PS", "wb", "older and longer", "out.ps", "new" },
        { "d:out.ps", "ab", "old ", "out.ps", "old new" },
        { "D:\\New.PS", "wb", nullptr, "New.PS", "new" },
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        for (const char* f : { "out.ps", "New.PS" })
            unlink((dir / f).c_str());
        if (c.before)
            WriteFile(dir / c.onDisk, c.before);
        std::string name = c.name[1] == ':' ? c.name : dir / c.name;
        EXPECT_EQ(WriteStream(name, c.mode, "new"), NO_ERROR);
        EXPECT_EQ(ReadFile(dir / c.onDisk), c.after);
    }
    USHORT rc = 0;
    EXPECT_EQ(OpenStream((dir / "x").c_str(), "xb", &rc), nullptr);
    EXPECT_EQ(rc, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenStream("Q:\\x", "wb", &rc), nullptr);
    EXPECT_EQ(rc, ERROR_INVALID_DRIVE);
    EXPECT_EQ(OpenStream((dir / "missing/x").c_str(), "wb", &rc), nullptr);
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenStream(dir.path().c_str(), "wb", &rc), nullptr);
    EXPECT_EQ(rc, ERROR_DIRECTORY);
}

// A port whose device is a plain file is never emptied: each document
// goes after what it holds, in either mode.
TEST_F(StreamTest, PortPointedAtAFileAppendsInEveryMode)
{
    const struct {
        const char* mode;
        const char* after;
    } cases[] = { { "wb", "old and longer new" }, { "ab", "old and longer new" } };
    ASSERT_EQ(DosSetDevicePath("COM2", (dir / "device").c_str()), NO_ERROR);
    for (const auto& c : cases) {
        WriteFile(dir / "device", "old and longer ");
        EXPECT_EQ(WriteStream("com2:", c.mode, "new"), NO_ERROR);
        EXPECT_EQ(ReadFile(dir / "device"), c.after) << c.mode;
    }
}

TEST_F(StreamTest, ReadModeOnlyOpens)
{
    WriteFile(dir / "in.txt", "text");
    USHORT rc = 0xFFFF;
    HSTREAM s = OpenStream("D:\\IN.TXT", "r", &rc);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(StreamClose(s), NO_ERROR);
    EXPECT_EQ(ReadFile(dir / "in.txt"), "text");
    EXPECT_EQ(OpenStream("D:\\NONE.TXT", "r", &rc), nullptr);
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(FileExists(dir / "NONE.TXT"));
}

TEST_F(StreamTest, BytesPassUnchangedWhateverTheBufferAndPieces)
{
    const std::string payload = Payload(3 * 65536 + 17);
    for (size_t buffer : { 0, 1, 100, 65535, 65536, 1 << 20 }) {
        SetStreamBufferSize(buffer);
        for (size_t chunk : { 1, 3, 99, 100, 101, 65535, 65536, 65537, 200000 }) {
            SCOPED_TRACE("buffer " + std::to_string(buffer) + ", pieces of " + std::to_string(chunk));
            EXPECT_EQ(WriteStream(dir / "out.bin", "wb", payload, chunk), NO_ERROR);
            std::string got = ReadFile(dir / "out.bin");
            ASSERT_EQ(got.size(), payload.size());
            EXPECT_TRUE(got == payload);
        }
    }
}

// What StreamKeepFrom leaves out is left out wherever the changes fall:
// inside a buffer, at its edges, across many buffers, in writes of any
// size and in place; StreamTell counts every byte written.
TEST_F(StreamTest, BytesLeftOutAreLeftOutWhateverTheBufferAndPieces)
{
    const std::string payload = Payload(3 * 65536 + 17);
    const std::vector<std::pair<uint64_t, bool>> changes
        = { { 0, false }, { 5, true }, { 99, false }, { 100, true }, { 65535, false }, { 65536 * 2 + 3, true },
              { 65536 * 2 + 3, false }, { 65536 * 2 + 10, true }, { payload.size() - 1, false } };
    std::string want;
    bool keep = true;
    for (size_t at = 0, next = 0; at < payload.size(); at++) {
        while (next < changes.size() && changes[next].first == at)
            keep = changes[next++].second;
        if (keep)
            want += payload[at];
    }
    for (size_t buffer : { 1, 100, 65536, 1 << 20 }) {
        SetStreamBufferSize(buffer);
        for (size_t chunk : { 1, 99, 65537, 200000 }) {
            for (bool inPlace : { false, true }) {
                SCOPED_TRACE("buffer " + std::to_string(buffer) + ", pieces of " + std::to_string(chunk)
                    + (inPlace ? ", in place" : ""));
                HSTREAM s = OpenStream((dir / "out.bin").c_str(), "wb");
                ASSERT_NE(s, nullptr);
                for (const auto& [offset, kept] : changes)
                    StreamKeepFrom(s, offset, kept);
                for (size_t at = 0; at < payload.size(); at += chunk) {
                    const size_t n = std::min(chunk, payload.size() - at);
                    if (char8_t* room = inPlace ? StreamReserve(s, n) : nullptr) {
                        memcpy(room, payload.data() + at, n);
                        StreamCommit(s, n);
                    } else {
                        ASSERT_EQ(StreamWrite(payload.data() + at, 1, n, s), n);
                    }
                }
                EXPECT_EQ(StreamTell(s), payload.size());
                ASSERT_EQ(StreamClose(s), NO_ERROR);
                const std::string got = ReadFile(dir / "out.bin");
                ASSERT_EQ(got.size(), want.size());
                EXPECT_TRUE(got == want);
            }
        }
    }
}

TEST_F(StreamTest, WriteCountsWholeElements)
{
    HSTREAM s = OpenStream((dir / "out.bin").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    const char data[12] = "abcdefghijk";
    EXPECT_EQ(StreamWrite(data, 4, 3, s), 3u);
    EXPECT_EQ(StreamWrite(data, 1, 0, s), 0u);
    EXPECT_EQ(StreamWrite(data, 0, 5, s), 5u);
    EXPECT_EQ(StreamError(s), NO_ERROR);
    EXPECT_EQ(StreamClose(s), NO_ERROR);
    EXPECT_EQ(ReadFile(dir / "out.bin"), std::string(data, 12));
}

TEST_F(StreamTest, OneByteBufferWritesAtOnce)
{
    SetStreamBufferSize(1);
    HSTREAM s = OpenStream((dir / "out.ps").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    std::string sent;
    for (const char* piece : { "%!PS", "\r\n", "x", "", "(a) show\r\n" }) {
        ASSERT_EQ(StreamWrite(piece, 1, strlen(piece), s), strlen(piece));
        sent += piece;
        EXPECT_EQ(ReadFile(dir / "out.ps"), sent) << "after \"" << piece << "\"";
    }
    EXPECT_EQ(StreamClose(s), NO_ERROR);

    // Streams opened after going back to the default buffer; a flush
    // delivers what they hold.
    SetStreamBufferSize(65536);
    s = OpenStream((dir / "out.ps").c_str(), "ab");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(StreamWrite("more", 1, 4, s), 4u);
    EXPECT_EQ(StreamFlush(s), NO_ERROR);
    EXPECT_EQ(ReadFile(dir / "out.ps"), sent + "more");
    EXPECT_EQ(StreamClose(s), NO_ERROR);
}

TEST_F(StreamTest, DiskFullIsReported)
{
    struct FullCase {
        size_t buffer;
        size_t write;
    };
    // Either the write that reaches the device fails, or (when everything
    // fits the buffer) the close does.
    const FullCase cases[]
        = { { 65536, 10 }, { 65536, 65535 }, { 65536, 65536 }, { 65536, 70000 }, { 1, 1 }, { 100, 500 } };
    ASSERT_EQ(DosSetDevicePath("LPT1", "/dev/full"), NO_ERROR);
    for (const FullCase& c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.buffer) + ", write " + std::to_string(c.write));
        SetStreamBufferSize(c.buffer);
        USHORT rc = 0xFFFF;
        HSTREAM s = OpenStream("lpt1:", "wb", &rc);
        ASSERT_NE(s, nullptr) << rc;
        const std::string bytes(c.write, 'x');
        size_t taken = StreamWrite(bytes.data(), 1, bytes.size(), s);
        if (c.write >= c.buffer) {
            EXPECT_LT(taken, bytes.size());
            EXPECT_EQ(StreamError(s), ERROR_DISK_FULL);
        } else {
            EXPECT_EQ(taken, bytes.size());
            EXPECT_EQ(StreamError(s), NO_ERROR);
            EXPECT_EQ(StreamFlush(s), ERROR_DISK_FULL);
        }
        // The failure sticks.
        EXPECT_EQ(StreamWrite("y", 1, 1, s), 0u);
        EXPECT_EQ(StreamFlush(s), ERROR_DISK_FULL);
        EXPECT_EQ(StreamClose(s), ERROR_DISK_FULL);
    }
    SetStreamBufferSize(65536);
    EXPECT_EQ(WriteStream("/dev/full", "wb", "x"), ERROR_DISK_FULL);
}

// Room taken in place is written where StreamReserve says, as much as
// StreamRoom says; it never fills the buffer, so nothing reaches the file
// before a write that does, or the flush. A failed stream gives no room.
TEST_F(StreamTest, ReserveWritesInPlace)
{
    SetStreamBufferSize(16);
    HSTREAM s = OpenStream((dir / "out.bin").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StreamRoom(s), 15u);
    EXPECT_EQ(StreamReserve(s, 16), nullptr);
    char8_t* at = StreamReserve(s, 15);
    ASSERT_NE(at, nullptr);
    memcpy(at, "abcdefgh", 8); // more than is counted
    StreamCommit(s, 3);
    EXPECT_EQ(StreamTell(s), 3u);
    EXPECT_EQ(StreamRoom(s), 12u);
    EXPECT_EQ(StreamReserve(s, 13), nullptr);
    at = StreamReserve(s, 12);
    ASSERT_NE(at, nullptr);
    at[0] = u8'd';
    StreamCommit(s, 1);
    EXPECT_EQ(ReadFile(dir / "out.bin"), "");
    // A write that fills the buffer delivers the bytes put in place first.
    ASSERT_EQ(StreamWrite("0123456789AB", 1, 12, s), 12u);
    EXPECT_EQ(ReadFile(dir / "out.bin"), "abcd0123456789AB");
    at = StreamReserve(s, 2);
    ASSERT_NE(at, nullptr);
    memcpy(at, "yz", 2);
    StreamCommit(s, 2);
    EXPECT_EQ(StreamTell(s), 18u);
    EXPECT_EQ(StreamClose(s), NO_ERROR);
    EXPECT_EQ(ReadFile(dir / "out.bin"), "abcd0123456789AByz");

    SetStreamBufferSize(100);
    ASSERT_EQ(DosSetDevicePath("LPT1", "/dev/full"), NO_ERROR);
    s = OpenStream("LPT1", "wb");
    ASSERT_NE(s, nullptr);
    const std::string bytes(200, 'x');
    EXPECT_LT(StreamWrite(bytes.data(), 1, bytes.size(), s), bytes.size());
    EXPECT_EQ(StreamReserve(s, 0), nullptr);
    EXPECT_EQ(StreamReserve(s, 1), nullptr);
    EXPECT_EQ(StreamRoom(s), 0u);
    EXPECT_EQ(StreamClose(s), ERROR_DISK_FULL);
}

TEST_F(StreamTest, MissingDeviceIsNotCreated)
{
    const std::string missingDir = dir / "nodir/lp0";
    const std::string missing = dir / "lp9";
    for (const char* port : kPorts) {
        for (const char* mode : { "wb", "ab" }) {
            SCOPED_TRACE(std::string(port) + " " + mode);
            ASSERT_EQ(DosSetDevicePath(port, missing.c_str()), NO_ERROR);
            USHORT rc = NO_ERROR;
            EXPECT_EQ(OpenStream(port, mode, &rc), nullptr);
            EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
            EXPECT_FALSE(FileExists(missing));
            ASSERT_EQ(DosSetDevicePath(port, missingDir.c_str()), NO_ERROR);
            rc = NO_ERROR;
            EXPECT_EQ(OpenStream(port, mode, &rc), nullptr);
            EXPECT_NE(rc, NO_ERROR);
        }
    }
    EXPECT_EQ(StreamRemove("LPT1"), ERROR_ACCESS_DENIED);
}

TEST_F(StreamTest, PortNames)
{
    struct PortCase {
        const char* name;
        const char* device; // NULL: not a port
    };
    const PortCase cases[] = {
        { "LPT1", "cups" },
        { "lpt2:", "/dev/lp1" },
        { "Lpt3", "/dev/lp2" },
        { "COM1:", "/dev/ttyS0" },
        { "com2", "/dev/ttyS1" },
        { "cOm3:", "/dev/ttyS2" },
        { "LPT4", nullptr },
        { "COM0", nullptr },
        { "LPT", nullptr },
        { "LPT1::", nullptr },
        { "LPT1 ", nullptr },
        { "LPT1.TXT", nullptr },
        { "D:LPT1", nullptr },
        { "", nullptr },
        { "PRN", nullptr },
    };
    for (const PortCase& c : cases) {
        const char* device = DosQueryDevicePath(c.name);
        if (c.device)
            EXPECT_STREQ(device, c.device) << c.name;
        else
            EXPECT_EQ(device, nullptr) << c.name;
    }
    EXPECT_EQ(DosSetDevicePath("PRN", "/dev/null"), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(DosSetDevicePath("com3:", "/dev/null"), NO_ERROR);
    EXPECT_STREQ(DosQueryDevicePath("COM3"), "/dev/null");
    EXPECT_EQ(WriteStream("Com3", "wb", "x"), NO_ERROR);
    ASSERT_EQ(DosSetDevicePath("COM3", nullptr), NO_ERROR);
    EXPECT_STREQ(DosQueryDevicePath("com3:"), "/dev/ttyS2");
}

TEST_F(StreamTest, TerminalIsWrittenRaw)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
        if (master >= 0)
            close(master);
        GTEST_SKIP() << "no pseudo-terminal: " << strerror(errno);
    }
    const std::string slaveName = ptsname(master);
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0) << strerror(errno);
    // Cooked output as a terminal usually starts: LF would become CR LF.
    struct termios cooked;
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);

    ASSERT_EQ(DosSetDevicePath("COM1", slaveName.c_str()), NO_ERROR);
    HSTREAM s = OpenStream("COM1", "wb");
    ASSERT_NE(s, nullptr);
    struct termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);

    std::string sent = "a\nb\r\n";
    for (int i = 0; i < 256; i++)
        sent += static_cast<char>(i);
    sent += "\n";
    ASSERT_EQ(StreamWrite(sent.data(), 1, sent.size(), s), sent.size());
    EXPECT_EQ(StreamClose(s), NO_ERROR);

    std::string got;
    char buffer[512];
    while (got.size() < sent.size()) {
        struct pollfd pfd = { master, POLLIN, 0 };
        if (poll(&pfd, 1, 10000) <= 0)
            break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(got.substr(0, 5), "a\nb\r\n");
    EXPECT_TRUE(got == sent) << got.size() << " bytes arrived, " << sent.size() << " sent";

    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    close(slave);
    close(master);
}

TEST_F(StreamTest, IsFileComparesTheFileNotTheName)
{
    WriteFile(dir / "in.txt", "input");
    WriteFile(dir / "other.txt", "other");
    ASSERT_EQ(link((dir / "in.txt").c_str(), (dir / "hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("in.txt", (dir / "soft.txt").c_str()), 0);
    USHORT rc;
    HFILE in = Open("D:\\IN.TXT", &rc);
    ASSERT_EQ(rc, NO_ERROR);

    const struct {
        const char* name;
        BOOL same;
    } cases[] = {
        { "D:\\in.txt", TRUE },
        { "D:\\In.Txt", TRUE },
        { "D:\\hard.txt", TRUE },
        { "D:\\soft.txt", TRUE },
        { "D:\\other.txt", FALSE },
        { "D:\\new.txt", FALSE },
    };
    for (const auto& c : cases) {
        HSTREAM s = OpenStream(c.name, "ab");
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(StreamIsFile(s, in), c.same) << c.name;
        EXPECT_EQ(StreamIsFile(s, 0), FALSE);
        EXPECT_EQ(StreamClose(s), NO_ERROR);
    }
    HSTREAM s = OpenStream("D:\\in.txt", "ab");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DosClose(in), NO_ERROR);
    EXPECT_EQ(StreamIsFile(s, in), FALSE);
    EXPECT_EQ(StreamClose(s), NO_ERROR);
}

// A device target is checked on the spot: its code, and the reason the
// port list shows after "not reachable: ".
TEST_F(StreamTest, ADeviceTargetIsCheckedWithACodeAndAReason)
{
    WriteFile(dir / "device", "");
    WriteFile(dir / "readonly", "");
    ASSERT_EQ(chmod((dir / "readonly").c_str(), 0444), 0);
    struct Case {
        std::string path;
        USHORT rc;
        const char* reason;
    };
    std::vector<Case> cases = {
        { dir / "device", NO_ERROR, "" },
        { dir / "missing", ERROR_FILE_NOT_FOUND, "no such device" },
    };
    // Root may write every file.
    if (geteuid() != 0)
        cases.push_back({ dir / "readonly", ERROR_ACCESS_DENIED, "not writable" });
    for (const Case& c : cases) {
        PortTarget target { PortTargetKind::Device, "" };
        snprintf(target.name, sizeof target.name, "%s", c.path.c_str());
        std::string reason = "stale";
        EXPECT_EQ(CheckPortTarget(target, &reason), c.rc) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
    }
}

TEST_F(StreamTest, RemoveByName)
{
    WriteFile(dir / "Old.PS", "x");
    EXPECT_EQ(StreamRemove("D:\\OLD.PS"), NO_ERROR);
    EXPECT_FALSE(FileExists(dir / "Old.PS"));
    EXPECT_EQ(StreamRemove("D:\\OLD.PS"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(StreamRemove("Q:\\OLD.PS"), ERROR_INVALID_DRIVE);
}

TEST_F(StreamTest, OpenFailures)
{
    WriteFile(dir / "file.txt", "x");
    ASSERT_EQ(mkdir((dir / "Sub").c_str(), 0755), 0);
    struct OpenCase {
        std::string name;
        USHORT rc;
        const char* text;
    };
    const OpenCase cases[] = {
        { dir / "Sub", ERROR_DIRECTORY, "Is a directory" },
        { "D:\\SUB", ERROR_DIRECTORY, "Is a directory" },
        { "D:\\", ERROR_DIRECTORY, "Is a directory" },
        { dir / "missing.txt", ERROR_FILE_NOT_FOUND, "No such file or directory" },
        { "D:\\MISSING.TXT", ERROR_FILE_NOT_FOUND, "No such file or directory" },
        { "D:\\nodir\\x.txt", ERROR_FILE_NOT_FOUND, "No such file or directory" },
        { dir / "file.txt/x", ERROR_PATH_NOT_FOUND, "Not a directory" },
        { "Q:\\x.txt", ERROR_INVALID_DRIVE, "No such drive" },
    };
    for (const OpenCase& c : cases) {
        USHORT rc = NO_ERROR;
        Open(c.name, &rc);
        EXPECT_EQ(rc, c.rc) << c.name;
        EXPECT_STREQ(DosErrorText(rc), c.text) << c.name;
    }
    EXPECT_FALSE(FileExists(dir / "missing.txt"));

    HFILE file = 0;
    EXPECT_EQ(DosOpen2((dir / "file.txt").c_str(), &file, nullptr, 0, 0, OPEN_ACTION_FAIL_IF_NEW, OPEN_ACCESS_READONLY,
                  nullptr, 0),
        ERROR_INVALID_PARAMETER);
}

TEST_F(StreamTest, HandlesRunOutAndComeBack)
{
    WriteFile(dir / "in.txt", "abc");
    std::vector<HFILE> files;
    USHORT rc = NO_ERROR;
    for (;;) {
        HFILE f = Open(dir / "in.txt", &rc);
        if (rc != NO_ERROR)
            break;
        files.push_back(f);
        ASSERT_LE(files.size(), 1000u);
    }
    EXPECT_EQ(rc, ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_GE(files.size(), 8u);
    ASSERT_EQ(DosClose(files.back()), NO_ERROR);
    EXPECT_EQ(DosClose(files.back()), ERROR_INVALID_HANDLE);
    files.back() = Open(dir / "in.txt", &rc);
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_EQ(ReadAll(files.back(), { 100 }), "abc");
    for (HFILE f : files)
        EXPECT_EQ(DosClose(f), NO_ERROR);

    char c;
    USHORT got = 7;
    for (HFILE bad : { 0, 1, 17, 0xFFFF }) {
        EXPECT_EQ(DosRead(bad, &c, 1, &got), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(got, 0);
        EXPECT_EQ(DosClose(bad), ERROR_INVALID_HANDLE) << bad;
    }
}

TEST_F(StreamTest, ReadGivesEveryByteInOrder)
{
    const std::string payload = Payload(3 * 65536 + 5);
    WriteFile(dir / "big.bin", payload);
    WriteFile(dir / "empty.bin", "");
    const std::vector<std::vector<USHORT>> counts = {
        { 1 },
        { 3 },
        { 4096 },
        { 65535 },
        { 1, 65535, 2, 1, 40000 },
        { 65534, 1, 1 },
    };
    for (const std::vector<USHORT>& c : counts) {
        SCOPED_TRACE("first count " + std::to_string(c[0]) + " of " + std::to_string(c.size()));
        USHORT rc;
        HFILE f = Open("D:\\BIG.BIN", &rc);
        ASSERT_EQ(rc, NO_ERROR);
        std::string got = ReadAll(f, c);
        EXPECT_EQ(got.size(), payload.size());
        EXPECT_TRUE(got == payload);
        EXPECT_EQ(DosClose(f), NO_ERROR);

        f = Open(dir / "empty.bin", &rc);
        ASSERT_EQ(rc, NO_ERROR);
        EXPECT_EQ(ReadAll(f, c), "");
        EXPECT_EQ(DosClose(f), NO_ERROR);
    }
}

// What DosReadAhead shows is what DosRead would give next: taking some
// of it in place and reading the rest gives every byte in order.
TEST_F(StreamTest, ReadAheadIsTheNextBytes)
{
    const std::string payload = Payload(3 * 65536 + 5);
    WriteFile(dir / "big.bin", payload);
    USHORT rc;
    HFILE f = Open(dir / "big.bin", &rc);
    ASSERT_EQ(rc, NO_ERROR);
    const BYTE* ahead = nullptr;
    EXPECT_EQ(DosReadAhead(f, &ahead), 0u) << "nothing is read before the first DosRead";
    std::string got;
    for (uint32_t turn = 0;; turn++) {
        char c;
        USHORT n = 0xFFFF;
        ASSERT_EQ(DosRead(f, &c, 1, &n), NO_ERROR);
        if (n == 0)
            break;
        got += c;
        uint32_t count = DosReadAhead(f, &ahead);
        ASSERT_LE(got.size() + count, payload.size());
        // All of it, half of it, or none of it.
        uint32_t take = turn % 3 == 0 ? count : turn % 3 == 1 ? count / 2 : 0;
        if (take > 0) {
            got.append(reinterpret_cast<const char*>(ahead), take);
            DosReadSkip(f, take);
        }
        EXPECT_EQ(DosReadAhead(f, &ahead), count - take);
    }
    EXPECT_EQ(got.size(), payload.size());
    EXPECT_TRUE(got == payload);
    EXPECT_EQ(DosReadAhead(f, &ahead), 0u);
    EXPECT_EQ(DosClose(f), NO_ERROR);
    for (HFILE bad : { 0, 1, 17, 0xFFFF })
        EXPECT_EQ(DosReadAhead(bad, &ahead), 0u) << bad;
}

TEST_F(StreamTest, ReadFaultIsAnError)
{
    // Address 0 is never mapped, so reading /proc/self/mem there fails
    // with EIO.
    USHORT rc;
    HFILE f = Open("/proc/self/mem", &rc);
    if (rc != NO_ERROR)
        GTEST_SKIP() << "/proc/self/mem: " << DosErrorText(rc);
    char buffer[16];
    USHORT got = 7;
    rc = DosRead(f, buffer, sizeof buffer, &got);
    EXPECT_EQ(rc, ERROR_READ_FAULT);
    EXPECT_EQ(got, 0);
    EXPECT_STREQ(DosErrorText(rc), strerror(EIO));
    rc = DosRead(f, buffer, 1, &got);
    EXPECT_EQ(rc, ERROR_READ_FAULT);
    EXPECT_EQ(DosClose(f), NO_ERROR);
}

TEST_F(StreamTest, FifoIsOpenedOnceItHasAWriter)
{
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto opened = OpenOnAnotherThread(fifo);
    // Without a writer the open waits, so an early reader does not take
    // the FIFO for empty.
    EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The reader waiting inside its open counts as one, so this succeeds;
    // the open goes on waiting for the first bytes.
    int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(w, 0) << strerror(errno);
    EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(write(w, "early ", 6), 6);
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto [rc, f] = opened.get();
    ASSERT_EQ(rc, NO_ERROR);

    // A read waits for the writer's bytes rather than failing, and the
    // end comes when the writer goes.
    std::thread writer([w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(write(w, "late", 4), 4);
        close(w);
    });
    char buffer[64];
    USHORT got = 0;
    std::string all;
    for (;;) {
        rc = DosRead(f, buffer, sizeof buffer, &got);
        EXPECT_EQ(rc, NO_ERROR);
        if (rc != NO_ERROR || got == 0)
            break;
        all.append(buffer, got);
    }
    writer.join();
    EXPECT_EQ(all, "early late");
    EXPECT_EQ(DosClose(f), NO_ERROR);
}

TEST_F(StreamTest, FifoWhoseWriterCameAndWentIsEmpty)
{
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto opened = OpenOnAnotherThread(fifo);
    EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto [rc, f] = opened.get();
    ASSERT_EQ(rc, NO_ERROR);
    char byte;
    USHORT got = 7;
    EXPECT_EQ(DosRead(f, &byte, 1, &got), NO_ERROR);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(DosClose(f), NO_ERROR);
}

// Every wait for the outside world gives up once the thread's stop flag
// is cleared, and only then: each case first shows that it waits.
TEST_F(StreamTest, WaitsEndOnAStop)
{
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::function<USHORT()> wait; // runs on a thread with a stop flag
    };
    int keepOpen = -1; // a second end of the FIFO for the cases that need one
    auto readFifo = [&] {
        USHORT rc;
        HFILE f = Open(fifo, &rc);
        if (rc != NO_ERROR)
            return rc;
        char byte;
        USHORT got;
        rc = DosRead(f, &byte, 1, &got);
        DosClose(f);
        return rc;
    };
    auto writeUntilStopped = [&](const std::string& name) {
        USHORT rc = NO_ERROR;
        HSTREAM s = OpenStream(name.c_str(), "wb", &rc);
        if (!s)
            return rc;
        std::string block(65536, 'x');
        while (StreamWrite(block.data(), 1, block.size(), s) == block.size()) { }
        rc = StreamError(s);
        StreamClose(s);
        return rc;
    };
    const Case cases[] = {
        { "open of a FIFO without a writer", [&] { return readFifo(); } },
        { "read of a FIFO whose writer writes nothing",
            [&] {
                keepOpen = open(fifo.c_str(), O_RDWR); // a writer that stays
                return readFifo();
            } },
        { "output file that is a FIFO without a reader", [&] { return writeUntilStopped("D:\\fifo"); } },
        { "port whose device takes no bytes",
            [&] {
                keepOpen = open(fifo.c_str(), O_RDWR); // a reader that never reads
                DosSetDevicePath("LPT1", fifo.c_str());
                return writeUntilStopped("LPT1");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<USHORT> keepGoing { 1 };
        auto result = std::async(std::launch::async, [&] {
            SetThreadStopFlag(&keepGoing);
            return c.wait();
        });
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        keepGoing = 0;
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(result.get(), ERROR_INTERRUPT);
        if (keepOpen >= 0)
            close(keepOpen);
        keepOpen = -1;
    }
    EXPECT_STREQ(DosErrorText(ERROR_INTERRUPT), "Stopped while waiting");
}

// An output FIFO waits for its reader and then takes the bytes.
TEST_F(StreamTest, OutputFifoWaitsForItsReader)
{
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto written = std::async(std::launch::async, [&] { return WriteStream("D:\\fifo", "wb", "to the reader"); });
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    int r = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(r, 0);
    std::string got;
    char buffer[64];
    ssize_t n;
    while ((n = read(r, buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<size_t>(n));
    close(r);
    EXPECT_EQ(written.get(), NO_ERROR);
    EXPECT_EQ(got, "to the reader");
}

// From the second full buffer on, a thread beside the caller writes each
// full buffer while the next one fills. What it meets shows at the next
// write that fills a buffer, then sticks: the flush and the close report
// it, and the file holds what it took. The thread and the descriptor are
// gone after the close.
TEST_F(StreamTest, AFailureOfTheWriterShowsAtTheNextFullBuffer)
{
    constexpr size_t kBuffer = 65536;
    constexpr size_t kPiece = 1000;
    SetStreamBufferSize(kBuffer);
    const std::string payload = Payload(6 * kBuffer);
    const int fds = OpenDescriptorCount();
    const int threads = ThreadCount();
    // The first buffer goes whole; the second, the writer's, does not.
    const size_t limit = kBuffer + kBuffer / 2;
    USHORT rc = 0xFFFF;
    size_t taken;
    HSTREAM s = OpenStream((dir / "out.bin").c_str(), "wb", &rc);
    ASSERT_NE(s, nullptr) << rc;
    {
        FileSizeLimit fileSize(limit);
        ASSERT_TRUE(fileSize.set());
        taken = WriteUntilShort(s, payload, kPiece);
    }
    EXPECT_LT(taken, 3 * kBuffer);
    EXPECT_GE(taken + kPiece, 3 * kBuffer) << "the write that fills the third buffer fails, no earlier one";
    EXPECT_EQ(StreamError(s), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(StreamWrite("y", 1, 1, s), 0u);
    EXPECT_EQ(StreamReserve(s, 1), nullptr);
    EXPECT_EQ(StreamFlush(s), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(StreamClose(s), ERROR_FILE_TOO_LARGE);
    EXPECT_STREQ(DosErrorText(ERROR_FILE_TOO_LARGE), "File too large");
    const std::string got = ReadFile(dir / "out.bin");
    EXPECT_EQ(got.size(), limit);
    EXPECT_TRUE(got == payload.substr(0, limit));
    EXPECT_EQ(OpenDescriptorCount(), fds);
    EXPECT_TRUE(ThreadsComeBackTo(threads));
}

// A device that takes no bytes: the caller's first buffer is read off,
// so that the second waits in the writer; the stop of the thread that
// opened the stream ends that wait, and the write that fills the third
// buffer fails with the stop.
TEST_F(StreamTest, AStopEndsTheWritersWait)
{
    constexpr size_t kBuffer = 65536;
    constexpr size_t kPiece = 1000;
    SetStreamBufferSize(kBuffer);
    const int fds = OpenDescriptorCount();
    const int threads = ThreadCount();
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int r = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(r, 0) << strerror(errno);
    if (fcntl(r, F_SETPIPE_SZ, 4096) < 0) {
        close(r);
        GTEST_SKIP() << "no FIFO of one page: " << strerror(errno);
    }
    ASSERT_EQ(DosSetDevicePath("LPT1", fifo.c_str()), NO_ERROR);
    const std::string payload = Payload(6 * kBuffer);
    std::atomic<USHORT> keepGoing { 1 };
    auto written = std::async(std::launch::async, [&] {
        SetThreadStopFlag(&keepGoing);
        USHORT rc = NO_ERROR;
        HSTREAM s = OpenStream("LPT1", "wb", &rc);
        if (!s)
            return std::make_pair(rc, size_t(0));
        size_t taken = WriteUntilShort(s, payload, kPiece);
        rc = StreamError(s);
        StreamClose(s);
        return std::make_pair(rc, taken);
    });
    // Until the stream has opened the FIFO, poll finds nothing to read.
    std::string got;
    char buffer[4096];
    struct pollfd pfd = { r, POLLIN, 0 };
    while (got.size() < kBuffer && poll(&pfd, 1, 60000) > 0) {
        ssize_t n = read(r, buffer, std::min(sizeof buffer, kBuffer - got.size()));
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_TRUE(got == payload.substr(0, kBuffer));
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    keepGoing = 0;
    ASSERT_EQ(written.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [rc, taken] = written.get();
    EXPECT_EQ(rc, ERROR_INTERRUPT);
    EXPECT_LT(taken, 3 * kBuffer);
    EXPECT_GE(taken + kPiece, 3 * kBuffer);
    close(r);
    EXPECT_EQ(OpenDescriptorCount(), fds);
    EXPECT_TRUE(ThreadsComeBackTo(threads));
}

// The writer lives from the second full buffer to the close or the
// abandon, which end it with the descriptor. An abandoned appended file
// is cut back to its length at the open after the writer is done, so
// none of what the writer had comes after the cut: the last piece fills
// a buffer, which the writer is likely still writing when the stream is
// abandoned.
TEST_F(StreamTest, TheWriterEndsWithItsStream)
{
    constexpr size_t kBuffer = 65536;
    constexpr size_t kPiece = 4096;
    SetStreamBufferSize(kBuffer);
    const std::string payload = Payload(5 * kBuffer);
    const std::string last = payload.substr(payload.size() - kPiece);
    const std::string out = dir / "out.ps";
    WriteFile(out, "kept\r\n");
    const int fds = OpenDescriptorCount();
    const int threads = ThreadCount();
    for (bool abandon : { false, true }) {
        SCOPED_TRACE(abandon ? "abandoned" : "closed");
        HSTREAM s = OpenStream(out.c_str(), "ab");
        ASSERT_NE(s, nullptr);
        const std::string most = payload.substr(0, payload.size() - kPiece);
        EXPECT_EQ(WriteUntilShort(s, most, kPiece), most.size());
        EXPECT_EQ(ThreadCount(), threads + 1) << "a writer beside";
        EXPECT_EQ(StreamWrite(last.data(), 1, kPiece, s), kPiece);
        EXPECT_EQ(StreamTell(s), payload.size());
        EXPECT_EQ(abandon ? StreamAbandon(s) : StreamClose(s), NO_ERROR);
        EXPECT_TRUE(ThreadsComeBackTo(threads));
        EXPECT_EQ(OpenDescriptorCount(), fds);
        const std::string got = ReadFile(out);
        // The closed document stays; the abandoned one after it is gone.
        EXPECT_TRUE(got == "kept\r\n" + payload) << got.size() << " bytes";
    }
}

} // namespace
