// What the host's window does for its views, installed by the program that plays the host (a test, a fake host).
// The stand-in itself navigates and pastes nowhere.
#pragma once

#include "qelu_file_manager/yvfmglobal.h"
#include "qelu_file_manager/yvurl.h"

#include <QList>

#include <functional>

class QObject;

namespace qelu_file_manager {

class YvfmBaseView;

namespace HostHooks {

// Receives every YvfmBaseView::requestCdTo on the calling thread; an empty handler drops the requests.
using CdToHandler = std::function<void(YvfmBaseView* view, const YvUrl& url)>;
void setCdToHandler(CdToHandler handler);

// One YvFileService::pasteFile call, which the stand-in records instead of pasting.
struct PasteCall
{
    const QObject* sender = nullptr;
    YvfmGlobal::ClipboardAction action = YvfmGlobal::UnknowAction;
    YvUrl target;
    QList<YvUrl> list;
};
// The recorded pastes, oldest first.
QList<PasteCall> pasteCalls();
void clearPasteCalls();

} // namespace HostHooks
} // namespace qelu_file_manager
