/*
 * Builds a QMenuBar from a menu template and lets the program steer it through window messages.
 * BuildMenuBar makes the window, records its frame in gMenus and has AddItems fill the bar and the
 * id map; MenuProc later finds items in that map to query, check or disable them, or to put a
 * picture in their place. A chosen item ends in Choose, which posts WM_COMMAND to the frame's
 * owner. It gets there from the triggered signal of its QAction or, when its menu must stay open,
 * straight from PictureItem or KeepOpen.
 */
#include "platform/menu.h"

#include "platform/windows_private.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>

#include <map>

namespace {

constexpr USHORT CMDSRC_MENU = 2;

struct Item {
    QAction* action;
    // Null for an item that stands directly in the bar, because the bar is not a QMenu; SetPicture
    // leaves such an item as it is.
    QMenu* menu; // the menu the item stands in
    // MM_QUERYITEMATTR answers from these bits and not from the QAction, so the two must change
    // together, as they do in SetAttribute.
    USHORT attribute;
    bool keepsMenuOpen; // the item, or the item that opens its menu, has MIA_NODISMISS
};

struct Menu {
    HWND frame;
    // One map serves the bar and its submenus at every depth, so of two items with the same id
    // only the one entered last can be reached by message.
    std::map<SHORT, Item> items;
};

std::map<HWND, Menu> gMenus;

// Posts rather than calls, so the program sees the command when it reads its queue. Without a
// frame or an owner the choice is dropped.
void Choose(HWND menuHwnd, SHORT id)
{
    Window* frame = FindWindow(gMenus[menuHwnd].frame);
    if (frame && frame->owner)
        WinPostMsg(frame->owner, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(id)), MPFROM2SHORT(CMDSRC_MENU, 0));
}

bool KeepsMenuOpen(HWND menuHwnd, SHORT id)
{
    auto it = gMenus[menuHwnd].items.find(id);
    return it != gMenus[menuHwnd].items.end() && it->second.keepsMenuOpen;
}

// A picture in place of an item's text, with the item's check mark. It
// is highlighted while it is its menu's active item, whether the mouse
// or the keyboard made it so.
class PictureItem : public QWidget {
public:
    PictureItem(QAction* action, const QPixmap& pixmap, HWND menu, SHORT id)
        : m_action(action)
        , m_pixmap(pixmap)
        , m_menu(menu)
        , m_id(id)
    {
        setMouseTracking(true);
        // Leaves room for the check mark on the left and a small margin: a 100 by 20 picture asks
        // for 130 by 24 and is drawn at x 26, y 2, with 4 pixels free on its right.
        setMinimumSize(pixmap.width() + 30, pixmap.height() + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QStyleOptionMenuItem option;
        option.initFrom(this);
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.checkType
            = m_action->isChecked() ? QStyleOptionMenuItem::NonExclusive : QStyleOptionMenuItem::NotCheckable;
        option.checked = m_action->isChecked();
        auto* menu = qobject_cast<QMenu*>(parentWidget());
        bool active = menu ? menu->activeAction() == m_action : underMouse();
        if (active && m_action->isEnabled())
            option.state |= QStyle::State_Selected;
        // initFrom took the enabled state from this widget, but the action is what decides it.
        if (!m_action->isEnabled())
            option.state &= ~QStyle::State_Enabled;
        option.rect = rect();
        // The style paints the background, highlight and check mark first; drawn after the
        // picture, they could cover it.
        style()->drawControl(QStyle::CE_MenuItem, &option, &p, this);
        p.drawPixmap(26, (height() - m_pixmap.height()) / 2, m_pixmap);
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (!m_action->isEnabled())
            return;
        // A menu closes itself and those above it when an item with a
        // widget fires, so an item that keeps them open is chosen without
        // firing its action.
        if (KeepsMenuOpen(m_menu, m_id))
            Choose(m_menu, m_id);
        else
            m_action->trigger();
    }
    void enterEvent(QEnterEvent*) override
    {
        // The menu does not see the mouse over an item of this kind.
        if (auto* menu = qobject_cast<QMenu*>(parentWidget()))
            menu->setActiveAction(m_action);
        update();
    }
    void leaveEvent(QEvent*) override { update(); }

private:
    QAction* m_action;
    QPixmap m_pixmap;
    HWND m_menu;
    SHORT m_id;
};

// Keeps a menu open when an item that must not dismiss it is chosen.
class KeepOpen : public QObject {
public:
    explicit KeepOpen(HWND menu)
        : m_menu(menu)
    {
    }

protected:
    // Returning true stops the event before the QMenu sees it, so the menu neither closes nor
    // fires the action. Everything else goes on to the menu, including disabled items and items
    // that open a submenu.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu || (e->type() != QEvent::MouseButtonRelease && e->type() != QEvent::KeyPress))
            return false;
        QAction* action = nullptr;
        if (e->type() == QEvent::MouseButtonRelease)
            action = menu->actionAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        else if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return
            || static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter)
            action = menu->activeAction();
        if (!action || action->menu() || !action->isEnabled())
            return false;
        // The event yields a QAction while the map is keyed by id, so the id has to be searched
        // for.
        for (auto& [id, item] : gMenus[m_menu].items) {
            if (item.action == action && item.keepsMenuOpen) {
                // Not QAction::trigger(): see PictureItem.
                Choose(m_menu, id);
                return true;
            }
        }
        return false;
    }

