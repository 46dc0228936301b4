// RoFileService: session state, pairing control and the idle timer.
#include "rofileservice.h"

#include <QDebug>
#include <QTimer>

void RoFileService::currentStatus(qulonglong) {}

void RoFileService::interrupt(bool, qulonglong) {}

QString RoFileService::phoneKey() const
{
    QMutexLocker lock(&m_phoneMutex);
    return m_phoneKey;
}

QString RoFileService::phoneHostId() const
{
    QMutexLocker lock(&m_phoneMutex);
    return m_phoneHostId;
}

QString RoFileService::phoneUrl() const
{
    QMutexLocker lock(&m_phoneMutex);
    return m_phoneUrl;
}

bool RoFileService::checkMatched()
{
    return m_status == 4;
}

void RoFileService::differentTesselIdConnectionResponce(bool) {}

void RoFileService::accessComputerAuth(bool) {}

QString RoFileService::getCheckCode()
{
    return m_checkCode;
}

bool RoFileService::checkMyPhoneAuth()
{
    return true;
}

void RoFileService::netWorkInterfaceAdd(const QDBusMessage&) {}

void RoFileService::refuseQRConnect() {}

void RoFileService::handleEchoResult(const TaskResult&, qulonglong) {}

void RoFileService::handleInterruptResult(const TaskResult&, qulonglong) {}

void RoFileService::handleGrantResult(const ConnectAck&, qulonglong) {}

void RoFileService::handleGrantRequest(const ConnectReq&, const ConnectRes&) {}

void RoFileService::handleMdnsQuery(const QString&) {}

void RoFileService::handleDifferentTesselIdRequest(const QString&, const QString&) {}

void RoFileService::restartIdleTimer(bool activity)
{
    if (activity) {
        m_idleTimer->start();
        return;
    }
    m_idleTimer->stop();
    qInfo() << "idle timer expired";
    if (checkMatched()) {
        interrupt(false, 0);
    }
}

void RoFileService::onIdleTimeout()
{
    restartIdleTimer(false);
}
