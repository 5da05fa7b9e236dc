// The printer ports LPT1 to LPT3 and COM1 to COM3, and where each prints:
// the print spooler's default destination, a named destination, or a
// device file.
//
// Defaults: LPT1 the spooler's default destination; LPT2 and LPT3
// /dev/lp1 and /dev/lp2; COM1 to COM3 /dev/ttyS0 to /dev/ttyS2. A target
// stored in the system profile (OS2SYS.INI, application "PORTS", one key
// per port name) replaces the default; one set for this run with
// DosSetDevicePath replaces both.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <string>

constexpr int kPortCount = 6;

// The port of a name (any case, an optional trailing colon), or -1.
int PortIndex(const char* name);
const char* PortName(int port);

enum class PortTargetKind { Spooler, Device };

struct PortTarget {
    PortTargetKind kind;
    char name[256]; // the destination ("" for the default) or the device path
};

// Reads "cups", "cups:NAME" or an absolute device path; false for
// anything else.
bool ParsePortTarget(const char* text, PortTarget* target);

// The target as the text ParsePortTarget reads.
void FormatPortTarget(const PortTarget& target, char* text, size_t size);

// Where port prints in this run.
void QueryPortTarget(int port, PortTarget* target);

// Whether the port is its default, a stored target, or set for this run.
enum class PortTargetSource { Default, Stored, ThisRun };
PortTargetSource QueryPortTargetSource(int port);

// Stores a target for the port in the system profile; "" restores the
// default. ERROR_INVALID_PARAMETER for a target of another form (nothing
// is stored then), ERROR_WRITE_FAULT when the profile cannot be written.
USHORT StorePortTarget(int port, const char* text);

// Whether the target can be printed on now: NO_ERROR, or the code of why
// not with a short reason, in lower case, in *reason ("no such device").
USHORT CheckPortTarget(const PortTarget& target, std::string* reason);

// Points a port at a target for this run, as ParsePortTarget reads it;
// ERROR_INVALID_PARAMETER for another form.
USHORT SetPortTargetForRun(int port, const char* text);

// Points a port at another device for this run (NULL restores it).
USHORT DosSetDevicePath(const char* portName, const char* devicePath);

// The target of a port name as text ("cups", "/dev/lp1"), or NULL when
// name is no port name. The text stays valid until the next call.
const char* DosQueryDevicePath(const char* portName);
