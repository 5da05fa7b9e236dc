// karvo-print: the print engine from the command line, for batch use and
// scripts. It fills FileList and PrintJob, runs PRINTIT on the print
// thread and waits for WM_JOBDONE on its own message queue, as the window
// program does.
#include "cli/filter.h"
#include "cli/options.h"
#include "engine/pdfwriter.h"
#include "engine/printit.h"
#include "engine/printjob.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/msgqueue.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/replace.h"
#include "platform/spooler.h"
#include "platform/stream.h"
#include "prolog/version.h"
#include "settings/saved.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitStopped = 130;
constexpr int kExitCannotSave = 73;
constexpr USHORT kProgressTimer = 1;
constexpr USHORT kProgressPeriod = 250; // milliseconds
constexpr int kProgressDelay = 4;       // periods before the first display

const char kProgram[] = "karvo-print";
const char kStandardOutput[] = "/dev/stdout";

// Set by Ctrl-C, a termination request or a hang-up (again by each one
// after it, which changes nothing); no further job starts.
std::atomic<bool> gStopRequested { false };

void OnStop()
{
    gStopRequested.store(true);
    PrintJob.keepPrinting.store(0);
}

// Run as a print server's filter, each line on stderr begins with the
// word that tells the server what it is (ERROR: for the printer's state
// message and the log, INFO:, DEBUG: for the log at its debug level).
bool gFilter = false;
constexpr int kFilterFailed = 1; // the one failure a print server knows

enum class Level { Error, Info, Debug };

void Say(Level level, const std::string& what)
{
    static const char* const kLevels[] = { "ERROR: ", "INFO: ", "DEBUG: " };
    fprintf(stderr, "%s%s: %s\n", gFilter ? kLevels[static_cast<int>(level)] : "", kProgram, what.c_str());
}

void Fail(const std::string& what)
{
    Say(Level::Error, what);
}

// The file or port a failure concerns, as the user knows it.
std::string FaultName()
{
    std::string name = JobFault.name ? JobFault.name : "";
    if (name == kStandardOutput)
        return "standard output";
    if (name == kStandardInputPath)
        return "standard input";
    if (const char* device = DosQueryDevicePath(name.c_str()))
        name += std::string(" (") + device + ")";
    return name;
}

void ReportResult(ULONG result)
{
    const char* text = JobResultText(result);
    Fail(
        FaultName() + ": " + (text ? text : "RC=?") + " (" + (JobFault.cause ? JobFault.cause : "unknown cause") + ")");
}

bool SetClockFromEnvironment()
{
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    if (!epoch)
        return true;
    char* end;
    errno = 0;
    long long seconds = strtoll(epoch, &end, 10);
    if (*epoch == '\0' || *end != '\0' || errno != 0 || seconds < 0) {
        Fail(std::string("SOURCE_DATE_EPOCH: '") + epoch + "' is not a number of seconds");
        return false;
    }
    SetFixedClock(seconds);
    return true;
}

struct Progress {
    bool shown = false;
    int ticks = 0;
    ULONG filesBefore = 0; // documents of earlier batches
    size_t filesTotal = 0;
    uint64_t bytesBefore = 0;

    void Show()
    {
        double mb = static_cast<double>(bytesBefore + JobProgress.bytesWritten.load()) / 1e6;
        fprintf(stderr, "\r%s: %lu of %zu files, %.1f MB written", kProgram,
            static_cast<unsigned long>(filesBefore) + JobProgress.filesDone.load(), filesTotal, mb);
        fflush(stderr);
        shown = true;
    }
    void Clear()
    {
        if (shown)
            fputs("\r\033[K", stderr);
        shown = false;
    }
};

