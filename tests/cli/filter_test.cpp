// karvo-print as a print server's filter: the job's arguments become a
// command line, and the filter prints as that command line prints.
#include "cli/filter.h"

#include "tests/testlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The command line of a job's options for the file /spool/d1, titled
// "notes".
std::string CommandLineOf(const std::string& options, std::vector<std::string>* args)
{
    // The order is that of a CUPS filter: queue as the program name, job id, user, title, copies,
    // options, file. The options pointer borrows from the parameter, which outlives the call.
    const char* const argv[] = { "office", "7", "ann", "notes", "1", options.c_str(), "/spool/d1" };
    return FilterCommandLine(7, argv, args);
}

// Builds the whole argument list a job should give: the fixed head, the options under test, then
// "--" and the file, so that a file name beginning with "-" cannot be read as an option.
std::vector<std::string> Expected(const std::vector<std::string>& options, const std::string& file = "/spool/d1")
{
    std::vector<std::string> args = { "office", "--factory-settings", "--title=notes" };
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), { "--", file });
    return args;
}

// The first name decides when it is not empty, and the second counts when the first is empty: a
// first name of karvo-print is no filter even if the second says texttokarvo. The last part of the
// path must match in full, so texttokarvo.old is refused.
TEST(FilterTest, NamesItRunsUnder)
{
    EXPECT_TRUE(RunsAsFilter("/usr/lib/cups/filter/texttokarvo", "office"));
    EXPECT_TRUE(RunsAsFilter("", "texttokarvo"));
    EXPECT_TRUE(RunsAsFilter("texttokarvo", "karvo-print"));
    EXPECT_FALSE(RunsAsFilter("/usr/bin/karvo-print", "texttokarvo"));
    EXPECT_FALSE(RunsAsFilter("/usr/bin/karvo-print", "karvo-print"));
    EXPECT_FALSE(RunsAsFilter("/usr/lib/cups/filter/texttokarvo.old", "office"));
}

