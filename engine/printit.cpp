#include "engine/printit.h"

#include "engine/body.h"
#include "engine/charset_choice.h"
#include "engine/output.h"
#include "engine/pdfwriter.h"
#include "engine/spool.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/msgqueue.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "platform/thread.h"
#include "prolog/headerformat.h"
#include "prolog/prolog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

const char kSameFile[] = "The output file is the file being printed";
const char kOutOfMemory[] = "out of memory";
const char kUnknownFault[] = "an unknown error";

// The prolog goes through the output channel like the body, so a stop
// during the prolog ends the job in OutWrite too.
constexpr PrologOutput kChannel = { OutWrite, OutNewline };

// The header and footer formats of the document being written, expanded
// for it and in its codes.
struct DocumentFormats {
    ExpandedFormat header;
    ExpandedFormat footer;
    PageFormats formats;
};

// What the print thread keeps for the document it is writing: made once
// for a job and used by one document after another.
struct DocumentWork {
    CharsetChoice charset;
    DocumentFormats formats;
    BYTE spoolBuffer[kSpoolPiece];
};

// Where the pass that counts a document's pages writes.
const char kNowhere[] = "/dev/null";

// The end-of-job byte tells a printer on a port that the job is over. A
// print spooler ends its jobs itself, and DSC documents (a PDF's among
// them) appended to a file are told apart by their %%EOF; the printer's
// own document form keeps it everywhere else.
bool EndsInEndOfJob(const PrintJobRecord& job, HSTREAM stream)
{
    const StreamTarget target = StreamTargetOf(stream);
    if (target == StreamTarget::PortDevice)
        return true;
    return target == StreamTarget::File && job.dsc != 1;
}

// The prolog, or for the PDF writer what it would be written from.
void WriteProlog(
    const PrintJobRecord& job, const DocumentCharset* charset, const CharsetChoice& choice, const PageFormats* formats)
{
    const char* const mapped[kWatermarkLines]
        = { choice.mappedWatermark[0], choice.mappedWatermark[1], choice.mappedWatermark[2] };
    const char* const plain[kWatermarkLines] = { JobWatermarkText[0], JobWatermarkText[1], JobWatermarkText[2] };
    const Document doc = charset
        ? Document { job, choice.mappedTitle, mapped, charset, DocumentTitle(InputPath), formats }
        : Document { job, DocumentTitle(InputPath), plain, nullptr, nullptr, formats };
    if (!PdfWriting()) {
        OutProlog(kChannel, doc);
        return;
    }
    std::string cause;
    if (USHORT rc = PdfBeginDocument(doc, &cause))
        EndPrintJobFor(JOB_WRITE_FAILED, OutputName(), rc, cause);
}

// The document's output: a stream of its own, or the PDF writer's body
// stream; NO_ERROR or why not, with *cause.
USHORT OpenDocumentOutput(const PrintJobRecord& job, std::string* cause)
{
    const char* outputName = OutputName();
    const bool replacing = job.port == PORT_FILE && OutputReplacement[0];
    const char* name = replacing ? OutputReplacement : outputName;
    const char* mode = job.port == PORT_FILE ? "ab" : "wb";
    if (PdfWriting())
        return PdfOpenDocument(name, mode, &PrintThread.outputStream, cause);
    return StreamOpen(name, mode, &PrintThread.outputStream, DocumentTitle(InputPath), cause);
}

// The job's header and footer formats for the file just opened, modified
// at that moment (seconds since 1970), in work: their texts in
// *printed, for the choice of the character set.
void ExpandFormats(
    const PrintJobRecord& job, int64_t modified, DocumentFormats* work, std::vector<std::string>* printed)
{
    const char* title = DocumentTitle(InputPath);
    const int64_t now = DosQueryTime();
    const FormatContext context = { BaseName(title), title, [&](DateOf of, const std::string& format) {
                                       return FormatMoment(of == DateOf::File ? modified : now, format.c_str());
                                   } };
    work->header = job.header ? ExpandFormat(*job.header, context) : ExpandedFormat {};
    work->footer = job.footer ? ExpandFormat(*job.footer, context) : ExpandedFormat {};
    work->formats = { job.header ? &work->header : nullptr, job.footer ? &work->footer : nullptr, false, 0 };
    printed->clear();
    for (const ExpandedFormat* format : { &work->header, &work->footer }) {
        for (const FormatPart& part : format->parts) {
            for (const FormatPiece& piece : part) {
                if (piece.kind == FieldKind::Text)
                    printed->push_back(piece.text);
            }
        }
    }
}

