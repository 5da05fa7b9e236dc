/*
 * Turns an argument vector into a filled CommandLine and builds the --help text, both from the
 * same tables. SetDefaults has to run before ParseCommandLine, which overwrites only what the
 * arguments name. An argument is resolved by LongName and Find to a row of kOptions or a setting
 * of kSettingTable, then stored as a flag, by the row's apply function or by ParseValue. Checks
 * that involve several options wait until the loop over the arguments has ended, so those options
 * may come in either order. Mistakes travel back as text, and an empty string means success.
 */
#include "cli/options.h"

#include "engine/printjob.h"
#include "platform/ascii.h"
#include "platform/codeset.h"
#include "platform/ports.h"
#include "resources/karvo.h"
#include "settings/saved.h"

#include <cstring>
#include <string_view>

namespace {

// Usage puts the generated rows of the settings straight after this text, so it has to end with
// the heading of that list and a line break.
const char kUsageHead[] = R"(Usage: karvo-print [OPTION]... [FILE]...
   or: karvo-print [OPTION]... --save-settings
   or: karvo-print --ports | --set-port PORT=TARGET
Print plain text files on a PostScript printer: each FILE becomes a
PostScript document of its own, in the order given. With no FILE, or
when FILE is -, standard input is read as one document.

  -t, --title TEXT         the name each document's header shows in place
                           of its file's path [the path; (standard input)]
      --pages LIST         print only these pages, by the header's page
                           numbers: 2-4,7,10- (in 2-Up and 4-Up, each sheet
                           that shows one of them) [all]
      --header FORMAT      the header line: left|center|right, with $n the
                           file's name, $N its path, $% the page number,
                           $= the count of pages, %D{...} %T %W %D the print
                           date and time, $D{...} $T $W $D the file's
                           modification date, %% and $$ a % and a $
                           [the file name and the date stamp]
      --footer FORMAT      the line of the page numbers, written as the
                           header is, on each page [the page number]

Output (standard output when none is given):
  -o, --output FILE        write the documents to FILE, replacing it once
                           the job has ended well; - is standard output
      --append             with -o: add them to the end of FILE instead
      --format ps|pdf      PostScript, or one PDF of all the documents,
                           written as the pages are made [pdf for an -o
                           FILE ending in .pdf, else ps]
  -p, --port PORT          send each document to PORT: LPT1, LPT2, LPT3,
                           COM1, COM2, COM3, or FILE (append to the -o file,
                           Output1.ps when -o is not given)
      --device PORT=PATH   use the device PATH for PORT in this run
  -P, -d, --printer NAME   print on the CUPS printer NAME in this run
                           (through LPT1, or the port -p names)
  -O, --cups-option KEY=VALUE  a CUPS job option, as lp -o takes it
                           (sides=two-sided-long-edge, page-ranges=2-4,
                           number-up=2, fit-to-page); again for more; over
                           the printer's saved lpoptions. Only with -P or
                           a port that prints on CUPS; -P takes no -o

Ports: LPT1 prints on the print spooler's default printer, LPT2 and LPT3 on
/dev/lp1 and /dev/lp2, COM1 to COM3 on /dev/ttyS0 to /dev/ttyS2, unless
pointed elsewhere:
      --ports              list the ports, where each prints, and whether
                           it can be reached now
      --set-port PORT=TARGET  point PORT at TARGET for good: "cups" (the
                           default printer), "cups:NAME" (a printer of the
                           spooler) or a device path; PORT= restores the
                           default

Page (defaults in brackets):
)";

// The raw string opens with a line break, which leaves a blank line after the last generated row.
const char kUsageTail[] = R"(
Settings: the defaults are the ones saved by the window program's Save
Settings (or by --save-settings), else the start values given above.
      --factory-settings   ignore the saved settings
      --save-settings      save the settings and watermark lines that this
                           command line gives, as Save Settings does; with
                           no FILE, nothing is printed

  -h, --help               show this help and exit
      --version            show the version and exit

