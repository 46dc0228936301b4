// PageEvents: what the phone place's pages do with their list's events, for their event filters.
#pragma once

class QAbstractItemView;
class QEvent;

namespace PageEvents {

// A left-button release on the list's viewport away from every enabled item clears the selection.
void clearSelectionOnEmptyRelease(QAbstractItemView* list, QEvent* event);
// A key press with Alt alone, which the page takes instead of the list's keyboard search.
bool isAltKeyPress(const QEvent* event);

} // namespace PageEvents
