#include "prolog/pageturns.h"

ULONG TurnsBeforeWidePageNumber(const JobCodes& codes)
{
    if (codes.pageNumbers != 1)
        return kNoWidePageNumber;
    // Turn n opens logical page n + 1. A 2-Up or 4-Up header opens a pair
    // at an odd page and shows its number and the next one. A layout code
    // out of range gets 4-Up, as in OutProlog.
    return codes.layout == LAYOUT_1UP ? 9999 : 9998;
}
