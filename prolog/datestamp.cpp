/*
 * Builds the stamp left to right in the caller's buffer; each helper writes a fixed width and
 * returns the place after it, so the length never varies.
 */
#include "prolog/datestamp.h"

namespace {

const char kWeekdays[7][4] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
const char kMonths[12][4] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

char* Name(char* p, const char* name)
{
    for (int i = 0; i < 3; i++)
        *p++ = name[i];
    return p;
}

// Fills from the right: 7 at width 2 gives "07", and 123 keeps only "23".
char* Digits(char* p, unsigned value, int width)
{
    for (int i = width - 1; i >= 0; i--) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

} // namespace

void FormatDateStamp(const DATETIME& dt, char text[kDateStampLength + 1])
{
    char* p = text;
    p = Name(p, dt.weekday < 7 ? kWeekdays[dt.weekday] : "???");
    *p++ = ' ';
    // Months count from 1, weekdays from 0; the checks keep the index inside the table.
    p = Name(p, dt.month >= 1 && dt.month <= 12 ? kMonths[dt.month - 1] : "???");
    *p++ = ' ';
    p = Digits(p, dt.day, 2);
    *p++ = ' ';
    p = Digits(p, dt.hours, 2);
    *p++ = ':';
    p = Digits(p, dt.minutes, 2);
    *p++ = ':';
    p = Digits(p, dt.seconds, 2);
    *p++ = ' ';
    p = Digits(p, dt.year, 4);
    *p = '\0';
}
