// The command line of karvo-print.
#pragma once

#include "engine/printjob.h"
#include "settings/settings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class OutputFormat {
    Automatic, // PDF for an -o name that ends in .pdf, else PostScript
    PostScript,
    Pdf, // one PDF of every document, made by Ghostscript
};

enum class OutputKind {
    StandardOutput, // the default
    File,           // -o FILE: replaced, or appended to with --append
    Port,           // -p PORT: LPT1..COM3, or FILE (append to -o or Output1.ps)
};

struct DeviceOverride {
    std::string port;
    std::string path;
};

struct CommandLine {
    bool help = false;
    bool version = false;
    bool factorySettings = false;            // start from the program's start values, not the saved ones
    bool saveSettings = false;               // store the options as Save Settings does
    bool listPorts = false;                  // --ports
    std::vector<DeviceOverride> portTargets; // --set-port PORT=TARGET, TARGET "" for the default
    // The options as the Settings menu holds them, starting from the
    // defaults given to ParseCommandLine; portId counts only with -p.
    SettingsRecord settings = kStartSettings;
    char watermark[kWatermarkLines][kWatermarkLineSize] = {};
    int watermarkLinesGiven = 0;
    OutputKind output = OutputKind::StandardOutput;
    std::string outputFile; // -o
    bool append = false;
    OutputFormat format = OutputFormat::Automatic; // Automatic is decided by the parser
    std::vector<DeviceOverride> devices;
    std::string printer;                  // -P/-d: the CUPS destination of this run
    std::vector<std::string> cupsOptions; // --cups-option KEY=VALUE
    std::vector<std::string> files;       // "-" is standard input
    std::optional<std::string> title;     // -t: every document's header name
    PageSelection pages {};               // --pages; no ranges: every page
    std::optional<std::string> header;    // --header FORMAT
    std::optional<std::string> footer;    // --footer FORMAT
    // Without FILE, standard input is read unless it is a terminal.
    bool inputIsTerminal = true;
};

// The options' defaults: the saved settings and watermark lines, or the
// start values when argv asks for them (--factory-settings).
void SetDefaults(int argc, const char* const* argv, CommandLine* cmd);

// Fills *cmd from argv over its defaults. The mistake, one line that says
// what is wrong (without the program name); empty when there is none.
std::string ParseCommandLine(int argc, const char* const* argv, CommandLine* cmd);

// The text of --help.
std::string Usage();

// What says that a name does not fit a path: "WHAT is longer than 4095
// bytes", the most a Linux path holds.
std::string LongerThanAPath(std::string_view what);