Exit status: 0 printed; 1 an input file could not be opened; 2 the output
could not be opened; 3 writing the output failed; 4 reading an input file
failed; 64 a mistake on the command line; 73 the settings or a port's
target could not be saved; 130 stopped by Ctrl-C. When the reader of a
pipe on standard output goes, SIGPIPE ends the program without a word, as
it ends cat. SOURCE_DATE_EPOCH, when set, is the time printed in the date
stamp (UTC).
)";

constexpr size_t kHelpColumn = 29; // after the six blanks that open a line

// A number of one to three digits.
bool Number(std::string_view value, int* out)
{
    // Three digits keep n at 999 or less, so the sum below cannot overflow. Leading zeros count as
    // digits: "007" gives 7, "0007" is refused.
    if (value.empty() || value.size() > 3)
        return false;
    int n = 0;
    for (char ch : value) {
        // Signs and blanks are refused too, and *out stays untouched unless the whole value is
        // digits.
        if (ch < '0' || ch > '9')
            return false;
        n = n * 10 + (ch - '0');
    }
    *out = n;
    return true;
}

// The spellings that --help shows: the first of each value.
std::vector<const SettingSpelling*> ShownSpellings(const SettingDescription& setting)
{
    // Holds pointers to the setting's own spellings, in table order. Of several spellings with one
    // value, the first is kept, the same one that SpellingOf returns.
    std::vector<const SettingSpelling*> shown;
    for (const SettingSpelling& s : setting.spellings) {
        bool seen = false;
        for (const SettingSpelling* t : shown)
            seen |= t->value == s.value;
        if (!seen)
            shown.push_back(&s);
    }
    return shown;
}

// A value that has no spelling in the table gives "?" rather than a null pointer, so callers can
// append the result directly.
const char* SpellingOf(const SettingDescription& setting, USHORT value)
{
    for (const SettingSpelling& s : setting.spellings) {
        if (s.value == value)
            return s.text;
    }
    return "?";
}

// What a value of the setting must be, for an error: "a number from 2 to
// 10", "1, 2 or 4", "one of 53, 75, 85, 100, 133".
std::string Expected(const SettingDescription& setting)
{
    std::vector<const SettingSpelling*> shown = ShownSpellings(setting);
    // Takes the first and last spelling as the ends of the range, so a numeric setting needs a
    // table that is not empty and runs in ascending order.
    if (setting.numeric)
        return std::string("a number from ") + shown.front()->text + " to " + shown.back()->text;
    std::string text = shown.size() > 3 ? "one of " : "";
    for (size_t i = 0; i < shown.size(); i++) {
        // With three spellings, i = 1 adds ", " and i = 2 adds " or ", as in "1, 2 or 4". From
        // four on there are only commas, after the "one of " above.
        if (i > 0)
            text += shown.size() <= 3 && i + 1 == shown.size() ? " or " : ", ";
        text += shown[i]->text;
    }
    return text;
}

// Tries the spellings as typed first, then, for a numeric setting, the number they stand for.
// *word changes only on success, so a refused value leaves the earlier setting in place.
bool ParseValue(const SettingDescription& setting, std::string_view value, USHORT* word)
{
    for (const SettingSpelling& s : setting.spellings) {
        if (SameIgnoringAsciiCase(value, s.text)) {
            *word = s.value;
            return true;
        }
    }
    int n;
    if (!setting.numeric || !Number(value, &n))
        return false;
    // Writing the number anew drops leading zeros: "02" becomes 2, then "2", and matches the
    // spelling that "02" missed. The table still sets the range, so a number without a spelling is
    // refused.
    std::string canonical = std::to_string(n);
    for (const SettingSpelling& s : setting.spellings) {
        if (canonical == s.text) {
            *word = s.value;
            return true;
        }
    }
    return false;
}

