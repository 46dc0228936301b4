// PageEvents: the release and key tests.
#include "pageevents.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>

// Helpers that inspect an event without consuming it, so the calling filter still decides whether
// it goes on.
void PageEvents::clearSelectionOnEmptyRelease(QAbstractItemView* list, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonRelease) {
        return;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Empty space yields an invalid index, which has no flags and so counts like a disabled item.
    if (mouse->button() == Qt::LeftButton && !(list->indexAt(mouse->pos()).flags() & Qt::ItemIsEnabled)) {
        list->clearSelection();
    }
}

bool PageEvents::isAltKeyPress(const QEvent* event)
{
    // Compares for equality, so Alt together with Shift or Ctrl does not match.
    return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->modifiers() == Qt::AltModifier;
}