// The texts of the formats in the document's codes.
void MapFormats(const DocumentCharset& charset, DocumentFormats* work)
{
    for (ExpandedFormat* format : { &work->header, &work->footer }) {
        for (FormatPart& part : format->parts) {
            for (FormatPiece& piece : part) {
                if (piece.kind == FieldKind::Text)
                    piece.text = MapPrintedText(charset, piece.text);
            }
        }
    }
}

// While the pages are counted, the body goes nowhere; the document's own
// stream is back in its place when the count ends, however it ends, so
// that a stop abandons that one.
struct CountingPass {
    HSTREAM document;
    HSTREAM nowhere;
    bool endOfJob;
    ~CountingPass()
    {
        PrintThread.outputStream = document;
        PrintThread.endOfJob = endOfJob;
        StreamClose(nowhere);
    }
};

// The logical pages of the document of the input, converted once to
// nowhere; the input is then read again from its first byte, which a
// read-once input allows as the copy SpoolInput made of it. With watch,
// the input is converted as its bytes up to its first byte beyond ASCII
// (ConvertAsciiBody).
uint64_t CountPages(const DocumentCharset* body, AsciiWatch* watch = nullptr)
{
    PrintThreadState& t = PrintThread;
    HSTREAM nowhere;
    std::string cause;
    if (USHORT rc = StreamOpen(kNowhere, "wb", &nowhere, nullptr, &cause))
        EndPrintJobFor(JOB_WRITE_FAILED, kNowhere, rc, cause);
    uint64_t pages;
    {
        const CountingPass pass = { t.outputStream, nowhere, t.endOfJob };
        t.outputStream = nowhere;
        t.endOfJob = false;
        pages = watch ? ConvertAsciiBody(watch).pages : ConvertBody(body).pages;
    }
    // What the body counts in a document, as PRINTIT sets it for a file.
    t.lineNumber = 0;
    t.column = -1;
    t.numberTextOf = 0;
    t.readError = NO_ERROR;
    if (USHORT rc = DosRewind(t.inputFile))
        EndPrintJobFor(JOB_READ_FAILED, InputPath, rc);
    return pages;
}

