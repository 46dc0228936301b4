// DaemonSettings: every default named in one place; a key in the file overrides it.
#include "daemonsettings.h"

#include <QSettings>

#include <memory>

namespace {

std::unique_ptr<DaemonSettings>& current()
{
    static std::unique_ptr<DaemonSettings> settings;
    return settings;
}

QString variantName(bool preRelease)
{
    return preRelease ? QStringLiteral("preRelease") : QStringLiteral("production");
}

} // namespace

DaemonSettings::DaemonSettings(const QString& path)
{
    QSettings file(path, QSettings::IniFormat);
    for (const QString& key : file.allKeys()) {
        m_values.insert(key, file.value(key));
    }
}

const DaemonSettings& DaemonSettings::instance()
{
    if (!current()) {
        const QByteArray overridden = qgetenv("PAIRDESK_DAEMON_CONFIG");
        load(overridden.isEmpty() ? defaultPath() : QString::fromLocal8Bit(overridden));
    }
    return *current();
}

void DaemonSettings::load(const QString& path)
{
    current().reset(new DaemonSettings(path));
}

QString DaemonSettings::defaultPath()
{
    return QStringLiteral("/etc/pairdesk-daemon/pairdesk-daemon.conf");
}

QVariant DaemonSettings::value(const QString& key, const QVariant& defaultValue) const
{
    return m_values.value(key, defaultValue);
}

QString DaemonSettings::translationsDir() const
{
    return value(QStringLiteral("paths/translationsDir"), QStringLiteral("/usr/share/pairdesk-daemon/translations"))
        .toString();
}

QString DaemonSettings::environmentFile() const
{
    return value(QStringLiteral("paths/environmentFile"), QStringLiteral("/etc/environment")).toString();
}

QString DaemonSettings::sysfsNetRoot() const
{
    return value(QStringLiteral("paths/sysfsNetRoot"), QStringLiteral("/sys/class/net")).toString();
}

QString DaemonSettings::desktopCertificateFile() const
{
    return value(QStringLiteral("paths/desktopCertificate"),
                 QStringLiteral("/usr/share/pairdesk-daemon/certificates/desktop.crt"))
        .toString();
}

QString DaemonSettings::desktopKeyFile() const
{
    return value(QStringLiteral("paths/desktopKey"),
                 QStringLiteral("/usr/share/pairdesk-daemon/certificates/desktop.key"))
        .toString();
}

QString DaemonSettings::caCertificateFile() const
{
    return value(QStringLiteral("paths/caCertificate"),
                 QStringLiteral("/usr/share/pairdesk-daemon/certificates/ca.crt"))
        .toString();
}

QString DaemonSettings::machineIdFile() const
{
    return value(QStringLiteral("paths/machineIdFile"), QStringLiteral("/etc/machine-id")).toString();
}

QString DaemonSettings::channelKeyFile() const
{
    return value(QStringLiteral("paths/channelKeyFile"), QStringLiteral("/var/cache/gather/key.txt")).toString();
}

QString DaemonSettings::videoThumbnailTool() const
{
    return value(QStringLiteral("paths/videoThumbnailTool"),
                 QStringLiteral("/usr/lib/x86_64-linux-gnu/qelu-file-manager/tools/thumbnail/video"))
        .toString();
}

QString DaemonSettings::phoneServerAddress() const
{
    return value(QStringLiteral("phoneLink/bindAddress"), QStringLiteral("0.0.0.0")).toString();
}

int DaemonSettings::listingPageLimit() const
{
    return value(QStringLiteral("phoneLink/listingPageLimit"), 10000).toInt();
}

int DaemonSettings::serverConnectionsPerAddress() const
{
    return value(QStringLiteral("phoneLink/connectionsPerAddress"), 16).toInt();
}

QString DaemonSettings::oauthClientId(bool preRelease) const
{
    return value(QStringLiteral("account/%1ClientId").arg(variantName(preRelease)),
                 preRelease ? QStringLiteral("7c0e5b19a2d84f36b8e1c4a90d2f6e57")
                            : QStringLiteral("e4a1937bc05d28f6a9b3e7104c8d52af"))
        .toString();
}

QString DaemonSettings::oauthCallbackUrl(bool preRelease) const
{
    return value(QStringLiteral("account/%1CallbackUrl").arg(variantName(preRelease)), QString()).toString();
}

QString DaemonSettings::accountServerUrl(bool preRelease) const
{
    return value(QStringLiteral("account/%1ServerUrl").arg(variantName(preRelease)), QString()).toString();
}

QString DaemonSettings::accountCaFile(bool preRelease) const
{
    return value(QStringLiteral("account/%1CaFile").arg(variantName(preRelease)), QString()).toString();
}

