// libcups, opened at run time on the first use of the print spooler, so
// that a run that prints nowhere through CUPS loads nothing of it (nor
// the TLS, Kerberos, Avahi and D-Bus libraries it pulls in). Shared
// inside platform/ only; spooler.cpp is its one user.
#pragma once

#include <cups/cups.h>

// Every libcups function the spooler calls, and nothing else: each one
// is a member of CupsLibrary of its own name and type.
#define KARVO_CUPS_FUNCTIONS(F)                                                                                        \
    F(cupsAddOption)                                                                                                   \
    F(cupsCancelJob2)                                                                                                  \
    F(cupsDoRequest)                                                                                                   \
    F(cupsEncodeOptions2)                                                                                              \
    F(cupsEncryption)                                                                                                  \
    F(cupsFinishDocument)                                                                                              \
    F(cupsFreeDests)                                                                                                   \
    F(cupsFreeOptions)                                                                                                 \
    F(cupsGetNamedDest)                                                                                                \
    F(cupsGetOption)                                                                                                   \
    F(cupsGetResponse)                                                                                                 \
    F(cupsLastError)                                                                                                   \
    F(cupsLastErrorString)                                                                                             \
    F(cupsParseOptions)                                                                                                \
    F(cupsServer)                                                                                                      \
    F(cupsStartDocument)                                                                                               \
    F(cupsUser)                                                                                                        \
    F(cupsWriteRequestData)                                                                                            \
    F(httpAssembleURIf)                                                                                                \
    F(httpClearFields)                                                                                                 \
    F(httpClose)                                                                                                       \
    F(httpConnect2)                                                                                                    \
    F(httpFlushWrite)                                                                                                  \
    F(httpPost)                                                                                                        \
    F(httpReconnect2)                                                                                                  \
    F(httpSetAuthString)                                                                                               \
    F(httpSetField)                                                                                                    \
    F(httpSetLength)                                                                                                   \
    F(httpSetTimeout)                                                                                                  \
    F(ippAddInteger)                                                                                                   \
    F(ippAddString)                                                                                                    \
    F(ippDelete)                                                                                                       \
    F(ippFindAttribute)                                                                                                \
    F(ippGetInteger)                                                                                                   \
    F(ippLength)                                                                                                       \
    F(ippNewRequest)                                                                                                   \
    F(ippPort)                                                                                                         \
    F(ippWrite)

struct CupsLibrary {
#define KARVO_CUPS_MEMBER(name) decltype(&::name) name;
    KARVO_CUPS_FUNCTIONS(KARVO_CUPS_MEMBER)
#undef KARVO_CUPS_MEMBER
};

#include <string>

// The library, opened on the first call from any thread and kept open
// for the life of the process; NULL when it cannot be opened or lacks one
// of the functions, and then on every later call too, with why in *cause
// (when not NULL) for the user: "Printing through CUPS needs libcups2",
// and for a library that lacks a function, which.
const CupsLibrary* OpenCupsLibrary(std::string* cause = nullptr);