// The characters of each file done that had no glyph, one line a file,
// and its invalid bytes, another.
void ReportMissingGlyphs(const std::vector<std::string>& files, size_t first, ULONG done)
{
    if (JobReport.fontFault)
        Say(Level::Info, JobReport.fontFault);
    for (ULONG k = 0; k < done && first + k < files.size(); k++) {
        const std::string& file = files[first + k];
        if (ULONG n = JobInvalidBytes[k])
            Say(Level::Info,
                file + ": " + std::to_string(n) + " invalid byte" + (n == 1 ? "" : "s") + " of UTF-8 printed as \"?\"");
        if (ULONG n = JobMissingGlyphs[k])
            Say(Level::Info,
                file + ": " + std::to_string(n) + " character" + (n == 1 ? "" : "s")
                    + " had no glyph and printed as \"?\"");
    }
}

// Runs one job over FileList and waits for its end.
ULONG RunJob(HAB hab, Progress* progress)
{
    PrintJob.keepPrinting = 1;
    if (gStopRequested.load())
        PrintJob.keepPrinting = 0;
    if (!StartPrintThread()) {
        Fail("cannot start the print thread");
        return JOB_OUTPUT_FAILED;
    }
    QMSG msg;
    while (WinGetMsg(hab, &msg, 0, 0, 0)) {
        if (msg.msg == WM_JOBDONE) {
            // The job's results are whole once its thread has ended.
            JoinPrintThread();
            return static_cast<ULONG>(LONGFROMMP(msg.mp1));
        }
        if (msg.msg == WM_TIMER && ++progress->ticks > kProgressDelay)
            progress->Show();
    }
    return JOB_DONE;
}

// Whether -o FILE is one of the files to print, which writing it would
// destroy; once said.
bool OutputIsAnInput(const CommandLine& cmd)
{
    std::vector<const char*> inputs;
    for (const std::string& file : cmd.files)
        inputs.push_back(file.c_str());
    const char* input = InputThatIsOutput(cmd.outputFile.c_str(), inputs);
    if (input)
        Fail(std::string(input) + ": " + JobResultText(JOB_OUTPUT_FAILED)
            + " (The output file is the file being printed)");
    return input != nullptr;
}

// -o FILE in a folder that is not there: said once, naming the folder
// (lexically normalised), before anything is printed; true when it is.
bool OutputFolderIsMissing(const CommandLine& cmd)
{
    std::string folder;
    const OutputFolder state = QueryOutputFolder(cmd.outputFile.c_str(), NameKind::LinuxPath, &folder);
    if (state == OutputFolder::There)
        return false;
    char shown[kLinuxPathSize];
    LexicalPath(folder.c_str(), shown, sizeof shown);
    if (state == OutputFolder::File)
        Fail(cmd.outputFile + ": cannot make the file: " + shown + " is a file, not a folder");
    else
        Fail(cmd.outputFile + ": cannot make the file: the folder " + shown + " does not exist");
    return true;
}

// -o FILE, once we know no input is that file: a plain file (or a new
// one) is replaced only by a job that ends well, so its documents go to a
// new file until then. One that cannot be made, or an old file that
// cannot be written, fails the job before anything is printed.
int PrepareOutputFile(const CommandLine& cmd)
{
    if (OutputIsAnInput(cmd))
        return JOB_OUTPUT_FAILED;
    if (cmd.append)
        return 0;
    if (USHORT rc = BeginOutputReplacement()) {
        Fail(cmd.outputFile + ": " + JobResultText(JOB_OUTPUT_FAILED) + " (" + DosErrorText(rc) + ")");
        return JOB_OUTPUT_FAILED;
    }
    return 0;
}

// A closed pipe on standard output ends the program as it ends cat in a
// pipeline; it returns when SIGPIPE was ignored from the start, for the
// failure to be reported.
void EndIfStandardOutputClosed(const CommandLine& cmd)
{
    if (cmd.output == OutputKind::StandardOutput && StandardOutputReaderGone())
        EndAsClosedPipeWriter();
}

// What --help, --version and --ports show: 0, or the exit code of a write
// that failed, said on stderr.
int Show(const std::string& text)
{
    const USHORT rc = WriteStandardOutput(text);
    if (rc == NO_ERROR)
        return 0;
    if (rc == ERROR_BROKEN_PIPE)
        EndAsClosedPipeWriter();
    Fail(std::string("standard output: ") + JobResultText(JOB_WRITE_FAILED) + " (" + DosErrorText(rc) + ")");
    return JOB_WRITE_FAILED;
}

