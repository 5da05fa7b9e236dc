/*
 * Shows a modal Qt message box: the style word's bit fields choose icon, buttons and default
 * button, the owner's top-level window becomes the parent when FindWindow knows it, and the
 * clicked button comes back as an MBID_ value.
 */
#include "platform/msgbox.h"

#include "platform/windows_private.h"

#include <QMessageBox>
#include <QPushButton>

USHORT WinMessageBox(HWND, HWND owner, const char* text, const char* caption, USHORT, ULONG style)
{
    EnsureApplication();
    QMessageBox box;
    box.setWindowTitle(FromBytes(caption));
    box.setText(FromBytes(text));
    switch (style & 0x00F0) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = nullptr;
    if ((style & 0x000F) == MB_OKCANCEL)
        cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton((style & MB_DEFBUTTON2) && cancel ? cancel : ok);
    box.setEscapeButton(cancel ? cancel : ok);
    // Qt::Dialog is passed because setParent resets the window flags; without it the box would be
    // embedded in the owner.
    if (Window* w = FindWindow(owner); w && w->widget)
        box.setParent(w->widget->window(), Qt::Dialog);
    ModalScope scope;
    box.exec();
    // The second test matters when cancel is null: a null clickedButton would otherwise equal it
    // and give MBID_CANCEL.
    return box.clickedButton() == cancel && cancel ? MBID_CANCEL : MBID_OK;
}
