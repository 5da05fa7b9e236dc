// karvo-print as a user runs it: files in, documents out, exit status and
// one line on stderr for each thing that went wrong.
#include "tests/stress/stresslib.h"
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class KarvoPrintTest : public testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir / "a.txt", "alpha\n");
        WriteFile(dir / "b.txt", "beta\n");
    }
    TempDir dir;
};

TEST_F(KarvoPrintTest, HelpAndVersion)
{
    ProcessResult help = RunKarvoPrint({ "--help" });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.find("Usage: karvo-print [OPTION]... [FILE]..."), 0u);
    ProcessResult version = RunKarvoPrint({ "--version" });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "karvo-print (KARVO) 2.00\nCopyright (c) 2027 The KARVO developers\n");
}

TEST_F(KarvoPrintTest, MistakesExit64WithOneLine)
{
    const std::vector<std::vector<std::string>> rows = {
        { "--layout", "5", dir / "a.txt" },
        { "--nonsense", dir / "a.txt" },
        { "--watermark-text", "much too long a line", dir / "a.txt" },
        { "--title", std::string(4096, 't'), "-" },
        { "--no-dsc", "--footer", "$% of $=", dir / "a.txt" },
    };
    for (const auto& args : rows) {
        ProcessResult r = RunKarvoPrint(args);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("karvo-print: "), 0u);
        EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    }
    EXPECT_EQ(RunKarvoPrint({ dir / "a.txt" }, { "SOURCE_DATE_EPOCH=soon" }).exitCode, 64);
}

// CUPS job options with nothing that prints through CUPS, and a printer
// with an output file, are mistakes said before anything is printed,
// never options dropped without a word.
TEST_F(KarvoPrintTest, CupsOptionsWithoutCupsAndAPrinterWithAFile)
{
    const std::string noCups = "karvo-print: -O gives options to CUPS jobs, and nothing here prints through CUPS: "
                               "add -P NAME, or -p with a port that prints on CUPS\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        { { "-O", "page-ranges=2", dir / "a.txt" }, noCups },
        { { "-O", "page-ranges=2", "-o", dir / "out.ps", dir / "a.txt" }, noCups },
        { { "--cups-option=fit-to-page", "-p", "FILE", "-o", dir / "out.ps", dir / "a.txt" }, noCups },
        { { "-O", "number-up=2", "-p", "LPT2", dir / "a.txt" },
            "karvo-print: -O gives options to CUPS jobs, and LPT2 prints on /dev/lp1, not through CUPS: add -P "
            "NAME, or point the port at CUPS (--set-port)\n" },
        { { "--device", "LPT1=" + (dir / "device"), "-p", "LPT1", "-O", "copies=2", dir / "a.txt" },
            "karvo-print: -O gives options to CUPS jobs, and LPT1 prints on " + (dir / "device")
                + ", not through CUPS: add -P NAME, or point the port at CUPS (--set-port)\n" },
        { { "-P", "office", "-o", dir / "out.ps", dir / "a.txt" },
            "karvo-print: -P sends to a printer, -o to a file: choose one\n" },
        { { "-d", "office", "-o", "-", dir / "a.txt" },
            "karvo-print: -P sends to a printer, -o to a file: choose one\n" },
    };
    for (const auto& row : rows) {
        ProcessResult r = RunKarvoPrint(row.args);
        EXPECT_EQ(r.exitCode, 64) << testing::PrintToString(row.args);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(FileExists(dir / "out.ps"));
        EXPECT_FALSE(FileExists(dir / "device"));
    }
}

// Standard input is one document, from a pipe or a file: without FILE,
// or as FILE -, among other files; -o - is standard output.
TEST_F(KarvoPrintTest, StandardInput)
{
    const std::string program = KARVO_PRINT;
    auto shell = [&](const std::string& script) {
        return RunProcess({ "/bin/sh", "-c", script, program }, kFixedClock, dir.path());
    };
    const struct {
        const char* script;
        size_t documents;
        const char* header; // standard input's header line
        const char* line;   // a line of standard input's text
    } cases[] = {
        { "printf 'one\\ntwo\\n' | \"$0\" --factory-settings", 1, "(\\(standard input\\)) show", "( 2 two) show crlf" },
        { "\"$0\" --factory-settings - < a.txt", 1, "(\\(standard input\\)) show", "( 1 alpha) show crlf" },
        { "printf 'one\\n' | \"$0\" --factory-settings --title 'my notes' -o -", 1, "(my notes) show",
            "( 1 one) show crlf" },
        { "printf 'one\\n' | \"$0\" --factory-settings a.txt - b.txt", 3, "(\\(standard input\\)) show",
            "( 1 one) show crlf" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ProcessResult r = shell(c.script);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Count(r.out, kDocumentStart), c.documents);
        EXPECT_EQ(Count(r.out, c.header), 1u);
        EXPECT_NE(r.out.find(c.line), std::string::npos);
    }
    // Standard input that is the output file is refused, as any input.
    ProcessResult same = shell("\"$0\" -o a.txt < a.txt");
    EXPECT_EQ(same.exitCode, 2) << same.err;
    EXPECT_EQ(ReadFile(dir / "a.txt"), "alpha\n");
    // Without FILE, standard input not a terminal (here /dev/null) is read.
    ProcessResult empty = RunKarvoPrint({ "--factory-settings" });
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(Count(empty.out, kDocumentStart), 1u);
}