std::string PortList()
{
    static const char* const sources[] = { "default", "stored", "this run" };
    std::string list;
    for (int port = 0; port < kPortCount; port++) {
        PortTarget target;
        QueryPortTarget(port, &target);
        char text[300];
        FormatPortTarget(target, text, sizeof text);
        std::string reason;
        bool ok = CheckPortTarget(target, &reason) == NO_ERROR;
        char line[400];
        snprintf(line, sizeof line, "%-5s %-24s %-9s %s%s\n", PortName(port), text,
            sources[static_cast<int>(QueryPortTargetSource(port))], ok ? "ready" : "not reachable: ", reason.c_str());
        list += line;
    }
    return list;
}

// Stores what the command line gives, as the window program's Save
// Settings stores its menu. The lines are saved with NULs behind them.
int SaveSettingsOf(const CommandLine& cmd)
{
    char lines[kWatermarkLines][kWatermarkLineSize] = {};
    for (int i = 0; i < kWatermarkLines; i++)
        strncpy(lines[i], cmd.watermark[i], kWatermarkLineSize - 1);
    char path[4096] = "the profile";
    QueryProfilePath(Profile::User, path, sizeof path);
    if (USHORT rc = WriteSavedSettings(cmd.settings, lines)) {
        Fail(std::string(path) + ": cannot save the settings (" + DosErrorText(rc) + ")");
        return kExitCannotSave;
    }
    if (cmd.files.empty())
        fprintf(stderr, "%s: settings saved to %s\n", kProgram, path);
    return 0;
}

// --set-port, --save-settings and --ports: what is done before printing.
int StoreAndList(const CommandLine& cmd)
{
    for (const DeviceOverride& t : cmd.portTargets) {
        int port = PortIndex(t.port.c_str());
        USHORT rc = StorePortTarget(port, t.path.c_str());
        if (rc == ERROR_INVALID_PARAMETER) {
            Fail("--set-port: '" + t.path + "' is not cups, cups:NAME or a device path starting with /");
            return kExitUsage;
        }
        if (rc) {
            Fail(std::string(PortName(port)) + ": cannot store the port's target in the system profile");
            return kExitCannotSave;
        }
        // Stored all the same: the printer may be set up later.
        PortTarget target;
        std::string reason;
        if (ParsePortTarget(t.path.c_str(), &target) && target.kind == PortTargetKind::Spooler && target.name[0]
            && CheckPortTarget(target, &reason) != NO_ERROR)
            Fail(std::string("warning: ") + PortName(port) + ": " + t.path + ": " + reason);
    }
    if (cmd.saveSettings) {
        if (int rc = SaveSettingsOf(cmd))
            return rc;
    }
    return cmd.listPorts ? Show(PortList()) : 0;
}

// Each FILE is printed under its absolute Linux path, and -o FILE is the
// Linux path typed: made absolute here, it passes the old system's name
// rules (drive letters, names in any case, port names) untouched. A path
// longer than Linux takes is refused as the system would refuse it, before
// anything is printed: 0, or the exit code.
int MakePathsAbsolute(CommandLine* cmd)
{
    char cwd[kLinuxPathSize];
    if (!QueryWorkingDirectory(cwd, sizeof cwd))
        cwd[0] = '\0';
    auto absolute = [&](std::string* path, ULONG result) {
        if ((*path)[0] != '/')
            *path = std::string(cwd) + (strcmp(cwd, "/") == 0 ? "" : "/") + *path;
        if (path->size() < kLinuxPathSize)
            return true;
        Fail(*path + ": " + JobResultText(result) + " (" + DosErrorText(ERROR_FILENAME_EXCED_RANGE) + ")");
        return false;
    };
    for (std::string& file : cmd->files) {
        if (file == "-")
            file = kStandardInputPath;
        else if (!absolute(&file, JOB_INPUT_FAILED))
            return JOB_INPUT_FAILED;
    }
    if (cmd->output == OutputKind::File && !absolute(&cmd->outputFile, JOB_OUTPUT_FAILED))
        return JOB_OUTPUT_FAILED;
    return 0;
}

