// Print jobs through the system's print spooler (CUPS), for the ports
// that point at it. Used by stream.cpp. libcups is opened by the first
// SpoolerOpen or SpoolerCheck (cupslib.h); nothing else here needs it.
//
// Every wait for the print server sees the calling thread's stop flag
// (thread.h): a stop ends it within about a second (libcups waits up to
// one second for a server to take a request, and that wait cannot be cut
// short) and the call fails with ERROR_INTERRUPT. A server that takes
// longer than a timeout to answer one request or to take one write
// fails the call with ERROR_SPOOLER and a cause that says so. The timeout
// is 30 seconds, or the number of seconds in the environment variable
// KARVO_CUPS_TIMEOUT (a positive number; fractions allowed).
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <string>
#include <vector>

// A call that fails with ERROR_SPOOLER puts what went wrong in *cause
// when cause is not NULL ("No printer named office", "Printing through
// CUPS needs libcups2"); other codes say it themselves.

struct SpoolerJob;

// Creates a job on destination (NULL: the user's default destination, as
// lp finds it: LPDEST, PRINTER, lpoptions -d, else the server's) whose
// one document is PostScript, with the job options (SpoolerSetJobOptions)
// and then the destination's saved options (lpoptions -p) that those do
// not give. The job and its document are named title, or for a title
// that is a path ("/..."), its last part; what a job name cannot hold
// (bytes that are no UTF-8, control characters) shows as U+FFFD and a
// name too long for the server is cut to its last characters. NULL with
// *error set when libcups2 is not installed, there is no server, no such
// destination, or the server refuses the job; ERROR_INTERRUPT on a stop,
// with the job cancelled if one was made. The job goes to *job, NULL on a
// failure.
USHORT SpoolerOpen(const char* destination, const char* title, SpoolerJob** job, std::string* cause);

// Streams bytes to the document.
USHORT SpoolerWrite(SpoolerJob* job, const void* data, size_t size, std::string* cause);

// Finishes the document and forgets the job; NO_ERROR only when the
// server accepted the whole document. When abandon is true, when
// finishing fails, or when the calling thread's stop flag is 0, the job
// is cancelled instead, so that nothing half-sent or stopped prints:
// ERROR_INTERRUPT then after a stop, else NO_ERROR for an abandoned job
// and the server's failure for one it would not finish. After a stop the
// cancel waits for the server's answer for one second at most; it is
// sent whole first, so that a server that has stopped answering cancels
// the job when it goes on.
USHORT SpoolerClose(SpoolerJob* job, bool abandon, std::string* cause = nullptr);

// Whether a destination (NULL: the default) can be printed on now:
// NO_ERROR, or the code of why not with a short reason, which begins in
// lower case, in *reason. It waits 5 seconds at most for the server.
USHORT SpoolerCheck(const char* destination, std::string* reason);

// Options for every job from now on, each as lp -o takes it: KEY=VALUE
// (sides=two-sided-long-edge, page-ranges=1-2), KEY alone for true
// (fit-to-page), noKEY for false, or several of these apart by spaces.
// They are sent with the job's creation, as lp sends them, and win over
// the destination's saved options.
void SpoolerSetJobOptions(const char* const* options, size_t count);

// A job option as the print server names it and its value: "true" for
// KEY alone and "false" for noKEY; a list of values apart by commas.
struct SpoolerOption {
    std::string name;
    std::string value;
};

// The options the print server hands a filter of its jobs (its fifth
// argument: "KEY=VALUE KEY noKEY ...", quotes and backslashes as lp takes
// them), parsed by libcups: one each, the last of a name given twice.
// NO_ERROR, or ERROR_SPOOLER with why in *cause (libcups2 is missing).
USHORT SpoolerParseOptions(const char* text, std::vector<SpoolerOption>* options, std::string* cause);
