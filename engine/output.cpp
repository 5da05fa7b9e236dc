#include "engine/output.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/msgqueue.h"
#include "platform/thread.h"

PrintThreadState PrintThread;

namespace {

const BYTE kLineEnd[2] = { 0x0D, 0x0A };

const char* OutputName()
{
    return PrintThread.job->port == PORT_FILE ? OutputFileName : PortNames[PrintThread.job->port];
}

[[noreturn]] void OutputFailed()
{
    EndPrintJob(JOB_WRITE_FAILED, OutputName(), DosErrorText(StreamError(PrintThread.outputStream)));
}

// Only the print thread writes the counter, so a plain add will do.
void Count(USHORT bytes)
{
    JobProgress.bytesWritten.store(JobProgress.bytesWritten.load(std::memory_order_relaxed) + bytes,
        std::memory_order_relaxed);
}

} // namespace

void EndPrintJob(ULONG result, const char* name, const char* cause)
{
    if (PrintThread.inputFile) {
        DosClose(PrintThread.inputFile);
        PrintThread.inputFile = 0;
    }
    if (PrintThread.outputStream) {
        USHORT rc = StreamClose(PrintThread.outputStream);
        PrintThread.outputStream = nullptr;
        // A stop flushes what is buffered; if even that fails, say so.
        if (rc != NO_ERROR && result == JOB_DONE) {
            result = JOB_WRITE_FAILED;
            name = OutputName();
            cause = DosErrorText(rc);
        }
    }
    JobFault.name = name;
    JobFault.cause = cause;
    WinPostMsg(PrintThread.job->owner, WM_JOBDONE, MPFROMLONG(static_cast<LONG>(result)), 0);
    EndThread();
}

USHORT OutWrite(const void* bytes, USHORT count)
{
    if (!PrintThread.job->keepPrinting.load(std::memory_order_relaxed))
        EndPrintJob(JOB_DONE);
    if (StreamWrite(bytes, 1, count, PrintThread.outputStream) != count)
        OutputFailed();
    Count(count);
    return count;
}

void OutNewline()
{
    if (StreamWrite(kLineEnd, 1, 2, PrintThread.outputStream) != 2)
        OutputFailed();
    Count(2);
}
