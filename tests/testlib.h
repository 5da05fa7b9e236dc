// Helpers shared by the tests: temporary folders, files, child processes
// and running one print job to its WM_JOBDONE.
#pragma once

#include "engine/printjob.h"
#include "prolog/prolog.h"
#include "settings/settings.h"

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Built with ThreadSanitizer (KARVO_TSAN): what it adds to a process — a
// thread of its own, shadow memory, signals held back to a safe point —
// shows in the few tests that count threads, measure memory or time a
// signal.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const;

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The names in a folder, "." and ".." aside; none when it cannot be read.
std::set<std::string> FolderNames(const std::string& folder);
// The permission bits of path itself (a link is not followed), 0 when it
// is missing.
mode_t ModeOf(const std::string& path);
// Whether path is a symbolic link to `to`, as written.
bool IsLink(const std::string& path, const std::string& to);
// The descriptors the process has open now.
int OpenDescriptorCount();
// Bytes this process has read so far; nothing where /proc does not say.
std::optional<unsigned long long> BytesRead();

struct ProcessResult {
    int exitCode = -1; // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program with the arguments given (argv[0] included), extra
// environment entries "NAME=value", standard input from /dev/null.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
    const std::string& workingDirectory = {});

// Runs body in a child process as the user nobody, so that permissions
// apply as to an ordinary user (the tests run as root), and returns its
// exit status: body's result, or kCouldNotBecomeNobody.
constexpr int kCouldNotBecomeNobody = 100;
int RunAsNobody(const std::function<int()>& body);

// karvo-print with the arguments given.
ProcessResult RunKarvoPrint(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
    const std::string& workingDirectory = {});

// The codes of a job, with everything off and the first choice of each
// option but the tab (8) and the port (FILE); FillPrintJob copies them
// and the watermark lines to PrintJob.
struct JobSettings : JobCodes {
    JobSettings()
        : JobCodes { .port = PORT_FILE, .tabIndex = 6 }
    {
    }
    const char* watermarkText[kWatermarkLines]
        = { kDefaultWatermarkText[0], kDefaultWatermarkText[1], kDefaultWatermarkText[2] };
};
void FillPrintJob(const JobSettings& settings);

// Fills FileList, starts PRINTIT and waits for WM_JOBDONE; returns its
// result code. The calling thread gets a message queue of its own.
// keepPrinting is set to 1 unless startStopped.
ULONG RunJob(const std::vector<std::string>& files, bool startStopped = false);

// The window the print thread posts to in RunJob; messages can be read
// with WaitJobDone after StartJob.
void StartJob(const std::vector<std::string>& files);
ULONG WaitJobDone();

// What write() puts out through the output channel, run on the calling
// thread with the job going on (keepPrinting 1).
std::string CaptureOutput(const std::function<void()>& write);

// Waits until the running job's output count stops moving: the print
// thread has written all it can and waits for input or for its device.
void WaitForOutputToSettle();

// Whether reading /proc/self/mem at offset 0 fails with EIO here, which
// the tests use as a file whose reads fail.
bool ProcMemFailsReads();

// What follows the prolog in a document, in either form: the body and
// its end.
std::string BodyOf(const std::string& document);

// Where a document begins, a DSC document or one of the printer's own.
constexpr char kDocumentStart[] = "%!PS-Adobe-";
// The documents that bytes holds to their end: DSC documents to their
// %%EOF, the printer's own to lastpage and 0x04.
size_t CountDocumentEnds(const std::string& bytes);

// How often needle stands in haystack, overlapping ones counted.
size_t Count(const std::string& haystack, const std::string& needle);

// The clock of the documents, fixed for the tests that compare them.
inline const std::vector<std::string> kFixedClock = { "SOURCE_DATE_EPOCH=700000000" };
// bytes without the %%Title and %%CreationDate lines of DSC documents,
// for documents of the same text by other names, made a second apart.
std::string WithoutDscNamesAndDates(std::string bytes);

// A PrologOutput that keeps what is written to it, and what write()
// writes through it.
extern const PrologOutput kPrologCapture;
std::string CaptureProlog(const std::function<void()>& write);

// Splits at CR LF; the bytes after the last CR LF form the last element.
std::vector<std::string> SplitLines(const std::string& bytes);

// Reads a FIFO from before a job until Finish, after the job: the read
// end is open at once, so that the job's opens find their reader, and a
// job that never opens the FIFO holds up nothing.
class FifoReader {
public:
    explicit FifoReader(const std::string& path);
    ~FifoReader() { Finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // What was read; the reader is done afterwards.
    std::string Finish();

private:
    void Run();

    int m_fd;
    std::string m_got;
    std::atomic<bool> m_done { false };
    std::thread m_thread; // last: it starts with everything above in place
};