// The name comes without its dashes and is the long one, so a bad value for -P is reported under
// --printer.
std::string Mistake(std::string_view name, std::string_view value, const std::string& expected)
{
    return "--" + std::string(name) + ": '" + std::string(value) + "' is not " + expected;
}

// --encoding: a spelling of the table, else any set the system's converter
// reads, which then has no menu item of its own.
std::string ParseCharset(const SettingDescription& setting, std::string_view value, SettingsRecord* settings)
{
    // Cleared before anything else, so that a set chosen from the table does not keep a name from
    // the saved settings. The zeros also end the name copied in below, as memcpy adds no
    // terminator.
    memset(settings->charsetName, 0, sizeof settings->charsetName);
    if (ParseValue(setting, value, &settings->charsetId))
        return {};
    const std::string name(value);
    // The length is tested first, so a name that would not leave room for its final zero is never
    // looked up or copied.
    if (name.size() >= kCharsetNameSize || !CodesetKnown(name.c_str()))
        return Mistake(setting.option, value, "a character set the system knows (see --help)");
    // The id says that the set is found by charsetName, so the two fields have to change together.
    settings->charsetId = IDM_CHARSETNAMED;
    memcpy(settings->charsetName, name.data(), name.size());
    return {};
}

// The options that are not settings: a flag, or a value that apply takes,
// returning the mistake in it (empty when there is none).
using Apply = std::string (*)(CommandLine* cmd, std::string_view value);

// In each row of kOptions exactly one of flag and apply is set. Find takes a non-null apply to
// mean that the option needs a value, and ParseCommandLine calls apply whenever flag is null, so a
// row with neither would call a null pointer.
struct OptionRow {
    const char* name;
    char shortName; // 0 when it has none
    bool CommandLine::*flag;
    Apply apply;
};

// Splits at the first '=', so a path may hold more of them: "COM1=/dev/x=y" gives the port COM1
// and the path "/dev/x=y". With emptyTarget, "LPT1=" is accepted and stored with an empty path.
// The port is kept as typed, in whatever case, and each use of the option appends another entry.
std::string PortPair(std::string_view name, std::string_view value, bool emptyTarget, const char* expected,
    std::vector<DeviceOverride>* list)
{
    size_t eq = value.find('=');
    USHORT id;
    // The order of these tests matters: id has a value only once ParseValue has succeeded. The
    // port FILE is a valid spelling but has no device to point elsewhere, hence the test for
    // IDM_TOFILE.
    if (eq == std::string_view::npos || !ParseValue(SettingOfWord(&SettingsRecord::portId), value.substr(0, eq), &id)
        || id == IDM_TOFILE || (!emptyTarget && eq + 1 == value.size()))
        return Mistake(name, value, expected);
    list->push_back({ std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)) });
    return {};
}

std::string ApplyOutput(CommandLine* cmd, std::string_view value)
{
    // An empty name must not get through, because ParseCommandLine reads an empty outputFile as
    // "no -o given".
    if (value.empty())
        return Mistake("output", value, "a file name");
    cmd->outputFile = value;
    return {};
}

std::string ApplyTitle(CommandLine* cmd, std::string_view value)
{
    // A size equal to the limit is refused as well, which keeps one byte for the final zero. An
    // empty title passes and still counts as given, since the field is optional.
    if (value.size() >= kLinuxPathSize)
        return LongerThanAPath("--title: the title");
    cmd->title = value;
    return {};
}

std::string ApplyPages(CommandLine* cmd, std::string_view value)
{
    std::string why;
    // The string is built because a string_view promises no final zero. On failure the reason in
    // why becomes the end of the message.
    if (!ParsePageSelection(std::string(value).c_str(), &cmd->pages, &why))
        return "--pages '" + std::string(value) + "': " + why;
    return {};
}

std::string ApplyHeader(CommandLine* cmd, std::string_view value)
{
    // The format itself is not examined here. That it needs DSC documents is checked after the
    // loop, since --dsc or --no-dsc may still follow.
    cmd->header = value;
    return {};
}

