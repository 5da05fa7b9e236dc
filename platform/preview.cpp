/*
 * Shows a PDF document one page at a time in a Qt window, with the reading and drawing done by
 * functions looked up at run time in a separate module. The Win functions turn a handle into its
 * PreviewWindow and hand the work on. A new document replaces the one held and goes through Go,
 * which keeps the page number in range, to Draw, which brings buttons, counter and page label in
 * line with the window's state. That state is a document or a text in its place, the current page,
 * the zoom mode and a scale; code that changes it has to end in Draw to be seen.
 */
#include "platform/preview.h"

#include "platform/library_private.h"
#include "platform/pdfpages.h"
#include "platform/windows_private.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The module's functions, found once, by the first document shown.
struct PdfPages {
    // decltype takes the type from the module's header without using the function itself, so the
    // program needs no link to the module.
    decltype(&KarvoPdfOpen) open = nullptr;
    decltype(&KarvoPdfClose) close = nullptr;
    decltype(&KarvoPdfPageCount) pageCount = nullptr;
    decltype(&KarvoPdfPageSize) pageSize = nullptr;
    decltype(&KarvoPdfRender) render = nullptr;
};

// In a build with the tests' hooks, KARVO_PDFPAGES names another module
// to open in place of pdfpages.so; the tests name one that does not exist
// to see the missing module reported. A build without them, or a program
// run with more privileges than its caller's, never reads the variable.
const char* ModuleName()
{
#ifdef KARVO_TEST_HOOKS
    const char* name = secure_getenv("KARVO_PDFPAGES");
    // A variable that is set but empty counts as unset.
    return name && *name ? name : kPdfPagesModule;
#else
    return kPdfPagesModule;
#endif
}

// The module in the library folder's karvo/, found from the folder of the
// program's own file (the build tree has the same folders). NULL, with
// the reason in *why, when it does not open or one of its functions is
// missing.
const PdfPages* OpenPdfPages(std::string* why)
{
    static PdfPages pages;
    // The initializer runs once and fills pages as it goes. Its outcome stays for the life of the
    // process: after a failure, later calls give the same reason without trying again.
    static const std::string failure = [] {
        const QString folder = QCoreApplication::applicationDirPath() + "/" KARVO_MODULE_FROM_PROGRAM;
        // The name is joined to the folder even when it starts with a slash, so a module elsewhere
        // has to be named through "..", which cleanPath resolves.
        const std::string path = QFile::encodeName(QDir::cleanPath(folder + "/" + ModuleName())).toStdString();
        LibraryLoader module(path.c_str());
        if (!module.opened())
            return "the preview's module " + path + " can not be opened";
        module.Find("KarvoPdfOpen", &pages.open);
        module.Find("KarvoPdfClose", &pages.close);
        module.Find("KarvoPdfPageCount", &pages.pageCount);
        module.Find("KarvoPdfPageSize", &pages.pageSize);
        module.Find("KarvoPdfRender", &pages.render);
        return module.missing() ? "the preview's module " + path + " has no " + module.missing() : std::string();
    }();
    if (!failure.empty()) {
        *why = failure;
        return nullptr;
    }
    return &pages;
}

// A document read by the module, closed with it.
struct PdfClose {
    // The deleter carries the function table because close itself is known only at run time.
    const PdfPages* pages;
    void operator()(PdfDocument* document) const { pages->close(document); }
};
using PdfDocumentPtr = std::unique_ptr<PdfDocument, PdfClose>;

// The values are the indexes of the zoom box's items, which are cast to this type; both lists must
// keep the same order.
enum class Zoom { WholePage, PageWidth, Actual };

