// The habits karvo-print shares with the other printing commands: lp's
// and lpr's short options, a title for any input, paths as long as Linux
// takes, and an end in a pipeline as the pipeline's other tools end.
#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class HabitsTest : public testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir / "a.txt", "alpha\n");
        WriteFile(dir / "b.txt", "beta\n");
    }

    // The documents of args with the start values and a fixed clock.
    ProcessResult Print(std::vector<std::string> args)
    {
        args.insert(args.begin(), { "--factory-settings", "--layout", "1" });
        return RunKarvoPrint(args, kFixedClock, dir.path());
    }

    // What a shell script with "$0" for karvo-print gives, in dir.
    ProcessResult Shell(const std::string& script)
    {
        return RunProcess({ "/bin/bash", "-c", script, KARVO_PRINT }, kFixedClock, dir.path());
    }

    TempDir dir;
};

// -n N and -# N are --copies N, glued on or apart; -t is --title.
TEST_F(HabitsTest, ShortNamesAreTheLongOnes)
{
    const struct {
        std::vector<std::string> shortForm;
        std::vector<std::string> longForm;
    } rows[] = {
        { { "-n", "3" }, { "--copies", "3" } },
        { { "-n10" }, { "--copies=10" } },
        { { "-#", "2" }, { "--copies", "2" } },
        { { "-#4" }, { "--copies", "4" } },
        { { "-t", "notes" }, { "--title", "notes" } },
        { { "-tnotes", "-#2" }, { "--copies", "2", "--title=notes" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.shortForm));
        std::vector<std::string> shortArgs = row.shortForm;
        shortArgs.push_back("a.txt");
        std::vector<std::string> longArgs = row.longForm;
        longArgs.push_back("a.txt");
        ProcessResult shortRun = Print(shortArgs);
        ProcessResult longRun = Print(longArgs);
        ASSERT_EQ(shortRun.exitCode, 0) << shortRun.err;
        ASSERT_EQ(longRun.exitCode, 0) << longRun.err;
        EXPECT_TRUE(shortRun.out == longRun.out);
    }
    ProcessResult three = Print({ "-n", "3", "a.txt" });
    EXPECT_NE(three.out.find("/#copies    3  def"), std::string::npos);
    for (const std::vector<std::string>& wrong :
        { std::vector<std::string> { "-n", "0", "a.txt" }, std::vector<std::string> { "-#", "11", "a.txt" } }) {
        ProcessResult r = Print(wrong);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_EQ(r.err, "karvo-print: --copies: '" + wrong[1] + "' is not a number from 1 to 10\n");
    }
}

