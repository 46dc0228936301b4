// PhoneRoutes: the served transport service of the route tests and their signed curl requests.
#include "phoneroutes.h"
#include "phonelink/phoneprotocol.h"

#include "fixturefiles.h"
#include "utils/crypto.h"
#include "utils/daemonrecords.h"
#include "utils/daemonsettings.h"
#include "utils/randomids.h"

#include <QDateTime>
#include <QDir>

namespace {

// Sets up a real transport service on a fake host and plays the phone that talks to it. The key
// and host id below go both into the host and into the tickets of phoneHeaders(), which is what
// makes the two sides match. The constructor loads the settings, prepares the host and only then
// creates and starts the service. After that, postJson() and upload() send curl requests to the
// port it got.
const QString kPhoneKey = QStringLiteral("Ph0neKeyPh0neKey");
const QString kPhoneHostId = QStringLiteral("fedcba9876543210fedcba9876543210");

} // namespace

PhoneRoutes::PhoneRoutes(const QString& extraIni) : now(QDateTime::currentSecsSinceEpoch())
{
    registerDaemonRecordTypes();
    DaemonSettings::load(writeDaemonSettings(loopbackDaemonIni() + extraIni));
    m_host.setPhoneKey(kPhoneKey);
    m_host.setPhoneHostId(kPhoneHostId);
    m_host.status = TransServiceHost::StatusMatched;
    // The phone serves and asks from the loopback address.
    m_host.setPhoneUrl(QStringLiteral("https://127.0.0.1:1"));
    TransportServices services = m_host.services();
    // Replaced before the service is built from services. Each call reads now afresh, so a test
    // can move the time while the service runs.
    services.clock = [this] { return qint64(now); };
    m_service = std::make_unique<RoTransService>(&m_host, services);
    m_host.follow(*m_service);
    int port = drawServicePort();
    // 0 means started. On failure m_port stays 0 and isServing() tells the test.
    if (m_service->startService(QStringLiteral("127.0.0.1"), port) == 0) {
        m_port = port;
    }
}

PhoneRoutes::~PhoneRoutes()
{
    // Stopped while the host still exists: the service holds a pointer to m_host.
    m_service->stopService();
}

// The ticket takes the system time, not now, so a test that moves now leaves the tickets as they
// are.
QStringList PhoneRoutes::phoneHeaders()
{
    return {QStringLiteral("X-KESH-Version: 13"),
            QStringLiteral("X-KESH-Ticket: ") +
                requestTicket(kPhoneKey, kPhoneHostId, QDateTime::currentSecsSinceEpoch())};
}

CurlReply PhoneRoutes::postJson(const QString& path, const QByteArray& json, const QStringList& headers,
                                const QStringList& curlArguments) const
{
    return curlHttps(m_port, path, phoneHeaders() + headers, postBody(json) + curlArguments);
}

QList<QByteArray> PhoneRoutes::headerLines(const QStringList& headers)
{
    QList<QByteArray> lines;
    for (const QString& header : headers) {
        lines << header.toUtf8();
    }
    return lines;
}

// declaredLength is sent as given and not compared with a file, so a test can announce another
// length than it sends.
QStringList PhoneRoutes::uploadHeaders(const QString& fileName, qint64 declaredLength, quint64 taskId)
{
    return phoneHeaders() + QStringList{QStringLiteral("Content-Type: application/octet-stream"),
                                        QStringLiteral("fileName: ") + PhoneProtocol::percentEncodeUtf8(fileName),
                                        QStringLiteral("fileLength: %1").arg(declaredLength),
                                        QStringLiteral("taskID: %1").arg(taskId)};
}

CurlReply PhoneRoutes::upload(const QString& fileName, qint64 declaredLength, quint64 taskId, const QString& bodyFile,
                              const QStringList& extra) const
{
    // The @ makes curl read the body from bodyFile, and --data-binary sends its bytes unchanged.
    return curlHttps(m_port, QStringLiteral("/uploadfile"), uploadHeaders(fileName, declaredLength, taskId),
                     extra + QStringList{QStringLiteral("--data-binary"), QLatin1Char('@') + bodyFile});
}
