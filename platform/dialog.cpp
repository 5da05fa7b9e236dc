#include "platform/dialog.h"

#include "platform/utf8.h"
#include "platform/windows_private.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <QValidator>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr USHORT CMDSRC_PUSHBUTTON = 1;

// Esc and the close box become WM_COMMAND with DID_CANCEL for the dialog
// procedure; Enter presses the default button.
class DialogWidget : public QDialog {
public:
    // Set by WinDlgBox right after NewWindow, as the handle is made from the finished widget.
    HWND hwnd = 0;

    void reject() override
    {
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // Ignoring the event stops Qt from closing the window by itself; the procedure decides.
        e->ignore();
        reject();
    }
};

// Pixels per template unit, across and down.
struct Units {
    double x, y;
};

// Each edge is rounded on its own, so that controls that meet in the
// template meet on the screen and one at y 0 sits on the bottom edge,
// whatever the font's units are.
QRect Place(const ControlTemplate& c, const DialogTemplate& d, Units u)
{
    const int left = qRound(c.x * u.x), right = qRound((c.x + c.cx) * u.x);
    const int top = qRound((d.cy - c.y - c.cy) * u.y), bottom = qRound((d.cy - c.y) * u.y);
    return QRect(left, top, right - left, bottom - top);
}

Qt::Alignment TextAlignment(ULONG style)
{
    // DT_CENTER wins when DT_RIGHT is set as well; with neither the text is at the left.
    Qt::Alignment a = (style & DT_CENTER) ? Qt::AlignHCenter : (style & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    return a | ((style & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop);
}

// Control texts are bytes, shown through FromBytes. A control keeps the
// bytes it was given and gives them back unchanged; a text the user has
// typed or edited comes back as UTF-8.
const char kBytesProperty[] = "karvoBytes";
// The text that stood in the field for those bytes. While the field still equals it,
// WinQueryDlgItemText returns the bytes.
const char kShownProperty[] = "karvoShown";

// The first characters of text that an entry field's limit lets it show.
QString FirstCharacters(const QLineEdit* edit, const QString& text);

// The characters of an entry field as WinSetDlgItemText left them, and the
// bytes they stand for; without them the field's text counts as typed.
void SetEditText(QLineEdit* edit, const char* text)
{
    QString t = FromBytes(text);
    // Bytes are kept as they are, not held to a limit of bytes until they
    // are edited; the limit's characters are shown.
    const QString shown = FirstCharacters(edit, t);
    const QValidator* limit = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(shown);
    edit->setValidator(limit);
    bool whole = edit->text() == t;
    edit->setProperty(kBytesProperty, whole ? QVariant(QByteArray(text)) : QVariant());
    edit->setProperty(kShownProperty, whole ? QVariant(t) : QVariant());
}

// A static text. One that does not fit its rectangle on one line shows
// its two ends with an ellipsis between them, and the whole text in its
// tip; its bytes are the whole text.
class StaticText : public QLabel {
public:
    StaticText(const char* text, QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        SetBytes(text);
    }

    void SetBytes(const char* text)
    {
        m_bytes = text;
        m_whole = FromBytes(text);
        Fit();
    }
    const QByteArray& bytes() const { return m_bytes; }

    // Works from m_whole each time, not from the text on show, so a shortened text comes back in
    // full when the label grows. A label with word wrap is not shortened.
    void Fit()
    {
        int room = contentsRect().width();
        bool fits = wordWrap() || fontMetrics().horizontalAdvance(m_whole) <= room;
        setText(fits ? m_whole : fontMetrics().elidedText(m_whole, Qt::ElideMiddle, room));
        setToolTip(fits ? QString() : m_whole);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        // The constructor fits the text before MakeControl has set the word wrap and WinDlgBox the
        // size, so it has to be done again here.
        Fit();
    }

private:
    QByteArray m_bytes;
    QString m_whole;
};

// What an entry field's limit counts: characters (code points) for
// EM_SETTEXTLIMIT, bytes of UTF-8 for EM_SETBYTELIMIT.
enum class LimitUnit { Characters, Utf8Bytes };

// Where the character after the one at i starts: a surrogate pair is one.
qsizetype NextCharacter(const QString& text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? i + 2 : i + 1;
}

qsizetype CharactersOf(const QString& text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); i = NextCharacter(text, i))
        n++;
    return n;
}