private:
    HWND m_menu;
};

void AddItems(
    HWND menuHwnd, QWidget* parent, std::span<const MenuItemTemplate> items, bool parentKeepsOpen, KeepOpen* keepOpen)
{
    Menu& menu = gMenus[menuHwnd];
    for (const MenuItemTemplate& t : items) {
        if (t.style & MIS_SEPARATOR) {
            QAction* sep = new QAction(parent);
            sep->setSeparator(true);
            parent->addAction(sep);
            continue;
        }
        bool keeps = (t.attribute & MIA_NODISMISS) || parentKeepsOpen;
        if (t.style & MIS_SUBMENU) {
            auto* sub = new QMenu(MnemonicText(t.text), parent);
            sub->installEventFilter(keepOpen);
            parent->addAction(sub->menuAction());
            // Passes on this item's own flag, not keeps, so MIA_NODISMISS reaches one level down:
            // if A has it, the items in A's menu stay open, but those in a submenu B of A do so
            // only if B has it too.
            AddItems(menuHwnd, sub, t.items, (t.attribute & MIA_NODISMISS) != 0, keepOpen);
            if (t.id != MIT_NONE)
                menu.items[t.id] = { sub->menuAction(), qobject_cast<QMenu*>(parent), t.attribute, keeps };
            continue;
        }
        QAction* action = new QAction(MnemonicText(t.text), parent);
        action->setEnabled(!(t.attribute & MIA_DISABLED));
        // Only a checked item shows a mark, as the old menus did.
        action->setCheckable(t.attribute & MIA_CHECKED);
        action->setChecked(t.attribute & MIA_CHECKED);
        SHORT id = t.id;
        // The check mark is the program's business, not the click's.
        QObject::connect(action, &QAction::triggered, action, [menuHwnd, id, action](bool) {
            // Qt has already flipped a checkable action when triggered arrives, so flipping it
            // again restores the mark: checked, unchecked by the click, checked here. The program
            // then changes it with MM_SETITEMATTR if it wants to.
            if (action->isCheckable())
                action->setChecked(!action->isChecked());
            Choose(menuHwnd, id);
        });
        parent->addAction(action);
        // An item with MIT_NONE is still shown and can be chosen, but no message can find it.
        if (id != MIT_NONE)
            menu.items[id] = { action, qobject_cast<QMenu*>(parent), t.attribute, keeps };
    }
}

void SetAttribute(Item& item, USHORT mask, USHORT value)
{
    // Bits outside the mask keep their value: attribute 5 with mask 3 and value 2 becomes 4 | 2 =
    // 6.
    item.attribute = static_cast<USHORT>((item.attribute & ~mask) | (value & mask));
    if (mask & MIA_CHECKED) {
        bool checked = item.attribute & MIA_CHECKED;
        // A picture item stays checkable throughout, because its triggered handler flips the mark
        // back unconditionally and relies on Qt having flipped it first.
        if (!qobject_cast<QWidgetAction*>(item.action))
            item.action->setCheckable(checked);
        item.action->setChecked(checked);
    }
    if (mask & MIA_DISABLED)
        item.action->setEnabled(!(item.attribute & MIA_DISABLED));
    // PictureItem reads the action's state only when it paints, so it has to be told to repaint.
    if (QWidgetAction* w = qobject_cast<QWidgetAction*>(item.action)) {
        if (w->defaultWidget())
            w->defaultWidget()->update();
    }
}

