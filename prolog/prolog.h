// A document's prolog: header comments, procedures and setup, ahead of
// its text. The prolog reads nothing but the Document it is given and
// writes nothing but through the PrologOutput it is given.
#pragma once

#include "prolog/document.h"

// The writer of the layout that doc.codes.layout names; a code out of
// range gets 4-Up.
void OutProlog(const PrologOutput& out, const Document& doc);
