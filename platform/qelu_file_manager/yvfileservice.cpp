// YvFileService: the stand-in records each paste for the program that plays the host.
#include "qelu_file_manager/yvfileservice.h"

#include "qelu_file_manager/hosthooks.h"

#include <QMutex>
#include <QMutexLocker>

namespace qelu_file_manager {

namespace {

QMutex pasteMutex; // covers pastes()

// The list is built on first use; hold pasteMutex for as long as the returned reference is used.
QList<HostHooks::PasteCall>& pastes()
{
    static QList<HostHooks::PasteCall> calls;
    return calls;
}

} // namespace

QList<HostHooks::PasteCall> HostHooks::pasteCalls()
{
    QMutexLocker lock(&pasteMutex);
    // The copy is made before the lock is released, so the caller gets a snapshot that later
    // pastes leave unchanged.
    return pastes();
}

void HostHooks::clearPasteCalls()
{
    QMutexLocker lock(&pasteMutex);
    pastes().clear();
}

} // namespace qelu_file_manager

YvFileService* YvFileService::instance()
{
    static YvFileService service;
    return &service;
}

bool YvFileService::pasteFile(const QObject* sender, YvfmGlobal::ClipboardAction action, const YvUrl& target,
                              const QList<YvUrl>& list)
{
    QMutexLocker lock(&qelu_file_manager::pasteMutex);
    // The sender is kept as a bare pointer, so an entry does not keep that object alive.
    qelu_file_manager::pastes().append({sender, action, target, list});
    return true;
}
