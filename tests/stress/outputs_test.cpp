// What karvo-print leaves in its output files when jobs fail, stop, or
// run side by side: an -o file replaced only by a job that ended well,
// appended files that hold whole documents only, -o names as typed.
#include "tests/stress/stresslib.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Either form: DSC documents, ended by %%EOF (and 0x04 on a port's
// device), or the printer's own, ended by lastpage and 0x04.
const char kProlog[] = "%!PS-Adobe-";
const char kDscEnd[] = "%%EOF\r\n";
const char kEnd[] = "lastpage\r\n\x04";

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Whole documents one after another, and nothing else.
testing::AssertionResult WholeDocuments(const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.compare(at, sizeof kProlog - 1, kProlog) != 0)
            return testing::AssertionFailure() << "no document begins at byte " << at;
        const bool dsc = bytes.compare(at, 14, "%!PS-Adobe-3.0") == 0;
        const std::string_view last = dsc ? kDscEnd : kEnd;
        size_t end = bytes.find(last, at);
        if (end == std::string::npos)
            return testing::AssertionFailure() << "the document at byte " << at << " is cut off";
        at = end + last.size();
        if (dsc && at < bytes.size() && bytes[at] == '\x04')
            at++;
    }
    return testing::AssertionSuccess();
}

// Ghostscript as the printer: what it says of the file, "" when all went.
std::string RenderProblems(const std::string& path)
{
    ProcessResult r = RunProcess({ "/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", path });
    if (r.exitCode == 0 && r.out.find("Error") == std::string::npos && r.err.find("Error") == std::string::npos)
        return {};
    return "gs exit " + std::to_string(r.exitCode) + ": " + r.out.substr(0, 300) + r.err.substr(0, 300);
}

std::string Lines(const std::string& tag, int n)
{
    std::string text;
    for (int i = 1; i <= n; i++)
        text += tag + " line " + std::to_string(i) + " (with some text to make it longer)\n";
    return text;
}

// karvo-print started with the arguments given; SIGHUP ignored from its
// start when asked (as nohup starts a program), else as the system starts
// a program.
pid_t Spawn(const std::vector<std::string>& args, bool ignoreHangup = false)
{
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGHUP, ignoreHangup ? SIG_IGN : SIG_DFL);
        std::vector<char*> argv;
        std::string program = KARVO_PRINT;
        argv.push_back(program.data());
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "r", stdin);
        freopen("/dev/null", "w", stderr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int ExitCode(pid_t pid)
{
    int status;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class OutputsTest : public testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir / "a.txt", "alpha\n");
        WriteFile(dir / "b.txt", "beta\n");
        mkdir((dir / "folder").c_str(), 0755);
    }
    TempDir dir;
    const std::string out = dir / "out.ps";
};

TEST_F(OutputsTest, AnOutputFileIsReplacedOnlyByAJobThatEndsWell)
{
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        int exitCode;
    } cases[] = {
        { "an input that is missing", { "a.txt", "missing.txt" }, 1 },
        { "an input that is a directory", { "folder" }, 1 },
        { "a job that ends well", { "a.txt", "b.txt" }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(out, "PRECIOUS\n");
        chmod(out.c_str(), 0640);
        std::vector<std::string> args = { "-o", "out.ps" };
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        ProcessResult r = RunKarvoPrint(args, {}, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::string got = ReadFile(out);
        if (c.exitCode == 0) {
            EXPECT_EQ(Count(got, kProlog), 2u);
            EXPECT_TRUE(WholeDocuments(got));
            struct stat st;
            ASSERT_EQ(stat(out.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u) << "the new file has the old one's mode";
        } else {
            EXPECT_EQ(got, "PRECIOUS\n");
        }
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string> { "a.txt", "b.txt", "folder", "out.ps" }));
    }
}

