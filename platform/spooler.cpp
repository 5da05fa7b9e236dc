#include "platform/spooler.h"

#include "platform/cupslib.h"
#include "platform/errors.h"
#include "platform/files_private.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

namespace {

// libcups waits on its socket in slices of this length and asks OnSlice
// after each one whether to go on, as the platform's own waits look at
// the stop flag between theirs (thread.cpp).
constexpr double kSliceSeconds = 0.05;
// Connecting goes in slices of its own, which libcups cannot call back
// in: a refused connection comes back at once, one that a server has yet
// to take uses the whole slice.
constexpr int kConnectSliceMilliseconds = 250;
constexpr double kDefaultAnswerSeconds = 30;
constexpr double kLongestAnswerSeconds = 24 * 60 * 60;
// A stopped job is still cancelled, but a server slow to take the cancel
// does not keep the user waiting longer than this: the cancel is on its
// socket by then, for the server to read when it goes on.
constexpr double kStoppedCancelSeconds = 1;
// The server names a job "Untitled" when its name is longer than this
// (IPP's limit for a name, in bytes) or is no UTF-8.
constexpr size_t kJobNameBytes = IPP_MAX_NAME - 1;
const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
const char kEllipsis[] = "\xE2\x80\xA6";    // U+2026

enum class Fault { None, Stopped, NoAnswer };

// A connection to the print server and the wait it is in.
struct Connection {
    http_t* http = nullptr;
    bool seesStop = true;      // false for the cancel that follows a stop
    double timeout = 0;        // seconds the current step may wait
    double deadline = 0;       // CLOCK_MONOTONIC seconds when it may wait no longer
    Fault fault = Fault::None; // why the last wait was given up
    char cause[512] = "";      // what went wrong in the last step that failed with ERROR_SPOOLER
};

} // namespace

struct SpoolerJob {
    Connection connection; // the document's; it never moves, libcups holds its address
    char destination[IPP_MAX_NAME];
    int id;
};

