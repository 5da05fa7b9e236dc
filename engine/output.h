// The output channel: every byte of a document goes through OutWrite and
// OutNewline, and OutWrite is where a stop takes effect.
#pragma once

#include "engine/printjob.h"
#include "platform/stream.h"

#include <string>

// The print thread's working variables; used by the print thread alone.
struct PrintThreadState {
    PrintJobRecord* job;
    USHORT tabWidth;      // tabIndex + 2
    USHORT numberLines;   // copy of lineNumbers
    ULONG lineNumber;     // last numbered line of this file; wraps to 0 after 2^32 - 1
    SHORT column;         // characters on the open line, -1 when none is open
    HFILE inputFile;      // 0 when none is open
    HFILE spoolFile;      // the copy being made of inputFile, 0 when none
    HSTREAM outputStream; // NULL when none is open
    USHORT readError;     // the first failed read of this file, NO_ERROR when none
    uint64_t bytesBefore; // bytes of the job's earlier documents
    char numberText[20];  // the text of line number numberTextOf, numberLength bytes
    ULONG numberTextOf;   // 0 when numberText holds none
    USHORT numberLength;
    bool endOfJob; // the document ends in EndOfJobByte
};
extern PrintThreadState PrintThread;

// How a job ended: its result code, and the file or port and the cause
// that JobFault is to show (empty: none). The cause is a copy: what it was
// made from may live on the stack that is unwound with it.
struct JobEnd {
    ULONG result;
    const char* name;
    std::string cause;
};

// Ends the job with result: unwinds the print thread's stack back to
// PRINTIT, which closes the files and reports the end to the owner.
// name and cause are kept in JobFault.
[[noreturn]] void EndPrintJob(ULONG result, const char* name = nullptr, const char* cause = nullptr);

// After the job's end, with its stack unwound: closes whatever of the
// input, its copy and the output is open, the output abandoned as a
// cut-off document, and sets JobFault. Returns the result to report,
// which is JOB_WRITE_FAILED when a job that ended well could not even
// abandon the output.
ULONG ClosePrintJob(const JobEnd& end);

// Ends the job with result for the failure rc of name, whose cause is
// cause or, when that is empty, rc's text. A wait that gave up because of
// the stop (ERROR_INTERRUPT) is the stop: result 0.
[[noreturn]] void EndPrintJobFor(ULONG result, const char* name, USHORT rc, const std::string& cause = {});

// The name of the job's output: OutputFileName for FILE, else the port.
const char* OutputName();

// Ends the job with JOB_WRITE_FAILED after a write that failed.
[[noreturn]] void OutputFailed();

// Writes count bytes, or, when the job is to stop, ends the job with 0.
// A write that fails ends the job with JOB_WRITE_FAILED. Inline: the body
// calls it for every character.
inline USHORT OutWrite(const void* bytes, USHORT count)
{
    if (!PrintThread.job->keepPrinting.load(std::memory_order_relaxed))
        EndPrintJob(JOB_DONE);
    if (StreamWrite(bytes, 1, count, PrintThread.outputStream) != count)
        OutputFailed();
    return count;
}

// Writes CR LF. Does not look at keepPrinting.
inline void OutNewline()
{
    static const BYTE lineEnd[2] = { 0x0D, 0x0A };
    if (StreamWrite(lineEnd, 1, 2, PrintThread.outputStream) != 2)
        OutputFailed();
    // Once a line is cheap enough to tell the progress display about.
    JobProgress.bytesWritten.store(
        PrintThread.bytesBefore + StreamTell(PrintThread.outputStream), std::memory_order_relaxed);
}
