// ClientSettings: every default named in one place; a key in the file overrides it.
#include "clientsettings.h"

#include <QDir>
#include <QSettings>

#include <memory>

namespace {

std::unique_ptr<ClientSettings>& current()
{
    static std::unique_ptr<ClientSettings> settings;
    return settings;
}

} // namespace

ClientSettings::ClientSettings(const QString& path)
{
    QSettings file(path, QSettings::IniFormat);
    for (const QString& key : file.allKeys()) {
        m_values.insert(key, file.value(key));
    }
}

const ClientSettings& ClientSettings::instance()
{
    if (!current()) {
        const QByteArray overridden = qgetenv("PAIRDESK_CLIENT_CONFIG");
        load(overridden.isEmpty() ? defaultPath() : QString::fromLocal8Bit(overridden));
    }
    return *current();
}

void ClientSettings::load(const QString& path)
{
    current().reset(new ClientSettings(path));
}

QString ClientSettings::defaultPath()
{
    return QStringLiteral("/etc/pairdesk/pairdesk-client.conf");
}

int ClientSettings::authCheckTimeoutMs() const
{
    return m_values.value(QStringLiteral("bus/authCheckTimeoutMs"), 3000).toInt();
}

int ClientSettings::sqlBusyTimeoutMs() const
{
    return m_values.value(QStringLiteral("sql/busyTimeoutMs"), 5000).toInt();
}

int ClientSettings::recordLockedRetryMs() const
{
    return m_values.value(QStringLiteral("sql/lockedRetryMs"), 1000).toInt();
}

int ClientSettings::positionWriteIntervalMs() const
{
    return m_values.value(QStringLiteral("windows/positionWriteIntervalMs"), 300).toInt();
}

int ClientSettings::networkQueryTimeoutMs() const
{
    return m_values.value(QStringLiteral("bus/networkQueryTimeoutMs"), 3000).toInt();
}

int ClientSettings::statusReplyTimeoutMs() const
{
    return m_values.value(QStringLiteral("bus/statusReplyTimeoutMs"), 25000).toInt();
}

int ClientSettings::daemonRestartWaitMs() const
{
    return m_values.value(QStringLiteral("daemon/restartWaitMs"), 30000).toInt();
}

int ClientSettings::daemonRestartAttempts() const
{
    return m_values.value(QStringLiteral("daemon/restartAttempts"), 3).toInt();
}

int ClientSettings::daemonRestartDelayMs() const
{
    return m_values.value(QStringLiteral("daemon/restartDelayMs"), 1000).toInt();
}

int ClientSettings::countdownTickMs() const
{
    return m_values.value(QStringLiteral("pairing/countdownTickMs"), 1000).toInt();
}

int ClientSettings::dockCountdownTickMs() const
{
    return m_values.value(QStringLiteral("dock/countdownTickMs"), 1000).toInt();
}

QString ClientSettings::sysfsNetRoot() const
{
    return m_values.value(QStringLiteral("paths/sysfsNetRoot"), QStringLiteral("/sys/class/net/")).toString();
}

QString ClientSettings::daemonService() const
{
    return m_values.value(QStringLiteral("bus/daemonService"), QStringLiteral("com.vorlen.daemon")).toString();
}

QString ClientSettings::startManagerService() const
{
    return m_values.value(QStringLiteral("bus/startManagerService"), QStringLiteral("com.vorlen.SessionManager"))
        .toString();
}

int ClientSettings::mimeIndexRebuildDelayMs() const
{
    return m_values.value(QStringLiteral("openwith/indexRebuildDelayMs"), 2000).toInt();
}

int ClientSettings::relayTextShownMs() const
{
    return m_values.value(QStringLiteral("dock/relayTextShownMs"), 10000).toInt();
}

int ClientSettings::sendFinishedShownMs() const
{
    return m_values.value(QStringLiteral("dock/sendFinishedShownMs"), 2000).toInt();
}

int ClientSettings::disconnectWaitMs() const
{
    return m_values.value(QStringLiteral("phoneview/disconnectWaitMs"), 30000).toInt();
}

int ClientSettings::thumbnailRequestIntervalMs() const
{
    return m_values.value(QStringLiteral("phoneview/thumbnailRequestIntervalMs"), 100).toInt();
}

int ClientSettings::albumIconChangeDelayMs() const
{
    return m_values.value(QStringLiteral("album/iconChangeDelayMs"), 100).toInt();
}

int ClientSettings::albumIconRetryMs() const
{
    return m_values.value(QStringLiteral("album/iconRetryMs"), 250).toInt();
}

int ClientSettings::albumIconRetryWindowMs() const
{
    return m_values.value(QStringLiteral("album/iconRetryWindowMs"), 10000).toInt();
}

int ClientSettings::albumIconPollMs() const
{
    return m_values.value(QStringLiteral("album/iconPollMs"), 500).toInt();
}

QStringList ClientSettings::applicationsFolders() const
{
    const QString home = QDir::homePath();
    const QStringList folders{
        QStringLiteral("/usr/share/applications/"),
        QStringLiteral("/usr/local/share/applications/"),
        QStringLiteral("/usr/share/gnome/applications/"),
        QStringLiteral("/var/lib/flatpak/exports/share/applications"),
        home + QStringLiteral("/.local/share/flatpak/exports/share/applications"),
        home + QStringLiteral("/.local/share/applications"),
    };
    return m_values.value(QStringLiteral("openwith/applicationsFolders"), folders).toStringList();
}

QString ClientSettings::mimeInfoCacheFile() const
{
    return m_values
        .value(QStringLiteral("openwith/mimeInfoCacheFile"), QStringLiteral("/usr/share/applications/mimeinfo.cache"))
        .toString();
}

QString ClientSettings::mimeTypeGroupListFile() const
{
    return m_values
        .value(QStringLiteral("openwith/mimeTypeGroupListFile"),
               QStringLiteral("/usr/share/applications/vorlen/qelu-mimetype.list"))
        .toString();
}

QString ClientSettings::warningIconFile() const
{
    return m_values
        .value(QStringLiteral("paths/warningIconFile"), QStringLiteral("/usr/share/vorlen-pairdesk/images/warning.svg"))
        .toString();
}
