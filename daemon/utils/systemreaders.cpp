// Readers of the desktop's state; each reads outside the value store's lock and takes it only to store.
#include "systemreaders.h"

#include "buscalls.h"
#include "daemonsettings.h"
#include "inivalues.h"
#include "processvalues_p.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <optional>

namespace {

// Reads the desktop's state from the session bus and from files. The account and discoverability
// readers do the slow part first, then lock the process values, store a usable result and return
// what is stored, so a failed read yields the previous value. The other readers keep nothing
// between calls.
QString connectSettingPath()
{
    return QDir::homePath() + QStringLiteral("/.config/vorlen/vorlen-pairdesk/connect_setting.conf");
}

// Re-reads key; a missing key or a word reads as 0, and only 0..highest replaces the stored value.
int readDiscoverability(const QString& key, uint highest, int ProcessValues::*stored)
{
    QFile file(connectSettingPath());
    std::optional<int> value;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // toInt() turns a missing key into 0, which is then stored; only a file that cannot be
        // opened leaves value empty and the old setting in place.
        value = topLevelIniValues(file).value(key).toInt();
    }
    ProcessValues& values = processValues();
    QMutexLocker lock(&values.mutex);
    // The cast turns a negative number into a huge one, so a single comparison refuses both: with
    // highest 2, -1 becomes 4294967295 and fails just as 3 does.
    if (value && uint(*value) <= highest) {
        values.*stored = *value;
    }
    return values.*stored;
}

// "Username" of the account service's UserInfo reply; nothing when the reply is not a map.
std::optional<QString> userNameOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Properties.Get wraps its result in a variant, which is unwrapped here. An argument of
    // another type gives an invalid variant, which busVariantMap() refuses.
    const std::optional<QVariantMap> info = busVariantMap(reply.arguments().first().value<QDBusVariant>().variant());
    if (!info) {
        return std::nullopt;
    }
    // A map without this key gives an empty string, not nullopt, so it replaces the stored name
    // and isSameAccount() turns false.
    return info->value(QStringLiteral("Username")).toString();
}

} // namespace

QString accountUserName()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("com.vorlen.vorlenid"), QStringLiteral("/com/vorlen/vorlenid"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("com.vorlen.vorlenid") << QStringLiteral("UserInfo");
    const QDBusMessage reply =
        replyWithin(QDBusConnection::sessionBus(), call, DaemonSettings::instance().accountCallTimeoutMs());
    const std::optional<QString> name = userNameOf(reply);
    ProcessValues& values = processValues();
    // Locked only after the reply is in, so that threads using other process values do not wait
    // for the bus call.
    QMutexLocker lock(&values.mutex);
    if (name) {
        values.accountUserName = *name;
    }
    return values.accountUserName;
}

int lanDiscovered()
{
    return readDiscoverability(QStringLiteral("lan_discovered"), 2, &ProcessValues::lanDiscovered);
}

int wanDiscovered()
{
    return readDiscoverability(QStringLiteral("wan_discovered"), 1, &ProcessValues::wanDiscovered);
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
        // Trimming serves only the comment test, so an indented "#" line is skipped too. The text
        // may stand anywhere in the line, as in "export VORLENID_PRE=", and what follows the "="
        // is not looked at.
        if (!line.trimmed().startsWith(QLatin1Char('#')) && line.contains(QLatin1String("VORLENID_PRE="))) {
            return true;
        }
    }
    return false;
}

QString readFileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QByteArray bytes = file.readAll();
    // Cut before decoding, so the NUL and whatever follows it never reach the text: "abc\0xyz"
    // gives "abc".
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) {
        bytes.truncate(nul);
    }
    return QString::fromUtf8(bytes).trimmed();
}

std::optional<QVariantMap> busVariantMap(const QVariant& value)
{
    // The type is tested first because value() on another type would only give a default argument.
    // The signature must match before the extraction below, which expects exactly this map.
    if (value.userType() != qMetaTypeId<QDBusArgument>() ||
        value.value<QDBusArgument>().currentSignature() != QLatin1String("a{sv}")) {
        return std::nullopt;
    }
    QVariantMap map;
    value.value<QDBusArgument>() >> map;
    return map;
}