QString DaemonSettings::mqttBroker(bool preRelease) const
{
    return value(QStringLiteral("mqtt/%1Broker").arg(variantName(preRelease)), QString()).toString();
}

QString DaemonSettings::mqttTrustStore() const
{
    return value(QStringLiteral("mqtt/trustStore"), QStringLiteral("/usr/share/pairdesk-daemon/certificates/mqtt.crt"))
        .toString();
}

QString DaemonSettings::n2nEdgeAddress() const
{
    return value(QStringLiteral("n2n/edgeAddress"), QStringLiteral("127.0.0.1")).toString();
}

quint16 DaemonSettings::n2nEdgePort() const
{
    return quint16(value(QStringLiteral("n2n/edgePort"), 20000).toUInt());
}

QString DaemonSettings::n2nTunnelKey() const
{
    return value(QStringLiteral("n2n/tunnelKey"), QStringLiteral("quabrixol")).toString();
}

QString DaemonSettings::pingProgram() const
{
    return value(QStringLiteral("paths/pingProgram"), QStringLiteral("ping")).toString();
}

double DaemonSettings::n2nWaitScale() const
{
    bool ok = false;
    const double scale = value(QStringLiteral("timers/n2nWaitScale"), 1.0).toDouble(&ok);
    return ok && scale > 0 ? scale : 1.0;
}

int DaemonSettings::idleTimeoutMs() const
{
    return value(QStringLiteral("timers/idleTimeoutMs"), 1800000).toInt();
}

int DaemonSettings::accountCallTimeoutMs() const
{
    return value(QStringLiteral("timers/accountCallTimeoutMs"), 2000).toInt();
}

int DaemonSettings::accountTokenTimeoutMs() const
{
    return value(QStringLiteral("timers/accountTokenTimeoutMs"), 30000).toInt();
}

int DaemonSettings::accountRetryMs() const
{
    return value(QStringLiteral("timers/accountRetryMs"), 300000).toInt();
}

int DaemonSettings::n2nConnectWaitMs() const
{
    return value(QStringLiteral("timers/n2nConnectWaitMs"), 2000).toInt();
}

int DaemonSettings::mqttKeepAliveSeconds() const
{
    return value(QStringLiteral("timers/mqttKeepAliveSeconds"), 20).toInt();
}

int DaemonSettings::mqttConnectTimeoutSeconds() const
{
    return value(QStringLiteral("timers/mqttConnectTimeoutSeconds"), 30).toInt();
}

int DaemonSettings::certificateRequestTimeoutMs() const
{
    return value(QStringLiteral("timers/certificateRequestTimeoutMs"), 10000).toInt();
}

int DaemonSettings::mqttDisconnectWaitMs() const
{
    return value(QStringLiteral("timers/mqttDisconnectWaitMs"), 2000).toInt();
}

int DaemonSettings::n2nResetGraceMs() const
{
    return value(QStringLiteral("timers/n2nResetGraceMs"), 10000).toInt();
}

int DaemonSettings::phoneTunnelStopDelayMs() const
{
    return value(QStringLiteral("timers/phoneTunnelStopDelayMs"), 3000).toInt();
}

int DaemonSettings::serverReadTimeoutMs() const
{
    return value(QStringLiteral("timers/serverReadTimeoutMs"), 5000).toInt();
}

int DaemonSettings::serverHandshakeTimeoutMs() const
{
    return value(QStringLiteral("timers/serverHandshakeTimeoutMs"), 5000).toInt();
}

int DaemonSettings::serverHeadTimeoutMs() const
{
    return value(QStringLiteral("timers/serverHeadTimeoutMs"), 10000).toInt();
}

int DaemonSettings::serverWriteTimeoutMs() const
{
    return value(QStringLiteral("timers/serverWriteTimeoutMs"), 5000).toInt();
}

int DaemonSettings::sqliteBusyTimeoutMs() const
{
    return value(QStringLiteral("timers/sqliteBusyTimeoutMs"), 5000).toInt();
}

int DaemonSettings::mdnsValueHoldMs() const
{
    return value(QStringLiteral("timers/mdnsValueHoldMs"), 1000).toInt();
}

int DaemonSettings::heartbeatIntervalMs() const
{
    return value(QStringLiteral("timers/heartbeatIntervalMs"), 5000).toInt();
}

int DaemonSettings::heartbeatTimeoutMs() const
{
    return value(QStringLiteral("timers/heartbeatTimeoutMs"), 2000).toInt();
}

int DaemonSettings::phoneConnectTimeoutMs() const
{
    return value(QStringLiteral("timers/phoneConnectTimeoutMs"), 10000).toInt();
}

