#include "cli/options.h"

#include <string_view>

const char kUsage[] = R"(Usage: karvo-print [OPTION]... FILE...
   or: karvo-print [OPTION]... --save-settings
   or: karvo-print --ports | --set-port PORT=TARGET
Print plain text files on a PostScript printer: each FILE becomes a
PostScript document of its own, in the order given.

Output (standard output when none is given):
  -o, --output FILE        write the documents to FILE, replacing it
      --append             with -o: add them to the end of FILE instead
  -p, --port PORT          send each document to PORT: LPT1, LPT2, LPT3,
                           COM1, COM2, COM3, or FILE (append to the -o file,
                           Output1.ps when -o is not given)
      --device PORT=PATH   use the device PATH for PORT in this run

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
      --layout 1|2|4               pages per sheet [2]
      --halftone 53|75|85|100|133  screen in lines per inch [75]
      --tab-size 2..10             [8]
      --binding none|.25|.50       binding margin in inches [none]
      --border none|thin|fountain  page border [fountain]
      --watermark none|very-light|light|medium|dark|outline  [very-light]
      --watermark-text TEXT        a watermark line of up to 15 characters;
                                   up to three times, for lines 1 to 3
                                   [Karvo / Postscript / Watermark!]
      --copies 1..10               copies of each page [1]
      --[no-]page-numbers          [on]
      --[no-]date-stamp            date and time in the page header [on]
      --[no-]file-name             file name in the page header [on]
      --[no-]line-numbers          [on]
      --[no-]form-feeds            a form feed starts a new page [on]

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
failed; 64 a mistake on the command line; 130 stopped by Ctrl-C.
SOURCE_DATE_EPOCH, when set, is the time printed in the date stamp (UTC).
)";

namespace {

struct Choice {
    const char* text;
    USHORT code;
};

const Choice kLayouts[] = { { "1", 0 }, { "2", 1 }, { "4", 2 } };
const Choice kHalftones[] = { { "53", 0 }, { "75", 1 }, { "85", 2 }, { "100", 3 }, { "133", 4 } };
const Choice kBindings[] = { { "none", 0 }, { ".25", 1 }, { "0.25", 1 }, { ".50", 2 }, { ".5", 2 },
    { "0.50", 2 }, { "0.5", 2 } };
const Choice kBorders[] = { { "none", 0 }, { "thin", 1 }, { "fountain", 2 } };
const Choice kWatermarks[] = { { "none", 0 }, { "very-light", 1 }, { "light", 2 }, { "medium", 3 },
    { "dark", 4 }, { "outline", 5 } };
const Choice kPorts[] = { { "LPT1", PORT_LPT1 }, { "LPT2", PORT_LPT2 }, { "LPT3", PORT_LPT3 },
    { "COM1", PORT_COM1 }, { "COM2", PORT_COM2 }, { "COM3", PORT_COM3 }, { "FILE", PORT_FILE } };

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

template<size_t N>
bool Pick(const Choice (&choices)[N], std::string_view value, bool ignoreCase, USHORT* code)
{
    for (const Choice& c : choices) {
        bool same = ignoreCase ? SameIgnoringCase(value, c.text) : value == c.text;
        if (same) {
            *code = c.code;
            return true;
        }
    }
    return false;
}

bool Number(std::string_view value, int low, int high, int* out)
{
    if (value.empty() || value.size() > 3)
        return false;
    int n = 0;
    for (char ch : value) {
        if (ch < '0' || ch > '9')
            return false;
        n = n * 10 + (ch - '0');
    }
    if (n < low || n > high)
        return false;
    *out = n;
    return true;
}

struct Toggle {
    const char* name;
    USHORT CommandLine::*field;
};

const Toggle kToggles[] = {
    { "page-numbers", &CommandLine::pageNumbers },
    { "date-stamp", &CommandLine::dateStamp },
    { "file-name", &CommandLine::fileNameHeader },
    { "line-numbers", &CommandLine::lineNumbers },
    { "form-feeds", &CommandLine::formFeeds },
};

const char* const kValued[] = { "output", "port", "device", "set-port", "layout", "halftone", "tab-size", "binding",
    "border", "watermark", "watermark-text", "copies" };

} // namespace