namespace {

// libcups, for the steps of a job or a check, which SpoolerOpen and
// SpoolerCheck begin only once it is open.
const CupsLibrary& Cups()
{
    return *OpenCupsLibrary();
}

// Whether libcups could be opened; when not, c's cause says why.
bool HaveCups(Connection* c)
{
    std::string fault;
    if (OpenCupsLibrary(&fault))
        return true;
    snprintf(c->cause, sizeof c->cause, "%s", fault.c_str());
    return false;
}

double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// KARVO_CUPS_TIMEOUT, read at every step so that a change is seen by the
// next job; what is not a positive number of seconds (up to a day) is
// the default.
// A check (--ports, --set-port, -P) only advises: it waits this long at
// most, so that a silent server does not hold up the command line.
constexpr double kCheckSeconds = 5;
thread_local bool tChecking;

double AnswerSeconds()
{
    double seconds = kDefaultAnswerSeconds;
    if (const char* text = getenv("KARVO_CUPS_TIMEOUT"); text && *text) {
        char* end = nullptr;
        double given = strtod(text, &end);
        if (*end == '\0' && given > 0 && given <= kLongestAnswerSeconds)
            seconds = given;
    }
    return tChecking ? std::min(seconds, kCheckSeconds) : seconds;
}

void Arm(Connection* c, double seconds)
{
    c->timeout = seconds;
    c->deadline = Now() + seconds;
}

// libcups's timeout callback: nonzero to wait another slice.
int OnSlice(http_t*, void* data)
{
    Connection* c = static_cast<Connection*>(data);
    if (c->seesStop && ThreadStopped())
        c->fault = Fault::Stopped;
    else if (Now() >= c->deadline)
        c->fault = Fault::NoAnswer;
    return c->fault == Fault::None;
}

// The server as a user names it: a socket's path, or host and port.
std::string ServerName()
{
    const char* server = Cups().cupsServer();
    return server[0] == '/' ? server : std::string(server) + ":" + std::to_string(Cups().ippPort());
}

void Remember(Connection* c, const char* what)
{
    if (Cups().cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
        snprintf(c->cause, sizeof c->cause, "%s: the print server %s cannot be reached", what, ServerName().c_str());
        return;
    }
    const char* last = Cups().cupsLastErrorString();
    snprintf(c->cause, sizeof c->cause, "%s%s%s", what, last && *last ? ": " : "", last ? last : "");
}

// The result of a step on c that failed: the stop, a server that did not
// answer in time, or what libcups said went wrong, after what.
USHORT Failure(Connection* c, const char* what)
{
    if (c->fault == Fault::Stopped)
        return ERROR_INTERRUPT;
    if (c->fault == Fault::NoAnswer)
        snprintf(
            c->cause, sizeof c->cause, "The print server %s did not answer in %g s", ServerName().c_str(), c->timeout);
    else
        Remember(c, what);
    return ERROR_SPOOLER;
}

void Disconnect(Connection* c)
{
    if (c->http)
        Cups().httpClose(c->http);
    c->http = nullptr;
}

// Connects c to the server libcups is set to (CUPS_SERVER, client.conf),
// waiting for seconds at most.
USHORT Connect(Connection* c, bool seesStop, double seconds)
{
    c->seesStop = seesStop;
    c->fault = Fault::None;
    Arm(c, seconds);
    if (seesStop && ThreadStopped())
        return ERROR_INTERRUPT;
    const CupsLibrary& cups = Cups();
    c->http = cups.httpConnect2(
        cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC, cups.cupsEncryption(), 1, 0, nullptr);
    if (c->http) {
        cups.httpSetTimeout(c->http, kSliceSeconds, OnSlice, c);
        for (;;) {
            const double start = Now();
            if (cups.httpReconnect2(c->http, kConnectSliceMilliseconds, nullptr) == 0)
                return NO_ERROR;
            if (Now() - start < kConnectSliceMilliseconds / 2000.0)
                break;
            if (!OnSlice(c->http, c))
                return Failure(c, "");
        }
    }
    // libcups's errno says "timed out" for a refusal and "host is down"
    // for a socket that is not there, so it is left out.
    snprintf(c->cause, sizeof c->cause, "The print server %s cannot be reached", ServerName().c_str());
    return ERROR_SPOOLER;
}

// The printer-uri of a destination and the resource its requests go to.
void PrinterUri(const char* destination, char* uri, size_t uriSize, char* resource, size_t resourceSize)
{
    Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, static_cast<int>(uriSize), "ipp", nullptr, "localhost",
        Cups().ippPort(), "/printers/%s", destination);
    snprintf(resource, resourceSize, "/printers/%s", destination);
}

void NoSuchPrinter(Connection* c, const char* destination)
{
    snprintf(c->cause, sizeof c->cause, "No printer named %s", destination);
}

USHORT FindPrinter(Connection* c, const char* destination)
{
    const CupsLibrary& cups = Cups();
    char uri[HTTP_MAX_URI];
    char resource[HTTP_MAX_URI];
    PrinterUri(destination, uri, sizeof uri, resource, sizeof resource);
    ipp_t* request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups.cupsUser());
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    Arm(c, AnswerSeconds());
    cups.ippDelete(cups.cupsDoRequest(c->http, request, resource));
    if (c->fault == Fault::None && cups.cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        return NO_ERROR;
    if (c->fault == Fault::None && cups.cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        NoSuchPrinter(c, destination);
        return ERROR_SPOOLER;
    }
    return Failure(c, "No printer");
}