class PreviewWindow : public QWidget {
public:
    PreviewWindow(HWND owner, const PreviewCommands& commands)
        : m_owner(owner)
        , m_commands(commands)
    {
        setWindowTitle("Preview");
        resize(620, 760);
        auto* print = new QPushButton(MnemonicText("~Print"));
        m_first = new QPushButton("|<");
        m_back = new QPushButton("<");
        m_next = new QPushButton(">");
        m_last = new QPushButton(">|");
        m_zoom = new QComboBox;
        // Adding to the empty box selects its first item, which matches m_mode's starting value.
        // The index signal is connected further down, so this does not reach Draw while widgets
        // are still missing.
        m_zoom->addItems({ "Whole Page", "Page Width", "100 %" });
        m_counter = new QLabel;
        // Without focus of their own, the buttons and the box leave Space, Page Down, Home and the
        // like to keyPressEvent.
        for (QWidget* w : std::initializer_list<QWidget*> { print, m_first, m_back, m_next, m_last, m_zoom })
            w->setFocusPolicy(Qt::NoFocus);
        auto* bar = new QHBoxLayout;
        bar->addWidget(print);
        bar->addSpacing(12);
        bar->addWidget(m_first);
        bar->addWidget(m_back);
        bar->addWidget(m_next);
        bar->addWidget(m_last);
        bar->addSpacing(12);
        bar->addWidget(m_zoom);
        bar->addStretch(1);
        bar->addWidget(m_counter);
        m_page = new QLabel;
        m_page->setAlignment(Qt::AlignCenter);
        m_scroll = new QScrollArea;
        m_scroll->setWidget(m_page);
        m_scroll->setWidgetResizable(true);
        m_scroll->setAlignment(Qt::AlignCenter);
        m_scroll->setFocusPolicy(Qt::NoFocus);
        // Wheel events reach the viewport before the scroll area acts on them, so the filter can
        // take them first.
        m_scroll->viewport()->installEventFilter(this);
        auto* column = new QVBoxLayout(this);
        column->addLayout(bar);
        column->addWidget(m_scroll, 1);
        setFocusPolicy(Qt::StrongFocus);

        connect(print, &QPushButton::clicked, this,
            [this] { WinPostMsg(m_owner, WM_COMMAND, MPFROMSHORT(m_commands.print), 0); });
        connect(m_first, &QPushButton::clicked, this, [this] { Go(0); });
        connect(m_back, &QPushButton::clicked, this, [this] { Go(m_current - 1); });
        connect(m_next, &QPushButton::clicked, this, [this] { Go(m_current + 1); });
        connect(m_last, &QPushButton::clicked, this, [this] { Go(Pages() - 1); });
        connect(m_zoom, &QComboBox::currentIndexChanged, this, [this](int index) {
            m_mode = static_cast<Zoom>(index);
            // A newly chosen mode starts at its plain size, without the factor left by Ctrl and
            // the wheel.
            m_scale = 1;
            Draw();
        });
        SetText("");
    }

    // The window is changed after the last step that can fail, so on false the document, page and
    // title shown before remain.
    bool Show(const char* path, const char* name, std::string* why)
    {
        QFile file(QString::fromLocal8Bit(path));
        if (!file.open(QIODevice::ReadOnly)) {
            *why = file.errorString().toStdString();
            return false;
        }
        const PdfPages* pages = OpenPdfPages(why);
        if (!pages)
            return false;
        const QByteArray bytes = file.readAll();
        PdfDocumentPtr document(pages->open(bytes.constData(), static_cast<size_t>(bytes.size())), PdfClose { pages });
        if (!document) {
            *why = "not a PDF document Poppler can read";
            return false;
        }
        m_pages = pages;
        // The move closes the previous document with its own deleter, then takes over the new
        // deleter along with the document.
        m_document = std::move(document);
        setWindowTitle(QString("Preview - ") + FromBytes(name));
        m_text.clear();
        // m_current still holds the old document's page: index 6 becomes 3 in a document of four
        // pages. With no pages this passes -1, which Go turns into 0.
        Go(std::min(m_current, Pages() - 1));
        return true;
    }

    // Over the pages shown, the text goes to the counter's place until
    // the next document comes.
    void SetText(const QString& text)
    {
        // An empty text does not count as a status: it falls through and drops the document.
        if (m_document && !text.isEmpty()) {
            m_counter->setText(text);
            return;
        }
        m_document.reset();
        m_text = text;
        m_current = 0;
        Draw();
    }

