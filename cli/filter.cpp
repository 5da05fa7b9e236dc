#include "cli/filter.h"

#include "cli/options.h"
#include "platform/ascii.h"
#include "platform/spooler.h"
#include "settings/settings.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr std::string_view kPrefix = "karvo-";

// The options of karvo-print that are not settings and that a job may
// give: what it prints and how, never where.
constexpr std::string_view kJobOptions[] = { "header", "footer", "pages", "watermark-text" };

// The paper names a print server's job gives in media and PageSize (the
// PPD's and IPP's), and --paper's for each.
struct PaperName {
    std::string_view job;
    const char* paper;
};
constexpr PaperName kPapers[] = {
    { "letter", "letter" },
    { "na_letter_8.5x11in", "letter" },
    { "a4", "a4" },
    { "iso_a4_210x297mm", "a4" },
};

// The job options other than karvo-'s that are read, as a setting's
// value; a value that names no paper KARVO has is left to the printer.
constexpr std::string_view kPaperOptions[] = { "PageSize", "media" };

// One argument of the command line and the job option it comes from.
struct Taken {
    std::string argument;
    std::string option; // name=value as the job gave it
    std::string name;   // the long option's name, as mistakes begin with it
};

std::string_view BaseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A boolean as the print server spells it: "true" for KEY alone, "false"
// for noKEY; yes/no and on/off as people write them.
int Boolean(std::string_view value)
{
    for (std::string_view on : { "true", "yes", "on", "" }) {
        if (SameIgnoringAsciiCase(value, on))
            return 1;
    }
    for (std::string_view off : { "false", "no", "off" }) {
        if (SameIgnoringAsciiCase(value, off))
            return 0;
    }
    return -1;
}

const SettingDescription* SettingNamed(std::string_view name)
{
    for (const SettingDescription& setting : kSettingTable) {
        if (name == setting.option)
            return &setting;
    }
    return nullptr;
}

bool IsJobOption(std::string_view name)
{
    for (std::string_view option : kJobOptions) {
        if (name == option)
            return true;
    }
    return false;
}

std::string WrongOption(const SpoolerOption& option)
{
    return option.name
        + ": no such option of a job; karvo- takes the long name of a setting of karvo-print --help "
          "(karvo-layout=2, karvo-line-numbers), header, footer, pages or watermark-text";
}

// A karvo- option as the arguments of karvo-print it stands for, into
// *taken; the mistake, empty when there is none.
std::string TakeKarvoOption(const SpoolerOption& option, std::vector<Taken>* taken)
{
    std::string name = option.name.substr(kPrefix.size());
    const std::string given = option.name + "=" + option.value;
    if (IsJobOption(name)) {
        if (name != "watermark-text") {
            taken->push_back({ "--" + name + "=" + option.value, given, name });
            return {};
        }
        // The lines as the print server hands a list of values on.
        size_t from = 0;
        for (int line = 0;; line++) {
            if (line == kWatermarkLines)
                return given + ": at most three lines, apart by commas";
            const size_t comma = option.value.find(',', from);
            taken->push_back({ "--watermark-text=" + option.value.substr(from, comma - from), given, name });
            if (comma == std::string::npos)
                return {};
            from = comma + 1;
        }
    }
    // A toggle is on by its name alone and off by "no" before it, either
    // of the job's ("nokarvo-x") or of the command line's ("karvo-no-x").
    bool negated = false;
    const SettingDescription* setting = SettingNamed(name);
    if (!setting && name.starts_with("no-")) {
        setting = SettingNamed(std::string_view(name).substr(3));
        negated = setting && setting->kind == SettingKind::Toggle;
        if (!negated)
            setting = nullptr;
        else
            name.erase(0, 3);
    }
    // A job prints where its queue prints.
    if (!setting || setting->word == &SettingsRecord::portId)
        return WrongOption(option);
    if (setting->kind != SettingKind::Toggle) {
        taken->push_back({ "--" + name + "=" + option.value, given, name });
        return {};
    }
    const int on = Boolean(option.value);
    if (negated && on != 1)
        return option.name + ": '" + option.value + "' is not true";
    if (on < 0)
        return option.name + ": '" + option.value + "' is not true or false";
    taken->push_back({ (on && !negated ? "--" : "--no-") + name, given, name });
    return {};
}

