/*
 * Switches on the layout code and passes both arguments unchanged to one writer.
 */
#include "prolog/prolog.h"

#include "prolog/layouts.h"

void OutProlog(const PrologOutput& out, const Document& doc)
{
    switch (doc.codes.layout) {
    case LAYOUT_1UP:
        OutProlog1Up(out, doc);
        break;
    case LAYOUT_2UP:
        OutProlog2Up(out, doc);
        break;
    // TurnsBeforeWidePageNumber counts on unknown codes landing here, in a layout that numbers
    // pages in pairs.
    default:
        OutProlog4Up(out, doc);
        break;
    }
}
