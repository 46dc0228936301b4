// RoFileService: account sign-in and control of the cloud session and the n2n tunnel.
#include "rofileservice.h"

#include "discovery/mqttthread.h"
#include "discovery/n2ncontrol.h"
#include "utils/buscalls.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/processvalues.h"
#include "utils/randomids.h"
#include "utils/systemreaders.h"
#include "zarn/core/yvsysinfo.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace {

constexpr quint8 kStateLength = 32;
// Three scopes joined by commas in one string; Authorize gets it as a list with this single
// element.
const QString kScope = QStringLiteral("user.api:base,user.api:contact,user:contact:read");

QDBusMessage accountClientCall(const AccountClientAddress& client, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(client.service, client.path, client.interface, method);
    call.setArguments(arguments);
    return call;
}

// Line breaks would end the header line early.
QString headerText(QString text)
{
    // The text is taken by value because remove() edits in place; "abc\r\n" comes out as "abc".
    return text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}

} // namespace

// Runs at sign-in and again from retryAuthorization. Each run writes a new state, so a late answer
// to an earlier Authorize no longer matches in OnAuthorized.
void RoFileService::registerAuthorization()
{
    // This sign-in replaces a pending one.
    m_retryTimer->stop();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Neither call waits for its reply: the answer comes back as OnAuthorized or OnCancel.
    bus.send(accountClientCall(m_accountClient, QStringLiteral("Register"),
                               {m_clientId, QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                                QStringLiteral("com.vorlen.daemon.fileservice")}));
    // The state must be set before Authorize is sent, since the call carries it and the answer is
    // compared with it.
    randomString(m_authorizeState, kStateLength);
    bus.send(accountClientCall(m_accountClient, QStringLiteral("Authorize"),
                               {m_clientId, QStringList{kScope}, m_callbackUrl, m_authorizeState}));
}

bool RoFileService::fromAccountClient() const
{
    // A direct call from this process has no bus message to check, so it counts as foreign and
    // cannot complete or cancel a sign-in.
    if (!calledFromDBus()) {
        return false;
    }
    return busNameOwner(connection(), m_accountClient.service) == message().service();
}