// media or PageSize: the first of its values that is a paper KARVO has.
void TakePaper(const SpoolerOption& option, std::vector<Taken>* taken)
{
    size_t from = 0;
    for (;;) {
        const size_t comma = option.value.find(',', from);
        const std::string_view value = std::string_view(option.value).substr(from, comma - from);
        for (const PaperName& paper : kPapers) {
            if (SameIgnoringAsciiCase(value, paper.job)) {
                taken->push_back({ std::string("--paper=") + paper.paper, option.name + "=" + option.value, "paper" });
                return;
            }
        }
        if (comma == std::string::npos)
            return;
        from = comma + 1;
    }
}

// The paper of the printer's PPD (its *DefaultPageSize, "Letter"), which
// the print server gives the filters after this one when the job names
// none; empty without a PPD.
std::string DefaultPageSize(const char* ppd)
{
    std::ifstream in(ppd ? ppd : "");
    const std::string_view keyword = "*DefaultPageSize:";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(keyword)) {
            const size_t from = line.find_first_not_of(" \t", keyword.size());
            const size_t to = line.find_last_not_of(" \t\r");
            return from == std::string::npos ? "" : line.substr(from, to + 1 - from);
        }
    }
    return {};
}

// A mistake of the parser in the words of the job: "karvo-layout: '3' is
// not 1, 2 or 4" for "--layout: '3' is not 1, 2 or 4".
std::string JobMistake(const Taken& taken, const std::string& mistake)
{
    const std::string longName = "--" + taken.name;
    if (mistake.starts_with(longName) && taken.option.starts_with(kPrefix))
        return std::string(kPrefix) + taken.name + mistake.substr(longName.size());
    return taken.option + ": " + mistake;
}

// What the parser says of one argument on its own; empty when it takes it.
std::string MistakeIn(const std::string& argument)
{
    const char* const argv[] = { "karvo-print", "--factory-settings", argument.c_str(), "-" };
    CommandLine cmd;
    SetDefaults(4, argv, &cmd);
    cmd.inputIsTerminal = false;
    return ParseCommandLine(4, argv, &cmd);
}

bool Copies(std::string_view text)
{
    if (text.empty())
        return false;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
    }
    return text.find_first_not_of('0') != std::string_view::npos;
}

} // namespace

bool RunsAsFilter(std::string_view executed, std::string_view argv0)
{
    return BaseName(executed.empty() ? argv0 : executed) == kFilterName;
}

std::string FilterCommandLine(int argc, const char* const* argv, std::vector<std::string>* args)
{
    if (argc < 6 || argc > 7)
        return FilterUsage();
    // The copies are the print server's to make (see README): checked,
    // not used.
    if (!Copies(argv[4]))
        return std::string("copies: '") + argv[4] + "' is not a number of copies";
    std::vector<SpoolerOption> options;
    std::string cause;
    if (SpoolerParseOptions(argv[5], &options, &cause))
        return cause;
    // The paper first, so that a karvo-paper of the job wins over it.
    std::vector<Taken> taken;
    std::vector<Taken> karvo;
    for (const SpoolerOption& option : options) {
        if (option.name.starts_with(kPrefix)) {
            if (std::string mistake = TakeKarvoOption(option, &karvo); !mistake.empty())
                return mistake;
        } else {
            for (std::string_view name : kPaperOptions) {
                if (option.name == name)
                    TakePaper(option, &taken);
            }
        }
    }
    // The sheet the printer is given, so that the document fits it.
    if (taken.empty())
        TakePaper({ "PageSize", DefaultPageSize(getenv("PPD")) }, &taken);
    taken.insert(taken.end(), karvo.begin(), karvo.end());
    for (const Taken& t : taken) {
        if (std::string mistake = MistakeIn(t.argument); !mistake.empty())
            return JobMistake(t, mistake);
    }
    *args = { argv[0], "--factory-settings", std::string("--title=") + argv[3] };
    for (const Taken& t : taken)
        args->push_back(t.argument);
    args->push_back("--");
    args->push_back(argc == 7 ? argv[6] : "-");
    return {};
}

std::string FilterUsage()
{
    return std::string("as ") + kFilterName + ", karvo-print is a filter of a CUPS print server and takes its "
        + "arguments: job user title copies options [file]";
}
