// What each code byte of a document's Courier and Helvetica-Bold draws,
// for the encodings and the ToUnicode maps of its PDF fonts.
#pragma once

#include "platform/types.h"
#include "prolog/document.h"

#include <string>

// A code's glyph by name and the character it stands for; name NULL for
// a code that draws nothing (.notdef).
struct PdfCodeGlyph {
    const char* name;
    char32_t character;
};

// Code code of a document with charset (its re-encoded fonts), or of the
// printer's own encoding (the fonts' standard encoding) when charset is
// NULL.
PdfCodeGlyph PdfGlyphOfCode(const DocumentCharset* charset, BYTE code);

// The ToUnicode CMap of a font whose codes are those used marks, as
// PdfGlyphOfCode gives them.
std::string PdfToUnicodeCMap(const DocumentCharset* charset, const bool used[256]);
