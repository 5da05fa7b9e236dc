/*
 * Asks libpaper for the system's paper name and reduces it to A4 or Letter.
 */
#include "platform/paper.h"

#include <paper.h>

#include <cstdlib>
#include <strings.h>

SystemPaper QuerySystemPaper()
{
    paperinit();
    char* name = systempapername();
    const bool a4 = name && strcasecmp(name, "a4") == 0;
    free(name);
    paperdone();
    return a4 ? SystemPaper::A4 : SystemPaper::Letter;
}
