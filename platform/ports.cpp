/*
 * Decides where each printer port prints by going through four layers: a target set by
 * SetPortTargetForRun, a device path from DosSetDevicePath, the target stored in the system
 * profile, and a built-in default. Text in any form but a device path set for the run passes
 * through ParsePortTarget, and FormatPortTarget turns a target back into such text. The port
 * number from PortIndex indexes all the tables, which must keep the same order.
 */
#include "platform/ports.h"

#include "platform/ascii.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/spooler.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char* const kPortNames[kPortCount] = { "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3" };
const char* const kDefaultTargets[kPortCount]
    = { "cups", "/dev/lp1", "/dev/lp2", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2" };
const char kProfileApp[] = "PORTS";
const char kSpooler[] = "cups";

// Set for this run; empty when not.
char gThisRun[kPortCount][256];
// Targets set for this run in the form ParsePortTarget reads; ahead of
// the devices of DosSetDevicePath.
PortTarget gRunTarget[kPortCount];
bool gRunTargetSet[kPortCount];

// Destination names may hold any printable character but blank, "/",
// "#" and "\".
bool IsDestinationName(const char* name)
{
    size_t n = strlen(name);
    if (n == 0 || n > 127)
        return false;
    for (const char* p = name; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Bytes from 0x7F up are refused too, so a name with an accented letter in UTF-8 does not
        // pass.
        if (c <= ' ' || c >= 0x7F || c == '/' || c == '#' || c == '\\')
            return false;
    }
    return true;
}

// The stored text of a port, "" when none or empty.
void StoredTarget(int port, char* text, size_t size)
{
    // Leaves one byte for the terminator, as the profile holds the text without one; a 256-byte
    // buffer reads at most 255.
    USHORT count = static_cast<USHORT>(size - 1);
    if (!ProfileQueryData(Profile::System, kProfileApp, kPortNames[port], text, &count))
        count = 0;
    text[count] = '\0';
}

} // namespace

int PortIndex(const char* name)
{
    for (int i = 0; i < kPortCount; i++) {
        std::string_view given = name;
        // Takes off a single colon: "lpt1:" gives 0, but "LPT1::" gives -1.
        if (given.ends_with(':'))
            given.remove_suffix(1);
        if (SameIgnoringAsciiCase(given, kPortNames[i]))
            return i;
    }
    return -1;
}

const char* PortName(int port)
{
    return port >= 0 && port < kPortCount ? kPortNames[port] : "";
}

// Case matters here, and *target is left unchanged when the text is refused.
bool ParsePortTarget(const char* text, PortTarget* target)
{
    size_t n = strlen(text);
    if (strcmp(text, kSpooler) == 0) {
        *target = { PortTargetKind::Spooler, "" };
        return true;
    }
    // "cups:Office" gives the name "Office"; "cups:" alone is refused, because a destination name
    // may not be empty.
    if (strncmp(text, "cups:", 5) == 0 && IsDestinationName(text + 5)) {
        target->kind = PortTargetKind::Spooler;
        strcpy(target->name, text + 5);
        return true;
    }
    // The length test keeps room for the terminator, so strcpy fits: at most 255 bytes.
    if (text[0] == '/' && n < sizeof target->name && !strchr(text, '\n')) {
        target->kind = PortTargetKind::Device;
        strcpy(target->name, text);
        return true;
    }
    return false;
}

void FormatPortTarget(const PortTarget& target, char* text, size_t size)
{
    if (target.kind == PortTargetKind::Device)
        snprintf(text, size, "%s", target.name);
    else if (target.name[0])
        snprintf(text, size, "cups:%s", target.name);
    else
        snprintf(text, size, "%s", kSpooler);
}

PortTargetSource QueryPortTargetSource(int port)
{
    // Has to test the layers in the same order as QueryPortTarget, or the reported source would
    // not match the target in use. Neither checks port, which must be 0 to 5.
    if (gRunTargetSet[port] || gThisRun[port][0])
        return PortTargetSource::ThisRun;
    char stored[256];
    StoredTarget(port, stored, sizeof stored);
    PortTarget ignored;
    return stored[0] && ParsePortTarget(stored, &ignored) ? PortTargetSource::Stored : PortTargetSource::Default;
}

void QueryPortTarget(int port, PortTarget* target)
{
    if (gRunTargetSet[port]) {
        *target = gRunTarget[port];
        return;
    }
    // The path is taken as a device without being parsed.
    if (gThisRun[port][0]) {
        *target = { PortTargetKind::Device, "" };
        strcpy(target->name, gThisRun[port]);
        return;
    }
    char stored[256];
    StoredTarget(port, stored, sizeof stored);
    // A damaged stored target counts as none.
    if (stored[0] && ParsePortTarget(stored, target))
        return;
    // The defaults always parse; a target is set whatever happens.
    if (!ParsePortTarget(kDefaultTargets[port], target))
        *target = { PortTargetKind::Spooler, "" };
}

USHORT StorePortTarget(int port, const char* text)
{
    PortTarget target;
    // Empty text skips the check and is stored as such; StoredTarget reads it back as none, which
    // brings the default back.
    if (text[0] && !ParsePortTarget(text, &target))
        return ERROR_INVALID_PARAMETER;
    if (!ProfileWriteData(Profile::System, kProfileApp, kPortNames[port], text, static_cast<USHORT>(strlen(text))))
        return ERROR_WRITE_FAULT;
    return NO_ERROR;
}

USHORT CheckPortTarget(const PortTarget& target, std::string* reason)
{
    // A null name asks about the spooler's default destination.
    if (target.kind == PortTargetKind::Spooler)
        return SpoolerCheck(target.name[0] ? target.name : nullptr, reason);
    // Existence is tested first, so that a missing device is not reported as one without write
    // permission.
    if (access(target.name, F_OK) != 0) {
        *reason = "no such device";
        return ERROR_FILE_NOT_FOUND;
    }
    if (access(target.name, W_OK) != 0) {
        *reason = "not writable";
        return ERROR_ACCESS_DENIED;
    }
    reason->clear();
    return NO_ERROR;
}

USHORT SetPortTargetForRun(int port, const char* text)
{
    PortTarget target;
    if (port < 0 || port >= kPortCount || !ParsePortTarget(text, &target))
        return ERROR_INVALID_PARAMETER;
    // Stays ahead of any path given to DosSetDevicePath, before or after, until this port is set
    // again.
    gRunTarget[port] = target;
    gRunTargetSet[port] = true;
    return NO_ERROR;
}

USHORT DosSetDevicePath(const char* portName, const char* devicePath)
{
    int port = PortIndex(portName);
    if (port < 0)
        return ERROR_INVALID_PARAMETER;
    // A null or empty path leaves the entry empty, which switches this layer off.
    snprintf(gThisRun[port], sizeof gThisRun[port], "%s", devicePath ? devicePath : "");
    return NO_ERROR;
}

const char* DosQueryDevicePath(const char* portName)
{
    // One buffer serves all ports, so a caller comparing two ports must copy the first text before
    // asking for the second.
    static char text[300];
    int port = PortIndex(portName);
    if (port < 0)
        return nullptr;
    PortTarget target;
    QueryPortTarget(port, &target);
    FormatPortTarget(target, text, sizeof text);
    return text;
}
