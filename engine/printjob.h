// The one print job: its record, its files and its texts.
//
// The user-interface thread fills all of this before it starts the print
// thread and leaves it alone until WM_JOBDONE arrives and the thread is
// joined; the one value written during a job is keepPrinting, cleared to
// stop it.
#pragma once

#include "platform/types.h"
#include "prolog/jobcodes.h"

#include <atomic>
#include <optional>
#include <span>
#include <string>

constexpr size_t kPathSize = 262; // a path of 261 bytes and its NUL: the window's dialogs
constexpr size_t kMaxPathLength = kPathSize - 1;
// Any path Linux takes: PATH_MAX bytes with its NUL. karvo-print's files
// and output, and the names documents show, may be this long.
constexpr size_t kLinuxPathSize = 4096;
constexpr int kFileListEntries = 250; // 249 paths and the end marker
constexpr int kMaxJobFiles = kFileListEntries - 1;
constexpr size_t kFileNameBufferSize = 5000;
// The job's codes, then its owner and the stop flag, and the header and
// footer formats a user wrote (headerformat.h) for DSC documents: none,
// the header and page numbers the codes ask for; and the name every
// document shows in place of its path (karvo-print's --title): none, each
// its own.
struct PrintJobRecord : JobCodes {
    HWND owner; // receives WM_JOBDONE
    std::atomic<USHORT> keepPrinting;
    std::optional<std::string> header;
    std::optional<std::string> footer;
    std::optional<std::string> title;
};

// Whether the job's documents show their count of pages, which is then
// counted before each is written.
bool CountsPages(const PrintJobRecord& job);

// Paths one after another in names, each ended by its NUL; entry[k]
// points at path k. The list ends at the first empty string.
struct FileListRecord {
    char* entry[kFileListEntries];
    char names[kFileNameBufferSize];
};

extern PrintJobRecord PrintJob;
extern FileListRecord FileList;
extern char InputPath[kLinuxPathSize];
// Each watermark line NUL-ended within its field: up to 15 characters,
// 60 bytes of UTF-8.
extern char JobWatermarkText[kWatermarkLines][kWatermarkLineSize];
// The output file of the FILE port: any path Linux takes.
constexpr size_t kOutputNameSize = kLinuxPathSize;
extern char OutputFileName[kOutputNameSize];

// Standard input as a file of the list, and what its document's header
// and print job are titled instead of the path.
extern const char kStandardInputPath[];
extern char StandardInputTitle[kPathSize];

// The name a document of path shows: the job's title when it has one,
// else the path, lexically normalised, or StandardInputTitle. Valid until
// the next call on the same thread.
const char* DocumentTitle(const char* path);

// An absolute path without "." components, empty ones (doubled slashes)
// or ".." components, each of which takes the one before it away, into
// out of size bytes; symbolic links are not followed, so a path through
// one stays the path as given. A path that is not absolute, or that does
// not fit, is copied as it is (cut to size - 1 bytes).
void LexicalPath(const char* path, char* out, size_t size);

extern const char* const PortNames[PORT_FILE];

// The pages a job prints, by the numbers the header shows: ranges of
// them, none for every page. A sheet of 2-Up or 4-Up is printed when one
// of its pages is asked for.
constexpr size_t kMostPageRanges = 64;
struct PageRange {
    uint64_t first;
    uint64_t last;
};
struct PageSelection {
    size_t count;
    PageRange ranges[kMostPageRanges];
};
extern PageSelection JobPages;

// Reads a list such as "2-4,7,10-" (and "-3" for 1-3) into *pages; false,
// with why the list is wrong in *why, for a list that is not one.
bool ParsePageSelection(const char* text, PageSelection* pages, std::string* why);

// Whether the pages first to last hold one the selection asks for.
bool PagesWanted(const PageSelection& pages, uint64_t first, uint64_t last);

// Where the FILE port writes while the job's documents are to replace
// OutputFileName only once the job has ended well: a new file beside it
// or a scratch copy (see DosCreateReplacement), as a Linux path; empty
// when the documents go to OutputFileName itself.
constexpr size_t kReplacementPathSize = 4096;
extern char OutputReplacement[kReplacementPathSize];

// Starts writing the FILE port's documents to a new file that replaces
// OutputFileName at FinishOutputReplacement. An OutputFileName that is
// there and no plain file (a device, a FIFO, a socket) is never replaced:
// NO_ERROR, with the documents going into it. An error, with the
// documents going to OutputFileName itself, when the new file cannot be
// made (the error of the old file, to be written in place, opened for
// writing).
USHORT BeginOutputReplacement();