std::string ApplyFooter(CommandLine* cmd, std::string_view value)
{
    cmd->footer = value;
    return {};
}

std::string ApplyFormat(CommandLine* cmd, std::string_view value)
{
    // A format named here is no longer Automatic, so it wins over the file name: "--format ps -o
    // a.pdf" stays PostScript.
    if (SameIgnoringAsciiCase(value, "ps") || SameIgnoringAsciiCase(value, "postscript"))
        cmd->format = OutputFormat::PostScript;
    else if (SameIgnoringAsciiCase(value, "pdf"))
        cmd->format = OutputFormat::Pdf;
    else
        return Mistake("format", value, "ps or pdf");
    return {};
}

std::string ApplyPrinter(CommandLine* cmd, std::string_view value)
{
    PortTarget target;
    // The name is checked by putting it in the form of a port target, "cups:NAME". The parsed
    // target is dropped and only the name is kept.
    if (!ParsePortTarget(("cups:" + std::string(value)).c_str(), &target))
        return Mistake("printer", value, "the name of a CUPS printer");
    cmd->printer = value;
    return {};
}

// As lp -o takes it: KEY=VALUE, KEY alone or noKEY, several apart by
// spaces; the print spooler parses it.
std::string ApplyCupsOption(CommandLine* cmd, std::string_view value)
{
    const size_t key = value.find_first_not_of(" \t");
    // The test for npos has to come first, as it is no valid index. Refused are a blank value and
    // one without a key, such as " =2"; anything else is stored whole, leading blanks included.
    if (key == std::string_view::npos || value[key] == '=')
        return Mistake("cups-option", value, "KEY=VALUE or KEY");
    cmd->cupsOptions.emplace_back(value);
    return {};
}

std::string ApplyDevice(CommandLine* cmd, std::string_view value)
{
    return PortPair("device", value, false, "PORT=PATH with a PORT of LPT1..LPT3, COM1..COM3", &cmd->devices);
}

std::string ApplySetPort(CommandLine* cmd, std::string_view value)
{
    return PortPair("set-port", value, true, "PORT=TARGET with a PORT of LPT1..LPT3, COM1..COM3", &cmd->portTargets);
}

// The lines given replace all three: those not given are empty.
std::string ApplyWatermarkText(CommandLine* cmd, std::string_view value)
{
    // The count is also the index of the next line to write, so it must be checked before the copy
    // below.
    if (cmd->watermarkLinesGiven == kWatermarkLines)
        return "--watermark-text: at most three lines";
    // Fifteen characters take at most 60 bytes, which the field holds.
    if (WatermarkLineCharacters(value) > kWatermarkLineCharacters)
        return Mistake("watermark-text", value, "a line of at most 15 characters");
    // The first line given wipes the default or saved lines, later ones only add. Giving "A" and
    // "B" leaves "A", "B" and an empty third line.
    if (cmd->watermarkLinesGiven == 0)
        memset(cmd->watermark, 0, sizeof cmd->watermark);
    memcpy(cmd->watermark[cmd->watermarkLinesGiven++], value.data(), value.size());
    return {};
}

// Find searches these rows before kSettingTable, so a name that stood in both would be taken from
// here. The short names of settings are kept apart, in kShortSettings.
const OptionRow kOptions[] = {
    { "output", 'o', nullptr, ApplyOutput },
    { "append", 0, &CommandLine::append, nullptr },
    { "format", 0, nullptr, ApplyFormat },
    { "device", 0, nullptr, ApplyDevice },
    { "printer", 'P', nullptr, ApplyPrinter },
    { "cups-option", 'O', nullptr, ApplyCupsOption },
    { "ports", 0, &CommandLine::listPorts, nullptr },
    { "set-port", 0, nullptr, ApplySetPort },
    { "watermark-text", 0, nullptr, ApplyWatermarkText },
    { "title", 't', nullptr, ApplyTitle },
    { "pages", 0, nullptr, ApplyPages },
    { "header", 0, nullptr, ApplyHeader },
    { "footer", 0, nullptr, ApplyFooter },
    { "factory-settings", 0, &CommandLine::factorySettings, nullptr },
    { "save-settings", 0, &CommandLine::saveSettings, nullptr },
    { "help", 'h', &CommandLine::help, nullptr },
    { "version", 0, &CommandLine::version, nullptr },
};

