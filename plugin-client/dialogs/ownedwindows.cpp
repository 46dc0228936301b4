// OwnedWindows: menus popped up and dialogs opened without a nested event loop, and closed with their owner.
#include "ownedwindows.h"

#include <QAction>
#include <QDialog>
#include <QList>
#include <QMenu>
#include <QPointer>

namespace OwnedWindows {

void popUp(QMenu* menu, const QPoint& globalPos)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void openModal(QDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

namespace {

// The window's signals and its entries' no longer reach receiver.
void cutOff(QWidget* window, QObject* receiver)
{
    QObject::disconnect(window, nullptr, receiver, nullptr);
    for (QAction* action : window->findChildren<QAction*>()) {
        QObject::disconnect(action, nullptr, receiver, nullptr);
    }
}

} // namespace

void closeAll(QWidget* owner)
{
    QList<QPointer<QWidget>> windows;
    for (QWidget* child : owner->findChildren<QWidget*>()) {
        if (!qobject_cast<QMenu*>(child) && !qobject_cast<QDialog*>(child)) {
            continue;
        }
        // From the widget that opened it up to owner.
        for (QObject* holder = child->parent(); holder; holder = holder->parent()) {
            cutOff(child, holder);
            if (holder == owner) {
                break;
            }
        }
        windows.append(child);
    }
    for (const QPointer<QWidget>& window : windows) {
        if (window && window->isVisible()) {
            window->close();
        }
    }
}

} // namespace OwnedWindows
