// YvFileDragServer: keeps the drop target's folder and announces its changes.
#include "zarn/gui/yvfiledragserver.h"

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

} // namespace Gui
} // namespace Zarn
