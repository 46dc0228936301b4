// Readers of the desktop's state.
#include "systemreaders.h"

#include "daemonsettings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QTextStream>

namespace {

struct Stored
{
    QMutex mutex; // covers every member
    QString accountUserName;
    int lanDiscovered = 1;
};

Stored& stored()
{
    static Stored instance;
    return instance;
}

} // namespace

QString accountUserName()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("com.vorlen.vorlenid"), QStringLiteral("/com/vorlen/vorlenid"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("com.vorlen.vorlenid") << QStringLiteral("UserInfo");
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, DaemonSettings::instance().accountCallTimeoutMs());
    QMutexLocker lock(&stored().mutex);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        QVariantMap info;
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>() >> info;
        stored().accountUserName = info.value(QStringLiteral("Username")).toString();
    }
    return stored().accountUserName;
}

int lanDiscovered()
{
    const QString path = QDir::homePath() + QStringLiteral("/.config/vorlen/vorlen-pairdesk/connect_setting.conf");
    if (!QFile::exists(path)) {
        QMutexLocker lock(&stored().mutex);
        return stored().lanDiscovered;
    }
    // A missing key or a word reads as 0; negative values fail the unsigned range test.
    const int value = QSettings(path, QSettings::IniFormat).value(QStringLiteral("lan_discovered")).toInt();
    QMutexLocker lock(&stored().mutex);
    if (uint(value) <= 2) {
        stored().lanDiscovered = value;
    }
    return stored().lanDiscovered;
}

bool isPreRelease()
{
    QFile file(DaemonSettings::instance().environmentFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qInfo() << "Can't open the file!";
        return false;
    }
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line)) {
        if (line.contains(QLatin1String("VORLENID_PRE="))) {
            return true;
        }
    }
    return false;
}