// What the print server and the lpoptions files say of destination
// (NULL: the user's default, from LPDEST, PRINTER, lpoptions -d or the
// server), as lp asks: its name and its saved options, into *dest, which
// the caller frees with cupsFreeDests. A destination named is looked up
// on the connection first, since libcups searches the network for a
// second for a name its server does not know.
USHORT FindDestination(Connection* c, const char* destination, cups_dest_t** dest)
{
    const CupsLibrary& cups = Cups();
    if (destination) {
        if (USHORT rc = FindPrinter(c, destination))
            return rc;
    }
    Arm(c, AnswerSeconds());
    if ((*dest = cups.cupsGetNamedDest(c->http, destination, nullptr)))
        return NO_ERROR;
    const ipp_status_t status = cups.cupsLastError();
    if (c->fault == Fault::None && !destination
        && (status <= IPP_STATUS_OK_CONFLICTING || status == IPP_STATUS_ERROR_NOT_FOUND)) {
        // libcups says which of the places named a default that is gone.
        const char* said = cups.cupsLastErrorString();
        if (status == IPP_STATUS_ERROR_NOT_FOUND && said && *said && strcmp(said, "No default destination.") != 0)
            snprintf(c->cause, sizeof c->cause, "No default printer: %s", said);
        else
            snprintf(c->cause, sizeof c->cause, "No default printer");
        return ERROR_SPOOLER;
    }
    if (c->fault == Fault::None && status == IPP_STATUS_ERROR_NOT_FOUND) {
        NoSuchPrinter(c, destination);
        return ERROR_SPOOLER;
    }
    return Failure(c, "No printer");
}

// The title as a job name the server keeps: a path (a title that
// begins with "/") by its last part, as lp names a job after its file;
// every byte that starts no character, and every control character, is
// U+FFFD; a name too long keeps its end after U+2026.
std::string JobName(const char* title)
{
    if (const char* last = strrchr(title, '/'); title[0] == '/' && last[1])
        title = last + 1;
    std::string name;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(title);
    while (*p) {
        size_t length = Utf8Length(p);
        if (length == 0 || (length == 1 && (*p < 0x20 || *p == 0x7F))) {
            name += kReplacement;
            p++;
        } else {
            name.append(reinterpret_cast<const char*>(p), length);
            p += length;
        }
    }
    if (name.size() <= kJobNameBytes)
        return name;
    size_t start = name.size() - (kJobNameBytes - strlen(kEllipsis));
    while (IsUtf8Continuation(static_cast<unsigned char>(name[start])))
        start++;
    return kEllipsis + name.substr(start);
}

// The options of SpoolerSetJobOptions as given; they become libcups
// options only when a job is made, so that setting them opens no library.
std::vector<std::string> gJobOptions;

// The job's options into request's operation and job attributes, as lp
// sends them: those given, each parsed as lp parses its -o (several in
// one, "KEY" alone for true, "noKEY" for false), and then the
// destination's saved ones (lpoptions -p) that were not given. An option
// given twice keeps its last value.
void EncodeJobOptions(ipp_t* request, const cups_dest_t& dest)
{
    const CupsLibrary& cups = Cups();
    int count = 0;
    cups_option_t* options = nullptr;
    for (const std::string& given : gJobOptions)
        count = cups.cupsParseOptions(given.c_str(), count, &options);
    for (int i = 0; i < dest.num_options; i++) {
        const cups_option_t& saved = dest.options[i];
        if (!cups.cupsGetOption(saved.name, count, options))
            count = cups.cupsAddOption(saved.name, saved.value, count, &options);
    }
    cups.cupsEncodeOptions2(request, count, options, IPP_TAG_OPERATION);
    cups.cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
    cups.cupsFreeOptions(count, options);
}

USHORT CreateJob(SpoolerJob* job, const cups_dest_t& dest, const char* jobName)
{
    const CupsLibrary& cups = Cups();
    Connection& c = job->connection;
    char uri[HTTP_MAX_URI];
    char resource[HTTP_MAX_URI];
    PrinterUri(job->destination, uri, sizeof uri, resource, sizeof resource);
    // The document's own #copies makes the copies, so none are asked for.
    ipp_t* request = cups.ippNewRequest(IPP_OP_CREATE_JOB);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups.cupsUser());
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName);
    EncodeJobOptions(request, dest);
    Arm(&c, AnswerSeconds());
    ipp_t* response = cups.cupsDoRequest(c.http, request, resource);
    ipp_attribute_t* id = cups.ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    if (id && cups.cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        job->id = cups.ippGetInteger(id, 0);
    cups.ippDelete(response);
    if (job->id > 0)
        return NO_ERROR;
    if (c.fault == Fault::None && cups.cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        NoSuchPrinter(&c, job->destination);
        return ERROR_SPOOLER;
    }
    return Failure(&c, "The print server refused the job");
}

