#include "engine/printjob.h"

#include "engine/pdfwriter.h"
#include "platform/ascii.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/replace.h"
#include "prolog/headerformat.h"

#include <cstdio>
#include <cstring>
#include <string_view>

PrintJobRecord PrintJob;
FileListRecord FileList;
char InputPath[kLinuxPathSize];
char JobWatermarkText[kWatermarkLines][kWatermarkLineSize];
char OutputFileName[kOutputNameSize] = "Output1.ps";
char OutputReplacement[kReplacementPathSize];
// The name DosOpen2 reads as descriptor 0 as it is, and Linux's name for
// it, so that a header or a message that shows it names the same thing.
constexpr char kStandardInputPath[] = "/dev/stdin";
static_assert(std::string_view(kStandardInputPath) == kStandardInputName);
char StandardInputTitle[kPathSize] = "(standard input)";
JobFaultRecord JobFault;
JobReportRecord JobReport;
JobProgressRecord JobProgress;
ULONG JobMissingGlyphs[kFileListEntries];
ULONG JobInvalidBytes[kFileListEntries];

const char* const PortNames[PORT_FILE] = { "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3" };

namespace {

// Index of the next free entry; FileList's own end marker is the truth,
// this only saves a walk along it.
int gFileCount;

} // namespace

bool CountsPages(const PrintJobRecord& job)
{
    return job.dsc == 1 && ((job.header && UsesPageCount(*job.header)) || (job.footer && UsesPageCount(*job.footer)));
}

const char* DocumentTitle(const char* path)
{
    if (PrintJob.title)
        return PrintJob.title->c_str();
    if (strcmp(path, kStandardInputPath) == 0)
        return StandardInputTitle;
    // Made on the print thread for the document it writes, and on the
    // calling thread in tests.
    thread_local char title[kLinuxPathSize];
    LexicalPath(path, title, sizeof title);
    return title;
}

void LexicalPath(const char* path, char* out, size_t size)
{
    const size_t length = strlen(path);
    if (path[0] != '/' || length >= size) {
        snprintf(out, size, "%s", path);
        return;
    }
    // Component by component: "." and empty ones left out, ".." taking
    // the one before it away (at the root, nothing).
    size_t n = 0;
    for (size_t at = 0; at < length;) {
        while (at < length && path[at] == '/')
            at++;
        size_t end = at;
        while (end < length && path[end] != '/')
            end++;
        const std::string_view part(path + at, end - at);
        if (part == "..") {
            while (n > 0 && out[n - 1] != '/')
                n--;
            if (n > 0)
                n--;
        } else if (!part.empty() && part != ".") {
            out[n++] = '/';
            memcpy(out + n, part.data(), part.size());
            n += part.size();
        }
        at = end;
    }
    if (n == 0)
        out[n++] = '/';
    out[n] = '\0';
}

namespace {

// OutputFileName is there and no plain file (a device, a FIFO, a socket):
// never replaced, the documents are written into it as they come.
bool WrittenInPlace()
{
    FileIdentity out;
    return QueryFileIdentity(OutputFileName, &out) && !out.regular;
}

} // namespace

bool IsPdfName(const char* name)
{
    // ".pdf" alone is a hidden file's name, not a PDF's.
    return strlen(name) > 4 && EndsWithIgnoringAsciiCase(name, ".pdf");
}

OutputFolder QueryOutputFolder(const char* name, NameKind kind, std::string* folder)
{
    const std::string_view path(name);
    const size_t last = path.find_last_of(kind == NameKind::LinuxPath ? "/" : "/\\");
    if (last == std::string_view::npos)
        return OutputFolder::There;
    // The root is a folder of its own: "/x" is in "/", "C:\\x" in "C:\\".
    const bool root = last == 0 || (last == 2 && path[1] == ':');
    *folder = std::string(path.substr(0, root ? last + 1 : last));
    FileIdentity identity;
    if (QueryFileIdentity(folder->c_str(), &identity))
        return identity.regular ? OutputFolder::File : OutputFolder::There;
    // Not there, or not to be looked into: only the first is Missing. It
    // cannot be opened either, so the open does not wait.
    HFILE probe;
    USHORT action;
    const USHORT rc = DosOpen2(folder->c_str(), &probe, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr, 0);
    if (rc == NO_ERROR)
        DosClose(probe);
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ? OutputFolder::Missing : OutputFolder::There;
}

USHORT BeginOutputReplacement()
{
    OutputReplacement[0] = '\0';
    if (WrittenInPlace())
        return NO_ERROR;
    return DosCreateReplacement(OutputFileName, OutputReplacement, sizeof OutputReplacement);
}

