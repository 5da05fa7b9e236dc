// PDF from the job's PostScript: Ghostscript's pdfwrite turns the
// documents of one run into one PDF file with the same sheets, their text
// kept as text.
#pragma once

#include "platform/types.h"

// Writes the PDF of the PostScript file psPath (a Linux path) to pdfPath,
// "-" for standard output. NO_ERROR; ERROR_FILE_NOT_FOUND when there is
// no Ghostscript; ERROR_GEN_FAILURE when it failed (it said why on
// standard error); ERROR_INTERRUPT when it was stopped.
USHORT WritePdf(const char* psPath, const char* pdfPath);