// An entry field's limit. An edit that takes the text past it loses
// characters, whole ones (a letter with its accents is one), from the
// cursor back: what it put in. A text that was set longer, from bytes of
// another encoding, is cut from its end when an edit leaves no character
// before the cursor.
class EntryLimit : public QValidator {
public:
    EntryLimit(LimitUnit unit, int most, QObject* parent)
        : QValidator(parent)
        , m_unit(unit)
        , m_most(most)
    {
    }

    // The first characters of text up to the limit's number, whatever it
    // counts: a character takes one byte at least.
    QString FirstCharacters(const QString& text) const
    {
        qsizetype i = 0;
        for (qsizetype n = 0; i < text.size() && n < m_most; n++)
            i = NextCharacter(text, i);
        return text.left(i);
    }

    State validate(QString& input, int& pos) const override
    {
        while (SizeOf(input) > m_most) {
            const qsizetype end = pos > 0 ? pos : input.size();
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, input);
            characters.setPosition(end);
            const qsizetype start = std::max<qsizetype>(characters.toPreviousBoundary(), 0);
            input.remove(start, end - start);
            if (pos > 0)
                pos = static_cast<int>(start);
        }
        return Acceptable;
    }

private:
    qsizetype SizeOf(const QString& text) const
    {
        return m_unit == LimitUnit::Characters ? CharactersOf(text) : text.toUtf8().size();
    }

    LimitUnit m_unit;
    qsizetype m_most;
};

// Gives edit a limit of most units. Qt's own limit counts UTF-16 code
// units, two at most to a character and never more than its bytes of
// UTF-8: it only bounds what the validator then holds to the limit.
void SetEntryLimit(QLineEdit* edit, LimitUnit unit, int most)
{
    edit->setMaxLength(unit == LimitUnit::Characters ? std::min(2 * most, 32767) : most);
    delete edit->validator();
    edit->setValidator(new EntryLimit(unit, most, edit));
}

QString FirstCharacters(const QLineEdit* edit, const QString& text)
{
    if (const auto* limit = dynamic_cast<const EntryLimit*>(edit->validator()))
        return limit->FirstCharacters(text);
    return text.left(edit->maxLength());
}

// Copies at most size - 1 bytes of text and a NUL; a UTF-8 text is cut
// between characters.
SHORT CopyOut(const QByteArray& text, bool utf8, char* buffer, size_t size)
{
    size_t n = std::min(static_cast<size_t>(text.size()), size - 1);
    if (utf8 && n < static_cast<size_t>(text.size())) {
        while (n > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[static_cast<qsizetype>(n)])))
            n--;
    }
    memcpy(buffer, text.constData(), n);
    buffer[n] = '\0';
    return static_cast<SHORT>(n);
}

