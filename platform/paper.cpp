/*
 * Asks libpaper for the system's paper name and reduces it to A4 or Letter.
 */
#include "platform/paper.h"

#include "platform/ascii.h"

#include <paper.h>

#include <cstdlib>

SystemPaper QuerySystemPaper()
{
    paperinit();
    char* name = systempapername();
    const bool a4 = name && SameIgnoringAsciiCase(name, "a4");
    free(name);
    paperdone();
    return a4 ? SystemPaper::A4 : SystemPaper::Letter;
}
