// DBUSControler: connection status, session end, folder listing, relayed daemon signals and watched replies.
#include "dbuscontroler.h"

#include "clientlog.h"
#include "utils.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QRegularExpression>

namespace {

// Daemon statuses of sigCurrentStatus.
enum Status : int
{
    WaitingForPhone = 1,
    Connecting = 2,
    ConnectFailed = 3,
    Connected = 4,
    ServicesFailed = 7,
};

// The pairing text carries the check code: it never reaches a log.
QString withoutCheckCode(QString info)
{
    static const QRegularExpression checkCode(QStringLiteral("(^|&)code=[^&]*"));
    return info.replace(checkCode, QStringLiteral("\\1code=****"));
}

// Schedules the watcher's deletion and logs a failed reply as "<name> error" with the bus error; true when the
// reply is good. reply is the watcher's call, typed when a value is read from it.
bool settleReply(QDBusPendingCallWatcher* watcher, const QDBusPendingCall& reply, const char* name)
{
    watcher->deleteLater();
    if (!reply.isError()) {
        return true;
    }
    qCWarning(clientLog).noquote() << QLatin1String(name) + QLatin1String(" error") << reply.error().name()
                                   << reply.error().message();
    return false;
}

// Reply slots whose success is only logged, as "<name> ok".
void logReply(QDBusPendingCallWatcher* watcher, const char* name)
{
    if (settleReply(watcher, *watcher, name)) {
        qInfo().noquote() << QLatin1String(name) + QLatin1String(" ok");
    }
}

} // namespace

DBUSControler::DBUSControler(QObject* parent) : QObject(parent) {}

void DBUSControler::currentStatusCallback(int status, const QString& info, const QString& tesselId, qulonglong context)
{
    qInfo().noquote() << "currentStatusCallback:" << status << withoutCheckCode(info);
    emit sigChangeWidget(status, info, context);
    switch (status) {
    case WaitingForPhone:
        emit sigQRcodeInfo(status, info, context);
        break;
    case Connecting:
        emit sigConnecting();
        break;
    case ConnectFailed:
        emit sigConnectFailed();
        break;
    case Connected:
        // The dock's writer still counts no phone here, so it drops this operation.
        Utils::instance()->openDB();
        emitUnfinishedFail();
        qInfo().noquote() << "EFSS_Matched" << tesselId;
        emit sigConnectSucces(info, tesselId, context);
        break;
    case ServicesFailed:
        emit sigNetError();
        break;
    default:
        break;
    }
}

void DBUSControler::disconnectBeginCallback(int, const QString&, qulonglong)
{
    emit sigDisconnectBegin();
}

void DBUSControler::disconnectCallback(int code, const QString& info, qulonglong context)
{
    qInfo().noquote() << "disconnectCallback: " << code << info << context;
    // Before sig_disconnectOK, while the dock's writer still counts the phone: the unfinished rows fail.
    emitUnfinishedFail();
    emit sig_disconnectOK();
}

void DBUSControler::listCatalogCallback(const QStringList& fileList, qulonglong context)
{
    if (fileList.isEmpty()) {
        qInfo() << "get no file!";
        return;
    }
    emit sig_value(fileList, context);
}

void DBUSControler::differentTesselIdConnectionCallback(const QString& strMobileName, const QString& tesselId)
{
    emit sigDifferentTesselIdConnection(strMobileName, tesselId);
}

void DBUSControler::fastTransCallback(const QStringList& files, const QString& uuid)
{
    emit sigShowFastTransDialog(files, uuid);
}

void DBUSControler::fastTransDevListCallback(const QString& devs)
{
    emit sigFastTransDevList(devs);
}

void DBUSControler::fastTransDevListUpdateCallback(const QString& devs)
{
    emit sigFastTransDevListUpdate(devs);
}

void DBUSControler::currentStatusFinish(QDBusPendingCallWatcher* watcher)
{
    if (settleReply(watcher, *watcher, "currentStatusFinish")) {
        qInfo() << "currentStatusFinish ok";
    } else {
        emit sigReplyError();
    }
}

void DBUSControler::listCatalogFinish(QDBusPendingCallWatcher* watcher)
{
    if (settleReply(watcher, *watcher, "listCatalogsFinish")) {
        qInfo().noquote() << QStringLiteral("listCatalogsFinish ok！！！");
    }
}

void DBUSControler::uploadFinish(QDBusPendingCallWatcher* watcher)
{
    logReply(watcher, "uploadFinish");
}

void DBUSControler::downloadFinish(QDBusPendingCallWatcher* watcher)
{
    logReply(watcher, "downloadFinish");
}

void DBUSControler::disconnectFinish(QDBusPendingCallWatcher* watcher)
{
    logReply(watcher, "disconnectFinish");
}

void DBUSControler::cancleUploadFinish(QDBusPendingCallWatcher* watcher)
{
    logReply(watcher, "cancleUploadFinish");
}

void DBUSControler::renameFileFinish(QDBusPendingCallWatcher* watcher)
{
    logReply(watcher, "renameFileFinish");
}

void DBUSControler::deleteFileFinish(QDBusPendingCallWatcher* watcher)
{
    logReply(watcher, "deleteFileFinish");
}

void DBUSControler::openFileFinish(QDBusPendingCallWatcher* watcher)
{
    // A reply without a task id reads as an error.
    const QDBusPendingReply<qulonglong> reply = *watcher;
    if (!settleReply(watcher, reply, "openFileFinish")) {
        return;
    }
    const qulonglong id = reply.argumentAt<0>();
    qInfo().noquote() << "openFileFinish ok " << id;
    emit sigOpenFileId(id);
}