// Old-style ordering of list entries: letters without regard to case,
// then bytes, so that a leading blank still comes first.
bool SortsBefore(const QByteArray& a, const QByteArray& b)
{
    // Lower case ASCII letters count as upper case, other bytes as they are. "ab" comes before
    // "abc", and two texts that differ only in case come before each other in neither direction.
    qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

// The entries of a list box or of a combination box's list.
struct ListAccess {
    QListWidget* list;
    QComboBox* combo;

    int Count() const { return list ? list->count() : combo->count(); }
    // The bytes an entry was inserted with; it shows them through FromBytes.
    QByteArray Bytes(int i) const
    {
        return (list ? list->item(i)->data(Qt::UserRole) : combo->itemData(i)).toByteArray();
    }
    void Insert(int i, const char* text) const
    {
        if (list) {
            auto* item = new QListWidgetItem(FromBytes(text));
            item->setData(Qt::UserRole, QByteArray(text));
            list->insertItem(i, item);
        } else {
            // Qt makes the first entry put into an empty combination box the current one, so this
            // can send CBN_EFCHANGE to the dialog procedure.
            combo->insertItem(i, FromBytes(text), QByteArray(text));
        }
    }
    void Clear() const
    {
        // Emptying a list is not a choice of the user's: no LN_SELECT and
        // no CBN_EFCHANGE come of it.
        QSignalBlocker quiet(list ? static_cast<QObject*>(list) : static_cast<QObject*>(combo));
        if (list)
            list->clear();
        else
            combo->clear();
    }
    bool Selected(int i) const { return list ? list->item(i)->isSelected() : combo->currentIndex() == i; }
    // Signals are not blocked here as they are in Clear, so a selection changed by LM_SELECTITEM
    // notifies the dialog procedure like one made by the user. Switching an entry off does nothing
    // in a combination box.
    void Select(int i, bool on) const
    {
        if (list) {
            if (list->selectionMode() == QAbstractItemView::SingleSelection && on)
                list->setCurrentRow(i);
            else
                list->item(i)->setSelected(on);
        } else if (on) {
            combo->setCurrentIndex(i);
        }
    }
};

MRESULT ListProc(const ListAccess& l, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case LM_DELETEALL:
        l.Clear();
        return TRUE;
    case LM_QUERYITEMCOUNT:
        return l.Count();
    case LM_INSERTITEM: {
        const char* text = reinterpret_cast<const char*>(mp2);
        SHORT where = static_cast<SHORT>(SHORT1FROMMP(mp1));
        // A position that is neither LIT_SORTASCENDING nor the index of an entry leaves this
        // value, and the text is appended.
        int index = l.Count();
        if (where == LIT_SORTASCENDING) {
            index = 0;
            // Expects the entries so far to be in order. The new one goes after its equals:
            // "ALPHA" put into "Alpha", "beta" gets index 1.
            while (index < l.Count() && !SortsBefore(QByteArray(text), l.Bytes(index)))
                index++;
        } else if (where >= 0 && where < l.Count()) {
            index = where;
        }
        l.Insert(index, text);
        return index;
    }
    case LM_SELECTITEM: {
        SHORT index = static_cast<SHORT>(SHORT1FROMMP(mp1));
        if (index < 0 || index >= l.Count())
            return FALSE;
        l.Select(index, mp2 != 0);
        return TRUE;
    }
    case LM_QUERYSELECTION: {
        SHORT after = static_cast<SHORT>(SHORT1FROMMP(mp1));
        // The search starts behind the given entry, so passing each answer back in walks through a
        // multiple selection. With entries 1 and 4 selected, LIT_FIRST gives 1, 1 gives 4, and 4
        // gives LIT_NONE.
        for (int i = after == LIT_FIRST ? 0 : after + 1; i < l.Count(); i++) {
            if (l.Selected(i))
                return i;
        }
        return LIT_NONE;
    }
    case LM_QUERYITEMTEXT: {
        int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
        int size = SHORT2FROMMP(mp1);
        char* buffer = reinterpret_cast<char*>(mp2);
        if (!buffer || size <= 0)
            return 0;
        // Emptied before the index is checked, so a wrong index leaves an empty string in the
        // buffer.
        buffer[0] = '\0';
        if (index < 0 || index >= l.Count())
            return 0;
        // An entry's bytes may be in any encoding, so they are cut at the byte, not at a UTF-8
        // character.
        return CopyOut(l.Bytes(index), false, buffer, static_cast<size_t>(size));
    }
    }
    return 0;
}