// What an option name stands for: a row of kOptions, or a setting with the
// value a toggle takes from its name ("no-" turns it off).
struct Found {
    // With both pointers null the name is unknown; Find sets at most one of them.
    const OptionRow* option = nullptr;
    const SettingDescription* setting = nullptr;
    // Has a meaning only when setting points to a toggle.
    USHORT toggleValue = 0;
    // True when the option must have a value; when false, a value given with "=" is a mistake.
    bool valued = false;
};

// Names must match exactly, in case and in length: "--out" is not taken for "--output".
Found Find(std::string_view name)
{
    Found found;
    for (const OptionRow& row : kOptions) {
        if (name == row.name) {
            found.option = &row;
            found.valued = row.apply != nullptr;
            return found;
        }
    }
    for (const SettingDescription& setting : kSettingTable) {
        if (setting.kind != SettingKind::Toggle) {
            if (name == setting.option) {
                found.setting = &setting;
                found.valued = true;
            }
        } else if (name == setting.option) {
            found.setting = &setting;
            // valued stays false for a toggle, so "--dsc=1" is refused; the value comes from the
            // name alone. "no-dsc" loses its first three characters, matches "dsc" and gives 0.
            found.toggleValue = 1;
        } else if (name.starts_with("no-") && name.substr(3) == setting.option) {
            found.setting = &setting;
            found.toggleValue = 0;
        }
        if (found.setting)
            return found;
    }
    return found;
}

// The settings' short names: the copies as lp (-n) and lpr (-#) take
// them.
struct ShortSetting {
    // Refers to the setting by its field, so LongName can look up the long name in the settings
    // table and it is not written twice.
    char shortName;
    USHORT SettingsRecord::*word;
};
const ShortSetting kShortSettings[] = {
    { 'p', &SettingsRecord::portId },
    { 'n', &SettingsRecord::copies },
    { '#', &SettingsRecord::copies },
};

// Translating to the long name first lets the rest of the parser deal with one kind of name. Null
// means that the letter is unknown. Rows without a short name hold 0, which no character of an
// argument equals.
const char* LongName(char shortName)
{
    for (const OptionRow& row : kOptions) {
        if (row.shortName == shortName)
            return row.name;
    }
    // A row has room for one short name, and that of printer is 'P', so this second letter is
    // handled here.
    if (shortName == 'd')
        return "printer"; // as lp has it
    for (const ShortSetting& s : kShortSettings) {
        if (s.shortName == shortName)
            return SettingOfWord(s.word).option;
    }
    return nullptr;
}

// "  -n, -#, " for a setting with short names, else the six blanks that
// open a line.
std::string HelpLead(const SettingDescription* setting)
{
    std::string lead = "  ";
    for (const ShortSetting& s : kShortSettings) {
        if (setting && s.word == setting->word)
            lead += std::string("-") + s.shortName + ", ";
    }
    // A lead that is still two characters long found no short name and is replaced by six blanks,
    // which lines the "--" up with that of an option with one short name.
    return lead.size() > 2 ? lead : "      ";
}

std::string HelpLine(const std::string& synopsis, const std::string& text, const std::string& lead = HelpLead(nullptr))
{
    const size_t used = lead.size() + synopsis.size();
    std::string line = lead + synopsis;
    // The text starts after 35 characters when it can. A lead of 6 and a synopsis of 20 get 9
    // blanks; once the two exceed 33 together, two blanks follow and the text moves right. The
    // comparison also keeps the unsigned subtraction from going below zero.
    line += std::string(used + 2 <= kHelpColumn + 6 ? kHelpColumn + 6 - used : 2, ' ');
    return line + text + "\n";
}