void ApplySettings(const SettingsRecord& settings, const char watermark[kWatermarkFieldCount][kWatermarkFieldSize],
    CommandLine* cmd)
{
    cmd->halftone = static_cast<USHORT>(settings.halftoneId - 811);
    cmd->layout = static_cast<USHORT>(settings.layoutId - 821);
    cmd->tabIndex = static_cast<USHORT>(settings.tabId - 861);
    cmd->pageNumbers = settings.pageNumbers;
    cmd->dateStamp = settings.dateStamp;
    cmd->fileNameHeader = settings.fileNameHeader;
    cmd->binding = static_cast<USHORT>(settings.bindingId - 880);
    cmd->lineNumbers = settings.lineNumbers;
    cmd->border = static_cast<USHORT>(settings.borderId - 900);
    cmd->watermark = static_cast<USHORT>(settings.watermarkId - 911);
    cmd->formFeeds = settings.formFeeds;
    for (int i = 0; i < kWatermarkLines; i++)
        cmd->watermarkText[i] = watermark[i];
}

SettingsRecord SettingsFromCommandLine(const CommandLine& cmd, const SettingsRecord& base)
{
    SettingsRecord s = base;
    if (cmd.output == OutputKind::Port)
        s.portId = static_cast<USHORT>(801 + cmd.port);
    s.halftoneId = static_cast<USHORT>(811 + cmd.halftone);
    s.layoutId = static_cast<USHORT>(821 + cmd.layout);
    s.tabId = static_cast<USHORT>(861 + cmd.tabIndex);
    s.pageNumbers = cmd.pageNumbers;
    s.dateStamp = cmd.dateStamp;
    s.fileNameHeader = cmd.fileNameHeader;
    s.bindingId = static_cast<USHORT>(880 + cmd.binding);
    s.lineNumbers = cmd.lineNumbers;
    s.borderId = static_cast<USHORT>(900 + cmd.border);
    s.watermarkId = static_cast<USHORT>(911 + cmd.watermark);
    s.formFeeds = cmd.formFeeds;
    return s;
}

bool WantsFactorySettings(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--factory-settings")
            return true;
    }
    return false;
}