// karvo-print with the descriptor input as its standard input, as the
// user nobody when asked; its output and messages are kept in files of
// dir that the test made, so that nobody may write them.
ProcessResult RunWithInput(int input, const std::vector<std::string>& args, const TempDir& dir, bool asNobody)
{
    ProcessResult result;
    const std::string outPath = dir / "stdin.out";
    const std::string errPath = dir / "stdin.err";
    const int out = open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0)
        return result;
    auto exec = [&] {
        if (dup2(input, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            return 127;
        setenv("SOURCE_DATE_EPOCH", "700000000", 1);
        setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
        std::vector<char*> argv = { const_cast<char*>(KARVO_PRINT) };
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KARVO_PRINT, argv.data());
        return 127;
    };
    if (asNobody) {
        result.exitCode = RunAsNobody(exec);
    } else if (const pid_t pid = fork(); pid == 0) {
        _exit(exec());
    } else {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(out);
    close(err);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

// Standard input is descriptor 0 as it is, never opened again by name: a
// socket (inetd, a socket unit), a regular file of which the caller has
// read a line (printed from there on), a pipe made by another user (sudo
// -u), a terminal. Each prints the document that the same text gives from
// a pipe of our own, under automatic (which reads a file ahead and copies
// anything else first) and as-is.
TEST_F(KarvoPrintTest, StandardInputIsReadAsItIs)
{
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e aus K\xc3\xb6ln\n\xe2\x80\x9eso\xe2\x80\x9c \xe2\x80\x93 fertig\n";
    const std::string before = "a line read before\n";
    WriteFile(dir / "later.txt", before + text);
    auto filledPipe = [&] {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fds[1]);
        return written ? fds[0] : -1;
    };
    std::vector<int> masters;
    const struct {
        const char* name;
        bool asNobody;
        std::function<int()> input; // a descriptor, -1 when it cannot be made here
    } cases[] = {
        { "a socket", false,
            [&] {
                int fds[2];
                if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
                    return -1;
                const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
                shutdown(fds[1], SHUT_WR);
                close(fds[1]);
                return written ? fds[0] : -1;
            } },
        { "a file read up to its second line", false,
            [&] {
                const int fd = open((dir / "later.txt").c_str(), O_RDONLY | O_CLOEXEC);
                std::string line(before.size(), '\0');
                if (fd < 0 || read(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    return -1;
                return fd;
            } },
        { "a pipe another user made", true, filledPipe },
        { "a terminal", false,
            [&] {
                const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                    return -1;
                const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
                // The lines, then Ctrl-D at a line's start: the end.
                const std::string typed = text + "\x04";
                if (slave < 0 || write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
                    return -1;
                // The master stays open to the test's end, so that the
                // terminal does not hang up.
                masters.push_back(master);
                return slave;
            } },
    };
    const std::vector<std::vector<std::string>> optionRows = {
        { "--factory-settings", "-" },
        { "--factory-settings", "--encoding", "as-is", "-" },
    };
    for (const std::vector<std::string>& options : optionRows) {
        SCOPED_TRACE(options.size() == 2 ? "automatic" : "as-is");
        const int pipe = filledPipe();
        ASSERT_GE(pipe, 0);
        const ProcessResult expected = RunWithInput(pipe, options, dir, false);
        close(pipe);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        ASSERT_NE(expected.out.find("(\\(standard input\\)) show"), std::string::npos);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const int input = c.input();
            if (input < 0) {
                ADD_FAILURE() << "cannot make the input: " << strerror(errno);
                continue;
            }
            const ProcessResult r = RunWithInput(input, options, dir, c.asNobody);
            close(input);
            if (r.exitCode == kCouldNotBecomeNobody && c.asNobody)
                continue; // not root: no other user to be
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.out == expected.out) << r.out.size() << " bytes, from a pipe " << expected.out.size();
            EXPECT_EQ(r.out.find("read before"), std::string::npos);
        }
    }
    for (int master : masters)
        close(master);
}

// Ctrl-C while karvo-print waits for a standard input that has nothing to
// read yet (a pipe, a socket; copied first, or read as it comes): the
// stop as any other, exit 130, and the descriptor it shares with the
// caller keeps its flags (it still blocks).
TEST_F(KarvoPrintTest, InterruptWhileStandardInputWaits)
{
    const struct {
        const char* name;
        int domain; // 0: a pipe
        const char* encoding;
    } cases[] = {
        { "a pipe, copied", 0, "auto" },
        { "a socket, copied", AF_UNIX, "auto" },
        { "a pipe, as it comes", 0, "as-is" },
        { "a socket, as it comes", AF_UNIX, "as-is" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(c.domain ? socketpair(c.domain, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : pipe2(fds, O_CLOEXEC), 0);
        ASSERT_EQ(write(fds[1], "one\n", 4), 4);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(err, 2);
            int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
            dup2(out, 1);
            execl(KARVO_PRINT, KARVO_PRINT, "--encoding", c.encoding, static_cast<char*>(nullptr));
            _exit(127);
        }
        // Its line read, karvo-print waits for more.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(pid, SIGINT);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 10000 && ended == 0; i++) {
            ended = waitpid(pid, &status, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the stop did not end the wait";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << ReadFile(dir / "err");
        EXPECT_EQ(ReadFile(dir / "err"), "karvo-print: printing stopped\n");
        EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
        close(fds[0]);
        close(fds[1]);
    }
}

// Sheets as Ghostscript's bounding box device counts them.
size_t Sheets(const std::string& path)
{
    ProcessResult r = RunProcess({ "/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox", path });
    return Count(r.err, "%%BoundingBox:");
}

// One PDF of every document, by an -o name or --format, with the sheets
// of the PostScript and its text; a job that fails leaves no PDF.
TEST_F(KarvoPrintTest, PdfOutput)
{
    if (access("/usr/bin/gs", X_OK) != 0)
        GTEST_SKIP() << "no Ghostscript";
    std::string lines;
    for (int i = 1; i <= 300; i++)
        lines += "line " + std::to_string(i) + "\n";
    WriteFile(dir / "long.txt", lines);
    ProcessResult ps = RunKarvoPrint({ "--layout", "4", dir / "a.txt", dir / "long.txt" }, kFixedClock);
    ASSERT_EQ(ps.exitCode, 0) << ps.err;
    WriteFile(dir / "both.ps", ps.out);

    ProcessResult pdf
        = RunKarvoPrint({ "--layout", "4", "-o", dir / "both.PDF", dir / "a.txt", dir / "long.txt" }, kFixedClock);
    ASSERT_EQ(pdf.exitCode, 0) << pdf.err;
    EXPECT_EQ(ReadFile(dir / "both.PDF").rfind("%PDF-", 0), 0u);
    EXPECT_EQ(Sheets(dir / "both.PDF"), Sheets(dir / "both.ps"));
    EXPECT_GT(Sheets(dir / "both.ps"), 1u);
    ProcessResult text
        = RunProcess({ "/usr/bin/gs", "-q", "-dSAFER", "-sDEVICE=txtwrite", "-o", "-", dir / "both.PDF" });
    EXPECT_NE(text.out.find("alpha"), std::string::npos);
    EXPECT_NE(text.out.find("line 300"), std::string::npos);

    ProcessResult toStdout = RunKarvoPrint({ "--format", "pdf", dir / "a.txt" });
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out.rfind("%PDF-", 0), 0u);

    // A missing input: the old PDF stays. No Ghostscript: the PDF is
    // made all the same, by the program itself.
    const std::string before = ReadFile(dir / "both.PDF");
    ProcessResult failed = RunKarvoPrint({ "-o", dir / "both.PDF", dir / "a.txt", dir / "missing.txt" });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "both.PDF"), before);
    ProcessResult noGs = RunKarvoPrint({ "-o", dir / "new.pdf", dir / "a.txt" }, { "PATH=/nonexistent" });
    EXPECT_EQ(noGs.exitCode, 0) << noGs.err;
    EXPECT_EQ(noGs.err, "");
    EXPECT_EQ(ReadFile(dir / "new.pdf").rfind("%PDF-", 0), 0u);
}

// Watermark lines of up to 15 characters in any script: "Черновик" and
// lines of 15 Cyrillic letters or ideographs print whole, in every
// layout, and the PDF made of the document by ps2pdf gives them back.
TEST_F(KarvoPrintTest, WatermarkLinesOfFifteenCharactersReadBack)
{
    const std::string report = dir / "отчёт.txt";
    WriteFile(report, "Отчёт о работе за март\nВсё готово к печати.\n");
    const std::vector<std::string> lines = { "Черновик", "ЧерновикЧернови", "漢字かなカナ混じり文、中文字符" };
    auto squeezed = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c != ' ' && c != '\n' && c != '\f')
                out += c;
        }
        return out;
    };
    for (const char* layout : { "1", "2", "4" }) {
        for (const char* watermark : { "dark", "outline" }) {
            SCOPED_TRACE(std::string("layout ") + layout + ", watermark " + watermark);
            const std::string ps = dir / "report.ps";
            const std::string pdf = dir / "report.pdf";
            ProcessResult r = RunKarvoPrint(
                { "--factory-settings", "--layout", layout, "--watermark", watermark, "--watermark-text", lines[0],
                    "--watermark-text", lines[1], "--watermark-text", lines[2], "-o", ps, report },
                kFixedClock);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            ProcessResult made = RunProcess({ "/usr/bin/ps2pdf", ps, pdf });
            ASSERT_EQ(made.exitCode, 0) << "ps2pdf (Ghostscript) is needed: " << made.err;
            ProcessResult text = RunProcess({ "/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-" });
            ASSERT_EQ(text.exitCode, 0) << "pdftotext (poppler-utils) is needed: " << text.err;
            const std::string back = squeezed(text.out);
            EXPECT_NE(back.find("Отчётоработезамарт"), std::string::npos) << text.out;
            for (const std::string& line : lines)
                EXPECT_NE(back.find(line), std::string::npos) << line << "\n" << text.out;
        }
    }
    ProcessResult longer = RunKarvoPrint({ "--watermark-text", "ЧерновикЧерновик", report });
    EXPECT_EQ(longer.exitCode, 64);
    EXPECT_EQ(longer.err, "karvo-print: --watermark-text: 'ЧерновикЧерновик' is not a line of at most 15 characters\n");
}

