// YvFileDrag: a QDrag that forwards its server's target folder, or plays a drag scripted by the test hooks.
#include "zarn/gui/yvfiledrag.h"

#include "zarn/gui/yvfiledragserver.h"
#include "zarn/testhooks_p.h"

#include <QPointer>

namespace Zarn {
namespace Gui {

YvFileDrag::YvFileDrag(QObject* source, YvFileDragServer* server) : QDrag(source), m_server(server)
{
    connect(server, &YvFileDragServer::targetUrlChanged, this, &YvFileDrag::targetUrlChanged);
}

Qt::DropAction YvFileDrag::exec(Qt::DropActions supportedActions, Qt::DropAction defaultAction)
{
    const std::optional<TestHooks::ScriptedDrag> scripted = TestHooks::Internal::scriptedDrag();
    if (!scripted) {
        return QDrag::exec(supportedActions, defaultAction);
    }
    m_server->setTargetUrl(scripted->targetUrl);
    if (scripted->whileDragging) {
        // As a real drag, one whose object went meanwhile (with its source) ends without a drop.
        const QPointer<YvFileDrag> self(this);
        scripted->whileDragging();
        if (!self) {
            return Qt::IgnoreAction;
        }
    }
    return scripted->action;
}

} // namespace Gui
} // namespace Zarn
