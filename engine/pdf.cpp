#include "engine/pdf.h"

#include "platform/errors.h"
#include "platform/process.h"

#include <string>

USHORT WritePdf(const char* psPath, const char* pdfPath)
{
    // -dSAFER: the documents may read nothing but themselves; %stdout
    // with -q keeps Ghostscript's own messages out of the PDF.
    const std::string output = std::string("-sOutputFile=") + (pdfPath[0] == '-' && !pdfPath[1] ? "%stdout" : pdfPath);
    const char* const argv[]
        = { "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", output.c_str(), psPath, nullptr };
    int status = 0;
    if (USHORT rc = DosRunProgram(argv, &status))
        return rc == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : rc;
    if (status == 128 + 2 || status == 128 + 15)
        return ERROR_INTERRUPT;
    return status == 0 ? NO_ERROR : ERROR_GEN_FAILURE;
}