TEST_F(KarvoPrintTest, FailuresNameTheFileAndTheCause)
{
    struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } const rows[] = {
        { { dir / "a.txt", dir / "missing.txt" }, 1,
            "karvo-print: " + dir / "missing.txt" + ": RC=1 - Can Not Open Input-File. (No such file or directory)\n" },
        { { "-p", "LPT2", "--device", "LPT2=" + dir / "nodev", dir / "a.txt" }, 2,
            "karvo-print: LPT2 (" + dir / "nodev"
                + "): RC=2 - Can Not Access Printer Port. (No such file or directory)\n" },
        // An -o file whose folder is not there: the folder, normalised.
        { { "-o", dir / "nodir/out.ps", dir / "a.txt" }, 2,
            "karvo-print: " + dir / "nodir/out.ps" + ": cannot make the file: the folder " + dir / "nodir"
                + " does not exist\n" },
        { { "-o", dir / "nodir/./deeper//out.pdf", dir / "a.txt" }, 2,
            "karvo-print: " + dir / "nodir/./deeper//out.pdf" + ": cannot make the file: the folder "
                + dir / "nodir/deeper" + " does not exist\n" },
        { { "--append", "-o", dir / "nodir/../nodir/out.ps", dir / "a.txt" }, 2,
            "karvo-print: " + dir / "nodir/../nodir/out.ps" + ": cannot make the file: the folder " + dir / "nodir"
                + " does not exist\n" },
        { { "-o", dir / "a.txt/out.ps", dir / "b.txt" }, 2,
            "karvo-print: " + dir / "a.txt/out.ps" + ": cannot make the file: " + dir / "a.txt"
                + " is a file, not a folder\n" },
        { { "-o", "/dev/full", dir / "a.txt" }, 3,
            "karvo-print: /dev/full: RC=3 - Can Not Write To Printer Port. (No space left on device)\n" },
    };
    for (const auto& row : rows) {
        ProcessResult r = RunKarvoPrint(row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
        EXPECT_EQ(r.err, row.err);
    }
}

