// Menus and dialogs of a widget that a bus signal, a timer or another window may delete: they run without a loop
// of their own, delete themselves once closed, and close with their owner.
#pragma once

class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace OwnedWindows {

// Pops menu up at globalPos; it deletes itself once closed.
void popUp(QMenu* menu, const QPoint& globalPos);

// Shows dialog modal to its parent's window; it deletes itself once closed. Its answer comes by finished.
void openModal(QDialog* dialog);

// Closes the menus and dialogs among owner's children, first cut off from owner and the widgets between: nothing
// chosen in one of them afterwards reaches those.
void closeAll(QWidget* owner);

} // namespace OwnedWindows