// --title names every document of the run, files and standard input, in
// the header and as the DSC title; without it each shows its own name.
TEST_F(HabitsTest, TitleNamesEveryDocument)
{
    const struct {
        std::string script;
        std::vector<std::string> names; // each document's, in order
    } rows[] = {
        { "\"$0\" --factory-settings a.txt b.txt", { dir / "a.txt", dir / "b.txt" } },
        { "\"$0\" --factory-settings -t 'my notes' a.txt b.txt", { "my notes", "my notes" } },
        { "printf 'x\\n' | \"$0\" --factory-settings --title 'my notes' a.txt -", { "my notes", "my notes" } },
        { "printf 'x\\n' | \"$0\" --factory-settings a.txt -", { dir / "a.txt", "\\(standard input\\)" } },
        { "\"$0\" --factory-settings --title '' a.txt", { "" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        ProcessResult r = Shell(row.script);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(Count(r.out, kDocumentStart), row.names.size());
        size_t at = 0;
        for (const std::string& name : row.names) {
            at = r.out.find("%%Title: (" + name + ")\r\n", at);
            ASSERT_NE(at, std::string::npos) << name;
            EXPECT_NE(r.out.find("(" + name + ") show", at), std::string::npos) << name;
            at++;
        }
    }
}

// A path is as long as Linux lets it be, for the files and for -o; the
// header shortens it to what fits. Longer than that, the system would
// not open it either: said before anything is printed, as a file that
// cannot be opened.
TEST_F(HabitsTest, PathsAsLongAsLinuxTakes)
{
    // Five folders of 200 bytes each: a path of over 1000 bytes.
    std::string deep = dir.path();
    for (int i = 0; i < 5; i++) {
        deep += "/" + std::string(200, static_cast<char>('p' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    WriteFile(deep + "/deep.txt", "deep down\n");
    const std::string relative = deep.substr(dir.path().size() + 1) + "/deep.txt";

    ProcessResult absolute = Print({ deep + "/deep.txt" });
    ASSERT_EQ(absolute.exitCode, 0) << absolute.err;
    // The DSC title is cut to what a DSC line holds.
    EXPECT_NE(absolute.out.find("%%Title: (" + deep.substr(0, 200)), std::string::npos);
    EXPECT_NE(absolute.out.find(".../deep.txt) show"), std::string::npos) << "the header shortens it";
    EXPECT_NE(absolute.out.find("( 1 deep down) show crlf"), std::string::npos);

    ProcessResult fromRelative = Print({ relative });
    ASSERT_EQ(fromRelative.exitCode, 0) << fromRelative.err;
    EXPECT_TRUE(fromRelative.out == absolute.out);

    ProcessResult toDeep = Print({ "-o", relative + ".ps", "a.txt" });
    ASSERT_EQ(toDeep.exitCode, 0) << toDeep.err;
    EXPECT_EQ(ReadFile(deep + "/deep.txt.ps"), Print({ "a.txt" }).out);

    // Longer than PATH_MAX once it is made absolute.
    const std::string tooDeep = relative + std::string(4090 - relative.size(), '/') + "x.txt";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } rows[] = {
        { { "a.txt", tooDeep }, 1,
            "karvo-print: " + dir / tooDeep + ": RC=1 - Can Not Open Input-File. (File name too long)\n" },
        { { "-o", tooDeep, "a.txt" }, 2,
            "karvo-print: " + dir / tooDeep + ": RC=2 - Can Not Access Printer Port. (File name too long)\n" },
    };
    for (const auto& row : rows) {
        ProcessResult r = Print(row.args);
        EXPECT_EQ(r.exitCode, row.exitCode);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "") << "nothing printed";
    }
}

// A reader that goes ends karvo-print as it ends cat: killed by SIGPIPE,
// without a word (141 in the shell); with SIGPIPE ignored from the start,
// the failed write is said, as cat says it, and the exit is 3. So do
// --help, --version and --ports, whose failed writes elsewhere (a full
// disk) are said too.
TEST_F(HabitsTest, OutputThatCannotBeWritten)
{
    std::string text;
    for (int i = 0; i < 30000; i++)
        text += "line " + std::to_string(i) + "\n";
    WriteFile(dir / "big.txt", text);
    const std::string full = "karvo-print: standard output: RC=3 - Can Not Write To Printer Port. (No space left on "
                             "device)\n";
    const std::string broken = "karvo-print: standard output: RC=3 - Can Not Write To Printer Port. (Broken pipe)\n";
    const struct {
        std::string script;
        std::string status; // of karvo-print and head, as bash gives them
        std::string err;
    } rows[] = {
        { "\"$0\" big.txt | head -c 10", "141 0", "" },
        { "\"$0\" --format pdf big.txt | head -c 10", "141 0", "" },
        { "\"$0\" big.txt big.txt | head -c 0", "141 0", "" },
        { "trap '' PIPE; \"$0\" big.txt | head -c 10", "3 0", broken },
        { "\"$0\" --help > /dev/full; echo $? 0 >&3", "3 0", full },
        { "\"$0\" --version > /dev/full; echo $? 0 >&3", "3 0", full },
        { "\"$0\" --ports > /dev/full; echo $? 0 >&3", "3 0", full },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        // The statuses on descriptor 3, apart from what head writes.
        ProcessResult r = Shell("exec 3>status; " + row.script
            + (row.script.find(">&3") == std::string::npos ? "; echo ${PIPESTATUS[@]} >&3" : ""));
        EXPECT_EQ(ReadFile(dir / "status"), row.status + "\n");
        EXPECT_EQ(r.err, row.err);
    }
}

// --help, --version and --ports on a pipe whose reader has gone before
// they write.
TEST_F(HabitsTest, ReportsOnAClosedPipe)
{
    for (const char* option : { "--help", "--version", "--ports" }) {
        for (sighandler_t pipeSignal : { SIG_DFL, SIG_IGN }) {
            SCOPED_TRACE(testing::Message() << option << (pipeSignal == SIG_IGN ? ", SIGPIPE ignored" : ""));
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            close(fds[0]);
            const std::string err = dir / "err";
            const pid_t pid = fork();
            if (pid == 0) {
                dup2(fds[1], 1);
                const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(errFile, 2);
                signal(SIGPIPE, pipeSignal);
                execl(KARVO_PRINT, KARVO_PRINT, option, static_cast<char*>(nullptr));
                _exit(127);
            }
            close(fds[1]);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            if (pipeSignal == SIG_DFL) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
                EXPECT_EQ(ReadFile(err), "");
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
                EXPECT_EQ(ReadFile(err),
                    "karvo-print: standard output: RC=3 - Can Not Write To Printer Port. (Broken pipe)\n");
            }
        }
    }
}

// Every exit status the program has is in --help.
TEST_F(HabitsTest, HelpListsEveryExitStatus)
{
    ProcessResult help = RunKarvoPrint({ "--help" });
    ASSERT_EQ(help.exitCode, 0);
    const std::string statuses = help.out.substr(help.out.find("Exit status:"));
    for (const char* status : { "0 printed", "1 an input", "2 the output", "3 writing", "4 reading", "64 a mistake",
             "73 the settings", "130 stopped" })
        EXPECT_NE(statuses.find(status), std::string::npos) << status << " in\n" << statuses;
}

} // namespace