TEST_F(KarvoPrintTest, ReadFailureExits4)
{
    if (!ProcMemFailsReads())
        GTEST_SKIP() << "/proc/self/mem does not fail a read here";
    ProcessResult r = RunKarvoPrint({ "/proc/self/mem", dir / "a.txt" });
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, "karvo-print: /proc/self/mem: RC=4 - Can Not Read Input-File. (Input/output error)\n");
    EXPECT_EQ(Count(r.out, "%!PS-Adobe"), 1u);
    ASSERT_GE(r.out.size(), 7u);
    EXPECT_EQ(r.out.substr(r.out.size() - 7), "%%EOF\r\n") << "the document is still finished";
    // A job that did not end well replaces no -o file.
    WriteFile(dir / "out.ps", "PRECIOUS\n");
    r = RunKarvoPrint({ "-o", dir / "out.ps", "/proc/self/mem", dir / "a.txt" });
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(ReadFile(dir / "out.ps"), "PRECIOUS\n");
}

TEST_F(KarvoPrintTest, StandardOutputAndOutputFileAgree)
{
    ProcessResult r = RunKarvoPrint({ dir / "a.txt", dir / "b.txt" }, kFixedClock);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Count(r.out, kDocumentStart), 2u);
    EXPECT_EQ(CountDocumentEnds(r.out), 2u);
    EXPECT_NE(r.out.find("(Sat Mar 07 20:26:40 1992) rightjustify"), std::string::npos);

    WriteFile(dir / "out.ps", "old contents");
    ASSERT_EQ(RunKarvoPrint({ "-o", dir / "out.ps", dir / "a.txt", dir / "b.txt" }, kFixedClock).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "out.ps"), r.out) << "-o replaces; output is reproducible";

    ASSERT_EQ(RunKarvoPrint({ "-o", dir / "out.ps", "--append", dir / "a.txt" }, kFixedClock).exitCode, 0);
    EXPECT_EQ(Count(ReadFile(dir / "out.ps"), kDocumentStart), 3u);
}

// -o on a FIFO: the reader gets the document and nothing before it.
TEST_F(KarvoPrintTest, OutputFifoGetsTheDocument)
{
    ProcessResult r = RunKarvoPrint({ dir / "a.txt" }, kFixedClock);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<size_t>(n));
        close(fd);
    });
    ProcessResult f = RunKarvoPrint({ "-o", fifo, dir / "a.txt" }, kFixedClock);
    reader.join();
    EXPECT_EQ(f.exitCode, 0) << f.err;
    EXPECT_EQ(got, r.out);
}