bool ParseCommandLine(int argc, const char* const* argv, CommandLine* cmd, std::string* error)
{
    int watermarkLines = 0;
    bool optionsDone = false;
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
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
        std::string name;
        std::string_view value;
        bool hasValue = false;
        if (arg[1] != '-') {
            switch (arg[1]) {
            case 'o': name = "output"; break;
            case 'p': name = "port"; break;
            case 'h': name = "help"; break;
            default:
                *error = "unknown option '" + std::string(arg) + "' (see --help)";
                return false;
            }
            if (arg.size() > 2) {
                value = arg.substr(2);
                hasValue = true;
            }
        } else {
            size_t eq = arg.find('=');
            name = std::string(arg.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2));
            if (eq != std::string_view::npos) {
                value = arg.substr(eq + 1);
                hasValue = true;
            }
        }

        bool valued = false;
        for (const char* v : kValued)
            valued |= name == v;
        if (valued && !hasValue) {
            if (i + 1 >= argc) {
                *error = "option '--" + name + "' needs a value (see --help)";
                return false;
            }
            value = argv[++i];
        } else if (!valued && hasValue) {
            *error = "option '--" + name + "' takes no value";
            return false;
        }

        auto bad = [&](const char* expected) {
            *error = "--" + name + ": '" + std::string(value) + "' is not " + expected;
            return false;
        };
        int n;
        if (name == "help") {
            cmd->help = true;
        } else if (name == "version") {
            cmd->version = true;
        } else if (name == "output") {
            if (value.empty())
                return bad("a file name");
            cmd->outputFile = value;
        } else if (name == "ports") {
            cmd->listPorts = true;
        } else if (name == "set-port") {
            size_t eq = value.find('=');
            USHORT port;
            if (eq == std::string_view::npos || !Pick(kPorts, value.substr(0, eq), true, &port) || port == PORT_FILE)
                return bad("PORT=TARGET with a PORT of LPT1..LPT3, COM1..COM3");
            cmd->portTargets.push_back({ std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)) });
        } else if (name == "factory-settings") {
            cmd->factorySettings = true;
        } else if (name == "save-settings") {
            cmd->saveSettings = true;
        } else if (name == "append") {
            cmd->append = true;
        } else if (name == "port") {
            if (!Pick(kPorts, value, true, &cmd->port))
                return bad("one of LPT1, LPT2, LPT3, COM1, COM2, COM3, FILE");
            cmd->output = OutputKind::Port;
        } else if (name == "device") {
            size_t eq = value.find('=');
            USHORT port;
            if (eq == std::string_view::npos || !Pick(kPorts, value.substr(0, eq), true, &port) || port == PORT_FILE
                || eq + 1 == value.size())
                return bad("PORT=PATH with a PORT of LPT1..LPT3, COM1..COM3");
            cmd->devices.push_back({ std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)) });
        } else if (name == "layout") {
            if (!Pick(kLayouts, value, false, &cmd->layout))
                return bad("1, 2 or 4");
        } else if (name == "halftone") {
            if (!Pick(kHalftones, value, false, &cmd->halftone))
                return bad("one of 53, 75, 85, 100, 133");
        } else if (name == "tab-size") {
            if (!Number(value, 2, 10, &n))
                return bad("a number from 2 to 10");
            cmd->tabIndex = static_cast<USHORT>(n - 2);
        } else if (name == "binding") {
            if (!Pick(kBindings, value, true, &cmd->binding))
                return bad("none, .25 or .50");
        } else if (name == "border") {
            if (!Pick(kBorders, value, true, &cmd->border))
                return bad("none, thin or fountain");
        } else if (name == "watermark") {
            if (!Pick(kWatermarks, value, true, &cmd->watermark))
                return bad("one of none, very-light, light, medium, dark, outline");
        } else if (name == "watermark-text") {
            if (watermarkLines == kWatermarkLines) {
                *error = "--watermark-text: at most three lines";
                return false;
            }
            if (value.size() >= kWatermarkLineSize)
                return bad("a line of at most 15 characters");
            if (watermarkLines == 0) {
                for (std::string& line : cmd->watermarkText)
                    line.clear();
            }
            cmd->watermarkText[watermarkLines++] = value;
        } else if (name == "copies") {
            if (!Number(value, 1, 10, &n))
                return bad("a number from 1 to 10");
            cmd->copies = static_cast<USHORT>(n - 1);
        } else {
            bool found = false;
            for (const Toggle& t : kToggles) {
                if (name == t.name) {
                    cmd->*t.field = 1;
                    found = true;
                } else if (name == std::string("no-") + t.name) {
                    cmd->*t.field = 0;
                    found = true;
                }
            }
            if (!found) {
                *error = "unknown option '" + std::string(arg) + "' (see --help)";
                return false;
            }
        }
    }
    if (cmd->help || cmd->version)
        return true;
    if (cmd->output != OutputKind::Port && !cmd->outputFile.empty())
        cmd->output = OutputKind::File;
    if (cmd->append && cmd->output != OutputKind::File) {
        *error = "--append needs -o FILE";
        return false;
    }
    if (cmd->outputFile.size() >= kPathSize) {
        *error = "-o: the file name is longer than 261 bytes";
        return false;
    }
    if (cmd->files.empty() && !cmd->saveSettings && !cmd->listPorts && cmd->portTargets.empty()) {
        *error = "no FILE given (see --help)";
        return false;
    }
    return true;
}
