// The phone-name filter shared by the daemon and the plug-ins, so both name the same receive folder.
#include "phonename.h"

#include <QFile>

#include <climits>

namespace {

constexpr int kMaxNameUnits = 90;

QString strippedName(const QString& name)
{
    QString stripped;
    stripped.reserve(name.size());
    for (const QChar ch : name) {
        if (ch != QLatin1Char('/') && ch != QLatin1Char('\\') && ch.category() != QChar::Other_Control) {
            stripped.append(ch);
        }
    }
    return stripped;
}

// Tested after stripping, because stripping can produce these names: "./" becomes ".".
bool isUsable(const QString& stripped)
{
    return !stripped.isEmpty() && stripped != QLatin1String(".") && stripped != QLatin1String("..");
}

void chopLastCharacter(QString& name)
{
    const int size = name.size();
    const bool pair = size >= 2 && name.at(size - 1).isLowSurrogate() && name.at(size - 2).isHighSurrogate();
    name.chop(pair ? 2 : 1);
}

QString cutName(QString name)
{
    if (name.size() > kMaxNameUnits) {
        // A high surrogate as the 90th unit would lose its partner to the cut, so 89 units are
        // kept then.
        name.truncate(name.at(kMaxNameUnits - 1).isHighSurrogate() ? kMaxNameUnits - 1 : kMaxNameUnits);
    }
    // The unit limit doesn't bound the bytes: 90 characters of three UTF-8 bytes make 270, so with
    // a NAME_MAX of 255 five are chopped. An empty name encodes to 0 bytes, which ends the loop.
    while (QFile::encodeName(name).size() > NAME_MAX) {
        chopLastCharacter(name);
    }
    return name;
}

} // namespace

QString filterPhoneName(const QString& name, const QString& fallback)
{
    QString usable = strippedName(name);
    if (!isUsable(usable)) {
        // The fallback gets the same stripping and test as the name.
        usable = strippedName(fallback);
    }
    if (!isUsable(usable)) {
        usable = QStringLiteral("Phone");
    }
    if (usable.startsWith(QLatin1Char('.'))) {
        usable[0] = QLatin1Char('_');
    }
    return cutName(usable);
}