// PDF is written by the engine as the documents are made, into a new file
// that replaces the -o file once the job has ended well, or onto standard
// output; its documents are DSC documents, whose sheets it reads.
int PreparePdf(const CommandLine& cmd)
{
    PrintJob.port = PORT_FILE;
    PrintJob.dsc = 1;
    if (cmd.output == OutputKind::File) {
        strcpy(OutputFileName, cmd.outputFile.c_str());
        if (int rc = PrepareOutputFile(cmd))
            return rc;
    } else {
        strcpy(OutputFileName, kStandardOutput);
    }
    BeginPdfWriting();
    return 0;
}

// The -o file, or the PDF on standard output, of a job that ended well;
// 0, or the exit code of a failure.
int FinishOutput(const CommandLine& cmd, bool keep)
{
    const char* cause = nullptr;
    const USHORT rc = FinishOutputReplacement(keep, &cause);
    if (rc == NO_ERROR)
        return 0;
    if (rc == ERROR_INTERRUPT) {
        Fail("printing stopped");
        return kExitStopped;
    }
    EndIfStandardOutputClosed(cmd);
    std::string name = cmd.output == OutputKind::File ? cmd.outputFile : "standard output";
    Fail(name + ": " + JobResultText(JOB_WRITE_FAILED) + " (" + (cause ? cause : DosErrorText(rc)) + ")");
    return JOB_WRITE_FAILED;
}

// -O through a port that prints elsewhere than CUPS would be lost without
// a word; said once, true then.
bool CupsOptionsGoNowhere(const CommandLine& cmd)
{
    if (cmd.cupsOptions.empty() || !cmd.printer.empty())
        return false;
    PortTarget target;
    QueryPortTarget(PrintJob.port, &target);
    if (target.kind == PortTargetKind::Spooler)
        return false;
    char text[300];
    FormatPortTarget(target, text, sizeof text);
    Fail(std::string("-O gives options to CUPS jobs, and ") + PortName(PrintJob.port) + " prints on " + text
        + ", not through CUPS: add -P NAME, or point the port at CUPS (--set-port)");
    return true;
}

// PrintJob and the output from the options; 0, or the exit code of a
// failure.
int PrepareJob(const CommandLine& cmd)
{
    for (const DeviceOverride& d : cmd.devices)
        DosSetDevicePath(d.port.c_str(), d.path.c_str());
    FillPrintJob(cmd.settings, cmd.watermark);
    if (cmd.output == OutputKind::Port && CupsOptionsGoNowhere(cmd))
        return kExitUsage;
    if (!cmd.printer.empty()) {
        // A printer the server does not know is refused before anything
        // is printed.
        SetPortTargetForRun(PrintJob.port, ("cups:" + cmd.printer).c_str());
        PortTarget target;
        QueryPortTarget(PrintJob.port, &target);
        std::string reason;
        if (CheckPortTarget(target, &reason) != NO_ERROR) {
            Fail(cmd.printer + ": " + JobResultText(JOB_OUTPUT_FAILED) + " (" + reason + ")");
            return JOB_OUTPUT_FAILED;
        }
    }
    std::vector<const char*> options;
    for (const std::string& o : cmd.cupsOptions)
        options.push_back(o.c_str());
    SpoolerSetJobOptions(options.data(), options.size());
    PrintJob.title = cmd.title;
    JobPages = cmd.pages;
    PrintJob.header = cmd.header;
    PrintJob.footer = cmd.footer;
    if (cmd.output == OutputKind::File && OutputFolderIsMissing(cmd))
        return JOB_OUTPUT_FAILED;
    if (cmd.format == OutputFormat::Pdf)
        return PreparePdf(cmd);
    switch (cmd.output) {
    case OutputKind::StandardOutput:
        PrintJob.port = PORT_FILE;
        strcpy(OutputFileName, kStandardOutput);
        break;
    case OutputKind::File:
        PrintJob.port = PORT_FILE;
        strcpy(OutputFileName, cmd.outputFile.c_str());
        return PrepareOutputFile(cmd);
    case OutputKind::Port:
        if (!cmd.outputFile.empty())
            strcpy(OutputFileName, cmd.outputFile.c_str());
        break;
    }
    return 0;
}

