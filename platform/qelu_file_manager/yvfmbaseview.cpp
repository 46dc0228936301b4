// YvfmBaseView: navigation requests go to the handler that the host installed.
#include "qelu_file_manager/yvfmbaseview.h"

#include "qelu_file_manager/hosthooks.h"

#include <QDebug>

namespace qelu_file_manager {

namespace {

HostHooks::CdToHandler& cdToHandler()
{
    static HostHooks::CdToHandler handler;
    return handler;
}

} // namespace

void HostHooks::setCdToHandler(CdToHandler handler)
{
    cdToHandler() = std::move(handler);
}

YvfmBaseView::~YvfmBaseView() = default;

void YvfmBaseView::requestCdTo(const YvUrl& url)
{
    if (!cdToHandler()) {
        qWarning() << "YvfmBaseView::requestCdTo: no host window for" << url;
        return;
    }
    cdToHandler()(this, url);
}

} // namespace qelu_file_manager
