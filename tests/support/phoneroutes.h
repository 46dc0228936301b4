// PhoneRoutes: a transport service serving on loopback to a matched phone, and curl requests signed as that phone.
#pragma once

#include "curlrequest.h"
#include "faketranshost.h"
#include "phonelink/rotransservice.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class PhoneRoutes
{
public:
    // Loads settings with the INI lines of extraIni added (certificates in HOME, loopback bind), matches the phone
    // and serves.
    explicit PhoneRoutes(const QString& extraIni = QString());
    ~PhoneRoutes();

    bool isServing() const { return m_port != 0; }
    int port() const { return m_port; }
    FakeTransHost& host() { return m_host; }
    RoTransService& service() { return *m_service; }
    // The clock of the access answers, in seconds since the epoch.
    std::atomic<qint64> now;

    // X-KESH-Version and a fresh X-KESH-Ticket of the phone.
    static QStringList phoneHeaders();
    // Headers as lines of a raw request.
    static QList<QByteArray> headerLines(const QStringList& headers);
    // The phone's headers of a raw upload: fileName (percent-encoded), fileLength and taskID.
    static QStringList uploadHeaders(const QString& fileName, qint64 declaredLength, quint64 taskId);
    // POST of a JSON body with the phone's headers.
    CurlReply postJson(const QString& path, const QByteArray& json, const QStringList& headers = {},
                       const QStringList& curlArguments = {}) const;
    // POST of a file as a raw upload: fileName (percent-encoded), fileLength and taskID headers.
    CurlReply upload(const QString& fileName, qint64 declaredLength, quint64 taskId, const QString& bodyFile,
                     const QStringList& extra = {}) const;

private:
    FakeTransHost m_host;
    std::unique_ptr<RoTransService> m_service;
    int m_port = 0;
};
