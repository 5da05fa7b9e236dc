// The command line of karvo-print, parsed without running anything.
#include "cli/options.h"

#include "platform/codeset.h"
#include "resources/karvo.h"

#include <gtest/gtest.h>

namespace {

// From the start values, whatever is saved here.
bool Parse(std::vector<const char*> args, CommandLine* cmd, std::string* error)
{
    // The two words go in front of the caller's: the program's name in place 0, where argv has it,
    // then the switch that keeps saved settings out. The insertion can move the vector's storage,
    // so size() and data() are taken only after it. The vector is a copy, so a table row's own
    // args stay as written and row.args[1] still names the caller's second word.
    args.insert(args.begin(), { "karvo-print", "--factory-settings" });
    // SetDefaults comes first because the parse lays the given options over what it filled in; the
    // other way round it would wipe them. Both get the same array.
    SetDefaults(static_cast<int>(args.size()), args.data(), cmd);
    *error = ParseCommandLine(static_cast<int>(args.size()), args.data(), cmd);
    // An empty message is the only sign of success, so the result and the text can't disagree.
    return error->empty();
}

// Adds the five switches as numbers: 5 is all on, 0 all off. This holds while each is 0 or 1, and
// a wrong sum doesn't tell which switch differs.
int TogglesOn(const CommandLine& cmd)
{
    const SettingsRecord& s = cmd.settings;
    return s.pageNumbers + s.dateStamp + s.fileNameHeader + s.lineNumbers + s.formFeeds;
}

// Only a file name is given, so each value checked here comes from the defaults and not from an
// option.
TEST(OptionsTest, DefaultsAreTheStartValues)
{
    CommandLine cmd;
    std::string error;
    ASSERT_TRUE(Parse({ "a.txt" }, &cmd, &error)) << error;
    EXPECT_EQ(cmd.output, OutputKind::StandardOutput);
    EXPECT_EQ(cmd.settings.layoutId, IDM_TWOUP);
    EXPECT_EQ(cmd.settings.halftoneId, IDM_HALFTONE75);
    EXPECT_EQ(cmd.settings.tabId, IDM_TAB8);
    EXPECT_EQ(cmd.settings.borderId, IDM_BORDERFOUNTAIN);
    EXPECT_EQ(cmd.settings.watermarkId, IDM_WMVERYLIGHT);
    EXPECT_EQ(cmd.settings.bindingId, IDM_BINDNONE);
    // The setting is one less than the number of copies: 0 is one copy, and --copies 10 is kept as
    // 9.
    EXPECT_EQ(cmd.settings.copies, 0);
    EXPECT_EQ(TogglesOn(cmd), 5);
    // The three lines have start texts of their own, compared to the last byte, with the space
    // that ends the second.
    EXPECT_STREQ(cmd.watermark[0], "Karvo");
    EXPECT_STREQ(cmd.watermark[1], "Postscript ");
    EXPECT_STREQ(cmd.watermark[2], "Watermark!");
}

// Each setting is given a value other than its start value, so an option that was read but not
// stored would show. Values come both after "=" and as the next word.
TEST(OptionsTest, Values)
{
    CommandLine cmd;
    std::string error;
    // The port name is taken in lower case too. After "--" a word is a file even if it begins with
    // a dash, which is how "-file" ends up in cmd.files and not among the unknown options.
    ASSERT_TRUE(Parse({ "--layout", "4", "--halftone=133", "--tab-size", "10", "--binding", ".50", "--border", "thin",
                          "--watermark", "outline", "--copies", "10", "--no-page-numbers", "--no-date-stamp",
                          "--no-file-name", "--no-line-numbers", "--no-form-feeds", "--watermark-text", "One", "-p",
                          "com2", "--device", "COM2=/dev/ttyUSB0", "--", "-file" },
        &cmd, &error))
        << error;
    EXPECT_EQ(cmd.settings.layoutId, IDM_FOURUP);
    EXPECT_EQ(cmd.settings.halftoneId, IDM_HALFTONE133);
    EXPECT_EQ(cmd.settings.tabId, IDM_TAB10);
    EXPECT_EQ(cmd.settings.bindingId, IDM_BIND50);
    EXPECT_EQ(cmd.settings.borderId, IDM_BORDERTHIN);
    EXPECT_EQ(cmd.settings.watermarkId, IDM_WMOUTLINE);
    EXPECT_EQ(cmd.settings.copies, 9);
    EXPECT_EQ(TogglesOn(cmd), 0);
    EXPECT_STREQ(cmd.watermark[0], "One");
    // Giving one line replaces the whole start text: the second and third start lines go as well,
    // and do not stay below the new first one.
    EXPECT_STREQ(cmd.watermark[1], "") << "lines not given are empty";
    EXPECT_EQ(cmd.output, OutputKind::Port);
    EXPECT_EQ(cmd.settings.portId, IDM_COM2);
    // An ASSERT, since devices[0] is read next and must exist.
    ASSERT_EQ(cmd.devices.size(), 1u);
    EXPECT_EQ(cmd.devices[0].path, "/dev/ttyUSB0");
    EXPECT_EQ(cmd.files, std::vector<std::string> { "-file" });
}

TEST(OptionsTest, CharacterSetAndPaper)
{
    // Rows without --paper expect Letter, the start value. In the last row the later of two
    // --encoding options wins.
    struct {
        std::vector<const char*> args;
        USHORT charsetId;
        USHORT paperId;
    } const rows[] = {
        { { "--encoding", "utf-8", "--paper", "a4", "a" }, IDM_CHARSETUTF8, IDM_PAPERA4 },
        { { "--encoding=UTF8", "--paper=Letter", "a" }, IDM_CHARSETUTF8, IDM_PAPERLETTER },
        { { "--encoding", "latin-1", "a" }, IDM_CHARSETLATIN1, IDM_PAPERLETTER },
        { { "--encoding", "iso-8859-1", "a" }, IDM_CHARSETLATIN1, IDM_PAPERLETTER },
        { { "--encoding", "as-is", "a" }, IDM_CHARSETASIS, IDM_PAPERLETTER },
        { { "--encoding", "utf-8", "--encoding", "auto", "a" }, IDM_CHARSETAUTO, IDM_PAPERLETTER },
    };
    // A set of the menu by any of its spellings; another one iconv knows by
    // its name, which the job converts from.
    const struct {
        // The spelling given on the command line. Case does not matter for sets of the menu, as
        // the two spellings of 1252 show.
        const char* value;
        USHORT charsetId;
        // CHARSET_NAMED plus a number is a set with a place in the menu; CHARSET_NAMED alone is
        // one known just by its name.
        USHORT code;
        // For a set of the menu this is its first spelling, whatever was typed: "CP1252" gives
        // "windows-1252". Any other set keeps the typed text, so "ISO-8859-7" stays in capitals.
        // The automatic choice has an empty name.
        const char* name;
    } sets[] = {
        { "auto", IDM_CHARSETAUTO, CHARSET_AUTO, "" },
        { "windows-1252", IDM_CHARSETCP1252, CHARSET_NAMED + 1, "windows-1252" },
        { "CP1252", IDM_CHARSETCP1252, CHARSET_NAMED + 1, "windows-1252" },
        { "Latin2", IDM_CHARSETLATIN2, CHARSET_NAMED + 4, "iso-8859-2" },
        { "koi8-r", IDM_CHARSETKOI8R, CHARSET_NAMED + 6, "koi8-r" },
        { "Shift_JIS", IDM_CHARSETSJIS, CHARSET_NAMED + 9, "shift_jis" },
        { "euc-kr", IDM_CHARSETEUCKR, CHARSET_NAMED + 12, "euc-kr" },
        { "ISO-8859-7", IDM_CHARSETNAMED, CHARSET_NAMED, "ISO-8859-7" },
        { "cp866", IDM_CHARSETNAMED, CHARSET_NAMED, "cp866" },
    };
    for (const auto& row : sets) {
        CommandLine cmd;
        std::string error;
        // cp866 comes first so that the row's value has to replace a set kept by name. If that
        // name were left behind, the "auto" row would find "cp866" where it expects an empty one.
        ASSERT_TRUE(Parse({ "--encoding", "cp866", "--encoding", row.value, "a" }, &cmd, &error)) << error;
        EXPECT_EQ(cmd.settings.charsetId, row.charsetId) << row.value;
        const JobCodes codes = JobCodesOf(cmd.settings);
        EXPECT_EQ(codes.charset, row.code) << row.value;
        EXPECT_STREQ(codes.charsetName, row.name) << row.value;
    }
    // The paper's start value is the system's: Letter in the tests.
    for (const auto& row : rows) {
        CommandLine cmd;
        std::string error;
        ASSERT_TRUE(Parse(row.args, &cmd, &error)) << error;
        EXPECT_EQ(cmd.settings.charsetId, row.charsetId) << row.args[1];
        EXPECT_EQ(cmd.settings.paperId, row.paperId) << row.args[1];
    }
    // The environment belongs to the whole process, so this waits until the rows that expect
    // Letter are done, and the last line sets Letter again for the tests that follow. It must come
    // before Parse, which is where the start value is worked out.
    setenv("PAPERSIZE", "a4", 1);
    CommandLine cmd;
    std::string error;
    ASSERT_TRUE(Parse({ "a" }, &cmd, &error)) << error;
    EXPECT_EQ(cmd.settings.paperId, IDM_PAPERA4);
    EXPECT_EQ(cmd.settings.charsetId, IDM_CHARSETAUTO);
    setenv("PAPERSIZE", "letter", 1);
}

// Each set of the menu is spelled first as the system's converter knows
// it, the name its jobs convert from.
TEST(OptionsTest, EveryListedSetIsOneTheSystemKnows)
{
    // The description is found by the field it describes, and its bounds drive the loop, so a set
    // added within them is checked with no change here.
    const SettingDescription& charsets = SettingOfWord(&SettingsRecord::charsetId);
    // The first id of the range is left out, the last one is included.
    for (USHORT id = charsets.moreFirst + 1; id <= charsets.moreLast; id++) {
        SettingsRecord settings = kStartSettings;
        settings.charsetId = id;
        const char* name = CharsetNameOf(settings);
        // Stops here on null, because the name is handed to CodesetKnown and printed as a string
        // next.
        ASSERT_NE(name, nullptr) << id;
        EXPECT_TRUE(CodesetKnown(name)) << name;
        // The way back from the id must lead to the very same description: addresses are compared,
        // so an equal copy would not do.
        EXPECT_EQ(SettingOfMenuId(id), &charsets) << id;
    }
    // The start value is the automatic choice, which has no name to convert from. Here that is
    // null, while the job codes show it as an empty string.
    EXPECT_EQ(CharsetNameOf(kStartSettings), nullptr);
}

TEST(OptionsTest, OutputChoices)
{
    // With -o alone the port id stays at its start value, LPT1, and only the kind tells that it
    // isn't used. With -p FILE the kind is Port, and a following -o does not turn it into File.
    struct {
        std::vector<const char*> args;
        OutputKind kind;
        USHORT portId;
        bool append;
    } const rows[] = {
        { { "-o", "out.ps", "a" }, OutputKind::File, IDM_LPT1, false },
        { { "-oout.ps", "--append", "a" }, OutputKind::File, IDM_LPT1, true },
        { { "-p", "FILE", "a" }, OutputKind::Port, IDM_TOFILE, false },
        { { "-p", "FILE", "-o", "x.ps", "a" }, OutputKind::Port, IDM_TOFILE, false },
        { { "--port=LPT3", "a" }, OutputKind::Port, IDM_LPT3, false },
    };
    for (const auto& row : rows) {
        CommandLine cmd;
        std::string error;
        ASSERT_TRUE(Parse(row.args, &cmd, &error)) << error;
        EXPECT_EQ(cmd.output, row.kind);
        EXPECT_EQ(cmd.settings.portId, row.portId);
        EXPECT_EQ(cmd.append, row.append);
    }
}

// -O goes with -P, or with a port (whose target karvo-print checks), as
// lp -o takes it.
TEST(OptionsTest, CupsOptionsGoWithAPrinterOrAPort)
{
    // The short and long spellings add to one list in the order given. A value with several
    // options in it, such as "number-up=2 page-set=odd", stays one entry and is not split at the
    // space.
    struct {
        std::vector<const char*> args;
        std::vector<std::string> options;
    } const rows[] = {
        { { "-P", "office", "-O", "fit-to-page", "a" }, { "fit-to-page" } },
        { { "-d", "office", "-Onumber-up=2 page-set=odd", "--cups-option=nocollate", "a" },
            { "number-up=2 page-set=odd", "nocollate" } },
        { { "-p", "LPT2", "-O", "page-ranges=2-4", "a" }, { "page-ranges=2-4" } },
    };
    for (const auto& row : rows) {
        CommandLine cmd;
        std::string error;
        ASSERT_TRUE(Parse(row.args, &cmd, &error)) << error;
        // A named printer counts as Port output too, the same kind as -p LPT2.
        EXPECT_EQ(cmd.output, OutputKind::Port);
        EXPECT_EQ(cmd.cupsOptions, row.options);
    }
}

// A watermark line is up to 15 characters, whatever bytes of UTF-8 they
// take: each valid sequence is one character, any other byte one.
TEST(OptionsTest, WatermarkLinesCountCharacters)
{
    // One character in four bytes. Fifteen of them take 60 bytes and still fit, which a limit
    // counted in bytes would refuse.
    const std::string page = "\xf0\x9f\x93\x84";
    std::string pages;
    for (int i = 0; i < 15; i++)
        pages += page;
    // The rows sit on both sides of the limit: 15 Cyrillic letters are 30 bytes and pass, 16 fail.
    // In the Latin-1 row no byte is followed by a valid continuation, so the three count singly: 8
    // + 3 = 11 characters.
    struct {
        std::string line;
        bool taken;
    } const rows[] = {
        { "Черновик", true },
        { "ЧерновикЧернови", true },
        { "ЧерновикЧерновик", false },
        { "漢字かなカナ混じり文、中文字符", true },
        { "漢字かなカナ混じり文、中文字符測", false },
        { pages, true },
        { pages + "x", false },
        { "Entwurf \xc4\xd6\xdc", true }, // Latin-1 bytes
        { std::string(15, '\xe9'), true },
        { std::string(16, '\xe9'), false },
        { "fifteen chars!!", true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        CommandLine cmd;
        std::string error;
        // The tested line is the second, so a taken row also shows that the first is kept and the
        // third left empty.
        EXPECT_EQ(
            Parse({ "--watermark-text", "One", "--watermark-text", row.line.c_str(), "a" }, &cmd, &error), row.taken);
        if (row.taken) {
            EXPECT_STREQ(cmd.watermark[0], "One");
            // The whole text is compared, so a line cut short or changed on its way into the
            // buffer would fail.
            EXPECT_EQ(std::string(cmd.watermark[1]), row.line);
            EXPECT_STREQ(cmd.watermark[2], "");
        } else {
            EXPECT_EQ(error, "--watermark-text: '" + row.line + "' is not a line of at most 15 characters");
        }
    }
}

TEST(OptionsTest, PageRanges)
{
    // A single page is a range with equal ends. An open end runs to UINT64_MAX and an open start
    // begins at 1. Ranges keep the order they were written in: "5-5,1" is neither sorted nor
    // joined.
    const struct {
        const char* list;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
    } rows[] = {
        { "7", { { 7, 7 } } },
        { "2-4,7,10-", { { 2, 4 }, { 7, 7 }, { 10, UINT64_MAX } } },
        { "-3", { { 1, 3 } } },
        { "5-5,1", { { 5, 5 }, { 1, 1 } } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        CommandLine cmd;
        std::string error;
        ASSERT_TRUE(Parse({ "--pages", row.list, "a" }, &cmd, &error)) << error;
        // The counts must agree before the loop, which indexes both lists by the expected size.
        ASSERT_EQ(cmd.pages.count, row.ranges.size());
        for (size_t i = 0; i < row.ranges.size(); i++) {
            EXPECT_EQ(cmd.pages.ranges[i].first, row.ranges[i].first);
            EXPECT_EQ(cmd.pages.ranges[i].last, row.ranges[i].second);
        }
    }
    PageSelection pages {};
    std::string why;
    // The parser is called directly here, as PagesWanted needs only the selection. Its two numbers
    // are the first and last page of a sheet.
    ASSERT_TRUE(ParsePageSelection("3,8-9", &pages, &why));
    // A sheet is wanted when one of its pages is.
    EXPECT_TRUE(PagesWanted(pages, 3, 4));
    // Pages 4 to 7 fall in the gap between 3 and 8. The next sheet, 5 to 8, is wanted for its last
    // page alone.
    EXPECT_FALSE(PagesWanted(pages, 4, 7));
    EXPECT_TRUE(PagesWanted(pages, 5, 8));
    EXPECT_FALSE(PagesWanted(pages, 10, 13));
    EXPECT_TRUE(PagesWanted(PageSelection {}, 10, 13)) << "no ranges: every page";
}

// A format is kept as written; an empty one is a format too, which draws
// nothing, where none given keeps the header the codes ask for.
TEST(OptionsTest, HeaderAndFooterFormats)
{
    CommandLine cmd;
    std::string error;
    ASSERT_TRUE(Parse({ "a" }, &cmd, &error)) << error;
    // This asks whether a format was given at all, not what it says; the empty footer below is
    // given, and compares equal to an empty text.
    EXPECT_FALSE(cmd.header);
    EXPECT_FALSE(cmd.footer);
    ASSERT_TRUE(Parse({ "--header", "$n|%D{%Y}|$% of $=", "--footer=", "a" }, &cmd, &error)) << error;
    EXPECT_EQ(cmd.header, "$n|%D{%Y}|$% of $=");
    EXPECT_EQ(cmd.footer, "");
    // The later switch wins: --dsc takes back --no-dsc, so the footer is accepted. With --no-dsc
    // left standing it is an error.
    ASSERT_TRUE(Parse({ "--no-dsc", "--dsc", "--footer", "x", "a" }, &cmd, &error)) << error;
}

TEST(OptionsTest, MistakesSayWhatIsWrong)
{
    // One byte over the limit of 4095. The rows keep pointers into this string, so it has to
    // outlive them.
    const std::string tooLong(4096, 'x');
    const char* kNoCups = "-O gives options to CUPS jobs, and nothing here prints through CUPS: add -P NAME, or -p "
                          "with a port that prints on CUPS";
    // Nearly all rows name a file, so that the missing FILE isn't what gets reported. Messages use
    // the long name where the short one was typed, as -p LPT4 is reported under --port. Twenty
    // nines are more than UINT64_MAX, about 1.8e19, and are refused, not wrapped. An empty
    // --footer still clashes with --no-dsc: being given is what counts.
    struct {
        std::vector<const char*> args;
        const char* error;
    } const rows[] = {
        { {}, "no FILE given (see --help)" },
        { { "--layout", "3", "a" }, "--layout: '3' is not 1, 2 or 4" },
        { { "--halftone", "60", "a" }, "--halftone: '60' is not one of 53, 75, 85, 100, 133" },
        { { "--tab-size", "1", "a" }, "--tab-size: '1' is not a number from 2 to 10" },
        { { "--tab-size", "11", "a" }, "--tab-size: '11' is not a number from 2 to 10" },
        { { "--copies", "0", "a" }, "--copies: '0' is not a number from 1 to 10" },
        { { "--copies", "x", "a" }, "--copies: 'x' is not a number from 1 to 10" },
        { { "--binding", ".75", "a" }, "--binding: '.75' is not none, .25 or .50" },
        { { "--border", "thick", "a" }, "--border: 'thick' is not none, thin or fountain" },
        { { "--watermark", "grey", "a" },
            "--watermark: 'grey' is not one of none, very-light, light, medium, dark, outline" },
        { { "--watermark-text", "sixteen chars!!!", "a" },
            "--watermark-text: 'sixteen chars!!!' is not a line of at most 15 characters" },
        { { "--watermark-text", "1", "--watermark-text", "2", "--watermark-text", "3", "--watermark-text", "4", "a" },
            "--watermark-text: at most three lines" },
        { { "-p", "LPT4", "a" }, "--port: 'LPT4' is not one of LPT1, LPT2, LPT3, COM1, COM2, COM3, FILE" },
        { { "--device", "FILE=/x", "a" },
            "--device: 'FILE=/x' is not PORT=PATH with a PORT of LPT1..LPT3, COM1..COM3" },
        { { "--device", "LPT1=", "a" }, "--device: 'LPT1=' is not PORT=PATH with a PORT of LPT1..LPT3, COM1..COM3" },
        { { "--encoding", "klingon", "a" },
            "--encoding: 'klingon' is not a character set the system knows (see --help)" },
        { { "--encoding", "utf-8//TRANSLIT", "a" },
            "--encoding: 'utf-8//TRANSLIT' is not a character set the system knows (see --help)" },
        { { "--paper", "legal", "a" }, "--paper: 'legal' is not letter or a4" },
        { { "--frobnicate", "a" }, "unknown option '--frobnicate' (see --help)" },
        { { "-x", "a" }, "unknown option '-x' (see --help)" },
        { { "a", "--layout" }, "option '--layout' needs a value (see --help)" },
        { { "--append", "a" }, "--append needs -o FILE" },
        { { "--page-numbers=1", "a" }, "option '--page-numbers' takes no value" },
        { { "--format", "docx", "a" }, "--format: 'docx' is not ps or pdf" },
        { { "-p", "LPT1", "--format", "pdf", "a" },
            "PDF goes to -o FILE or standard output, not to a port nor appended" },
        { { "-o", "x.pdf", "--append", "a" }, "PDF goes to -o FILE or standard output, not to a port nor appended" },
        { { "--title", tooLong.c_str(), "a" }, "--title: the title is longer than 4095 bytes" },
        { { "-O", "sides=one-sided", "a" }, kNoCups },
        { { "-O", "sides=one-sided", "-o", "x.ps", "a" }, kNoCups },
        { { "-p", "FILE", "-Ofit-to-page", "a" }, kNoCups },
        { { "-P", "office", "-o", "x.ps", "a" }, "-P sends to a printer, -o to a file: choose one" },
        { { "-P", "office", "-O", "=two", "a" }, "--cups-option: '=two' is not KEY=VALUE or KEY" },
        { { "-P", "office", "--cups-option=", "a" }, "--cups-option: '' is not KEY=VALUE or KEY" },
        { { "-P", "office", "-O", "  ", "a" }, "--cups-option: '  ' is not KEY=VALUE or KEY" },
        { { "-o", tooLong.c_str(), "a" }, "-o: the file name is longer than 4095 bytes" },
        { { "--pages", "0", "a" }, "--pages '0': page numbers from 1, such as 2-4,7,10-" },
        { { "--pages", "2,,3", "a" }, "--pages '2,,3': page numbers from 1, such as 2-4,7,10-" },
        { { "--pages", "-", "a" }, "--pages '-': page numbers from 1, such as 2-4,7,10-" },
        { { "--pages", "x", "a" }, "--pages 'x': page numbers from 1, such as 2-4,7,10-" },
        { { "--pages", "99999999999999999999", "a" },
            "--pages '99999999999999999999': page numbers from 1, such as 2-4,7,10-" },
        { { "--pages", "5-3", "a" }, "--pages '5-3': a range whose last page comes before its first" },
        { { "--pages", "2", "--no-dsc", "a" },
            "--pages needs DSC pages: the printer turns the pages of --no-dsc documents" },
        { { "--no-dsc", "--header", "$n", "a" },
            "--header needs DSC documents (--dsc): without them the printer turns the pages, which the document "
            "cannot number" },
        { { "--footer", "", "--no-dsc", "a" },
            "--footer needs DSC documents (--dsc): without them the printer turns the pages, which the document "
            "cannot number" },
    };
    // Each row gets a fresh CommandLine, so nothing carries over from the one before. The whole
    // message is compared, so a row that fails for another reason than its own is caught. EXPECT
    // lets the remaining rows run.
    for (const auto& row : rows) {
        CommandLine cmd;
        std::string error;
        EXPECT_FALSE(Parse(row.args, &cmd, &error));
        EXPECT_EQ(error, row.error);
    }
}

} // namespace