// Output files that are not plain files are written into as they are,
// by -o (replacing or appending, PostScript or PDF) and by the FILE port,
// whether the job ends well or fails: a FIFO's reader gets the documents
// of the job, a device node is still the same device afterwards, and
// nothing is left beside either.
TEST_F(KarvoPrintTest, OutputsThatAreNoPlainFilesAreWrittenInPlace)
{
    const bool gs = access("/usr/bin/gs", X_OK) == 0;
    enum class Kind { Fifo, Device };
    const struct {
        const char* name;
        const char* file;
        std::vector<std::string> args; // "@" stands for the file's path
        int exitCode;
        int documents; // what a FIFO's reader gets; -1 for a PDF
    } rows[] = {
        { "-o", "out.ps", { "-o", "@", "a.txt", "b.txt" }, 0, 2 },
        { "-o, appending", "out.ps", { "--append", "-o", "@", "a.txt", "b.txt" }, 0, 2 },
        { "-o, a job that fails", "out.ps", { "-o", "@", "a.txt", "missing.txt" }, 1, 1 },
        { "-o, a PDF", "out.pdf", { "-o", "@", "a.txt", "b.txt" }, 0, -1 },
        { "the FILE port", "Output1.ps", { "-p", "FILE", "a.txt", "b.txt" }, 0, 2 },
    };
    for (Kind kind : { Kind::Fifo, Kind::Device }) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(kind == Kind::Fifo ? "a FIFO, " : "a device node, ") + row.name);
            if (row.documents < 0 && !gs)
                continue; // no Ghostscript: no PDF
            const std::string path = dir / row.file;
            if (kind == Kind::Fifo) {
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            } else if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                GTEST_SKIP() << "no device node can be made here (mknod: " << strerror(errno) << ")";
            }
            std::vector<std::string> args = row.args;
            for (std::string& a : args)
                if (a == "@")
                    a = path;
            std::optional<FifoReader> reader;
            if (kind == Kind::Fifo)
                reader.emplace(path);
            ProcessResult r = RunKarvoPrint(args, kFixedClock, dir.path());
            const std::string got = reader ? reader->Finish() : std::string();
            EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0) << "the output is still there";
            if (kind == Kind::Device) {
                EXPECT_TRUE(S_ISCHR(st.st_mode));
                EXPECT_EQ(st.st_rdev, makedev(1, 3));
            } else if (row.documents < 0) {
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
                EXPECT_EQ(got.rfind("%PDF-", 0), 0u) << got.substr(0, 200);
            } else {
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
                EXPECT_EQ(Count(got, kDocumentStart), size_t(row.documents));
                EXPECT_EQ(CountDocumentEnds(got), size_t(row.documents));
            }
            auto entries = std::filesystem::directory_iterator(dir.path());
            EXPECT_EQ(std::distance(begin(entries), end(entries)), 3) << "a.txt, b.txt and the output alone";
            unlink(path.c_str());
        }
    }
}

TEST_F(KarvoPrintTest, FileNameHeaderIsTheAbsolutePath)
{
    ProcessResult r = RunKarvoPrint({ "--layout", "1", "a.txt" }, {}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(" + dir / "a.txt" + ") show\r\n"), std::string::npos);
}

// The header shows the path lexically normalised: no "." components,
// doubled slashes or ".." components. A path through a symbolic link
// stays the path as given; only its "." and ".." are taken out.
TEST_F(KarvoPrintTest, FileNameHeaderIsNormalised)
{
    mkdir((dir / "sub").c_str(), 0755);
    mkdir((dir / "elsewhere").c_str(), 0755);
    WriteFile(dir / "elsewhere/c.txt", "gamma\n");
    ASSERT_EQ(symlink("elsewhere", (dir / "link").c_str()), 0);
    struct {
        std::string given;
        std::string workingDirectory;
        std::string shown;
    } const rows[] = {
        { "./a.txt", dir.path(), dir / "a.txt" },
        { "sub/../a.txt", dir.path(), dir / "a.txt" },
        { "../" + dir.path().substr(dir.path().rfind('/') + 1) + "/./a.txt", dir.path(), dir / "a.txt" },
        { dir / "sub/.//..//b.txt", "/", dir / "b.txt" },
        { dir / "link/./c.txt", "/", dir / "link/c.txt" },
        { "link/../link/c.txt", dir.path(), dir / "link/c.txt" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given);
        ProcessResult r = RunKarvoPrint({ "--layout", "1", row.given }, {}, row.workingDirectory);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("(" + row.shown + ") show\r\n"), std::string::npos) << r.out.substr(0, 4000);
        EXPECT_EQ(r.out.find("/./"), std::string::npos);
        EXPECT_EQ(r.out.find("/../"), std::string::npos);
    }
}

