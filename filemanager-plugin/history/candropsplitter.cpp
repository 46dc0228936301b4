// CanDropSplitter: accepting drags and handing on the dropped URLs.
#include "candropsplitter.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

CanDropSplitter::CanDropSplitter(QWidget* parent) : QSplitter(parent)
{
    setAcceptDrops(true);
}

// The files are sent, never moved: a source that offers a move keeps its files.
void CanDropSplitter::dragEnterEvent(QDragEnterEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CanDropSplitter::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit sigSendToPhone(event->mimeData()->urls());
}