// Each job option and the arguments of karvo-print it stands for; the
// options the print server and the filters after this one carry out are
// left alone.
TEST(FilterTest, JobOptionsAreCommandLineOptions)
{
    // The karvo- options are expected sorted by name, not in the job's order: layout before border
    // in the job comes out as border, layout. Paper from media or PageSize stands ahead of them,
    // and commas in a watermark text give one argument for each line.
    const struct {
        std::string options;
        std::vector<std::string> args;
    } rows[] = {
        { "", {} },
        { "karvo-layout=2 karvo-border=thin", { "--border=thin", "--layout=2" } },
        { "karvo-line-numbers", { "--line-numbers" } },
        { "nokarvo-line-numbers", { "--no-line-numbers" } },
        { "karvo-line-numbers=false", { "--no-line-numbers" } },
        { "karvo-date-stamp=yes", { "--date-stamp" } },
        { "karvo-no-file-name", { "--no-file-name" } },
        { "karvo-watermark=dark karvo-watermark-text=Top,Secret",
            { "--watermark=dark", "--watermark-text=Top", "--watermark-text=Secret" } },
        { "karvo-tab-size=4 karvo-halftone=133 karvo-binding=.50 karvo-copies=2",
            { "--binding=.50", "--copies=2", "--halftone=133", "--tab-size=4" } },
        { "karvo-encoding=latin-1 karvo-paper=a4", { "--encoding=latin-1", "--paper=a4" } },
        // The job's paper, then KARVO's own, which wins.
        { "karvo-paper=a4 media=letter", { "--paper=letter", "--paper=a4" } },
        { "karvo-form-feeds=off karvo-page-numbers=on karvo-dsc", { "--dsc", "--no-form-feeds", "--page-numbers" } },
        // Blanks escaped, as the print server hands values on, or quoted.
        { "karvo-header=$n|page\\ $%|$D karvo-footer='- $% -'", { "--footer=- $% -", "--header=$n|page $%|$D" } },
        { "karvo-pages=2-4", { "--pages=2-4" } },
        { "media=iso_a4_210x297mm", { "--paper=a4" } },
        { "media=Letter,tray-1", { "--paper=letter" } },
        { "PageSize=A4", { "--paper=a4" } },
        { "media=na_letter_8.5x11in", { "--paper=letter" } },
        // Paper KARVO has none of is the printer's.
        { "media=legal", {} },
        { "copies=2 page-ranges=2-3 number-up=2 sides=two-sided-long-edge job-uuid=urn:uuid:1 "
          "job-originating-host-name=localhost",
            {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        std::vector<std::string> args;
        // An empty result means the job was accepted; otherwise the string is the mistake to
        // report.
        EXPECT_EQ(CommandLineOf(row.options, &args), "");
        // The lists are compared whole, so an option that is to be left alone, such as
        // number-up=2, must leave no argument behind.
        EXPECT_EQ(args, Expected(row.args));
    }
}

// The printer's paper when the job names none, from the PPD the print
// server names in PPD.
TEST(FilterTest, PaperOfThePrinter)
{
    TempDir dir;
    // The *OpenUI line also mentions PageSize but gives no default, and the line that does ends in
    // CR LF, so the value has to come out as A4 without the CR.
    WriteFile(dir / "a4.ppd", "*PPD-Adobe: \"4.3\"\n*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\r\n");
    WriteFile(dir / "legal.ppd", "*PPD-Adobe: \"4.3\"\n*DefaultPageSize: Legal\n");
    // A media option replaces the printer's paper, giving one --paper, while karvo-paper is added
    // after it and so gives two. Legal paper, or a PPD that does not exist, adds no argument and
    // is no mistake.
    const struct {
        std::string ppd;
        std::string options;
        std::vector<std::string> args;
    } rows[] = {
        { dir / "a4.ppd", "", { "--paper=a4" } },
        { dir / "a4.ppd", "media=Letter", { "--paper=letter" } },
        { dir / "a4.ppd", "karvo-paper=letter", { "--paper=a4", "--paper=letter" } },
        { dir / "legal.ppd", "", {} },
        { dir / "none.ppd", "", {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ppd + " " + row.options);
        setenv("PPD", row.ppd.c_str(), 1);
        std::vector<std::string> args;
        // These checks are EXPECT and not ASSERT, because an ASSERT that fails would leave the
        // test before PPD is unset.
        EXPECT_EQ(CommandLineOf(row.options, &args), "");
        EXPECT_EQ(args, Expected(row.args));
    }
    // The variable belongs to the whole test process; left set, it could add a --paper to the
    // lists other tests expect.
    unsetenv("PPD");
}

TEST(FilterTest, StandardInputWithoutAFile)
{
    // Six entries and no seventh: the job's text comes on standard input, which the command line
    // names as "-". The title is passed on as it is, parentheses included.
    const char* const argv[] = { "office", "7", "ann", "(stdin)", "1", "karvo-layout=1" };
    std::vector<std::string> args;
    EXPECT_EQ(FilterCommandLine(6, argv, &args), "");
    EXPECT_EQ(args,
        (std::vector<std::string> { "office", "--factory-settings", "--title=(stdin)", "--layout=1", "--", "-" }));
}

// A job whose options are wrong is refused with one line that names the
// option as the job gave it.
TEST(FilterTest, MistakesNameTheJobsOption)
{
    // Several rows sit just past a limit: 11 copies where 10 are allowed, four watermark lines
    // where three are, and sixteen-chars!!!, which is 16 characters against 15.
    const struct {
        std::string options;
        std::string mistake;
    } rows[] = {
        { "karvo-layout=3", "karvo-layout: '3' is not 1, 2 or 4" },
        { "karvo-border=thick", "karvo-border: 'thick' is not none, thin or fountain" },
        { "karvo-copies=11", "karvo-copies: '11' is not a number from 1 to 10" },
        { "karvo-encoding=klingon", "karvo-encoding: 'klingon' is not a character set the system knows (see --help)" },
        { "karvo-line-numbers=maybe", "karvo-line-numbers: 'maybe' is not true or false" },
        { "karvo-no-line-numbers=false", "karvo-no-line-numbers: 'false' is not true" },
        { "karvo-pages=5-3", "karvo-pages '5-3': a range whose last page comes before its first" },
        { "karvo-watermark-text=1,2,3,4", "karvo-watermark-text=1,2,3,4: at most three lines, apart by commas" },
        { "karvo-watermark-text=sixteen-chars!!!",
            "karvo-watermark-text: 'sixteen-chars!!!' is not a line of at most 15 characters" },
        { "karvo-frobnicate=1",
            "karvo-frobnicate: no such option of a job; karvo- takes the long name of a setting of karvo-print "
            "--help (karvo-layout=2, karvo-line-numbers), header, footer, pages or watermark-text" },
        // A job prints where its queue prints, under its own name.
        { "karvo-port=LPT2",
            "karvo-port: no such option of a job; karvo- takes the long name of a setting of karvo-print --help "
            "(karvo-layout=2, karvo-line-numbers), header, footer, pages or watermark-text" },
        { "karvo-output=/etc/passwd",
            "karvo-output: no such option of a job; karvo- takes the long name of a setting of karvo-print --help "
            "(karvo-layout=2, karvo-line-numbers), header, footer, pages or watermark-text" },
        { "karvo-title=x",
            "karvo-title: no such option of a job; karvo- takes the long name of a setting of karvo-print --help "
            "(karvo-layout=2, karvo-line-numbers), header, footer, pages or watermark-text" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        std::vector<std::string> args;
        EXPECT_EQ(CommandLineOf(row.options, &args), row.mistake);
        // A refused job must leave no partly built command line that a caller could run.
        EXPECT_TRUE(args.empty());
    }
    // Five entries lack the options argument, which is required even when it is empty, so the
    // answer is the usage text.
    const char* const fewer[] = { "office", "7", "ann", "notes", "1" };
    std::vector<std::string> args;
    EXPECT_EQ(FilterCommandLine(5, fewer, &args), FilterUsage());
    // The copies argument is checked even though the options are empty and the file is left out.
    const char* const noCopies[] = { "office", "7", "ann", "notes", "none", "" };
    EXPECT_EQ(FilterCommandLine(6, noCopies, &args), "copies: 'none' is not a number of copies");
}

// Run as texttokarvo the program prints what the job's command line
// prints, says what goes wrong in ERROR: lines, and fails with 1.
class FilterRunTest : public testing::Test {
protected:
    // Makes a text of 3 times 66, or 198, lines, long enough for a page range to choose from, and
    // the link through which the program is run as a filter. If the link cannot be made, the
    // ASSERT fails and the test body is not run.
    void SetUp() override
    {
        std::string text;
        for (int page = 1; page <= 3; page++) {
            for (int line = 0; line < 66; line++)
                text += "page " + std::to_string(page) + "\n";
        }
        WriteFile(dir / "job.txt", text);
        // The link's name is what turns karvo-print into the filter, as RunsAsFilter goes by the
        // last part of the path.
        ASSERT_EQ(symlink(KARVO_PRINT, (dir / "texttokarvo").c_str()), 0);
    }

    // The link's path takes the place of the program name, so args starts at the job id and six
    // strings make the seven entries of a full job. The fixed SOURCE_DATE_EPOCH, the same in
    // KarvoPrint, keeps the time of the run from making two documents differ.
    ProcessResult Filter(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = { dir / "texttokarvo" };
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, { "SOURCE_DATE_EPOCH=700000000" }, dir.path());
    }

    ProcessResult KarvoPrint(std::vector<std::string> args)
    {
        // The filter puts --factory-settings into each command line it builds, so the run it is
        // compared with needs the same start.
        args.insert(args.begin(), "--factory-settings");
        return RunKarvoPrint(args, { "SOURCE_DATE_EPOCH=700000000" }, dir.path());
    }

    TempDir dir;
};

TEST_F(FilterRunTest, PrintsAsTheCommandLine)
{
    // The second job asks for 3 copies, yet its command line has no --copies: the copies argument
    // does not change the document. The jobs give the full path and the command lines the bare
    // name, with the same title on both sides.
    const struct {
        std::vector<std::string> job;
        std::vector<std::string> commandLine;
    } rows[] = {
        { { "1", "ann", "notes", "1", "", dir / "job.txt" }, { "-t", "notes", "job.txt" } },
        { { "2", "ann", "notes", "3", "karvo-layout=2 karvo-border=thin", dir / "job.txt" },
            { "-t", "notes", "--layout", "2", "--border", "thin", "job.txt" } },
        { { "3", "ann", "Q3 report", "1", "karvo-layout=1 nokarvo-date-stamp karvo-pages=2 media=A4", dir / "job.txt" },
            { "-t", "Q3 report", "--layout", "1", "--no-date-stamp", "--pages", "2", "--paper", "a4", "job.txt" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.job));
        ProcessResult filter = Filter(row.job);
        ProcessResult karvo = KarvoPrint(row.commandLine);
        ASSERT_EQ(filter.exitCode, 0) << filter.err;
        ASSERT_EQ(karvo.exitCode, 0) << karvo.err;
        // A plain comparison inside EXPECT_TRUE keeps a failure down to two sizes, where EXPECT_EQ
        // would print both documents.
        EXPECT_TRUE(filter.out == karvo.out) << filter.out.size() << " bytes, " << karvo.out.size() << " bytes";
        // Searching backwards from position 0 can match at the start alone, so this asks that the
        // message begin with the DEBUG: text.
        EXPECT_EQ(filter.err.rfind("DEBUG: karvo-print: the job's command line: '--factory-settings'", 0), 0u)
            << filter.err;
        // The first line break must also be the last character, so a second line of messages fails
        // the test.
        EXPECT_EQ(filter.err.find('\n'), filter.err.size() - 1) << "one line";
    }
}

TEST_F(FilterRunTest, FailuresAreErrorLines)
{
    // The first row fails while the job's options are translated and names karvo-layout. The
    // footer row fails after that, so its message speaks of --footer. The empty row runs the link
    // with no arguments at all.
    const struct {
        std::vector<std::string> job;
        std::string error;
    } rows[] = {
        { { "1", "ann", "notes", "1", "karvo-layout=3", dir / "job.txt" },
            "ERROR: karvo-print: karvo-layout: '3' is not 1, 2 or 4\n" },
        { { "1", "ann", "notes", "1", "", dir / "gone.txt" },
            "ERROR: karvo-print: " + dir / "gone.txt"
                + ": RC=1 - Can Not Open Input-File. (No such file or directory)\n" },
        { { "1", "ann", "notes", "1", "karvo-no-dsc karvo-footer=x", dir / "job.txt" },
            "ERROR: karvo-print: --footer needs DSC documents (--dsc): without them the printer turns the pages, "
            "which the document cannot number\n" },
        { {}, "ERROR: karvo-print: " + FilterUsage() + "\n" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.job));
        ProcessResult r = Filter(row.job);
        // The filter ends with 1 even for a mistake in the options, for which karvo-print run by
        // its own name ends with 64.
        EXPECT_EQ(r.exitCode, 1);
        // Nothing may reach standard output, since that is what would go on to the printer.
        EXPECT_EQ(r.out, "");
        // After the DEBUG: line of the job's command line, when it has one.
        const size_t error = r.err.find("ERROR: ");
        // Must stop the test here: substr throws when it is given npos as its start.
        ASSERT_NE(error, std::string::npos) << r.err;
        // The comparison runs to the end of the messages, so the ERROR: line must also be the last
        // one.
        EXPECT_EQ(r.err.substr(error), row.error);
    }
}

} // namespace