// --pages prints the sheets that show a page asked for, numbered as in the
// whole document, and leaves the others out; the DSC ordinals count the
// sheets printed.
TEST_F(KarvoPrintTest, PagesPrintsTheSheetsOfThePagesAskedFor)
{
    std::string text;
    for (int page = 1; page <= 10; page++) {
        for (int line = 0; line < 66; line++)
            text += "text of page " + std::to_string(page) + "\n";
    }
    // Two pages more, empty ones, as the printer turns them: a feed on a
    // page just begun turns it too.
    text += "\f\f";
    WriteFile(dir / "ten.txt", text);
    const struct {
        const char* layout;
        const char* pages;
        std::vector<std::string> marks; // %%Page: lines
        std::vector<int> printed;       // pages whose text is there
    } rows[] = {
        { "1", "2-3,9-", { "2 1", "3 2", "9 3", "10 4", "11 5", "12 6" }, { 2, 3, 9, 10 } },
        { "1", "10", { "10 1" }, { 10 } },
        { "2", "4,5", { "3-4 1", "5-6 2" }, { 3, 4, 5, 6 } },
        { "4", "-1", { "1-4 1" }, { 1, 2, 3, 4 } },
        { "4", "12-", { "9-12 1" }, { 9, 10 } },
        { "2", "13-", {}, {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("--layout ") + row.layout + " --pages " + row.pages);
        ProcessResult r = RunKarvoPrint({ "--factory-settings", "--layout", row.layout, "--pages", row.pages,
            "--no-line-numbers", dir / "ten.txt" });
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> marks;
        for (const std::string& line : SplitLines(r.out)) {
            if (line.rfind("%%Page: ", 0) == 0)
                marks.push_back(line.substr(8));
        }
        EXPECT_EQ(marks, row.marks);
        EXPECT_NE(r.out.find("%%Pages: " + std::to_string(row.marks.size()) + "\r\n%%EOF\r\n"), std::string::npos);
        for (int page = 1; page <= 10; page++) {
            const bool printed = std::count(row.printed.begin(), row.printed.end(), page) == 1;
            EXPECT_EQ(Count(r.out, "(text of page " + std::to_string(page) + ") show"), printed ? 66u : 0u) << page;
        }
        EXPECT_EQ(Count(r.out, "KarvoPageEnd\r\n"), row.marks.size());
    }
}

TEST_F(KarvoPrintTest, FilePortAppendsToOutput1)
{
    WriteFile(dir / "Output1.ps", "kept\n");
    ASSERT_EQ(RunKarvoPrint({ "-p", "FILE", "a.txt", "b.txt" }, {}, dir.path()).exitCode, 0);
    std::string out = ReadFile(dir / "Output1.ps");
    EXPECT_EQ(out.find("kept\n%!PS-Adobe-"), 0u);
    EXPECT_EQ(CountDocumentEnds(out), 2u);
}

TEST_F(KarvoPrintTest, OutputThatIsAnInputIsLeftAlone)
{
    ProcessResult r = RunKarvoPrint({ "-o", dir / "a.txt", dir / "b.txt", dir / "a.txt" });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
        "karvo-print: " + dir / "a.txt"
            + ": RC=2 - Can Not Access Printer Port. (The output file is the file being printed)\n");
    EXPECT_EQ(ReadFile(dir / "a.txt"), "alpha\n");

    r = RunKarvoPrint({ "-p", "FILE", "-o", dir / "a.txt", dir / "a.txt" });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "alpha\n");
}

// More files than one job's list holds are printed in turns, in order.
TEST_F(KarvoPrintTest, ManyFiles)
{
    std::vector<std::string> args = { "-o", dir / "out.ps", "--no-line-numbers" };
    for (int i = 0; i < 300; i++) {
        std::string name = dir / ("f" + std::to_string(i) + ".txt");
        WriteFile(name, "file " + std::to_string(i) + "\n");
        args.push_back(name);
    }
    ProcessResult r = RunKarvoPrint(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string out = ReadFile(dir / "out.ps");
    EXPECT_EQ(CountDocumentEnds(out), 300u);
    size_t at = 0;
    for (int i = 0; i < 300; i++) {
        at = out.find("(file " + std::to_string(i) + ") show crlf", at);
        ASSERT_NE(at, std::string::npos) << i;
    }
}

// Ctrl-C stops the job through the program's own stop: the document being
// written is cut off, exit 130. The FIFO's bytes go out as they are, as
// they come, so the stop finds its document begun.
TEST_F(KarvoPrintTest, InterruptStopsTheJob)
{
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Standard output, a plain file that the shell made, keeps what
        // the job wrote up to the stop.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        int out = open((dir / "stdout.ps").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        execl(KARVO_PRINT, KARVO_PRINT, "--encoding", "as-is", (dir / "a.txt").c_str(), fifo.c_str(),
            (dir / "b.txt").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int w = open(fifo.c_str(), O_WRONLY); // returns once karvo-print reads it
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, "one\n", 4), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The stop comes while karvo-print waits for more of the FIFO.
    kill(pid, SIGINT);
    int status;
    waitpid(pid, &status, 0);
    close(w);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(ReadFile(dir / "err"), "karvo-print: printing stopped\n");
    std::string out = ReadFile(dir / "stdout.ps");
    EXPECT_EQ(Count(out, kDocumentStart), 2u);
    EXPECT_EQ(CountDocumentEnds(out), 1u);
    EXPECT_NE(out.find("( 1 one) show crlf \r\n"), std::string::npos);
    EXPECT_EQ(out.find("beta"), std::string::npos);
}

