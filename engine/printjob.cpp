#include "engine/printjob.h"

#include "engine/pdf.h"
#include "platform/ascii.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/replace.h"

#include <cstring>

PrintJobRecord PrintJob;
FileListRecord FileList;
char InputPath[kPathSize];
char JobWatermarkText[kWatermarkLines][kWatermarkLineSize];
char OutputFileName[kPathSize] = "Output1.ps";
char OutputReplacement[kReplacementPathSize];
const char kStandardInputPath[] = "/dev/stdin";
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

const char* DocumentTitle(const char* path)
{
    return strcmp(path, kStandardInputPath) == 0 ? StandardInputTitle : path;
}

namespace {

// OutputReplacement holds the PostScript of a PDF to make, not the file.
bool gPdfOutput;

// The PDF of OutputReplacement's documents, beside OutputFileName until
// it is whole.
USHORT MakePdf(const char** cause)
{
    char target[kReplacementPathSize];
    USHORT rc = DosCreateReplacement(OutputFileName, target, sizeof target);
    if (rc != NO_ERROR)
        return rc;
    rc = WritePdf(OutputReplacement, target);
    if (rc == NO_ERROR)
        rc = DosCommitReplacement(target, OutputFileName);
    if (rc != NO_ERROR)
        DosDiscardReplacement(target);
    if (rc == ERROR_FILE_NOT_FOUND)
        *cause = "PDF output needs Ghostscript (gs), which is not installed";
    else if (rc == ERROR_GEN_FAILURE)
        *cause = "Ghostscript could not make the PDF";
    return rc;
}

} // namespace

bool IsPdfName(const char* name)
{
    // ".pdf" alone is a hidden file's name, not a PDF's.
    return strlen(name) > 4 && EndsWithIgnoringAsciiCase(name, ".pdf");
}

USHORT BeginOutputReplacement()
{
    OutputReplacement[0] = '\0';
    gPdfOutput = false;
    return DosCreateReplacement(OutputFileName, OutputReplacement, sizeof OutputReplacement);
}

USHORT BeginPdfOutput()
{
    OutputReplacement[0] = '\0';
    USHORT rc = DosCreateScratchFile(OutputReplacement, sizeof OutputReplacement);
    gPdfOutput = rc == NO_ERROR;
    return rc;
}

USHORT FinishOutputReplacement(bool keep, const char** cause)
{
    if (!OutputReplacement[0])
        return NO_ERROR;
    const char* ignored;
    if (!cause)
        cause = &ignored;
    *cause = nullptr;
    USHORT rc = NO_ERROR;
    if (keep && gPdfOutput)
        rc = MakePdf(cause);
    else if (keep)
        rc = DosCommitReplacement(OutputReplacement, OutputFileName);
    if (gPdfOutput || !keep || rc != NO_ERROR)
        DosDiscardReplacement(OutputReplacement);
    if (rc != NO_ERROR && !*cause)
        *cause = DosErrorText(rc);
    OutputReplacement[0] = '\0';
    gPdfOutput = false;
    return rc;
}

void FileListClear()
{
    memset(FileList.names, 0, sizeof FileList.names);
    FileList.entry[0] = FileList.names;
    gFileCount = 0;
}

bool FileListAppend(const char* path)
{
    size_t length = strlen(path);
    if (length == 0 || length >= kPathSize || gFileCount + 1 >= kFileListEntries)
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