void RoFileService::OnAuthorized(const QString& code, const QString& state)
{
    qInfo() << "======OnAuthorized======";
    // The empty test matters: after the state was used or cleared, an answer with an empty state
    // would otherwise compare equal. The bus lookup comes last, so it is made only for a matching
    // state.
    if (m_authorizeState.isEmpty() || state != m_authorizeState || !fromAccountClient()) {
        qInfo() << "OnAuthorized: not the answer to the last Authorize, ignored";
        return;
    }
    // Each state is good for one answer. It is spent even when the server check below returns, so
    // another attempt needs a new registerAuthorization.
    m_authorizeState.clear();
    const QUrl server(m_accountServer);
    if (server.scheme() != QLatin1String("https") || server.host().isEmpty()) {
        qInfo() << "account server not configured";
        return;
    }
    // Both values go into one arg() call. An id with a slash is encoded to "%2F", and a second,
    // chained arg() would put the code in place of that "%2".
    const QString path = QStringLiteral("/account/tesselid/access-token?clientId=%1&code=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_clientId)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(code)));
    // Kept so that a sign-out can abort the request; the QPointer turns null once the reply is
    // deleted.
    m_tokenReply = m_network->get(
        makeAccountRequest(path, QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json")));
}

void RoFileService::OnCancel()
{
    qInfo() << "OnCancel";
    if (fromAccountClient()) {
        m_authorizeState.clear();
    }
}

QNetworkRequest RoFileService::makeAccountRequest(const QString& path, QNetworkRequest::KnownHeaders header,
                                                  const QVariant& value) const
{
    // The path is appended as it is, so it has to bring its own leading slash.
    QNetworkRequest request(QUrl(m_accountServer + path));
    request.setHeader(header, value);
    request.setHeader(QNetworkRequest::UserAgentHeader, clientInfo());
    request.setRawHeader("client_id", m_clientId.toUtf8());
    request.setTransferTimeout(DaemonSettings::instance().accountTokenTimeoutMs());
    // The configured certificates replace the default CA set for this request only; other requests
    // keep the default configuration.
    if (!m_accountCaFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(m_accountCaFile));
        request.setSslConfiguration(tls);
    }
    return request;
}

QString RoFileService::clientInfo() const
{
    const DaemonSettings& settings = DaemonSettings::instance();
    // The version is passed as an empty string, so the header reads "client_version/ os/...". The
    // single arg() call also keeps a "%4" inside a file's text from being filled in.
    return headerText(QStringLiteral("deviceId/%1 client/%2 client_version/%3 os/%4 os_version/%5 channel/%6")
                          .arg(readFileText(settings.machineIdFile()), QCoreApplication::applicationName(), QString(),
                               Zarn::Core::YvSysInfo::nexoEditionName(QLocale(QLocale::English)),
                               Zarn::Core::YvSysInfo::minorVersion(), readFileText(settings.channelKeyFile())));
}

void RoFileService::slotRequestDateFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP answer, for instance after a timeout or an abort, the attribute is invalid
    // and no status is logged.
    if (status.isValid()) {
        qInfo() << "status code=" << status.toInt();
    }
    // An abort at sign-out also ends here as an error, so no session starts for a user who has
    // left.
    if (reply->error() != QNetworkReply::NoError) {
        // The query carries the authorization code.
        qCWarning(daemonLog) << "Failed:" << reply->error() << status.toInt()
                             << reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        return;
    }
    // Expects {"data":{"AccessToken":"..."}}. Malformed JSON or a missing level gives an empty
    // string at the end of the chain instead of an error.
    startCloudSession(QJsonDocument::fromJson(body)
                          .object()
                          .value(QStringLiteral("data"))
                          .toObject()
                          .value(QStringLiteral("AccessToken"))
                          .toString());
}

void RoFileService::startCloudSession(const QString& token)
{
    // A token reply can still arrive after shutdown and must not bring the thread back.
    if (m_shutDown) {
        return;
    }
    if (m_mqttThread->isRunning()) {
        stopCloudSession();
    }
    // Connected before the start so that an early end is noticed. A session that ended by itself
    // leaves its connection in place, and the unique flag keeps the next start from doubling it.
    connect(m_mqttThread.get(), &QThread::finished, this, &RoFileService::mqttThreadErr,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    m_mqttThread->startThread(token);
}

void RoFileService::stopCloudSession()
{
    // Disconnected first, or this intended stop would reach mqttThreadErr and schedule a new
    // sign-in. A call already queued still arrives there.
    disconnect(m_mqttThread.get(), &QThread::finished, this, &RoFileService::mqttThreadErr);
    m_mqttThread->stopThread();
}

void RoFileService::mqttThreadErr()
{
    qInfo() << "mqttThreadErr";
    // A session started since this end was queued makes it old news.
    if (m_mqttThread->isRunning() || accountUserName().isEmpty()) {
        return;
    }
    m_retryTimer->start();
}

void RoFileService::retryAuthorization()
{
    // The user may have signed out while the timer was running.
    if (accountUserName().isEmpty()) {
        return;
    }
    stopCloudSession();
    registerAuthorization();
}

void RoFileService::userinfoChanged(const QDBusMessage& msg)
{
    // Only the account daemon's signal counts, never a bus call of this method.
    if (msg.type() != QDBusMessage::SignalMessage || msg.arguments().size() < 2) {
        return;
    }
    const std::optional<QVariantMap> changed = busVariantMap(msg.arguments().at(1));
    if (!changed || !changed->contains(QStringLiteral("UserInfo"))) {
        return;
    }
    // A UserInfo that cannot be read as a map becomes an empty one, so IsLoggedIn is false and the
    // sign-out steps below run.
    const QVariantMap info = busVariantMap(changed->value(QStringLiteral("UserInfo"))).value_or(QVariantMap());
    const bool loggedIn = info.value(QStringLiteral("IsLoggedIn")).toBool();
    qInfo() << "userinfoChanged: UserInfo with" << info.keys() << "IsLoggedIn" << loggedIn;
    if (loggedIn) {
        registerAuthorization();
        return;
    }
    // Sign-in can be at any of these stages: waiting to retry, waiting for the code, fetching the
    // token or running. Each is ended, since one left over could open a session after the
    // sign-out.
    m_retryTimer->stop();
    m_authorizeState.clear();
    if (m_tokenReply) {
        m_tokenReply->abort();
    }
    stopCloudSession();
    if (checkMatched() && isAccountPairing()) {
        interrupt(false, 0);
    }
}

void RoFileService::setConnectionAuthority(int, int)
{
    // The finished connection stays, so a signed-in user gets a new session with the new settings.
    m_mqttThread->stopThread();
}

void RoFileService::startN2n(const N2nConfig& config, bool forPhone)
{
    startTunnel(config, forPhone);
}

void RoFileService::stopN2n(bool forPhone)
{
    if (forPhone) {
        // The phone's reference goes once: by its own close or by the end of its session.
        if (!m_phoneTunnelHeld) {
            return;
        }
        m_phoneTunnelHeld = false;
    }
    n2nControl()->stopN2n();
}

N2NControl* RoFileService::n2nControl()
{
    if (!m_n2nControl) {
        m_n2nControl = N2NControl::instance();
    }
    return m_n2nControl;
}

void RoFileService::startTunnel(const N2nConfig& config, bool forPhone)
{
    N2NControl* control = n2nControl();
    // The converted strings live only until this statement ends, so the pointers are valid just
    // for the call. A port that is not a number is passed as 0.
    control->setParameters(config.community.toUtf8().constData(), "nexo", config.supernodeIp.toUtf8().constData(),
                           config.supernodePort.toInt(), config.encryptKey.toUtf8().constData(),
                           config.virtualIp.toUtf8().constData(), config.uid.toUtf8().constData(),
                           config.gid.toUtf8().constData());
    const bool sent = control->startN2n() == 1;
    if (!forPhone) {
        return;
    }
    // Example: the first phone start takes one reference. A repeated start that is only counted
    // makes it two, and the stop brings it back to one.
    if (m_phoneTunnelHeld && !sent) {
        // Only counted: the session already holds its reference.
        control->stopN2n();
    }
    m_phoneTunnelHeld = true;
}

void RoFileService::stopPhoneTunnel()
{
    if (!m_phoneTunnelHeld) {
        return;
    }
    // The reference is taken now, so a phone that sets its tunnel up again meanwhile keeps its own.
    m_phoneTunnelHeld = false;
    MqttThread::releasePhoneTunnels();
    // Calls the control directly, because stopN2n(true) would return early now that the flag is
    // false. If the phone starts again during the delay, there are briefly two references and this
    // stop drops the old one.
    QTimer::singleShot(DaemonSettings::instance().phoneTunnelStopDelayMs(), this, [this] { n2nControl()->stopN2n(); });
}
