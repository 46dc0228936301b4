// The desktop's host id and pairing text.
#include "desktopidentity.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUuid>

namespace {
const QString kHostIdKey = QStringLiteral("hostid");
constexpr char kProtocolVersion[] = "13";
} // namespace

QString ensureHostId(QSettings& settings)
{
    static const QRegularExpression valid(QStringLiteral("^[0-9a-f]{32}$"));
    const QString stored = settings.value(kHostIdKey).toString();
    if (valid.match(stored).hasMatch()) {
        return stored;
    }
    // Id128 gives 32 lowercase hex digits without braces or dashes, the form the pattern above
    // accepts at the next start.
    const QString fresh = QUuid::createUuid().toString(QUuid::Id128);
    settings.setValue(kHostIdKey, fresh);
    // Without this the value is written later, from the event loop, and a process that ended
    // before then would come up with another id.
    settings.sync();
    return fresh;
}

QString makePairingText(const QString& hostId, const QString& checkCode, const QStringList& addresses)
{
    // For host H, code C and addresses A and B the text is "pv=13&host=H&code=C&ip=A;B"; without
    // addresses it ends in "ip=".
    return QStringLiteral("pv=%1&host=%2&code=%3&ip=%4")
        .arg(QLatin1String(kProtocolVersion), hostId, checkCode, addresses.join(QLatin1Char(';')));
}