USHORT StartDocument(SpoolerJob* job, const char* jobName)
{
    Connection& c = job->connection;
    Arm(&c, AnswerSeconds());
    if (Cups().cupsStartDocument(c.http, job->destination, job->id, jobName, CUPS_FORMAT_POSTSCRIPT, 1)
        == HTTP_STATUS_CONTINUE)
        return NO_ERROR;
    return Failure(&c, "The print server refused the document");
}

// Sends a Cancel-Job request for job on c whole, where libcups's own
// requests wait for the server's "100 Continue" before their body: a server
// that has stopped answering finds all of it on the socket when it goes
// on, even once this process has closed the connection or ended. On a
// local socket the user is named as libcups names them there (PeerCred),
// so that no second round of authentication is needed. True when the
// server answered that the job is cancelled, or had already ended.
bool SendCancel(Connection* c, const SpoolerJob& job)
{
    const CupsLibrary& cups = Cups();
    char uri[HTTP_MAX_URI];
    cups.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, static_cast<int>(sizeof uri), "ipp", nullptr, "localhost",
        cups.ippPort(), "/jobs/%d", job.id);
    ipp_t* request = cups.ippNewRequest(IPP_OP_CANCEL_JOB);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups.cupsUser());
    cups.httpClearFields(c->http);
    cups.httpSetField(c->http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    cups.httpSetLength(c->http, cups.ippLength(request));
    if (cups.cupsServer()[0] == '/')
        cups.httpSetAuthString(c->http, "PeerCred", cups.cupsUser());
    bool sent = cups.httpPost(c->http, "/jobs/") == 0;
    for (ipp_state_t state = IPP_STATE_IDLE; sent && state != IPP_STATE_DATA;) {
        state = cups.ippWrite(c->http, request);
        sent = state != IPP_STATE_ERROR;
    }
    cups.ippDelete(request);
    if (!sent || cups.httpFlushWrite(c->http) < 0)
        return false;
    cups.ippDelete(cups.cupsGetResponse(c->http, "/jobs/"));
    const ipp_status_t status = cups.cupsLastError();
    return c->fault == Fault::None && (status <= IPP_STATUS_OK_CONFLICTING || status == IPP_STATUS_ERROR_NOT_POSSIBLE);
}

// Cancels a job whose document is not to print. The document's request
// ends unfinished with its connection, so the server keeps none of it;
// the cancel goes on a connection of its own. A server that did not
// answer the document is not asked again: it has stopped the job itself
// by then. After a stop, the wait for the cancel's answer is short, and
// a server that has stopped answering gets the cancel all the same
// (SendCancel); a server that answers with a refusal (one that wants
// another way of authentication) is asked again the way libcups asks.
void Withdraw(SpoolerJob* job, bool stopped)
{
    Connection& c = job->connection;
    Disconnect(&c);
    if (c.fault == Fault::NoAnswer || job->id <= 0)
        return;
    // What the user is told is why the job ends, not how its cancel went:
    // the cancel's own failure stays on its connection.
    Connection cancel;
    const double seconds = stopped ? std::min(kStoppedCancelSeconds, AnswerSeconds()) : AnswerSeconds();
    if (Connect(&cancel, false, seconds) != NO_ERROR)
        return;
    const bool done = SendCancel(&cancel, *job);
    const bool answered = cancel.fault == Fault::None;
    Disconnect(&cancel);
    if (done || !answered)
        return;
    if (Connect(&cancel, false, seconds) == NO_ERROR)
        Cups().cupsCancelJob2(cancel.http, job->destination, job->id, 0);
    Disconnect(&cancel);
}

// The cause of a step of c that failed, for the caller.
void Tell(const Connection& c, std::string* cause)
{
    if (cause)
        *cause = c.cause;
}

} // namespace

void SpoolerSetJobOptions(const char* const* options, size_t count)
{
    gJobOptions.assign(options, options + count);
}

