// ClientSettingsOverride: the plug-ins' settings with some keys changed while it lives, the defaults again afterwards.
#pragma once

#include "clientsettings.h"

#include <QDir>
#include <QSettings>
#include <QVariantMap>

class ClientSettingsOverride
{
public:
    // values: settings keys ("sql/busyTimeoutMs") and the values that replace their defaults.
    explicit ClientSettingsOverride(const QVariantMap& values)
    {
        const QString path = QDir::homePath() + QStringLiteral("/client-settings-override.conf");
        QSettings settings(path, QSettings::IniFormat);
        settings.clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
        settings.sync();
        ClientSettings::load(path);
    }
    ~ClientSettingsOverride() { ClientSettings::load(ClientSettings::defaultPath()); }

    ClientSettingsOverride(const ClientSettingsOverride&) = delete;
    ClientSettingsOverride& operator=(const ClientSettingsOverride&) = delete;
};
