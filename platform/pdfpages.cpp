/*
 * Opens PDF data with Poppler behind an opaque handle and answers page counts, page sizes and
 * rendered images from it. A handle from KarvoPdfOpen serves the other calls until KarvoPdfClose
 * deletes it. Page calls go through PageOf and leave their output untouched when it finds no page.
 */
#include "platform/pdfpages.h"

#include <QByteArray>
#include <QImage>
#include <poppler-qt6.h>

#include <memory>

struct PdfDocument {
    std::unique_ptr<Poppler::Document> poppler;
};

namespace {

std::unique_ptr<Poppler::Page> PageOf(const PdfDocument* document, int page)
{
    // Pages count from 0, so a document of 3 pages accepts 0 to 2; a null document has none.
    if (!document || page < 0 || page >= document->poppler->numPages())
        return nullptr;
    return document->poppler->page(page);
}

} // namespace

PdfDocument* KarvoPdfOpen(const char* data, size_t size)
{
    std::unique_ptr<Poppler::Document> poppler
        = Poppler::Document::loadFromData(QByteArray(data, static_cast<qsizetype>(size)));
    // A null result covers both unreadable data and a document that still needs a password.
    if (!poppler || poppler->isLocked())
        return nullptr;
    poppler->setRenderHint(Poppler::Document::Antialiasing);
    poppler->setRenderHint(Poppler::Document::TextAntialiasing);
    return new PdfDocument { std::move(poppler) };
}

void KarvoPdfClose(PdfDocument* document)
{
    delete document;
}

int KarvoPdfPageCount(const PdfDocument* document)
{
    return document ? document->poppler->numPages() : 0;
}

int KarvoPdfPageSize(const PdfDocument* document, int page, double* width, double* height)
{
    std::unique_ptr<Poppler::Page> p = PageOf(document, page);
    if (!p)
        return 0;
    const QSizeF size = p->pageSizeF();
    *width = size.width();
    *height = size.height();
    return 1;
}

int KarvoPdfRender(const PdfDocument* document, int page, double dpi, QImage* image)
{
    std::unique_ptr<Poppler::Page> p = PageOf(document, page);
    if (!p)
        return 0;
    *image = p->renderToImage(dpi, dpi);
    return 1;
}