void SetPicture(HWND menuHwnd, Item& item, const MENUITEM& record)
{
    auto* pixmap = reinterpret_cast<QPixmap*>(record.hItem);
    if (!pixmap || !item.menu)
        return;
    QAction* old = item.action;
    auto* picture = new QWidgetAction(item.menu);
    picture->setCheckable(true);
    picture->setText(old->text());
    SHORT id = static_cast<SHORT>(record.id);
    picture->setDefaultWidget(new PictureItem(picture, *pixmap, menuHwnd, id));
    QObject::connect(picture, &QAction::triggered, picture, [menuHwnd, id, picture](bool) {
        // The check mark is the program's business, not the click's.
        picture->setChecked(!picture->isChecked());
        Choose(menuHwnd, id);
        // A picture item closes its menu itself unless it keeps it open.
        Item& it = gMenus[menuHwnd].items[id];
        if (!it.keepsMenuOpen) {
            // Climbs from the item's own menu through its parents and closes each QMenu on the
            // way; the bar and other widgets are passed over.
            for (QWidget* w = it.menu; w; w = w->parentWidget()) {
                if (auto* m = qobject_cast<QMenu*>(w))
                    m->close();
            }
        }
    });
    // The old action marks the place, so the picture goes in before it is removed and deleted.
    item.menu->insertAction(old, picture);
    item.menu->removeAction(old);
    delete old;
    // Must come before SetAttribute, which works on item.action; the old action is gone by now.
    // keepsMenuOpen stays as the template set it, whatever the record's attribute says.
    item.action = picture;
    item.attribute = record.afAttribute;
    SetAttribute(item, MIA_CHECKED | MIA_DISABLED, record.afAttribute);
}

MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto found = gMenus.find(hwnd);
    if (found == gMenus.end())
        return 0;
    Menu& menu = found->second;
    switch (msg) {
    case MM_SETITEMATTR:
    case MM_QUERYITEMATTR: {
        // The map's keys are signed, so the id is cast the same way as in the template: 0xFFFE is
        // looked up as -2.
        auto it = menu.items.find(static_cast<SHORT>(SHORT1FROMMP(mp1)));
        if (it == menu.items.end())
            return 0;
        if (msg == MM_QUERYITEMATTR)
            return it->second.attribute & SHORT1FROMMP(mp2);
        SetAttribute(it->second, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        return TRUE;
    }
    case MM_SETITEM: {
        auto* record = reinterpret_cast<const MENUITEM*>(mp2);
        if (!record)
            return FALSE;
        auto it = menu.items.find(static_cast<SHORT>(record->id));
        if (it == menu.items.end() || !(record->afStyle & MIS_BITMAP))
            return FALSE;
        SetPicture(hwnd, it->second, *record);
        return TRUE;
    }
    case MM_QUERYITEMTEXT: {
        auto it = menu.items.find(static_cast<SHORT>(SHORT1FROMMP(mp1)));
        if (it == menu.items.end())
            return 0;
        return reinterpret_cast<MRESULT>(it->second.action);
    }
    }
    return 0;
}

} // namespace

QWidget* BuildMenuBar(const MenuTemplate& tmpl, HWND frame, HWND* menuWindow)
{
    auto* bar = new QMenuBar;
    HWND hwnd = NewWindow(WindowKind::Menu, bar, MenuProc, frame, FID_MENU);
    // Has to precede AddItems: assigning the entry afterwards would wipe the items just recorded.
    gMenus[hwnd] = Menu { frame, {} };
    auto* keepOpen = new KeepOpen(hwnd);
    // The bar owns the filter, which therefore lasts as long as the submenus it watches.
    keepOpen->setParent(bar);
    AddItems(hwnd, bar, tmpl.items, false, keepOpen);
    *menuWindow = hwnd;
    return bar;
}
