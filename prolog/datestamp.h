// The date-time stamp of the page header: "Sat Mar 07 09:04:03 1992".
#pragma once

#include "platform/clock.h"

constexpr size_t kDateStampLength = 24;

// Writes the 24 characters and a NUL. Fields out of range print as "?".
void FormatDateStamp(const DATETIME& dateTime, char text[kDateStampLength + 1]);
