#include "engine/output.h"

#include "platform/errors.h"
#include "platform/files.h"

PrintThreadState PrintThread;

namespace {

// JobFault's cause: it outlives the print thread and whatever said it.
std::string gFaultCause;

} // namespace

const char* OutputName()
{
    return PrintThread.job->port == PORT_FILE ? OutputFileName : PortNames[PrintThread.job->port];
}

void OutputFailed()
{
    std::string cause;
    const USHORT rc = StreamError(PrintThread.outputStream, &cause);
    EndPrintJobFor(JOB_WRITE_FAILED, OutputName(), rc, cause);
}

void EndPrintJobFor(ULONG result, const char* name, USHORT rc, const std::string& cause)
{
    if (rc == ERROR_INTERRUPT)
        EndPrintJob(JOB_DONE);
    EndPrintJob(result, name, ErrorText(rc, cause));
}

void EndPrintJob(ULONG result, const char* name, const char* cause)
{
    throw JobEnd { result, name, cause ? cause : "" };
}

ULONG ClosePrintJob(const JobEnd& end)
{
    ULONG result = end.result;
    const char* name = end.name;
    gFaultCause = end.cause;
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
        std::string abandoning;
        USHORT rc = StreamAbandon(PrintThread.outputStream, &abandoning);
        PrintThread.outputStream = nullptr;
        // If even that fails, say so.
        if (rc != NO_ERROR && rc != ERROR_INTERRUPT && result == JOB_DONE) {
            result = JOB_WRITE_FAILED;
            name = OutputName();
            gFaultCause = ErrorText(rc, abandoning);
        }
    }
    JobFault.name = name;
    JobFault.cause = gFaultCause.empty() ? nullptr : gFaultCause.c_str();
    return result;
}