TEST_F(OutputsTest, AStoppedJobLeavesTheOutputFileAsItWas)
{
    WriteFile(dir / "big.txt", Lines("big", 400000));
    WriteFile(out, "PRECIOUS\n");
    pid_t pid = Spawn({ "-o", out, dir / "big.txt", dir / "big.txt" });
    // Stopped once the new file beside it has begun to fill: it is
    // nameless, so it is found among the files the process holds open,
    // in the output's folder and not one of the inputs.
    auto begun = [&] {
        std::error_code ec;
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
            const std::string held = std::filesystem::read_symlink(e.path(), ec).string();
            struct stat st;
            if (!ec && held.rfind(dir.path() + "/", 0) == 0 && held.find("big.txt") == std::string::npos
                && stat(e.path().c_str(), &st) == 0 && st.st_size > 0)
                return true;
        }
        return false;
    };
    for (int i = 0; i < 5000 && !begun(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGINT);
    EXPECT_EQ(ExitCode(pid), 130);
    EXPECT_EQ(ReadFile(out), "PRECIOUS\n");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string> { "a.txt", "b.txt", "big.txt", "folder", "out.ps" }));
}

// -o takes the Linux path typed: no drive letters, port names or names
// found whatever their case.
TEST_F(OutputsTest, OutputNamesAreTheLinuxPathsTyped)
{
    mkdir((dir / "real").c_str(), 0755);
    symlink("real", (dir / "link").c_str());
    const struct {
        const char* typed;
        const char* written; // relative to dir
    } cases[] = {
        { "NOTES.PS", "NOTES.PS" },
        { "link/../out.ps", "out.ps" }, // the kernel's "..": the parent of real/
        { "COM1:", "COM1:" },
        { "a\\b.ps", "a\\b.ps" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        WriteFile(dir / "notes.ps", "OTHER\n");
        ProcessResult r = RunKarvoPrint({ "-o", c.typed, "a.txt" }, {}, dir / "real/..");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Count(ReadFile(dir / c.written), kProlog), 1u);
        EXPECT_EQ(ReadFile(dir / "notes.ps"), "OTHER\n");
        remove((dir / c.written).c_str());
    }
}

// Fifty runs append documents larger than the stream's buffer to one file
// at once: each document is there once and whole, and the file prints.
TEST_F(OutputsTest, ConcurrentAppendsDoNotInterleave)
{
    constexpr int kRuns = 50;
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; i++) {
        std::string input = dir / ("in" + std::to_string(i) + ".txt");
        WriteFile(input, Lines("run" + std::to_string(i), 1500));
        pids.push_back(Spawn({ "--layout", "1", "--no-line-numbers", "--append", "-o", out, input }));
    }
    for (pid_t pid : pids)
        EXPECT_EQ(ExitCode(pid), 0);
    std::string got = ReadFile(out);
    ASSERT_TRUE(WholeDocuments(got));
    EXPECT_EQ(Count(got, kProlog), size_t(kRuns));
    for (int i = 0; i < kRuns; i++) {
        std::string tag = "run" + std::to_string(i) + " line ";
        EXPECT_EQ(Count(got, "(" + tag + "1 "), 1u) << i;
        EXPECT_EQ(Count(got, "(" + tag + "1500 "), 1u) << i;
    }
    EXPECT_EQ(RenderProblems(out), "");
}

// Stops at random moments while documents are appended: the file keeps
// the whole documents of the runs before, and prints.
TEST_F(OutputsTest, StopsWhileAppendingLeaveWholeDocuments)
{
    WriteFile(dir / "big.txt", Lines("big", 20000));
    std::mt19937 rng(20261224);
    size_t whole = 0;
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        pid_t pid = Spawn({ "--layout", "4", "--append", "-o", out, dir / "a.txt", dir / "big.txt", dir / "b.txt" });
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
        kill(pid, SIGINT);
        int code = ExitCode(pid);
        EXPECT_TRUE(code == 0 || code == 130) << code;
        std::string got = ReadFile(out);
        ASSERT_TRUE(WholeDocuments(got));
        EXPECT_GE(Count(got, kProlog), whole);
        whole = Count(got, kProlog);
    }
    EXPECT_EQ(RenderProblems(out), "");
}

