#include "prolog/pageturns.h"

#include "prolog/lines.h"

#include <cstring>
#include <string>

ULONG TurnsBeforeWidePageNumber(const JobCodes& codes)
{
    // A DSC document's page numbers are in a string wide enough for any
    // from the start: a page cannot rely on a change an earlier one made.
    if (codes.pageNumbers != 1 || codes.dsc == 1)
        return kNoWidePageNumber;
    // Turn n opens logical page n + 1. A 2-Up or 4-Up header opens a pair
    // at an odd page and shows its number and the next one. A layout code
    // out of range gets 4-Up, as in OutProlog.
    return codes.layout == LAYOUT_1UP ? 9999 : 9998;
}

USHORT PagesPerSheet(const JobCodes& codes)
{
    return codes.layout == LAYOUT_1UP ? 1 : codes.layout == LAYOUT_2UP ? 2 : 4;
}

namespace {

char* PutNumber(char* to, uint64_t n)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (count)
        *to++ = digits[--count];
    return to;
}

char* PutText(char* to, std::string_view text)
{
    memcpy(to, text.data(), text.size());
    return to + text.size();
}

} // namespace

size_t FormatSheetMark(char* to, uint64_t sheet, uint64_t ordinal, USHORT pagesPerSheet)
{
    char* const start = to;
    const uint64_t first = (sheet - 1) * pagesPerSheet + 1;
    if (sheet > 1)
        to = PutText(to, kSheetEnd);
    to = PutText(to, "%%Page: ");
    to = PutNumber(to, first);
    if (pagesPerSheet > 1) {
        *to++ = '-';
        to = PutNumber(to, first + pagesPerSheet - 1);
    }
    *to++ = ' ';
    to = PutNumber(to, ordinal);
    to = PutText(to, "\r\n");
    to = PutNumber(to, first);
    to = PutText(to, " KarvoPage\r\n");
    return static_cast<size_t>(to - start);
}

void OutDscTrailer(const PrologOutput& out, uint64_t sheets)
{
    OutLine(out, "%%Trailer");
    OutLine(out, "KarvoSave restore");
    OutLine(out, Joined({ "%%Pages: ", std::to_string(sheets) }));
    OutLine(out, "%%EOF");
}