// Prints the files in turns of what FileList holds (249 paths), on the
// print thread, and waits for each turn's end; the result code.
ULONG PrintFiles(const std::vector<std::string>& files)
{
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND window = WinCreateObjectWindow(hmq);
    PrintJob.owner = window;

    Progress progress;
    progress.filesTotal = files.size();
    if (IsTerminal(StdStream::Error))
        WinStartTimer(hab, window, kProgressTimer, kProgressPeriod);

    ULONG result = JOB_DONE;
    size_t next = 0;
    while (next < files.size() && result == JOB_DONE && !gStopRequested.load()) {
        FileListClear();
        const size_t first = next;
        while (next < files.size() && FileListAppend(files[next].c_str()))
            next++;
        result = RunJob(hab, &progress);
        ReportMissingGlyphs(files, first, JobProgress.filesDone.load());
        progress.filesBefore += JobProgress.filesDone.load();
        progress.bytesBefore += JobProgress.bytesWritten.load();
    }
    progress.Clear();

    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return result;
}

// karvo-print with the arguments given; its exit status.
int Run(int argc, const char* const* argv)
{
    CommandLine cmd;
    SetDefaults(argc, argv, &cmd);
    cmd.inputIsTerminal = IsTerminal(StdStream::Input);
    if (std::string mistake = ParseCommandLine(argc, argv, &cmd); !mistake.empty()) {
        Fail(mistake);
        return kExitUsage;
    }
    if (cmd.help)
        return Show(Usage());
    if (cmd.version)
        return Show(std::string(kProgram) + " (KARVO) " + kKarvoVersion + "\n" + kKarvoCopyright + "\n");
    if (!SetClockFromEnvironment())
        return kExitUsage;
    if (int rc = StoreAndList(cmd))
        return rc;
    if (cmd.files.empty())
        return 0;
    if (int rc = MakePathsAbsolute(&cmd))
        return rc;
    if (int rc = PrepareJob(cmd))
        return rc;

    ULONG result = PrintFiles(cmd.files);
    // A stop leaves the old -o file as it was, like a failure. Seen once,
    // so that a stop coming now cannot both keep the file and report it.
    const bool stopped = gStopRequested.load();
    const bool wellEnded = result == JOB_DONE && !stopped;
    if (int rc = FinishOutput(cmd, wellEnded))
        return rc;
    if (result != JOB_DONE) {
        if (result == JOB_WRITE_FAILED)
            EndIfStandardOutputClosed(cmd);
        ReportResult(result);
        return static_cast<int>(result);
    }
    if (stopped) {
        Fail("printing stopped");
        return kExitStopped;
    }
    return 0;
}

// As the print server's filter: the job's command line, run as any other;
// 0 or the one failure.
int RunAsFilter(int argc, const char* const* argv)
{
    gFilter = true;
    std::vector<std::string> args;
    if (std::string mistake = FilterCommandLine(argc, argv, &args); !mistake.empty()) {
        Fail(mistake);
        return kFilterFailed;
    }
    std::string shown = "the job's command line:";
    std::vector<const char*> given;
    for (const std::string& arg : args) {
        given.push_back(arg.c_str());
        if (given.size() > 1)
            shown += " '" + arg + "'";
    }
    Say(Level::Debug, shown);
    return Run(static_cast<int>(given.size()), given.data()) == 0 ? 0 : kFilterFailed;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is read or written, so that an early stop is a stop.
    IgnoreWriteSignals();
    SetStopHandler(OnStop);
    if (RunsAsFilter(ExecutedPath(), argv[0]))
        return RunAsFilter(argc, argv);
    return Run(argc, argv);
}
