#include "engine/printit.h"

#include "engine/body.h"
#include "engine/charset_choice.h"
#include "engine/output.h"
#include "engine/spool.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/msgqueue.h"
#include "platform/stream.h"
#include "platform/thread.h"
#include "prolog/prolog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>

namespace {

const char kSameFile[] = "The output file is the file being printed";
const char kOutOfMemory[] = "out of memory";
const char kUnknownFault[] = "an unknown error";

// The prolog goes through the output channel like the body, so a stop
// during the prolog ends the job in OutWrite too.
constexpr PrologOutput kChannel = { OutWrite, OutNewline };

// What the print thread keeps for the document it is writing: made once
// for a job and used by one document after another.
struct DocumentWork {
    CharsetChoice charset;
    BYTE spoolBuffer[kSpoolPiece];
};

// The end-of-job byte tells a printer on a port that the job is over. A
// print spooler ends its jobs itself, Ghostscript's PDF conversion has no
// use for it, and DSC documents appended to a file are told apart by
// their %%EOF; the printer's own document form keeps it everywhere else.
bool EndsInEndOfJob(const PrintJobRecord& job, HSTREAM stream)
{
    const StreamTarget target = StreamTargetOf(stream);
    if (target == StreamTarget::PortDevice)
        return true;
    return target == StreamTarget::File && job.dsc != 1 && !(job.port == PORT_FILE && PdfOutputBegun());
}

void WriteProlog(const PrintJobRecord& job, const DocumentCharset* charset, const CharsetChoice& choice)
{
    if (charset) {
        const char* const lines[kWatermarkLines]
            = { choice.mappedWatermark[0], choice.mappedWatermark[1], choice.mappedWatermark[2] };
        OutProlog(kChannel, { job, choice.mappedTitle, lines, charset, DocumentTitle(InputPath) });
    } else {
        const char* const lines[kWatermarkLines] = { JobWatermarkText[0], JobWatermarkText[1], JobWatermarkText[2] };
        OutProlog(kChannel, { job, DocumentTitle(InputPath), lines, nullptr });
    }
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
        strncpy(InputPath, FileList.entry[k], kPathSize - 1);
        InputPath[kPathSize - 1] = '\0';
        if (!work)
            work = std::make_unique<DocumentWork>();

        USHORT action;
        if (USHORT rc = DosOpen2(InputPath, &t.inputFile, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr, 0)) {
            t.inputFile = 0;
            EndPrintJobFor(JOB_INPUT_FAILED, InputPath, rc);
        }

        const char* outputName = OutputName();
        const bool replacing = job->port == PORT_FILE && OutputReplacement[0];
        std::string cause;
        USHORT rc = StreamOpen(replacing ? OutputReplacement : outputName, job->port == PORT_FILE ? "ab" : "wb",
            &t.outputStream, DocumentTitle(InputPath), &cause);
        if (rc != NO_ERROR)
            EndPrintJobFor(JOB_OUTPUT_FAILED, outputName, rc, cause);
        // Appending a file to itself would never end.
        if (StreamIsFile(t.outputStream, t.inputFile))
            EndPrintJob(JOB_OUTPUT_FAILED, outputName, kSameFile);
        t.endOfJob = EndsInEndOfJob(*job, t.outputStream);

        SpoolInput(*job, t, work->spoolBuffer);
        const ChosenCharsets charsets = ChooseCharset(*job, t.inputFile, DocumentTitle(InputPath), work->charset);
        if (!work->charset.fontFault.empty()) {
            snprintf(JobReport.fontFaultText, sizeof JobReport.fontFaultText, "%s", work->charset.fontFault.c_str());
            JobReport.fontFault = JobReport.fontFaultText;
        }
        WriteProlog(*job, charsets.document, work->charset);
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