// A port whose device is a plain file appends, as the FILE port does:
// what the file held stays, each document of a job follows whole, and a
// job that fails keeps the documents it finished.
TEST_F(OutputsTest, APortWhoseDeviceIsAPlainFileAppends)
{
    const std::string device = dir / "regular.txt";
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        int exitCode;
        size_t documents;
    } cases[] = {
        { "a job that ends well", { "a.txt", "b.txt" }, 0, 2 },
        { "a job that fails at its second file", { "a.txt", "missing.txt" }, 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(device, "PRECIOUS\n");
        std::vector<std::string> args = { "--device", "LPT2=" + device, "-p", "LPT2" };
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        ProcessResult r = RunKarvoPrint(args, {}, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::string got = ReadFile(device);
        ASSERT_EQ(got.rfind("PRECIOUS\n", 0), 0u) << got.substr(0, 100);
        const std::string documents = got.substr(sizeof "PRECIOUS\n" - 1);
        EXPECT_TRUE(WholeDocuments(documents));
        EXPECT_EQ(Count(documents, kProlog), c.documents);
        EXPECT_NE(documents.find("alpha) show"), std::string::npos);
        EXPECT_EQ(documents.find("beta) show") != std::string::npos, c.documents == 2);
    }
}

// Stop signals at random moments while documents are appended and while
// an -o file is replaced: SIGHUP stops as SIGTERM does, and a second
// signal that comes during the cleanup cuts nothing short. The appended
// file holds whole documents, the -o file is the old one or all of the
// new, and no hidden file beside it and no scratch file is left.
TEST_F(OutputsTest, StopSignalsLeaveWholeDocumentsAndNoHiddenFile)
{
    WriteFile(dir / "big.txt", Lines("big", 100000));
    ProcessResult first = RunKarvoPrint({ "--layout", "4", dir / "a.txt" });
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Made after the first run, whose profile folder lives on in TMPDIR.
    ScratchFolder scratch;
    const struct {
        const char* name;
        std::vector<int> signals;
    } stops[] = {
        { "SIGHUP", { SIGHUP } },
        { "SIGTERM", { SIGTERM } },
        { "SIGINT twice", { SIGINT, SIGINT } },
        { "SIGTERM twice", { SIGTERM, SIGTERM } },
        { "SIGHUP, then SIGINT", { SIGHUP, SIGINT } },
        { "SIGINT, then SIGHUP and SIGTERM", { SIGINT, SIGHUP, SIGTERM } },
    };
    std::mt19937 rng(20270103);
    for (const bool append : { true, false }) {
        WriteFile(out, append ? first.out : "PRECIOUS\n");
        for (const auto& stop : stops) {
            for (int round = 0; round < 4; round++) {
                SCOPED_TRACE(std::string(append ? "appending, " : "replacing, ") + stop.name + ", round "
                    + std::to_string(round));
                // The appended file starts again from one document, so
                // that it does not grow with the rounds.
                if (append)
                    WriteFile(out, first.out);
                const std::string before = ReadFile(out);
                std::vector<std::string> args
                    = { "--layout", "4", "-o", out, dir / "a.txt", dir / "big.txt", dir / "b.txt" };
                if (append)
                    args.insert(args.begin(), "--append");
                const pid_t pid = Spawn(args);
                ASSERT_TRUE(WaitForStopHandlers(pid));
                EXPECT_TRUE(Catches(pid, SIGHUP));
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
                for (size_t i = 0; i < stop.signals.size(); i++) {
                    if (i > 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
                    kill(pid, stop.signals[i]);
                }
                const int code = ExitCode(pid);
                EXPECT_TRUE(code == 0 || code == 130) << code;
                const std::string got = ReadFile(out);
                if (append || code == 0) {
                    EXPECT_TRUE(WholeDocuments(got));
                }
                if (append) {
                    EXPECT_EQ(got.compare(0, before.size(), before), 0) << "the documents before are kept";
                    if (code == 0) {
                        EXPECT_EQ(Count(got, kProlog), 4u);
                    }
                } else if (code == 130) {
                    EXPECT_TRUE(got == before) << "a stop leaves the old file";
                } else {
                    EXPECT_EQ(Count(got, kProlog), 3u);
                }
                EXPECT_EQ(Entries(dir.path()),
                    (std::vector<std::string> { "a.txt", "b.txt", "big.txt", "folder", "out.ps" }));
                EXPECT_EQ(scratch.Names(), 0u);
            }
        }
        // What the last round left renders: the appended documents, or the
        // new ones that replaced the file; a stopped replacement left the
        // old text, which is no document.
        if (ReadFile(out) != "PRECIOUS\n") {
            EXPECT_EQ(RenderProblems(out), "");
        }
    }
}

// Started with SIGHUP ignored (nohup), karvo-print keeps it ignored: a
// hang-up does not stop the job.
TEST_F(OutputsTest, AHangupIgnoredFromTheStartStaysIgnored)
{
    WriteFile(dir / "big.txt", Lines("big", 100000));
    const pid_t pid = Spawn({ "-o", out, dir / "a.txt", dir / "big.txt" }, true);
    ASSERT_TRUE(WaitForStopHandlers(pid));
    EXPECT_FALSE(Catches(pid, SIGHUP));
    kill(pid, SIGHUP);
    EXPECT_EQ(ExitCode(pid), 0);
    const std::string got = ReadFile(out);
    EXPECT_TRUE(WholeDocuments(got));
    EXPECT_EQ(Count(got, kProlog), 2u);
}

// A file size limit is a write that fails: exit 3, "File too large",
// and the -o file as it was; not death by SIGXFSZ.
TEST_F(OutputsTest, AFileSizeLimitIsAFailedWrite)
{
    WriteFile(dir / "big.txt", Lines("big", 20000));
    WriteFile(out, "PRECIOUS\n");
    ProcessResult r = RunProcess({ "/bin/sh", "-c", "trap - XFSZ; ulimit -f 64; exec \"$0\" -o \"$1\" \"$2\"",
        KARVO_PRINT, out, dir / "big.txt" });
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err, "karvo-print: " + out + ": RC=3 - Can Not Write To Printer Port. (File too large)\n");
    EXPECT_EQ(ReadFile(out), "PRECIOUS\n");
}

// Where no nameless file can be made (as the tests' hook makes it), the
// new file beside the -o file has a name. One that a run killed by
// SIGKILL left is removed by the next run for the same file; one that a
// live run is writing is not, by a run beside it, and that run ends well.
TEST_F(OutputsTest, ANamedNewFileOfAKilledRunIsRemovedByTheNext)
{
    setenv("KARVO_NAMED_NEW_FILES", "1", 1);
    struct Unset {
        ~Unset() { unsetenv("KARVO_NAMED_NEW_FILES"); }
    } unset;
    WriteFile(dir / "big.txt", Lines("big", 400000));
    WriteFile(out, "PRECIOUS\n");
    const auto hidden = [&] {
        std::vector<std::string> names;
        for (const std::string& name : Entries(dir.path())) {
            if (name.rfind(".out.ps.karvo~", 0) == 0)
                names.push_back(name);
        }
        return names;
    };
    // Started, and writing a named new file other than the one given.
    const auto begin = [&](const std::string& other) {
        const pid_t pid = Spawn({ "-o", out, dir / "a.txt", dir / "big.txt" });
        EXPECT_TRUE(Until([&] {
            const std::vector<std::string> names = hidden();
            struct stat st;
            return names.size() == 1 && names[0] != other && stat((dir / names[0]).c_str(), &st) == 0 && st.st_size > 0;
        }));
        return pid;
    };

    const pid_t killed = begin("");
    kill(killed, SIGKILL);
    EXPECT_EQ(ExitCode(killed), 128 + SIGKILL);
    const std::vector<std::string> left = hidden();
    ASSERT_EQ(left.size(), 1u) << "a killed run leaves its named new file";
    EXPECT_EQ(ReadFile(out), "PRECIOUS\n");

    // The next run took the killed run's file away (begin waits for it).
    const pid_t live = begin(left[0]);
    const std::vector<std::string> writing = hidden();
    ProcessResult beside = RunKarvoPrint({ "-o", out, dir / "b.txt" }, {}, dir.path());
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    if (waitpid(live, nullptr, WNOHANG) == 0) {
        EXPECT_EQ(hidden(), writing) << "the live run's file is kept";
        EXPECT_EQ(Count(ReadFile(out), kProlog), 1u);
    } else {
        std::printf("the live run ended before the one beside it: its file is not checked\n");
    }
    EXPECT_EQ(ExitCode(live), 0);
    const std::string got = ReadFile(out);
    EXPECT_TRUE(WholeDocuments(got));
    EXPECT_EQ(Count(got, kProlog), 2u) << "the live run's documents, committed last";
    EXPECT_TRUE(hidden().empty());
}

// -o through links, over hard links, over another user's file and in a
// folder the user may not write: a failed job (its second input missing)
// leaves the old bytes, a good one the new; the links, the owner and the
// mode stay either way, and nothing is left beside the file or in TMPDIR.
class ReplaceKeepsTest : public testing::Test {
protected:
    void SetUp() override
    {
        chmod(dir.path().c_str(), 0755);
        WriteFile(dir / "a.txt", "alpha\n");
        chmod((dir / "a.txt").c_str(), 0644);
        mkdir(scratch.c_str(), 0777);
        chmod(scratch.c_str(), 01777);
    }
    TempDir dir;
    const std::string scratch = dir / "scratch";
};

struct KeptFile {
    std::string bytes;
    struct stat st;
};

KeptFile Look(const std::string& path)
{
    KeptFile k { ReadFile(path), {} };
    stat(path.c_str(), &k.st);
    return k;
}

TEST_F(ReplaceKeepsTest, LinksOwnerAndModeStayAndAFailedJobLeavesTheOldBytes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a file to nobody and to become nobody";
    constexpr uid_t kNobody = 65534;
    const std::string real = dir / "real.ps";
    const std::string ro = dir / "ro";
    const struct {
        const char* name;
        std::function<void()> make; // makes the files; real is the one to look at
        std::string output;         // what -o names
        bool asNobody;
        std::vector<std::string> alsoReal; // other names that must be real's inode
    } cases[] = {
        { "a symbolic link", [&] { symlink("real.ps", (dir / "link.ps").c_str()); }, dir / "link.ps", false, {} },
        { "a link to a link in another folder",
            [&] {
                mkdir((dir / "sub").c_str(), 0755);
                symlink("../real.ps", (dir / "sub/mid.ps").c_str());
                symlink("sub/mid.ps", (dir / "link.ps").c_str());
            },
            dir / "link.ps", false, {} },
        { "a hard link", [&] { link(real.c_str(), (dir / "twin.ps").c_str()); }, real, false, { dir / "twin.ps" } },
        { "a file of another user", [&] { chown(real.c_str(), kNobody, kNobody); }, real, false, {} },
        { "a folder nobody may not write",
            [&] {
                mkdir(ro.c_str(), 0755);
                rename(real.c_str(), (ro + "/real.ps").c_str());
                chmod((ro + "/real.ps").c_str(), 0666);
            },
            ro + "/real.ps", true, {} },
    };
    for (const auto& c : cases) {
        for (const bool fails : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (fails ? ", a failed job" : ", a job that ends well"));
            std::filesystem::remove_all(ro);
            std::filesystem::remove_all(dir / "sub");
            for (const char* name : { "link.ps", "twin.ps", "real.ps" })
                unlink((dir / name).c_str());
            WriteFile(real, "PRECIOUS\n");
            chmod(real.c_str(), 0640);
            c.make();
            const std::string target = c.asNobody ? ro + "/real.ps" : real;
            const KeptFile before = Look(target);
            std::vector<std::string> args = { KARVO_PRINT, "-o", c.output, dir / "a.txt" };
            if (fails)
                args.push_back(dir / "missing.txt");
            int exitCode;
            if (c.asNobody) {
                exitCode = RunAsNobody([&] { return RunProcess(args, { "TMPDIR=" + scratch }).exitCode; });
                if (exitCode == kCouldNotBecomeNobody)
                    GTEST_SKIP() << "cannot become nobody";
            } else {
                exitCode = RunProcess(args, { "TMPDIR=" + scratch }).exitCode;
            }
            EXPECT_EQ(exitCode, fails ? 1 : 0);
            const KeptFile after = Look(target);
            if (fails) {
                EXPECT_EQ(after.bytes, "PRECIOUS\n");
            } else {
                EXPECT_EQ(Count(after.bytes, kProlog), 1u);
                EXPECT_TRUE(WholeDocuments(after.bytes));
                EXPECT_EQ(RenderProblems(target), "");
            }
            EXPECT_EQ(after.st.st_mode, before.st.st_mode);
            EXPECT_EQ(after.st.st_uid, before.st.st_uid);
            EXPECT_EQ(after.st.st_gid, before.st.st_gid);
            EXPECT_EQ(after.st.st_nlink, before.st.st_nlink);
            struct stat st;
            if (c.output != target) {
                ASSERT_EQ(lstat(c.output.c_str(), &st), 0);
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is still a link";
            }
            for (const std::string& other : c.alsoReal) {
                ASSERT_EQ(stat(other.c_str(), &st), 0);
                EXPECT_EQ(st.st_ino, after.st.st_ino) << other << " is still a link of the file";
                EXPECT_EQ(ReadFile(other), after.bytes);
            }
            for (const std::string& folder : { dir.path(), std::filesystem::path(target).parent_path().string() }) {
                for (const std::string& name : Entries(folder))
                    EXPECT_NE(name[0], '.') << name << " left in " << folder;
            }
            EXPECT_TRUE(Entries(scratch).empty()) << "left in TMPDIR: " << Entries(scratch).size();
        }
    }
}

