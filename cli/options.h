// The command line of karvo-print.
#pragma once

#include "engine/printjob.h"
#include "shell/settings.h"

#include <string>
#include <vector>

enum class OutputKind {
    StandardOutput,   // the default
    File,             // -o FILE: replaced, or appended to with --append
    Port,             // -p PORT: LPT1..COM3, or FILE (append to -o or Output1.ps)
};

struct DeviceOverride {
    std::string port;
    std::string path;
};

struct CommandLine {
    bool help = false;
    bool version = false;
    bool factorySettings = false;   // start from the program's start values, not the saved ones
    bool saveSettings = false;      // store the options as Save Settings does
    bool listPorts = false;         // --ports
    std::vector<DeviceOverride> portTargets;   // --set-port PORT=TARGET, TARGET "" for the default
    // The job codes as PrintJob holds them, from the program's start values.
    USHORT port = PORT_FILE;
    USHORT halftone = 1;        // 75 lines per inch
    USHORT layout = 1;          // 2-Up
    USHORT tabIndex = 6;        // 8 columns
    USHORT pageNumbers = 1;
    USHORT dateStamp = 1;
    USHORT fileNameHeader = 1;
    USHORT binding = 0;
    USHORT lineNumbers = 1;
    USHORT border = 2;          // fountain
    USHORT watermark = 1;       // very light
    USHORT formFeeds = 1;
    USHORT copies = 0;
    std::string watermarkText[kWatermarkLines] = { "Karvo", "Postscript ", "Watermark!" };
    OutputKind output = OutputKind::StandardOutput;
    std::string outputFile;     // -o
    bool append = false;
    std::vector<DeviceOverride> devices;
    std::vector<std::string> files;
};

// Takes the option values from settings and the watermark lines, as the
// defaults of the options. The port stays as it is: karvo-print writes to
// standard output unless told otherwise.
void ApplySettings(const SettingsRecord& settings, const char watermark[kWatermarkFieldCount][kWatermarkFieldSize],
    CommandLine* cmd);

// The options as a settings record; the port is taken from -p when given,
// else from base, which also gives what karvo-print has no option for.
SettingsRecord SettingsFromCommandLine(const CommandLine& cmd, const SettingsRecord& base);

// Whether argv asks for the program's start values (--factory-settings).
bool WantsFactorySettings(int argc, const char* const* argv);

// Fills *cmd from argv; on a mistake returns false with one line in
// *error that says what is wrong (without the program name).
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* cmd, std::string* error);

extern const char kUsage[];
