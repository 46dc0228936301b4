// A drag of files whose drop target names the folder it pastes into instead of receiving file URLs.
#pragma once

#include <QDrag>
#include <QUrl>

namespace Zarn {
namespace Gui {

class YvFileDragServer;

class YvFileDrag : public QDrag
{
    Q_OBJECT

public:
    // server relays the drop target's folder to targetUrlChanged.
    YvFileDrag(QObject* source, YvFileDragServer* server);

    // Runs the drag and returns the action the target took. A drag scripted through the test hooks reports its
    // preset target and returns its preset action without a real drag.
    Qt::DropAction exec(Qt::DropActions supportedActions = Qt::MoveAction,
                        Qt::DropAction defaultAction = Qt::IgnoreAction);

signals:
    void targetUrlChanged(const QUrl& url);

private:
    YvFileDragServer* m_server;
};

} // namespace Gui
} // namespace Zarn
