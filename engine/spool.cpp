#include "engine/spool.h"

#include "platform/errors.h"
#include "platform/files.h"

#include <cstdio>

namespace {

// The copy could not be made or written: the job ends with the folder and
// what went wrong.
[[noreturn]] void SpoolFailed(USHORT rc)
{
    snprintf(JobReport.faultName, sizeof JobReport.faultName, "%s", QueryScratchFolder());
    snprintf(JobReport.faultCause, sizeof JobReport.faultCause, "%s, making a copy of the input there to read it ahead",
        DosErrorText(rc));
    EndPrintJob(JOB_READ_FAILED, JobReport.faultName, JobReport.faultCause);
}

} // namespace

void SpoolInput(const PrintJobRecord& job, PrintThreadState& t, BYTE (&buffer)[kSpoolPiece])
{
    const USHORT mode = job.charset;
    if (mode != CHARSET_AUTO && mode != CHARSET_UTF8 && mode != CHARSET_LATIN1)
        return;
    if (DosIsRegularFile(t.inputFile))
        return;
    if (USHORT rc = DosOpenScratchFile(&t.spoolFile)) {
        t.spoolFile = 0;
        SpoolFailed(rc);
    }
    for (;;) {
        if (!job.keepPrinting.load(std::memory_order_relaxed))
            EndPrintJob(JOB_DONE);
        USHORT got;
        if (USHORT rc = DosRead(t.inputFile, buffer, kSpoolPiece, &got)) {
            if (rc == ERROR_INTERRUPT)
                EndPrintJob(JOB_DONE);
            t.readError = rc;
            break;
        }
        if (got == 0)
            break;
        if (USHORT rc = DosWrite(t.spoolFile, buffer, got))
            SpoolFailed(rc);
    }
    if (USHORT rc = DosRewind(t.spoolFile))
        SpoolFailed(rc);
    DosClose(t.inputFile);
    t.inputFile = t.spoolFile;
    t.spoolFile = 0;
}
