#include "platform/spooler.h"

#include "platform/errors.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstring>
#include <new>

struct SpoolerJob {
    http_t* http;
    char* destination;      // owned by the dests array
    cups_dest_t* dests;
    int destCount;
    int id;
};

namespace {

// One job prints at a time; the text outlives the print thread, so the
// main thread can show it after WM_JOBDONE.
char gMessage[256] = "Print spooler error";

void Remember(const char* what)
{
    if (cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
        snprintf(gMessage, sizeof gMessage, "%s: the print server cannot be reached", what);
        return;
    }
    const char* last = cupsLastErrorString();
    snprintf(gMessage, sizeof gMessage, "%s%s%s", what, last && *last ? ": " : "", last ? last : "");
}

cups_dest_t* FindDestination(const char* destination, cups_dest_t** dests, int* count)
{
    *count = cupsGetDests2(CUPS_HTTP_DEFAULT, dests);
    return cupsGetDest(destination, nullptr, *count, *dests);
}

} // namespace

const char* SpoolerMessage()
{
    return gMessage;
}

SpoolerJob* SpoolerOpen(const char* destination, const char* title, USHORT* error)
{
    *error = ERROR_SPOOLER;
    cups_dest_t* dests = nullptr;
    int count = 0;
    cups_dest_t* dest = FindDestination(destination, &dests, &count);
    if (!dest) {
        if (cupsLastError() > IPP_STATUS_OK_CONFLICTING)
            Remember("No printer");
        else
            snprintf(gMessage, sizeof gMessage, destination ? "No printer named %s" : "No default printer",
                destination);
        cupsFreeDests(count, dests);
        return nullptr;
    }
    http_t* http = CUPS_HTTP_DEFAULT;
    // The document's own #copies makes the copies, so none are asked for.
    int id = cupsCreateJob(http, dest->name, title, 0, nullptr);
    if (id == 0) {
        Remember("The print server refused the job");
        cupsFreeDests(count, dests);
        return nullptr;
    }
    if (cupsStartDocument(http, dest->name, id, title, CUPS_FORMAT_POSTSCRIPT, 1) != HTTP_STATUS_CONTINUE) {
        Remember("The print server refused the document");
        cupsCancelJob2(http, dest->name, id, 0);
        cupsFreeDests(count, dests);
        return nullptr;
    }
    SpoolerJob* job = new (std::nothrow) SpoolerJob { http, dest->name, dests, count, id };
    if (!job) {
        cupsFinishDocument(http, dest->name);
        cupsCancelJob2(http, dest->name, id, 0);
        cupsFreeDests(count, dests);
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    *error = NO_ERROR;
    return job;
}

bool SpoolerWrite(SpoolerJob* job, const void* data, size_t size, USHORT* error)
{
    if (cupsWriteRequestData(job->http, static_cast<const char*>(data), size) == HTTP_STATUS_CONTINUE)
        return true;
    Remember("Sending to the print server failed");
    *error = ERROR_SPOOLER;
    return false;
}

USHORT SpoolerClose(SpoolerJob* job, bool abandon)
{
    USHORT result = NO_ERROR;
    ipp_status_t status = cupsFinishDocument(job->http, job->destination);
    if (abandon || status > IPP_STATUS_OK_CONFLICTING) {
        if (!abandon) {
            Remember("The print server failed the job");
            result = ERROR_SPOOLER;
        }
        cupsCancelJob2(job->http, job->destination, job->id, 0);
    }
    cupsFreeDests(job->destCount, job->dests);
    delete job;
    return result;
}

bool SpoolerCheck(const char* destination, const char** reason)
{
    cups_dest_t* dests = nullptr;
    int count = 0;
    cups_dest_t* dest = FindDestination(destination, &dests, &count);
    bool ok = dest != nullptr;
    if (!ok) {
        if (cupsLastError() > IPP_STATUS_OK_CONFLICTING)
            Remember("no printer");
        else
            snprintf(gMessage, sizeof gMessage, destination ? "no printer named %s" : "no default printer",
                destination);
        *reason = gMessage;
    } else {
        *reason = "";
    }
    cupsFreeDests(count, dests);
    return ok;
}
