// ClientSettings: every default named in one place; a key in the file overrides it.
#include "clientsettings.h"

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

int ClientSettings::positionWriteIntervalMs() const
{
    return m_values.value(QStringLiteral("windows/positionWriteIntervalMs"), 300).toInt();
}

QString ClientSettings::sysfsNetRoot() const
{
    return m_values.value(QStringLiteral("paths/sysfsNetRoot"), QStringLiteral("/sys/class/net/")).toString();
}
