// One writer per layout, each the whole prolog of its page format;
// OutProlog picks one.
#pragma once

#include "prolog/document.h"

// One portrait page per sheet, Courier 11, 66 lines a page.
void OutProlog1Up(const PrologOutput& out, const Document& doc);
// Two logical pages side by side on a landscape sheet.
void OutProlog2Up(const PrologOutput& out, const Document& doc);
// Four logical pages, two pairs, on a portrait sheet.
void OutProlog4Up(const PrologOutput& out, const Document& doc);