void RunPrintJob(PrintJobRecord* job)
{
    PrintThreadState& t = PrintThread;
    t = PrintThreadState {};
    // Waits for a FIFO, a slow device or a serial line give up on a stop.
    SetThreadStopFlag(&job->keepPrinting);
    t.job = job;
    t.tabWidth = static_cast<USHORT>(job->tabIndex + 2);
    t.numberLines = job->lineNumbers;
    JobFault = JobFaultRecord {};
    JobProgress.filesDone = 0;
    JobProgress.bytesWritten = 0;
    std::fill(std::begin(JobMissingGlyphs), std::end(JobMissingGlyphs), ULONG { 0 });
    std::fill(std::begin(JobInvalidBytes), std::end(JobInvalidBytes), ULONG { 0 });
    JobReport.fontFault = nullptr;

    std::unique_ptr<DocumentWork> work;
    for (int k = 0; k < kFileListEntries && FileList.entry[k][0] != '\0'; k++) {
        t.lineNumber = 0;
        t.column = -1;
        t.readError = NO_ERROR;
        strncpy(InputPath, FileList.entry[k], kLinuxPathSize - 1);
        InputPath[kLinuxPathSize - 1] = '\0';
        if (!work)
            work = std::make_unique<DocumentWork>();

        USHORT action;
        if (USHORT rc = DosOpen2(InputPath, &t.inputFile, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr, 0)) {
            t.inputFile = 0;
            EndPrintJobFor(JOB_INPUT_FAILED, InputPath, rc);
        }
        // Before a copy takes its place; an input that is no regular file
        // is as new as the print.
        int64_t modified;
        if (!DosQueryModifiedTime(t.inputFile, &modified))
            modified = DosQueryTime();

        const char* outputName = OutputName();
        std::string cause;
        USHORT rc = OpenDocumentOutput(*job, &cause);
        if (rc != NO_ERROR)
            EndPrintJobFor(JOB_OUTPUT_FAILED, outputName, rc, cause);
        // Appending a file to itself would never end.
        if (StreamIsFile(t.outputStream, t.inputFile) || PdfOutputIsFile(t.inputFile))
            EndPrintJob(JOB_OUTPUT_FAILED, outputName, kSameFile);
        t.endOfJob = EndsInEndOfJob(*job, t.outputStream);

        SpoolInput(*job, t, work->spoolBuffer);
        const bool formatted = job->dsc == 1 && (job->header || job->footer);
        std::vector<std::string> printed;
        if (formatted)
            ExpandFormats(*job, modified, &work->formats, &printed);
        // A text that prints as its bytes when it is ASCII alone has its
        // pages counted so first, and its character set read ahead only
        // from the first byte beyond ASCII, if it has one: the count and
        // the scan read it once between them.
        const bool counted = formatted && CountsPages(*job);
        AsciiWatch watch;
        uint64_t pages = 0;
        if (counted && AsciiTextPrintsAsBytes(*job) && DosIsRegularFile(t.inputFile))
            pages = CountPages(nullptr, &watch);
        else
            watch.stopped = true;
        const ChosenCharsets charsets = ChooseCharset(*job, t.inputFile, DocumentTitle(InputPath), work->charset,
            printed, watch.stopped ? watch.asciiBytes : kWholeText);
        if (!work->charset.fontFault.empty()) {
            snprintf(JobReport.fontFaultText, sizeof JobReport.fontFaultText, "%s", work->charset.fontFault.c_str());
            JobReport.fontFault = JobReport.fontFaultText;
        }
        if (formatted && charsets.document)
            MapFormats(*charsets.document, &work->formats);
        if (counted) {
            work->formats.formats.countsPages = true;
            work->formats.formats.pageCount = watch.stopped ? CountPages(charsets.body) : pages;
        }
        WriteProlog(*job, charsets.document, work->charset, formatted ? &work->formats.formats : nullptr);
        if (DocumentBegunHook)
            DocumentBegunHook(k);
        const TextMarks marks = ConvertBody(charsets.body);
        JobMissingGlyphs[k] = marks.missingGlyphs;
        JobInvalidBytes[k] = marks.invalidBytes;

        DosClose(t.inputFile);
        t.inputFile = 0;
        t.bytesBefore += StreamTell(t.outputStream);
        // A failure to hand on the rest still finds the document open, so
        // that it is abandoned like any other cut-off one.
        if ((rc = StreamFlush(t.outputStream, &cause)) != NO_ERROR)
            EndPrintJobFor(JOB_WRITE_FAILED, outputName, rc, cause);
        rc = StreamClose(t.outputStream, &cause);
        t.outputStream = nullptr;
        if (rc != NO_ERROR)
            EndPrintJobFor(JOB_WRITE_FAILED, outputName, rc, cause);
        if (PdfWriting() && (rc = PdfEndDocument(&cause)) != NO_ERROR)
            EndPrintJobFor(JOB_WRITE_FAILED, outputName, rc, cause);
        if (t.readError != NO_ERROR)
            EndPrintJobFor(JOB_READ_FAILED, InputPath, t.readError);
        JobProgress.filesDone.store(static_cast<ULONG>(k + 1));
    }
}

// Runs the job to its end, whatever ends it. Anything but EndPrintJob
// that ends it (an allocation that fails, or another exception from the
// libraries) is a failure to write the document of the file being printed,
// with the exception's text for its cause. The print thread is never
// cancelled, so nothing but an exception unwinds it.
JobEnd RunToItsEnd(PrintJobRecord* job)
{
    try {
        RunPrintJob(job);
    } catch (JobEnd& end) {
        return std::move(end);
    } catch (const std::bad_alloc&) {
        return { JOB_WRITE_FAILED, InputPath, kOutOfMemory };
    } catch (const std::exception& e) {
        return { JOB_WRITE_FAILED, InputPath, e.what() };
    } catch (...) {
        return { JOB_WRITE_FAILED, InputPath, kUnknownFault };
    }
    return { JOB_DONE, nullptr, {} };
}

} // namespace

void (*DocumentBegunHook)(int file);

void PRINTIT(void* argument)
{
    PrintJobRecord* job = static_cast<PrintJobRecord*>(argument);
    // Reported only now, with nothing of the job left on the stack; the
    // owner joins the thread before it looks at the job's results.
    const ULONG result = ClosePrintJob(RunToItsEnd(job));
    WinPostMsg(job->owner, WM_JOBDONE, MPFROMLONG(static_cast<LONG>(result)), 0);
}

namespace {

// The id of the print thread until it is joined, 0 when there is none.
int gPrintThread;

} // namespace

bool StartPrintThread()
{
    // Two jobs never run at once on the one job record.
    JoinPrintThread();
    // The thread's own frames are small; the rest is the host's default.
    const int id = BeginThread(PRINTIT, 4096, &PrintJob);
    if (id < 0) {
        PrintJob.keepPrinting = 0;
        return false;
    }
    gPrintThread = id;
    return true;
}

void JoinPrintThread()
{
    if (gPrintThread) {
        JoinThread(gPrintThread);
        gPrintThread = 0;
    }
}
