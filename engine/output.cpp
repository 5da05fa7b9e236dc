#include "engine/output.h"

#include "platform/errors.h"
#include "platform/files.h"

PrintThreadState PrintThread;

const char* OutputName()
{
    return PrintThread.job->port == PORT_FILE ? OutputFileName : PortNames[PrintThread.job->port];
}

void OutputFailed()
{
    EndPrintJobFor(JOB_WRITE_FAILED, OutputName(), StreamError(PrintThread.outputStream));
}

void EndPrintJobFor(ULONG result, const char* name, USHORT rc)
{
    if (rc == ERROR_INTERRUPT)
        EndPrintJob(JOB_DONE);
    EndPrintJob(result, name, DosErrorText(rc));
}

void EndPrintJob(ULONG result, const char* name, const char* cause)
{
    throw JobEnd { result, name, cause };
}

ULONG ClosePrintJob(const JobEnd& end)
{
    ULONG result = end.result;
    const char* name = end.name;
    const char* cause = end.cause;
    if (PrintThread.inputFile) {
        DosClose(PrintThread.inputFile);
        PrintThread.inputFile = 0;
    }
    // The copy has no name: closed, it is gone.
    if (PrintThread.spoolFile) {
        DosClose(PrintThread.spoolFile);
        PrintThread.spoolFile = 0;
    }
    if (PrintThread.outputStream) {
        // The document is cut off: an appended file loses it whole, a
        // print job is cancelled, a device gets what is buffered.
        USHORT rc = StreamAbandon(PrintThread.outputStream);
        PrintThread.outputStream = nullptr;
        // If even that fails, say so.
        if (rc != NO_ERROR && rc != ERROR_INTERRUPT && result == JOB_DONE) {
            result = JOB_WRITE_FAILED;
            name = OutputName();
            cause = DosErrorText(rc);
        }
    }
    JobFault.name = name;
    JobFault.cause = cause;
    return result;
}