    // Shows text alone, without the pages.
    void ShowText(const QString& text)
    {
        // Dropping the document first makes SetText take its other path, which puts the text in
        // the page's place and goes back to the first page.
        m_document.reset();
        SetText(text);
    }

    PreviewPlace Place() const { return { Pages(), Pages() ? m_current + 1 : 0 }; }
    QString Counter() const { return m_counter->text(); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_PageDown:
        case Qt::Key_Space:
            Go(m_current + 1);
            return;
        case Qt::Key_PageUp:
        case Qt::Key_Backspace:
            Go(m_current - 1);
            return;
        case Qt::Key_Home:
            Go(0);
            return;
        case Qt::Key_End:
            Go(Pages() - 1);
            return;
        case Qt::Key_Escape:
            // This ends in closeEvent, so Escape hides the window as its close button does.
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // At 100 % the page's size does not depend on the window's, so the picture can stay.
        if (m_mode != Zoom::Actual)
            Draw();
    }

    // The wheel scrolls the page; past its top or bottom it turns to the
    // page before or after; with Ctrl it zooms.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object != m_scroll->viewport() || event->type() != QEvent::Wheel)
            return QWidget::eventFilter(object, event);
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        // A purely sideways turn is left to the scroll area.
        if (delta == 0)
            return false;
        if (wheel->modifiers() & Qt::ControlModifier) {
            // The two factors are inverses, so a step up and a step down cancel: 1 to 1.25 and
            // back to 1, unless a limit was met.
            m_scale = std::clamp(m_scale * (delta > 0 ? 1.25 : 0.8), 0.1, 10.0);
            Draw();
            return true;
        }
        QScrollBar* bar = m_scroll->verticalScrollBar();
        // A page that fits the viewport has minimum and maximum equal, so it is at both ends at
        // once and the wheel turns pages straight away.
        if (delta < 0 && bar->value() >= bar->maximum() && m_current + 1 < Pages()) {
            Go(m_current + 1);
            // The next page is read from its top; the bar would otherwise stay at the foot, where
            // the next turn of the wheel leaves the page again.
            bar->setValue(bar->minimum());
            return true;
        }
        if (delta > 0 && bar->value() <= bar->minimum() && m_current > 0) {
            Go(m_current - 1);
            bar->setValue(bar->maximum());
            return true;
        }
        return false;
    }

    void closeEvent(QCloseEvent* event) override
    {
        hide();
        // Ignoring the event keeps the widget, and with it the document, page and zoom for the
        // next time it is shown.
        event->ignore();
    }