// An -o file with another hard link, written in place, on a file system
// too full for its new length: the room is asked for before a byte is
// overwritten, so the job fails with the cause (exit 3) and the old bytes,
// their length and the link are as they were. On a file system that
// cannot reserve room (ramfs), the write in place goes as before. Each is
// a file system of a mount namespace of the test's own.
TEST_F(ReplaceKeepsTest, AFileSystemTooFullForTheNewLengthLeavesTheOldFileWhole)
{
    const std::string mounted = dir / "mounted";
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    WriteFile(dir / "big.txt", Lines("big", 2000));
    const std::string script = "mount -t \"$3\" -o size=64k none \"$1\" || exit 99\n"
                               "head -c 8192 /dev/zero | tr '\\000' P >\"$1/out.ps\"\n"
                               "ln \"$1/out.ps\" \"$1/twin.ps\"\n"
                               "cp \"$1/out.ps\" \"$4/old.ps\"\n"
                               "[ \"$3\" = ramfs ] || head -c 40960 /dev/zero >\"$1/filler\"\n"
                               "TMPDIR=\"$4/scratch\" \"$0\" -o \"$1/out.ps\" \"$2\"\n"
                               "echo \"exit $?\"\n"
                               "stat -c 'links %h' \"$1/out.ps\"\n"
                               "cmp -s \"$1/out.ps\" \"$1/twin.ps\" && echo twins\n"
                               "cp \"$1/out.ps\" \"$4/after.ps\"\n"
                               "ls -A \"$1\"";
    const struct {
        const char* type;
        bool full;
    } cases[] = { { "tmpfs", true }, { "ramfs", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ProcessResult r = RunProcess({ "/usr/bin/unshare", "-m", "/bin/sh", "-c", script, KARVO_PRINT, mounted,
            dir / "big.txt", c.type, dir.path() });
        if (r.out.find("exit ") == std::string::npos)
            GTEST_SKIP() << "no " << c.type << " of our own here: " << r.err;
        const std::string old = ReadFile(dir / "old.ps");
        const std::string after = ReadFile(dir / "after.ps");
        if (c.full) {
            EXPECT_EQ(r.out, "exit 3\nlinks 2\ntwins\nfiller\nout.ps\ntwin.ps\n");
            EXPECT_EQ(r.err,
                "karvo-print: " + mounted
                    + "/out.ps: RC=3 - Can Not Write To Printer Port. (No space left on device)\n");
            EXPECT_EQ(after.size(), old.size());
            EXPECT_TRUE(after == old) << "the old file is whole";
        } else {
            EXPECT_EQ(r.out, "exit 0\nlinks 2\ntwins\nout.ps\ntwin.ps\n") << r.err;
            EXPECT_EQ(Count(after, kProlog), 1u);
            EXPECT_TRUE(WholeDocuments(after));
        }
        EXPECT_TRUE(Entries(scratch).empty()) << "left in TMPDIR: " << Entries(scratch).size();
    }
}

// Where the old file cannot be written, the job is refused at once and the
// file is as it was.
TEST_F(ReplaceKeepsTest, AFileThatMayNotBeWrittenInPlaceIsRefusedAndKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to become nobody";
    const std::string ro = dir / "ro";
    mkdir(ro.c_str(), 0755);
    WriteFile(ro + "/real.ps", "PRECIOUS\n");
    chmod((ro + "/real.ps").c_str(), 0644);
    const int exitCode = RunAsNobody([&] {
        ProcessResult r = RunProcess({ KARVO_PRINT, "-o", ro + "/real.ps", dir / "a.txt" }, { "TMPDIR=" + scratch });
        return r.err.find("Permission denied") == std::string::npos ? 50 : r.exitCode;
    });
    if (exitCode == kCouldNotBecomeNobody)
        GTEST_SKIP() << "cannot become nobody";
    EXPECT_EQ(exitCode, 2); // the output cannot be opened
    EXPECT_EQ(ReadFile(ro + "/real.ps"), "PRECIOUS\n");
    EXPECT_EQ(Entries(ro), (std::vector<std::string> { "real.ps" }));
}

} // namespace

