// RoFileService: session state, pairing control and the idle timer.
#include "rofileservice.h"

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

void RoFileService::onIdleTimeout() {}