std::string SettingHelp(const SettingDescription& setting, const SettingsRecord& start)
{
    std::string text = setting.help;
    if (!text.empty())
        text += ' ';
    // A toggle shows the start value of its table entry, while the other settings below show the
    // one in the start record, which Usage has adjusted to the system.
    if (setting.kind == SettingKind::Toggle)
        return HelpLine(std::string("--[no-]") + setting.option, text + (setting.start ? "[on]" : "[off]"));
    std::vector<const SettingSpelling*> shown = ShownSpellings(setting);
    std::string values;
    if (setting.numeric) {
        values = std::string(shown.front()->text) + ".." + shown.back()->text;
    } else {
        // Piece by piece: "|" + a new string here trips a false -Wrestrict
        // of GCC 12 in Release builds.
        for (const SettingSpelling* s : shown) {
            if (!values.empty())
                values += '|';
            values += s->text;
        }
    }
    return HelpLine(std::string("--") + setting.option + " " + values,
        text + "[" + SpellingOf(setting, start.*setting.word) + "]", HelpLead(&setting));
}

// The listed sets, then what else the option takes.
std::string EncodingHelp(const SettingDescription& setting, const SettingsRecord& start)
{
    std::string text = HelpLine(std::string("--") + setting.option + " NAME",
        std::string(setting.help) + " [" + SpellingOf(setting, start.*setting.word) + "]:");
    std::string line;
    std::vector<const SettingSpelling*> shown = ShownSpellings(setting);
    for (size_t i = 0; i < shown.size(); i++) {
        // The comma belongs to the word, so it is counted in the width and stays at the end of a
        // row.
        std::string word = std::string(shown[i]->text) + (i + 1 < shown.size() ? "," : "");
        // The text column starts after 35 characters, which leaves 43 for the names if a row is to
        // end by 78. The test for an empty line keeps a very long name from producing a blank row
        // before it.
        if (!line.empty() && kHelpColumn + 6 + line.size() + 1 + word.size() > 78) {
            text += HelpLine("", line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The loop writes a row only when the next name does not fit, so the last row is still waiting
    // here.
    text += HelpLine("", line);
    return text + HelpLine("", "or any other set iconv knows (iconv -l)");
}

std::string WatermarkTextHelp()
{
    std::string defaults;
    for (int i = 0; i < kWatermarkLines; i++) {
        std::string_view line = kDefaultWatermarkText[i];
        // Trims only the view used for the help text; the default line itself keeps its trailing
        // blanks.
        while (line.ends_with(' '))
            line.remove_suffix(1);
        if (i > 0)
            defaults += " / ";
        defaults += line;
    }
    return HelpLine("--watermark-text TEXT", "a watermark line of up to 15 characters;")
        + HelpLine("", "up to three times, for lines 1 to 3") + HelpLine("", "[" + defaults + "]");
}

} // namespace

void SetDefaults(int argc, const char* const* argv, CommandLine* cmd)
{
    // Each layer overwrites the one before: built-in start values, those taken from the system,
    // then the saved settings at the end. The command line comes last, in ParseCommandLine.
    cmd->settings = kStartSettings;
    TakeSystemStartValues(&cmd->settings);
    SetDefaultWatermarkText(cmd->watermark);
    // This one option is looked for ahead of the real parsing, because the saved settings must be
    // in place before any option overwrites them. Its flag in *cmd is set later, by
    // ParseCommandLine.
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        // What follows "--" is a file name, even if it reads "--factory-settings".
        if (arg == "--")
            break;
        if (arg == "--factory-settings")
            return;
    }
    // Value by value, as the window program takes them.
    ReadSavedSettings(&cmd->settings, cmd->watermark);
}

// Stops at the first mistake and returns it, leaving *cmd partly filled, so the result must be
// checked before *cmd is used.
std::string ParseCommandLine(int argc, const char* const* argv, CommandLine* cmd)
{
    bool optionsDone = false;
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        // A lone "-" is shorter than two characters and so counts as a file, standard input. Once
        // optionsDone is set, a second "--" is a file name as well.
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            cmd->files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        // Short options take their value from the next argument or glued
        // on ("-ofile"); long ones from the next argument or after "=".
        std::string_view name;
        std::string_view value;
        bool hasValue = false;
        if (arg[1] != '-') {
            const char* longName = LongName(arg[1]);
            if (!longName)
                return "unknown option '" + std::string(arg) + "' (see --help)";
            name = longName;
            // All that follows the letter is the value, so "-o=x" names the file "=x". Flags
            // cannot be run together either: "-hx" is refused because help takes no value.
            if (arg.size() > 2) {
                value = arg.substr(2);
                hasValue = true;
            }
        } else {
            // Only the first '=' separates: "--output=a=b" gives the name "output" and the value
            // "a=b". "--output=" counts as having an empty value, so the next argument is not used
            // up.
            size_t eq = arg.find('=');
            name = arg.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
            if (eq != std::string_view::npos) {
                value = arg.substr(eq + 1);
                hasValue = true;
            }
        }

        Found found = Find(name);
        if (!found.option && !found.setting)
            return "unknown option '" + std::string(arg) + "' (see --help)";
        if (found.valued && !hasValue) {
            if (i + 1 >= argc)
                return "option '--" + std::string(name) + "' needs a value (see --help)";
            // The next argument is taken whatever it looks like, which is what makes "-o -" work.
            // Advancing i keeps the loop from reading it again as an option or a file.
            value = argv[++i];
        } else if (!found.valued && hasValue) {
            return "option '--" + std::string(name) + "' takes no value";
        }

        if (found.option && found.option->flag) {
            cmd->*found.option->flag = true;
        } else if (found.option) {
            if (std::string mistake = found.option->apply(cmd, value); !mistake.empty())
                return mistake;
        } else if (found.setting->kind == SettingKind::Toggle) {
            // When a toggle is given both ways, as in "--dsc --no-dsc", the last one counts.
            cmd->settings.*found.setting->word = found.toggleValue;
        } else if (found.setting->word == &SettingsRecord::charsetId) {
            // The character set has its own parser because it fills two fields, the id and the
            // name.
            if (std::string mistake = ParseCharset(*found.setting, value, &cmd->settings); !mistake.empty())
                return mistake;
        } else {
            if (!ParseValue(*found.setting, value, &(cmd->settings.*found.setting->word)))
                return Mistake(name, value, Expected(*found.setting));
            // portId has a value from the defaults even without -p, so it is output that records
            // that a port was asked for.
            if (found.setting->word == &SettingsRecord::portId)
                cmd->output = OutputKind::Port;
        }
    }
    // Help and version need no consistent job, so the checks below are skipped: "--help --append"
    // is no mistake. A bad option met in the loop has been returned by now.
    if (cmd->help || cmd->version)
        return {};
    // Pages the printer turns show no text the document puts on them.
    if ((cmd->header || cmd->footer) && cmd->settings.dsc != 1)
        return std::string(cmd->header ? "--header" : "--footer")
            + " needs DSC documents (--dsc): without them the printer turns the pages, which the document "
              "cannot number";
    // -P prints on LPT1, or on the port -p names, pointed at the printer.
    if (!cmd->printer.empty()) {
        if (cmd->output == OutputKind::Port && cmd->settings.portId == IDM_TOFILE)
            return "-P sends to a printer, -p FILE to a file: choose one";
        if (!cmd->outputFile.empty())
            return "-P sends to a printer, -o to a file: choose one";
        // Without -p, portId may hold any saved port, which must not decide where -P prints.
        if (cmd->output != OutputKind::Port)
            cmd->settings.portId = IDM_LPT1;
        cmd->output = OutputKind::Port;
    }
    // Whether the port prints through CUPS is known only once the ports'
    // targets are read (CupsOptionsGoNowhere of karvo-print).
    if (!cmd->cupsOptions.empty() && (cmd->output != OutputKind::Port || cmd->settings.portId == IDM_TOFILE))
        return "-O gives options to CUPS jobs, and nothing here prints through CUPS: add -P NAME, or -p with a "
               "port that prints on CUPS";
    // With "-p FILE -o x" the output stays Port, and the name only says which file that port
    // appends to.
    if (cmd->output != OutputKind::Port && !cmd->outputFile.empty() && cmd->outputFile != "-")
        cmd->output = OutputKind::File;
    // Has to follow the line that chooses File. "-o -" and "-p FILE" are refused here too, as
    // neither ends up as File.
    if (cmd->append && cmd->output != OutputKind::File)
        return "--append needs -o FILE";
    if (cmd->outputFile.size() >= kLinuxPathSize)
        return LongerThanAPath("-o: the file name");
    // Saving settings, listing ports and setting a port's target are jobs in themselves: with them
    // files may stay empty and standard input is not read.
    if (cmd->files.empty() && !cmd->saveSettings && !cmd->listPorts && cmd->portTargets.empty()) {
        if (cmd->inputIsTerminal)
            return "no FILE given (see --help)";
        cmd->files.emplace_back("-");
    }
    if (cmd->outputFile == "-")
        cmd->output = OutputKind::StandardOutput;
    // Needs the final output kind. "-o a.pdf" becomes PDF, but "-p FILE -o a.pdf" becomes
    // PostScript, since its output is a port.
    if (cmd->format == OutputFormat::Automatic) {
        bool pdf = cmd->output == OutputKind::File && IsPdfName(cmd->outputFile.c_str());
        cmd->format = pdf ? OutputFormat::Pdf : OutputFormat::PostScript;
    }
    // Checked after Automatic is resolved, so "--append -o a.pdf" is refused as well, unless
    // --format ps is given.
    if (cmd->format == OutputFormat::Pdf && (cmd->output == OutputKind::Port || cmd->append))
        return "PDF goes to -o FILE or standard output, not to a port nor appended";
    // A count of 0 means that no page ranges were given, so documents without DSC remain allowed
    // then.
    if (cmd->pages.count > 0 && cmd->settings.dsc != 1)
        return "--pages needs DSC pages: the printer turns the pages of --no-dsc documents";
    return {};
}