private:
    // The test also protects m_pages, which is null until the first document has been opened.
    int Pages() const { return m_document ? m_pages->pageCount(m_document.get()) : 0; }

    void Go(int page)
    {
        // Callers may pass a page out of range: with five pages, 5 becomes 4 and -1 becomes 0. The
        // inner max keeps the upper bound at 0 without pages, as clamp needs bounds in order.
        m_current = std::clamp(page, 0, std::max(Pages() - 1, 0));
        Draw();
    }

    void Draw()
    {
        const int pages = Pages();
        m_first->setEnabled(pages > 0 && m_current > 0);
        m_back->setEnabled(pages > 0 && m_current > 0);
        m_next->setEnabled(m_current + 1 < pages);
        m_last->setEnabled(m_current + 1 < pages);
        if (pages == 0) {
            m_counter->setText(m_document ? "No pages" : "");
            // The label holds either a picture or a text, and setting one clears the other, so
            // what is to be seen is set last, here and at the end.
            m_page->setPixmap({});
            m_page->setText(m_document ? "The document has no pages." : m_text);
            return;
        }
        m_counter->setText(QString("Page %1 of %2").arg(m_current + 1).arg(pages));
        // The page's size in points, turned as it is shown.
        QSizeF size;
        if (!m_pages->pageSize(m_document.get(), m_current, &size.rwidth(), &size.rheight()))
            return;
        const QSize room = m_scroll->viewport()->size() - QSize(8, 8);
        double dpi = logicalDpiX();
        // A point is 1/72 inch, so pixels * 72 / points gives the dpi that fills the room. For a
        // page of 612 by 792 points in 600 by 700 pixels, the width allows 70.6 and the height
        // 63.6; the smaller one shows it whole.
        if (m_mode == Zoom::WholePage)
            dpi = std::min(room.width() * 72.0 / size.width(), room.height() * 72.0 / size.height());
        else if (m_mode == Zoom::PageWidth)
            dpi = room.width() * 72.0 / size.width();
        // The limits bound the final dpi, not m_scale, and apply before the screen's ratio: a fit
        // of 64 at scale 0.1 gives 6.4 and is drawn at 8.
        dpi = std::clamp(dpi * m_scale, 8.0, 1200.0);
        const qreal ratio = devicePixelRatioF();
        QImage image;
        if (!m_pages->render(m_document.get(), m_current, dpi * ratio, &image))
            return;
        // On a screen with ratio 2, a page at 64 dpi is rendered at 128; marking the image with
        // the ratio shows it at its intended size with the finer pixels.
        image.setDevicePixelRatio(ratio);
        m_page->setText({});
        m_page->setPixmap(QPixmap::fromImage(image));
    }

    HWND m_owner;
    PreviewCommands m_commands;
    // The layouts and the scroll area give these widgets their Qt parents, which delete them; the
    // pointers here own nothing.
    QPushButton* m_first;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_last;
    QComboBox* m_zoom;
    QLabel* m_counter;
    QLabel* m_page;
    QScrollArea* m_scroll;
    const PdfPages* m_pages = nullptr;
    // The null table does no harm, as unique_ptr does not call its deleter while it holds no
    // document.
    PdfDocumentPtr m_document { nullptr, PdfClose { nullptr } };
    QString m_text;
    // Counts from 0; Place and the counter add 1.
    int m_current = 0;
    Zoom m_mode = Zoom::WholePage;
    // Multiplies the dpi that m_mode gives, so it also enlarges or shrinks a fitted page.
    double m_scale = 1;
};

// NULL for an unknown handle, for another kind of window and for a frame whose widget is not a
// preview, so callers need one test.
PreviewWindow* Of(HWND preview)
{
    Window* w = FindWindow(preview);
    return w && w->kind == WindowKind::Frame ? dynamic_cast<PreviewWindow*>(w->widget.data()) : nullptr;
}

} // namespace

HWND WinCreatePreview(HWND owner, const PreviewCommands& commands)
{
    // Qt needs its application object before the first widget is made.
    EnsureApplication();
    auto* window = new PreviewWindow(owner, commands);
    return NewWindow(WindowKind::Frame, window, nullptr, 0, 0);
}

BOOL WinPreviewShow(HWND preview, const char* path, const char* name, std::string* why)
{
    PreviewWindow* w = Of(preview);
    if (!w) {
        *why = "no preview window";
        return FALSE;
    }
    if (!w->Show(path, name, why))
        return FALSE;
    w->show();
    w->raise();
    // Takes the keyboard so that the paging keys work at once; the two functions that show text do
    // not ask for it.
    w->activateWindow();
    return TRUE;
}

void WinPreviewSetText(HWND preview, const char* text)
{
    if (PreviewWindow* w = Of(preview)) {
        w->ShowText(FromBytes(text));
        w->show();
        w->raise();
    }
}

void WinPreviewSetStatus(HWND preview, const char* text)
{
    if (PreviewWindow* w = Of(preview)) {
        w->SetText(FromBytes(text));
        w->show();
        w->raise();
    }
}

PreviewPlace WinQueryPreviewPlace(HWND preview)
{
    PreviewWindow* w = Of(preview);
    // A handle without a preview gives the same answer as a preview without a document.
    return w ? w->Place() : PreviewPlace { 0, 0 };
}

std::string WinQueryPreviewCounter(HWND preview)
{
    PreviewWindow* w = Of(preview);
    // Empty without a preview window, and also while the window holds no document.
    return w ? w->Counter().toStdString() : std::string();
}