USHORT SpoolerParseOptions(const char* text, std::vector<SpoolerOption>* options, std::string* cause)
{
    options->clear();
    const CupsLibrary* cups = OpenCupsLibrary(cause);
    if (!cups)
        return ERROR_SPOOLER;
    cups_option_t* parsed = nullptr;
    const int count = cups->cupsParseOptions(text, 0, &parsed);
    for (int i = 0; i < count; i++)
        options->push_back({ parsed[i].name, parsed[i].value });
    cups->cupsFreeOptions(count, parsed);
    return NO_ERROR;
}

USHORT SpoolerOpen(const char* destination, const char* title, SpoolerJob** opened, std::string* cause)
{
    *opened = nullptr;
    SpoolerJob* job = new (std::nothrow) SpoolerJob {};
    if (!job)
        return ERROR_NOT_ENOUGH_MEMORY;
    Connection& c = job->connection;
    if (!HaveCups(&c)) {
        Tell(c, cause);
        delete job;
        return ERROR_SPOOLER;
    }
    const std::string jobName = JobName(title);
    cups_dest_t* dest = nullptr;
    USHORT rc = Connect(&c, true, AnswerSeconds());
    if (rc == NO_ERROR)
        rc = FindDestination(&c, destination, &dest);
    if (rc == NO_ERROR) {
        snprintf(job->destination, sizeof job->destination, "%s", dest->name);
        rc = CreateJob(job, *dest, jobName.c_str());
    }
    if (dest)
        Cups().cupsFreeDests(1, dest);
    if (rc == NO_ERROR)
        rc = StartDocument(job, jobName.c_str());
    if (rc == NO_ERROR) {
        *opened = job;
        return NO_ERROR;
    }
    Tell(c, cause);
    Withdraw(job, rc == ERROR_INTERRUPT);
    delete job;
    return rc;
}

USHORT SpoolerWrite(SpoolerJob* job, const void* data, size_t size, std::string* cause)
{
    // No bytes would end the document: libcups takes them for its end.
    if (size == 0)
        return NO_ERROR;
    Connection& c = job->connection;
    Arm(&c, AnswerSeconds());
    if (Cups().cupsWriteRequestData(c.http, static_cast<const char*>(data), size) == HTTP_STATUS_CONTINUE)
        return NO_ERROR;
    const USHORT rc = Failure(&c, "Sending to the print server failed");
    Tell(c, cause);
    return rc;
}

USHORT SpoolerClose(SpoolerJob* job, bool abandon, std::string* cause)
{
    Connection& c = job->connection;
    bool stopped = c.fault == Fault::Stopped || ThreadStopped();
    USHORT result = NO_ERROR;
    if (!abandon && !stopped && c.fault == Fault::None) {
        Arm(&c, AnswerSeconds());
        if (Cups().cupsFinishDocument(c.http, job->destination) <= IPP_STATUS_OK_CONFLICTING) {
            Disconnect(&c);
            delete job;
            return NO_ERROR;
        }
        result = Failure(&c, "The print server failed the job");
        stopped = result == ERROR_INTERRUPT;
        if (!stopped)
            Tell(c, cause);
    }
    Withdraw(job, stopped);
    delete job;
    return stopped ? ERROR_INTERRUPT : result;
}

USHORT SpoolerCheck(const char* destination, std::string* reason)
{
    struct Checking {
        Checking() { tChecking = true; }
        ~Checking() { tChecking = false; }
    } checking;
    Connection c;
    cups_dest_t* dest = nullptr;
    USHORT rc = HaveCups(&c) ? Connect(&c, true, AnswerSeconds()) : ERROR_SPOOLER;
    if (rc == NO_ERROR)
        rc = FindDestination(&c, destination, &dest);
    if (dest)
        Cups().cupsFreeDests(1, dest);
    Disconnect(&c);
    reason->clear();
    if (rc == NO_ERROR)
        return NO_ERROR;
    *reason = ErrorText(rc, c.cause);
    // The reason follows "not reachable: ".
    (*reason)[0] = static_cast<char>(tolower(static_cast<unsigned char>((*reason)[0])));
    return rc;
}