std::string Usage()
{
    std::string text = kUsageHead;
    // Prepared as in SetDefaults but without the saved settings, so the brackets in the help show
    // start values, not what the user has saved.
    SettingsRecord start = kStartSettings;
    TakeSystemStartValues(&start);
    // Settings that take a value come first, in table order; one without a help text is left out.
    // The character sets have a layout of their own, and the toggles wait for the second pass.
    for (const SettingDescription& setting : kSettingTable) {
        if (setting.word == &SettingsRecord::charsetId) {
            text += EncodingHelp(setting, start);
        } else if (setting.help && setting.kind != SettingKind::Toggle) {
            text += SettingHelp(setting, start);
            // --watermark-text is a row of kOptions, not a setting, so its help has to be slipped
            // in here, next to the watermark setting.
            if (setting.word == &SettingsRecord::watermarkId)
                text += WatermarkTextHelp();
        }
    }
    for (const SettingDescription& setting : kSettingTable) {
        if (setting.kind == SettingKind::Toggle)
            text += SettingHelp(setting, start);
    }
    return text + kUsageTail;
}

std::string LongerThanAPath(std::string_view what)
{
    std::string text(what);
    text += " is longer than ";
    // One less than the array size, because the final zero takes a byte. It agrees with the
    // callers, which refuse sizes of kLinuxPathSize and up.
    text += std::to_string(kLinuxPathSize - 1);
    text += " bytes";
    return text;
}
