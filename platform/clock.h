// Date and time of the system clock.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <string>

struct DATETIME {
    BYTE hours;
    BYTE minutes;
    BYTE seconds;
    BYTE hundredths;
    BYTE day;   // 1..31
    BYTE month; // 1..12
    USHORT year;
    SHORT timezone; // minutes west of UTC
    BYTE weekday;   // 0 Sunday .. 6 Saturday
};

// The current local date and time. Safe on any thread.
USHORT DosGetDateTime(DATETIME* dateTime);

// From now on DosGetDateTime reports this moment (seconds since
// 1970-01-01 UTC) in UTC instead of reading the clock, so that output
// can be reproduced byte for byte.
void SetFixedClock(int64_t secondsSinceEpoch);

// The moment DosGetDateTime reports, in seconds since 1970-01-01 UTC.
int64_t DosQueryTime();

// A moment (seconds since 1970-01-01 UTC) as strftime writes format of
// it: in local time, or in UTC while the clock is fixed, as
// DosGetDateTime reports it. Empty for a moment the system cannot break
// down, and for a text longer than 255 bytes.
std::string FormatMoment(int64_t secondsSinceEpoch, const char* format);