// Standard input is copied to its end before it is printed, so that its
// character set is chosen as a file's is: its document is the document of
// a file of the same bytes but for the name in the header, and ASCII
// under automatic is exactly as-is.
TEST_F(KarvoPrintTest, StandardInputIsReadAheadAsAFileIs)
{
    const std::string program = KARVO_PRINT;
    auto shell = [&](const std::string& script) {
        ProcessResult r = RunProcess({ "/bin/sh", "-c", script, program }, kFixedClock, dir.path());
        EXPECT_EQ(r.exitCode, 0) << script << ": " << r.err;
        EXPECT_EQ(r.err, "") << script;
        return r.out;
    };
    const struct {
        const char* name;
        std::string text; // as printf takes it
        std::string options;
    } rows[] = {
        { "UTF-8",
            "Gr\xc3\xbc\xc3\x9f"
            "e",
            "" },
        { "UTF-8 in lines, titled", "K\xc3\xb6ln\\n\xe2\x80\x9eso\xe2\x80\x9c \xe2\x80\x93 fertig\\n",
            "--title 'my notes'" },
        { "Latin-1", "Gr\\374\\337e\\n", "" },
        { "UTF-8 given",
            "Gr\xc3\xbc\xc3\x9f"
            "e\\n",
            "--encoding utf-8" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string options = "--factory-settings " + row.options;
        shell("printf '" + row.text + "' | \"$0\" " + options + " -o out.ps");
        const std::string fromPipe = ReadFile(dir / "out.ps");
        shell("printf '" + row.text + "' > text.txt");
        std::string fromFile = shell("\"$0\" " + options + " text.txt");
        EXPECT_NE(fromPipe.find("KarvoCodes"), std::string::npos) << "re-encoded";
        // A --title names the file's document too; without one, the file
        // shows its path and standard input its own name.
        if (row.options.find("--title") == std::string::npos) {
            const std::string title = "\\(standard input\\)";
            const std::string fileHeader = "(" + dir / "text.txt" + ") show";
            ASSERT_NE(fromFile.find(fileHeader), std::string::npos);
            fromFile.replace(fromFile.find(fileHeader), fileHeader.size(), "(" + title + ") show");
            const std::string fileTitle = "%%Title: (" + dir / "text.txt" + ")";
            ASSERT_NE(fromFile.find(fileTitle), std::string::npos);
            fromFile.replace(fromFile.find(fileTitle), fileTitle.size(), "%%Title: (" + title + ")");
        }
        EXPECT_TRUE(fromPipe == fromFile)
            << fromPipe.size() << " bytes from the pipe, " << fromFile.size() << " from the file";
    }
    const std::string ascii = shell("printf 'plain (text)\\n\\tand a tab\\n' | \"$0\" --factory-settings");
    EXPECT_TRUE(ascii == shell("printf 'plain (text)\\n\\tand a tab\\n' | \"$0\" --factory-settings --encoding as-is"));
    EXPECT_EQ(ascii.find("KarvoCodes"), std::string::npos);
    EXPECT_NE(ascii.find("( 1 plain \\(text\\)) show crlf"), std::string::npos);
}

// Ctrl-C while karvo-print copies a standard input that has no end: the
// stop as any other, exit 130, no -o file and no copy left.
TEST_F(KarvoPrintTest, InterruptWhileStandardInputIsCopied)
{
    ScratchFolder scratch;
    const std::string out = dir / "out.ps";
    int text[2];
    ASSERT_EQ(pipe2(text, O_CLOEXEC), 0);
    const pid_t yes = fork();
    if (yes == 0) {
        dup2(text[1], 1);
        execlp("yes", "yes",
            "Gr\xc3\xbc\xc3\x9f"
            "e",
            static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(text[0], 0);
        int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(err, 2);
        execl(KARVO_PRINT, KARVO_PRINT, "-o", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(text[0]);
    close(text[1]);
    // The copy is under way once karvo-print holds a file of the folder
    // without a name. Any file of it would do, but the child holds its
    // stderr there from the fork on, before karvo-print is even running.
    // And its stop handlers must be there: ThreadSanitizer's start-up
    // makes a nameless file in TMPDIR of its own before main.
    bool copying = false;
    for (int i = 0; i < 60000 && !copying; i++) {
        copying = Catches(pid, SIGINT) && scratch.NamelessDescriptors(std::to_string(pid)) > 0;
        if (!copying)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(copying);
    EXPECT_EQ(scratch.Names(), 0u);
    kill(pid, SIGINT);
    int status;
    waitpid(pid, &status, 0);
    int yesStatus;
    waitpid(yes, &yesStatus, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << ", stderr: " << ReadFile(dir / "err");
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(ReadFile(dir / "err"), "karvo-print: printing stopped\n");
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(scratch.Names(), 0u);
}

// A scratch folder on a full file system: the copy of standard input
// fails, and karvo-print says where and why, exit 4, no -o file. The
// file system is a small tmpfs of a mount namespace of the test's own.
TEST_F(KarvoPrintTest, AFullScratchFolder)
{
    const std::string scratch = dir / "scratch";
    ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
    const std::string script = "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99\n"
                               "head -c 1000000 /dev/zero | tr '\\000' x | TMPDIR=\"$1\" \"$0\" -o \"$2\"\n"
                               "echo \"exit $?\"";
    ProcessResult r
        = RunProcess({ "/usr/bin/unshare", "-m", "/bin/sh", "-c", script, KARVO_PRINT, scratch, dir / "out.ps" });
    if (r.out.find("exit ") == std::string::npos)
        GTEST_SKIP() << "no tmpfs of our own here: " << r.err;
    EXPECT_EQ(r.out, "exit 4\n");
    EXPECT_EQ(r.err,
        "karvo-print: " + scratch
            + ": RC=4 - Can Not Read Input-File. (No space left on device, making a copy of the input there to read"
              " it ahead)\n");
    EXPECT_FALSE(FileExists(dir / "out.ps"));
}

} // namespace

namespace {

// The settings saved by the window program are karvo-print's defaults.
class SavedSettingsTest : public testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "a.txt", "alpha\n"); }

    std::vector<std::string> Env() { return { "XDG_CONFIG_HOME=" + dir.path(), "SOURCE_DATE_EPOCH=700000000" }; }
    std::string Print(std::vector<std::string> args)
    {
        args.push_back(dir / "a.txt");
        ProcessResult r = RunKarvoPrint(args, Env());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    TempDir dir;
};

TEST_F(SavedSettingsTest, SaveThenPrintWithThem)
{
    ProcessResult r = RunKarvoPrint({ "--layout", "4", "--no-line-numbers", "--watermark", "outline",
                                        "--watermark-text", "SAVED", "--save-settings" },
        Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "") << "nothing printed";
    EXPECT_EQ(r.err, "karvo-print: settings saved to " + dir / "karvo/OS2.INI" + "\n");
    std::string profile = ReadFile(dir / "karvo/OS2.INI");
    EXPECT_EQ(profile.find("[KARVO BY QUENDAL STUDIOS]\nPROFILE="), 0u) << profile;

    std::string withSaved = Print({});
    EXPECT_NE(withSaved.find("/temppgnum"), std::string::npos) << "4-Up from the saved settings";
    EXPECT_NE(withSaved.find("(SAVED) centerjustify"), std::string::npos);
    EXPECT_NE(withSaved.find("(alpha) show crlf"), std::string::npos) << "no line numbers";

    std::string factory = Print({ "--factory-settings" });
    EXPECT_NE(factory.find("/landscape"), std::string::npos) << "2-Up, the start value";
    EXPECT_NE(factory.find("(Karvo) centerjustify"), std::string::npos);
    EXPECT_EQ(Print({ "--factory-settings", "--layout", "4", "--no-line-numbers", "--watermark", "outline",
                  "--watermark-text", "SAVED" }),
        withSaved);
}

TEST_F(SavedSettingsTest, BadWordsAreRefusedOneByOne)
{
    // PROFILE: port 808 (bad), halftone 815, layout 821, tab 869, page
    // numbers 2 (bad), date stamp 0, file name 0, binding 882, line numbers 0, border 903 (bad),
    // watermark 916, form feeds 1, then watermarkSaved 0.
    const unsigned words[16] = { 808, 815, 821, 869, 2, 0, 0, 882, 0, 903, 916, 1, 0, 0, 0, 0 };
    std::string hex;
    char two[3];
    for (unsigned w : words) {
        snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(w & 0xFF));
        hex += two;
        snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(w >> 8));
        hex += two;
    }
    mkdir((dir / "karvo").c_str(), 0700);
    WriteFile(dir / "karvo/OS2.INI", "[KARVO BY QUENDAL STUDIOS]\nPROFILE=" + hex + "\nWATRMARK=41424300\n");
    std::string out = Print({});
    EXPECT_NE(out.find(" 133 45 {dup mul"), std::string::npos) << "halftone 133 taken";
    EXPECT_NE(out.find("/tm { 732 }"), std::string::npos) << "1-Up taken";
    EXPECT_NE(out.find("pageNum pgstr cvs show"), std::string::npos) << "toggle 2 refused: page numbers stay on";
    EXPECT_EQ(out.find(") rightjustify           %"), std::string::npos) << "the date stamp toggle 0 taken";
    EXPECT_EQ(out.find(") show\r\n"), std::string::npos) << "the file name toggle 0 taken";
    EXPECT_NE(out.find(".92  1 scale"), std::string::npos) << "binding .50 taken";
    EXPECT_NE(out.find("drawboxleft 35 .92"), std::string::npos) << "border 903 refused: fountain stays";
    EXPECT_NE(out.find("(Karvo) centerjustify"), std::string::npos) << "watermark lines not saved: defaults";
    EXPECT_NE(out.find("/Helvetica-Outline1 findfont"), std::string::npos) << "outline taken";
}

} // namespace