int DaemonSettings::phoneRequestTimeoutMs() const
{
    return value(QStringLiteral("timers/phoneRequestTimeoutMs"), 10000).toInt();
}

qint64 DaemonSettings::uploadEndPauseBytesPerSecond() const
{
    return qMax<qint64>(1, value(QStringLiteral("timers/uploadEndPauseBytesPerSecond"), 100000000).toLongLong());
}

int DaemonSettings::batchRecordIntervalMs() const
{
    return value(QStringLiteral("timers/batchRecordIntervalMs"), 250).toInt();
}

int DaemonSettings::resumeQueryTimeoutMs() const
{
    return value(QStringLiteral("timers/resumeQueryTimeoutMs"), 2000).toInt();
}

int DaemonSettings::hashQueryTimeoutMs() const
{
    return value(QStringLiteral("timers/hashQueryTimeoutMs"), 30000).toInt();
}

int DaemonSettings::cancelRequestTimeoutMs() const
{
    return value(QStringLiteral("timers/cancelRequestTimeoutMs"), 5000).toInt();
}

int DaemonSettings::userAnswerWaitMs() const
{
    return value(QStringLiteral("timers/userAnswerWaitMs"), 30000).toInt();
}

int DaemonSettings::phoneSearchQueryMs() const
{
    return value(QStringLiteral("timers/phoneSearchQueryMs"), 1000).toInt();
}

int DaemonSettings::reinitDelayMs() const
{
    return value(QStringLiteral("timers/reinitDelayMs"), 100).toInt();
}

int DaemonSettings::thumbnailToolTimeoutMs() const
{
    return value(QStringLiteral("timers/thumbnailToolTimeoutMs"), 30000).toInt();
}

int DaemonSettings::accessGrantSecs() const
{
    return value(QStringLiteral("timers/accessGrantSecs"), 1800).toInt();
}

int DaemonSettings::shareAnswerPollMs() const
{
    return value(QStringLiteral("timers/shareAnswerPollMs"), 1000).toInt();
}

int DaemonSettings::shareRetryWindowMs() const
{
    return value(QStringLiteral("timers/shareRetryWindowMs"), 30000).toInt();
}

int DaemonSettings::shareRetryDelayMs() const
{
    return value(QStringLiteral("timers/shareRetryDelayMs"), 3000).toInt();
}

int DaemonSettings::shareConnectTimeoutMs() const
{
    return value(QStringLiteral("timers/shareConnectTimeoutMs"), 10000).toInt();
}

int DaemonSettings::shareFileTimeoutMs() const
{
    return value(QStringLiteral("timers/shareFileTimeoutMs"), 30000).toInt();
}

int DaemonSettings::shareCancelTimeoutMs() const
{
    return value(QStringLiteral("timers/shareCancelTimeoutMs"), 10000).toInt();
}

int DaemonSettings::peerSearchQueryMs() const
{
    return value(QStringLiteral("timers/peerSearchQueryMs"), 3000).toInt();
}

int DaemonSettings::peerSearchLimitMs() const
{
    return value(QStringLiteral("timers/peerSearchLimitMs"), 300000).toInt();
}

int DaemonSettings::fastTransCommitDelayMs() const
{
    return value(QStringLiteral("timers/fastTransCommitDelayMs"), 1000).toInt();
}

int DaemonSettings::monitorGraceMs() const
{
    return value(QStringLiteral("timers/monitorGraceMs"), 2000).toInt();
}

int DaemonSettings::monitorUploadDelayMs() const
{
    return value(QStringLiteral("timers/monitorUploadDelayMs"), 1000).toInt();
}

int DaemonSettings::occupancyCheckTimeoutMs() const
{
    return value(QStringLiteral("timers/occupancyCheckTimeoutMs"), 5000).toInt();
}

int DaemonSettings::notifyMoveTimeoutMs() const
{
    return value(QStringLiteral("timers/notifyMoveTimeoutMs"), 8000).toInt();
}

QString DaemonSettings::lsofProgram() const
{
    return value(QStringLiteral("paths/lsofProgram"), QStringLiteral("lsof")).toString();
}

QString DaemonSettings::promptFontFile() const
{
    return value(QStringLiteral("paths/promptFontFile"),
                 QStringLiteral("/usr/share/vorlen-pairdesk/images/NotoSansCJK-Bold.ttc"))
        .toString();
}

QString DaemonSettings::promptIconFile() const
{
    return value(QStringLiteral("paths/promptIconFile"),
                 QStringLiteral("/usr/share/vorlen-pairdesk/images/warning.svg"))
        .toString();
}