namespace {

// A whole PDF: its header, its end, and qpdf finds nothing wrong in it.
testing::AssertionResult WholePdf(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    if (bytes.rfind("%PDF-", 0) != 0 || bytes.find("%%EOF") == std::string::npos)
        return testing::AssertionFailure() << path << " is no whole PDF (" << bytes.size() << " bytes)";
    ProcessResult check = RunProcess({ "/usr/bin/qpdf", "--check", path });
    if (check.exitCode != 0)
        return testing::AssertionFailure() << check.out << check.err;
    return testing::AssertionSuccess();
}

} // namespace

// A PDF job stopped at any moment leaves the old file as it was and no
// hidden file; one that ends leaves the whole PDF.
TEST_F(OutputsTest, AStoppedPdfLeavesTheOldFile)
{
    if (access("/usr/bin/qpdf", X_OK) != 0)
        GTEST_SKIP() << "qpdf is not installed";
    WriteFile(dir / "big.txt", Lines("big", 60000));
    const std::string pdf = dir / "out.pdf";
    std::mt19937 random(23);
    int stopped = 0, ended = 0;
    for (int round = 0; round < 12; round++) {
        WriteFile(pdf, "PRECIOUS\n");
        pid_t pid = Spawn({ "-o", pdf, dir / "big.txt" });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        kill(pid, round % 2 ? SIGTERM : SIGINT);
        const int code = ExitCode(pid);
        SCOPED_TRACE("round " + std::to_string(round) + ", exit " + std::to_string(code));
        if (code == 0) {
            ended++;
            EXPECT_TRUE(WholePdf(pdf));
        } else {
            stopped++;
            EXPECT_EQ(code, 130) << "a stop by either signal";
            EXPECT_EQ(ReadFile(pdf), "PRECIOUS\n");
        }
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string> { "a.txt", "b.txt", "big.txt", "folder", "out.pdf" }));
    }
    EXPECT_GT(stopped, 0) << "no stop came while the job ran";
    RecordProperty("ended", ended);
}

// A PDF goes into a device or a FIFO as it is made.
TEST_F(OutputsTest, APdfIsWrittenIntoADeviceOrAFifo)
{
    if (access("/usr/bin/qpdf", X_OK) != 0)
        GTEST_SKIP() << "qpdf is not installed";
    ProcessResult toNull = RunKarvoPrint({ "--format", "pdf", "-o", "/dev/null", dir / "a.txt" });
    EXPECT_EQ(toNull.exitCode, 0) << toNull.err;
    const std::string fifo = dir / "pdf.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo);
    ProcessResult toFifo = RunKarvoPrint({ "--format", "pdf", "-o", fifo, dir / "a.txt", dir / "b.txt" });
    EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
    WriteFile(dir / "from-fifo.pdf", reader.Finish());
    EXPECT_TRUE(WholePdf(dir / "from-fifo.pdf"));
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still one";
}