// Whether the folder an output file is to be made in is there. The
// folder is the name up to its last slash (or, for a name of the old
// system, backslash), put in *folder; a name without one is in the
// current folder, which is there. Missing when the folder does not exist
// (nor one above it, maybe); File when it is a regular file. There
// otherwise, though the file may still not be made in it (no permission,
// say).
enum class OutputFolder { There, Missing, File };
enum class NameKind {
    LinuxPath, // karvo-print's -o: a backslash is part of a name
    AnyName,   // the window's: a name of the old system or a Linux path
};
OutputFolder QueryOutputFolder(const char* name, NameKind kind, std::string* folder);

// Whether a name asks for PDF: it ends in ".pdf", in any case.
bool IsPdfName(const char* name);

// After WM_JOBDONE: the new file (or the PDF the engine wrote) replaces
// OutputFileName when keep is true, else it goes and OutputFileName is as
// it was. NO_ERROR, or why the replacement failed, with a short text of
// the cause in *cause when it is given.
USHORT FinishOutputReplacement(bool keep, const char** cause = nullptr);

// Empties the list: the buffer zeroed, entry 0 at its start.
void FileListClear();

// Appends a path; false, with the list unchanged, when it is too long for
// InputPath (4095 bytes) or the list has no room left for it (249 paths,
// 5000 bytes with each NUL and the end marker).
bool FileListAppend(const char* path);

// The first of inputs that is the file output names: the same file (its
// device and inode) under whatever name. NULL when none is, or when
// output names no file yet. Writing the output would destroy that input
// before it is printed.
const char* InputThatIsOutput(const char* output, std::span<const char* const> inputs);

// Result codes of WM_JOBDONE (mp1); mp2 is 0. The print thread posts it as
// the last thing it does.
constexpr USHORT WM_JOBDONE = 999;
enum : ULONG {
    JOB_DONE = 0,          // list done, or stopped (keepPrinting 0)
    JOB_INPUT_FAILED = 1,  // an input file could not be opened
    JOB_OUTPUT_FAILED = 2, // the output could not be opened
    JOB_WRITE_FAILED = 3,  // the output failed while writing or closing
    JOB_READ_FAILED = 4,   // an input file failed while reading
};

// The words for a result code, "RC=1 - Can Not Open Input-File." and so
// on; NULL for 0, which needs none.
const char* JobResultText(ULONG result);

// Why a job ended with a code other than 0, for the user-interface
// thread to report once WM_JOBDONE has arrived.
struct JobFaultRecord {
    const char* name;  // the file or port concerned
    const char* cause; // a short text, such as "No such file or directory"
};
extern JobFaultRecord JobFault;

// A text made while the job runs: a Linux path and a few words.
constexpr size_t kFaultTextSize = 4096 + 256;

// What a job leaves for its owner beside the result code: written by the
// print thread, read once WM_JOBDONE has arrived and the thread is joined.
struct JobReportRecord {
    // Why the system's fonts could not be used, when a document needed
    // them and they could not: a short text (the documents print without
    // them, their result code is not changed); NULL otherwise.
    const char* fontFault;
    // The texts fontFault and JobFault point at when they are made during
    // the job.
    char fontFaultText[kFaultTextSize];
    char faultName[kFaultTextSize];
    char faultCause[kFaultTextSize];
};
extern JobReportRecord JobReport;

// How far the running job has come, for a progress display; written by
// the print thread, read from anywhere.
struct JobProgressRecord {
    std::atomic<ULONG> filesDone;
    std::atomic<uint64_t> bytesWritten;
};
extern JobProgressRecord JobProgress;

// What printed as the replacement mark in one document's body: the
// characters that had no glyph, and the bytes of a UTF-8 text that were
// no part of a valid sequence, a mark each.
struct TextMarks {
    ULONG missingGlyphs = 0;
    ULONG invalidBytes = 0;
    // Of a DSC document: its logical pages up to the last one that holds
    // a line or a form feed.
    uint64_t pages = 0;
};

// For each file of the list that the job has done, how many of its
// characters had no glyph and how many of its bytes were invalid, each
// printed as the replacement mark; written by the print thread, read once
// WM_JOBDONE has arrived.
extern ULONG JobMissingGlyphs[kFileListEntries];
extern ULONG JobInvalidBytes[kFileListEntries];