MRESULT ControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Window* w = FindWindow(hwnd);
    if (!w || !w->widget)
        return 0;
    QWidget* widget = w->widget;
    if (msg >= LM_QUERYITEMCOUNT && msg <= LM_DELETEALL) {
        auto* list = qobject_cast<QListWidget*>(widget);
        auto* combo = qobject_cast<QComboBox*>(widget);
        return list || combo ? ListProc({ list, combo }, msg, mp1, mp2) : 0;
    }
    switch (msg) {
    case EM_SETTEXTLIMIT:
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            SetEntryLimit(edit, LimitUnit::Characters, SHORT1FROMMP(mp1));
        return TRUE;
    case EM_SETBYTELIMIT:
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            SetEntryLimit(edit, LimitUnit::Utf8Bytes, SHORT1FROMMP(mp1));
        return TRUE;
    case BM_SETCHECK:
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            box->setChecked(SHORT1FROMMP(mp1) != 0);
        return TRUE;
    case BM_QUERYCHECK:
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            return box->isChecked() ? 1 : 0;
        return 0;
    case BM_CLICK:
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->click();
        return TRUE;
    }
    return 0;
}

void Notify(HWND dialog, USHORT id, USHORT code, HWND control)
{
    WinSendMsg(dialog, WM_CONTROL, MPFROM2SHORT(id, code), static_cast<MPARAM>(control));
}

