/*
 * Reads the system clock, or a fixed moment once one is set, and breaks it down into fields or
 * text. Two atomics hold the fixed moment and the switch to it; the switch also selects UTC over
 * local time, even for moments passed in by the caller.
 */
#include "platform/clock.h"

#include "platform/errors.h"

#include <atomic>
#include <ctime>
#include <sys/time.h>

namespace {

std::atomic<bool> gFixed { false };
std::atomic<int64_t> gFixedSeconds { 0 };

} // namespace

USHORT DosGetDateTime(DATETIME* dt)
{
    // Stays zero under a fixed clock, so hundredths come out as 0.
    struct timespec ts { };
    struct tm tm { };
    if (gFixed.load()) {
        time_t t = static_cast<time_t>(gFixedSeconds.load());
        if (!gmtime_r(&t, &tm))
            return ERROR_INVALID_PARAMETER;
    } else {
        clock_gettime(CLOCK_REALTIME, &ts);
        time_t t = ts.tv_sec;
        if (!localtime_r(&t, &tm))
            return ERROR_GEN_FAILURE;
    }
    dt->hours = static_cast<BYTE>(tm.tm_hour);
    dt->minutes = static_cast<BYTE>(tm.tm_min);
    dt->seconds = static_cast<BYTE>(tm.tm_sec);
    dt->hundredths = static_cast<BYTE>(ts.tv_nsec / 10000000);
    dt->day = static_cast<BYTE>(tm.tm_mday);
    dt->month = static_cast<BYTE>(tm.tm_mon + 1);
    dt->year = static_cast<USHORT>(tm.tm_year + 1900);
    // tm_gmtoff counts seconds east, hence the sign change: 3600 gives -60.
    dt->timezone = static_cast<SHORT>(-tm.tm_gmtoff / 60);
    dt->weekday = static_cast<BYTE>(tm.tm_wday);
    return NO_ERROR;
}

void SetFixedClock(int64_t secondsSinceEpoch)
{
    // The moment goes in before the flag, so a thread that sees the flag set does not read the
    // initial 0.
    gFixedSeconds.store(secondsSinceEpoch);
    gFixed.store(true);
}

int64_t DosQueryTime()
{
    if (gFixed.load())
        return gFixedSeconds.load();
    struct timespec ts { };
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

std::string FormatMoment(int64_t secondsSinceEpoch, const char* format)
{
    const time_t t = static_cast<time_t>(secondsSinceEpoch);
    struct tm tm { };
    if (!(gFixed.load() ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)))
        return {};
    // strftime's 0 is both an empty text and one that does not fit: a
    // mark ahead of the format tells them apart.
    const std::string marked = std::string("|") + format;
    // Room for the mark, 255 bytes of text and the closing null.
    char text[257];
    const size_t n = strftime(text, sizeof text, marked.c_str(), &tm);
    return n == 0 ? std::string() : std::string(text + 1, n - 1);
}
