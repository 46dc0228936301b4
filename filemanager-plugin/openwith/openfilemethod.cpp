// OpenFileMethod: the start manager's "LaunchApp", sent and forgotten.
#include "openfilemethod.h"

#include "clientsettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QX11Info>

OpenFileMethod* OpenFileMethod::instance()
{
    static OpenFileMethod method;
    return &method;
}

bool OpenFileMethod::launchAppByDBus(const QString& desktopFile, const QStringList& files)
{
    // A message rather than an interface proxy, which would ask the start manager for its interface first.
    QDBusMessage call = QDBusMessage::createMethodCall(
        ClientSettings::instance().startManagerService(), QStringLiteral("/com/vorlen/StartManager"),
        QStringLiteral("com.vorlen.StartManager"), QStringLiteral("LaunchApp"));
    call << desktopFile << quint32(QX11Info::getTimestamp()) << files;
    QDBusConnection::sessionBus().asyncCall(call);
    return true;
}