// Enter and a double click in a list box mean LN_ENTER, not the default
// button.
class ListEnter : public QObject {
public:
    ListEnter(HWND dialog, USHORT id)
        : m_dialog(dialog)
        , m_id(id)
    {
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Notify(m_dialog, m_id, LN_ENTER, WinWindowFromID(m_dialog, m_id));
                // The key is used up here. Passed on, it could also activate the entry, for a
                // second LN_ENTER, or press the default button.
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    HWND m_dialog;
    USHORT m_id;
};

QWidget* MakeControl(const ControlTemplate& c, QDialog* dialog, HWND dialogHwnd)
{
    switch (c.kind) {
    case ControlKind::EntryField: {
        auto* edit = new QLineEdit(dialog);
        edit->setFrame((c.style & ES_MARGIN) != 0);
        edit->setMaxLength(32);
        return edit;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(MnemonicText(c.text), dialog);
        button->setDefault((c.style & BS_DEFAULT) != 0);
        button->setAutoDefault(false);
        USHORT id = static_cast<USHORT>(c.id);
        QObject::connect(button, &QPushButton::clicked, button, [dialogHwnd, id] {
            WinSendMsg(dialogHwnd, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        });
        return button;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(MnemonicText(c.text), dialog);
    case ControlKind::StaticText: {
        auto* label = new StaticText(c.text, dialog);
        label->setAlignment(TextAlignment(c.style));
        label->setWordWrap((c.style & DT_WORDBREAK) != 0);
        label->setFocusPolicy(Qt::NoFocus);
        return label;
    }
    case ControlKind::StaticIcon: {
        auto* label = new QLabel(dialog);
        if (const BitmapResource* icon = FindBitmapResource(static_cast<USHORT>(std::atoi(c.text)))) {
            label->setPixmap(QPixmap::fromImage(ReadImage(icon->data)));
        }
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(dialog);
        USHORT id = static_cast<USHORT>(c.id);
        list->setSelectionMode(
            (c.style & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
        auto* enter = new ListEnter(dialogHwnd, id);
        enter->setParent(list);
        list->installEventFilter(enter);
        QObject::connect(list, &QListWidget::itemSelectionChanged, list,
            [dialogHwnd, id] { Notify(dialogHwnd, id, LN_SELECT, WinWindowFromID(dialogHwnd, id)); });
        QObject::connect(list, &QListWidget::itemActivated, list,
            [dialogHwnd, id](QListWidgetItem*) { Notify(dialogHwnd, id, LN_ENTER, WinWindowFromID(dialogHwnd, id)); });
        return list;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(dialog);
        USHORT id = static_cast<USHORT>(c.id);
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
            [dialogHwnd, id](int) { Notify(dialogHwnd, id, CBN_EFCHANGE, WinWindowFromID(dialogHwnd, id)); });
        return combo;
    }
    }
    return nullptr;
}

} // namespace

ULONG WinDlgBox(HWND, HWND owner, PFNWP proc, HMODULE, USHORT id, void* createParams)
{
    EnsureApplication();
    const DialogTemplate* tmpl = FindDialogTemplate(id);
    if (!tmpl)
        return 0;
    auto* dialog = new DialogWidget;
    Qt::WindowFlags flags = Qt::Dialog;
    if (tmpl->title)
        dialog->setWindowTitle(FromBytes(tmpl->title));
    else
        flags |= Qt::FramelessWindowHint;
    dialog->setWindowFlags(flags);
    if (!tmpl->title)
        dialog->setStyleSheet("DialogWidget, QDialog { border: 2px solid palette(dark); }");
    QFontMetrics fm(dialog->font());
    // A unit is a quarter of the average character width and an eighth of the line height, so
    // dialogs grow with the font. A character width of 8 and a height of 16 make 2 pixels each
    // way, and a dialog 200 units wide gets 400 pixels.
    Units units { fm.averageCharWidth() / 4.0, fm.height() / 8.0 };
    dialog->setFixedSize(qRound(tmpl->cx * units.x), qRound(tmpl->cy * units.y));
    // Dialogs are placed from the desktop's lower left corner.
    dialog->move(qRound(tmpl->x * units.x), DesktopHeight() - qRound((tmpl->y + tmpl->cy) * units.y));

    // Registered before the controls are made, since their signal handlers and their own windows
    // need this handle.
    HWND hwnd = NewWindow(WindowKind::Dialog, dialog, proc, 0, id);
    dialog->hwnd = hwnd;
    Window* w = FindWindow(hwnd);
    w->owner = owner;
    QWidget* firstTabStop = nullptr;
    for (const ControlTemplate& c : tmpl->controls) {
        QWidget* control = MakeControl(c, dialog, hwnd);
        QRect place = Place(c, *tmpl, units);
        // A drop-down list's height counts its list; the box is one line.
        if (c.kind == ControlKind::ComboBox)
            place.setHeight(control->sizeHint().height());
        // An icon is shown whole, centred where the template puts it.
        if (auto* label = qobject_cast<QLabel*>(control); label && c.kind == ControlKind::StaticIcon) {
            QSize size = label->pixmap().size().expandedTo(place.size());
            place = QRect(place.center() - QPoint(size.width() / 2, size.height() / 2), size);
        }
        // The margin of an entry field lies around the given rectangle.
        if (c.kind == ControlKind::EntryField && (c.style & ES_MARGIN))
            place.adjust(-3, -3, 3, 3);
        control->setGeometry(place);
        NewWindow(WindowKind::Control, control, ControlProc, hwnd, static_cast<USHORT>(c.id));
        // Without WS_TABSTOP a list box or combination box gets no focus at all, by key or mouse.
        // Push buttons, entry fields and check boxes keep Qt's policy with or without the style.
        if (!(c.style & WS_TABSTOP) && c.kind != ControlKind::PushButton && c.kind != ControlKind::EntryField
            && c.kind != ControlKind::CheckBox)
            control->setFocusPolicy(Qt::NoFocus);
        if (!firstTabStop && control->focusPolicy() != Qt::NoFocus)
            firstTabStop = control;
    }

    // Sent when all controls exist and nothing is on screen yet, so the procedure can fill them
    // unseen. An answer other than 0 leaves the focus as the procedure set it.
    MRESULT keepFocus = WinSendMsg(hwnd, WM_INITDLG, 0, reinterpret_cast<MPARAM>(createParams));
    // The procedure may have dismissed the dialog during WM_INITDLG; it is then never shown, and
    // the result is returned straight away.
    if ((w = FindWindow(hwnd)) && !w->dismissed) {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        if (!keepFocus && firstTabStop)
            firstTabStop->setFocus();
        // The loop watches the flag inside the Window entry, so the entry must stay registered
        // until the loop has ended.
        RunModalLoop(&FindWindow(hwnd)->dismissed);
    }
    // Read before ForgetWindow, as the result is kept in the Window entry.
    ULONG result = FindWindow(hwnd)->result;
    // Forget the controls, then the dialog.
    for (const ControlTemplate& c : tmpl->controls) {
        if (Window* child = FindChild(hwnd, static_cast<USHORT>(c.id)))
            ForgetWindow(child->hwnd);
    }
    ForgetWindow(hwnd);
    // The controls are Qt children of the dialog and are deleted with it.
    delete dialog;
    return result;
}

BOOL WinDismissDlg(HWND dialog, ULONG result)
{
    Window* w = FindWindow(dialog);
    if (!w || w->kind != WindowKind::Dialog)
        return FALSE;
    w->result = result;
    // Marks and hides only; WinDlgBox deletes the widget once its loop has ended. That lets a
    // procedure dismiss the dialog from inside a signal of one of its own buttons.
    w->dismissed = true;
    if (w->widget)
        w->widget->hide();
    return TRUE;
}

MRESULT WinDefDlgProc(HWND dialog, ULONG msg, MPARAM mp1, MPARAM)
{
    // Whatever command gets here closes the dialog with the command's id as the result, so Esc
    // gives DID_CANCEL. A procedure that wants to stay open after a command must not pass it on.
    if (msg == WM_COMMAND)
        WinDismissDlg(dialog, SHORT1FROMMP(mp1));
    return 0;
}

MRESULT WinSendDlgItemMsg(HWND dialog, USHORT id, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinSendMsg(WinWindowFromID(dialog, id), msg, mp1, mp2);
}

BOOL WinSetDlgItemText(HWND dialog, USHORT id, const char* text)
{
    Window* w = FindChild(dialog, id);
    if (!w || !w->widget)
        return FALSE;
    QString t = FromBytes(text);
    if (auto* edit = qobject_cast<QLineEdit*>(w->widget))
        SetEditText(edit, text);
    else if (auto* staticText = dynamic_cast<StaticText*>(w->widget.data()))
        staticText->SetBytes(text);
    else if (auto* label = qobject_cast<QLabel*>(w->widget))
        label->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(w->widget))
        button->setText(t);
    else if (auto* combo = qobject_cast<QComboBox*>(w->widget))
        combo->setEditText(t);
    else
        return FALSE;
    return TRUE;
}

BOOL WinEnableControl(HWND dialog, USHORT id, BOOL enable)
{
    Window* w = FindChild(dialog, id);
    if (!w || !w->widget)
        return FALSE;
    w->widget->setEnabled(enable != FALSE);
    return TRUE;
}

SHORT WinQueryDlgItemText(HWND dialog, USHORT id, SHORT length, char* text)
{
    // The length counts the closing NUL: 10 leaves room for 9 bytes.
    if (length <= 0)
        return 0;
    text[0] = '\0';
    Window* w = FindChild(dialog, id);
    if (!w || !w->widget)
        return 0;
    if (auto* edit = qobject_cast<QLineEdit*>(w->widget)) {
        QVariant shown = edit->property(kShownProperty);
        // Compares texts instead of noting edits, so a field changed and then put back as it was
        // still returns its original bytes.
        if (shown.isValid() && shown.toString() == edit->text())
            return CopyOut(edit->property(kBytesProperty).toByteArray(), false, text, static_cast<size_t>(length));
        return CopyOut(edit->text().toUtf8(), true, text, static_cast<size_t>(length));
    }
    if (auto* staticText = dynamic_cast<StaticText*>(w->widget.data()))
        return CopyOut(staticText->bytes(), false, text, static_cast<size_t>(length));
    if (auto* combo = qobject_cast<QComboBox*>(w->widget)) {
        QVariant bytes = combo->currentData();
        // No data means no current entry; the text shown is used then.
        if (bytes.isValid())
            return CopyOut(bytes.toByteArray(), false, text, static_cast<size_t>(length));
        return CopyOut(combo->currentText().toUtf8(), true, text, static_cast<size_t>(length));
    }
    QString t;
    if (auto* label = qobject_cast<QLabel*>(w->widget))
        t = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w->widget))
        t = button->text();
    return CopyOut(t.toUtf8(), true, text, static_cast<size_t>(length));
}
