// Print jobs through the system's print spooler (CUPS), for the ports
// that point at it. Used by stream.cpp.
#pragma once

#include "platform/types.h"

#include <cstddef>

struct SpoolerJob;

// Creates a job on destination (NULL: the default destination) titled
// title, whose one document is PostScript. NULL with *error set when
// there is no server, no such destination, or the server refuses the job.
SpoolerJob* SpoolerOpen(const char* destination, const char* title, USHORT* error);

// Streams bytes to the document; false with *error set on failure.
bool SpoolerWrite(SpoolerJob* job, const void* data, size_t size, USHORT* error);

// Finishes the document (or, when abandon is true or finishing fails,
// cancels the job, so nothing is left half-sent) and forgets the job;
// NO_ERROR only when the server accepted the whole document.
USHORT SpoolerClose(SpoolerJob* job, bool abandon);

// Whether a destination (NULL: the default) can be printed on now; a
// short reason when not.
bool SpoolerCheck(const char* destination, const char** reason);

// What the spooler last said went wrong, for ERROR_SPOOLER.
const char* SpoolerMessage();
