#include "platform/dialog.h"

#include "platform/windows_private.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include <cstring>
#include <string>

namespace {

constexpr USHORT CMDSRC_PUSHBUTTON = 1;

// Esc and the close box become WM_COMMAND with DID_CANCEL for the dialog
// procedure; Enter presses the default button.
class DialogWidget : public QDialog {
public:
    HWND hwnd = 0;

    void reject() override { WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0)); }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        reject();
    }
};

struct Units {
    double x, y;
};

QRect Place(const ControlTemplate& c, const DialogTemplate& d, Units u)
{
    return QRect(qRound(c.x * u.x), qRound((d.cy - c.y - c.cy) * u.y), qRound(c.cx * u.x), qRound(c.cy * u.y));
}

Qt::Alignment TextAlignment(ULONG style)
{
    Qt::Alignment a = (style & DT_CENTER) ? Qt::AlignHCenter : (style & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    return a | ((style & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop);
}

std::string ToBytes(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

MRESULT ControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Window* w = FindWindow(hwnd);
    if (!w || !w->widget)
        return 0;
    QWidget* widget = w->widget;
    switch (msg) {
    case EM_SETTEXTLIMIT:
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setMaxLength(SHORT1FROMMP(mp1));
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
    (void)mp2;
    return 0;
}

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
        auto* label = new QLabel(FromBytes(c.text), dialog);
        label->setAlignment(TextAlignment(c.style));
        label->setWordWrap((c.style & DT_WORDBREAK) != 0);
        label->setFocusPolicy(Qt::NoFocus);
        return label;
    }
    case ControlKind::StaticIcon: {
        auto* label = new QLabel(dialog);
        if (const BitmapResource* icon = FindBitmapResource(static_cast<USHORT>(std::atoi(c.text)))) {
            QPixmap pixmap;
            pixmap.loadFromData(icon->data.data(), static_cast<uint>(icon->data.size()));
            label->setPixmap(pixmap);
        }
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    case ControlKind::ListBox:
        return new QListWidget(dialog);
    case ControlKind::ComboBox:
        return new QComboBox(dialog);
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
    Units units { fm.averageCharWidth() / 4.0, fm.height() / 8.0 };
    dialog->setFixedSize(qRound(tmpl->cx * units.x), qRound(tmpl->cy * units.y));
    // Dialogs are placed from the desktop's lower left corner.
    dialog->move(qRound(tmpl->x * units.x), DesktopHeight() - qRound((tmpl->y + tmpl->cy) * units.y));

    HWND hwnd = NewWindow(WindowKind::Dialog, dialog, proc, 0, id);
    dialog->hwnd = hwnd;
    Window* w = FindWindow(hwnd);
    w->owner = owner;
    QWidget* firstTabStop = nullptr;
    for (const ControlTemplate& c : tmpl->controls) {
        QWidget* control = MakeControl(c, dialog, hwnd);
        control->setGeometry(Place(c, *tmpl, units));
        NewWindow(WindowKind::Control, control, ControlProc, hwnd, static_cast<USHORT>(c.id));
        if (!(c.style & WS_TABSTOP) && c.kind != ControlKind::PushButton && c.kind != ControlKind::EntryField
            && c.kind != ControlKind::CheckBox)
            control->setFocusPolicy(Qt::NoFocus);
        if (!firstTabStop && control->focusPolicy() != Qt::NoFocus)
            firstTabStop = control;
    }

    MRESULT keepFocus = WinSendMsg(hwnd, WM_INITDLG, 0, reinterpret_cast<MPARAM>(createParams));
    ULONG result = 0;
    if ((w = FindWindow(hwnd)) && !w->dismissed) {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        if (!keepFocus && firstTabStop)
            firstTabStop->setFocus();
        RunModalLoop(&FindWindow(hwnd)->dismissed);
    }
    result = FindWindow(hwnd)->result;
    // Forget the controls, then the dialog.
    for (const ControlTemplate& c : tmpl->controls) {
        if (Window* child = FindChild(hwnd, static_cast<USHORT>(c.id)))
            ForgetWindow(child->hwnd);
    }
    ForgetWindow(hwnd);
    delete dialog;
    return result;
}

BOOL WinDismissDlg(HWND dialog, ULONG result)
{
    Window* w = FindWindow(dialog);
    if (!w || w->kind != WindowKind::Dialog)
        return FALSE;
    w->result = result;
    w->dismissed = true;
    if (w->widget)
        w->widget->hide();
    return TRUE;
}

MRESULT WinDefDlgProc(HWND dialog, ULONG msg, MPARAM mp1, MPARAM)
{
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
        edit->setText(t.left(edit->maxLength()));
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

SHORT WinQueryDlgItemText(HWND dialog, USHORT id, SHORT length, char* text)
{
    if (length <= 0)
        return 0;
    text[0] = '\0';
    Window* w = FindChild(dialog, id);
    if (!w || !w->widget)
        return 0;
    QString t;
    if (auto* edit = qobject_cast<QLineEdit*>(w->widget))
        t = edit->text();
    else if (auto* label = qobject_cast<QLabel*>(w->widget))
        t = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w->widget))
        t = button->text();
    else if (auto* combo = qobject_cast<QComboBox*>(w->widget))
        t = combo->currentText();
    std::string bytes = ToBytes(t);
    size_t n = std::min(bytes.size(), static_cast<size_t>(length - 1));
    memcpy(text, bytes.data(), n);
    text[n] = '\0';
    return static_cast<SHORT>(n);
}
