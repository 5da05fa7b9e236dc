// The pages of a PDF document drawn by Poppler, in a module of their own
// (pdfpages.cpp, built as pdfpages.so in the library folder's karvo/):
// Poppler's Qt library and the fourteen libraries it brings (NSS, lcms2,
// OpenJPEG, TIFF...) are opened by the first document the preview shows,
// not by every start of the window. preview.cpp opens the module; these are the functions it finds
// there, by these names.
#pragma once

#include <cstddef>

class QImage;

// A document the module read, for the calls below; freed by KarvoPdfClose.
struct PdfDocument;

extern "C" {
// The document in size bytes at data, read whole (data may go afterwards);
// NULL when Poppler reads no PDF there or it is locked.
PdfDocument* KarvoPdfOpen(const char* data, size_t size);
void KarvoPdfClose(PdfDocument* document);
int KarvoPdfPageCount(const PdfDocument* document);
// The size of page (the first is 0) in points, turned as it is shown;
// FALSE (0) when there is no such page.
int KarvoPdfPageSize(const PdfDocument* document, int page, double* width, double* height);
// Page drawn at dpi dots per inch, smoothed, into *image; FALSE (0) when
// there is no such page.
int KarvoPdfRender(const PdfDocument* document, int page, double dpi, QImage* image);
}

// The module's file name, in the library folder's karvo/.
inline constexpr char kPdfPagesModule[] = "pdfpages.so";
