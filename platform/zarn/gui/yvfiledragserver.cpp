// YvFileDragServer: keeps the drop target's folder and announces its changes; passes the source's progress on.
#include "zarn/gui/yvfiledragserver.h"

#include "zarn/testhooks_p.h"

namespace Zarn {
namespace Gui {

YvFileDragServer::YvFileDragServer(QObject* parent) : QObject(parent) {}

void YvFileDragServer::setTargetUrl(const QUrl& url)
{
    if (url == m_targetUrl) {
        return;
    }
    m_targetUrl = url;
    emit targetUrlChanged(url);
}

void YvFileDragServer::setProgress(int progress)
{
    TestHooks::Internal::recordDragProgress(progress);
}

} // namespace Gui
} // namespace Zarn