USHORT FinishOutputReplacement(bool keep, const char** cause)
{
    const char* ignored;
    if (!cause)
        cause = &ignored;
    *cause = nullptr;
    USHORT rc = NO_ERROR;
    if (PdfWriting()) {
        // The cause outlives the call, as DosErrorText's texts do.
        static std::string written;
        written.clear();
        rc = FinishPdfWriting(keep, &PrintJob.keepPrinting, &written);
        if (rc != NO_ERROR) {
            *cause = written.empty() ? DosErrorText(rc) : written.c_str();
            keep = false;
        }
    }
    if (!OutputReplacement[0])
        return rc;
    if (keep)
        rc = DosCommitReplacement(OutputReplacement, OutputFileName);
    if (!keep || rc != NO_ERROR)
        DosDiscardReplacement(OutputReplacement);
    if (rc != NO_ERROR && !*cause)
        *cause = DosErrorText(rc);
    OutputReplacement[0] = '\0';
    return rc;
}

void FileListClear()
{
    // The zeroed buffer makes entry 0 an empty string, which is the end marker.
    memset(FileList.names, 0, sizeof FileList.names);
    FileList.entry[0] = FileList.names;
    gFileCount = 0;
}

bool FileListAppend(const char* path)
{
    size_t length = strlen(path);
    if (length == 0 || length >= kLinuxPathSize || gFileCount + 1 >= kFileListEntries)
        return false;
    char* at = FileList.entry[gFileCount];
    // The path, its NUL and the byte that marks the end must all fit.
    if (static_cast<size_t>(at - FileList.names) + length + 2 > kFileNameBufferSize)
        return false;
    memcpy(at, path, length + 1);
    FileList.entry[gFileCount + 1] = at + length + 1;
    gFileCount++;
    return true;
}

const char* InputThatIsOutput(const char* output, std::span<const char* const> inputs)
{
    FileIdentity out;
    if (!QueryFileIdentity(output, &out))
        return nullptr;
    for (const char* input : inputs) {
        FileIdentity in;
        if (QueryFileIdentity(input, &in) && in.device == out.device && in.inode == out.inode)
            return input;
    }
    return nullptr;
}

const char* JobResultText(ULONG result)
{
    switch (result) {
    case JOB_INPUT_FAILED:
        return "RC=1 - Can Not Open Input-File.";
    case JOB_OUTPUT_FAILED:
        return "RC=2 - Can Not Access Printer Port.";
    case JOB_WRITE_FAILED:
        return "RC=3 - Can Not Write To Printer Port.";
    case JOB_READ_FAILED:
        return "RC=4 - Can Not Read Input-File.";
    }
    return nullptr;
}

PageSelection JobPages;

namespace {

// A page number at text, 1 or more; false when there is none.
bool PageNumberAt(const char*& text, uint64_t* number)
{
    if (*text < '0' || *text > '9')
        return false;
    uint64_t n = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        if (n > (UINT64_MAX - 9) / 10)
            return false;
        n = n * 10 + static_cast<uint64_t>(*text - '0');
    }
    *number = n;
    return n >= 1;
}

} // namespace

bool ParsePageSelection(const char* text, PageSelection* pages, std::string* why)
{
    PageSelection taken {};
    const char* p = text;
    for (;;) {
        PageRange range { 1, UINT64_MAX };
        const char* const start = p;
        const bool from = PageNumberAt(p, &range.first);
        if (*p == '-') {
            p++;
            if (*p != ',' && *p != '\0' && !PageNumberAt(p, &range.last))
                break;
            if (!from && p == start + 1)
                break; // "-" alone
        } else if (from) {
            range.last = range.first;
        } else {
            break;
        }
        if (*p != ',' && *p != '\0')
            break;
        if (range.last < range.first) {
            *why = "a range whose last page comes before its first";
            return false;
        }
        if (taken.count == kMostPageRanges) {
            *why = "more than " + std::to_string(kMostPageRanges) + " ranges";
            return false;
        }
        taken.ranges[taken.count++] = range;
        if (*p == '\0') {
            *pages = taken;
            return true;
        }
        p++;
    }
    *why = "page numbers from 1, such as 2-4,7,10-";
    return false;
}

bool PagesWanted(const PageSelection& pages, uint64_t first, uint64_t last)
{
    if (pages.count == 0)
        return true;
    for (size_t i = 0; i < pages.count; i++) {
        if (pages.ranges[i].first <= last && first <= pages.ranges[i].last)
            return true;
    }
    return false;
}
