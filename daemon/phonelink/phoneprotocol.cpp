// PhoneProtocol: the encodings of the phone protocol's headers and replies, and the free name of a received file.
#include "phoneprotocol.h"

#include "phonejoblink.h"
#include "utils/logtext.h"
#include "utils/paths.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace PhoneProtocol {

namespace {

bool isControlByte(char byte)
{
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control bytes
    // without the cast.
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20 || value == 0x7f;
}

} // namespace

bool hasProtocolVersion(const httplib::Headers& headers)
{
    const auto found = headers.find("X-KESH-Version");
    // Compared as text, so "013" does not match "13"; a missing header fails like a wrong version.
    return found != headers.end() && found->second == PhoneJobLink::kProtocolVersion;
}

QString percentEncodeUtf8(const QString& text)
{
    // The encoded form is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

bool isSafeHeaderValue(const QByteArray& value)
{
    // An empty value passes.
    return std::none_of(value.cbegin(), value.cend(), isControlByte);
}

QString jsonFromMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        object.insert(entry.key(), entry.value());
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void uniqueFileName(const QString& folder, QString& name)
{
    // Only the last dot counts: "a.tar.gz" becomes "a.tar(1).gz", and ".profile", whose base is
    // empty, "(1).profile".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString suffix = dot >= 0 ? name.mid(dot) : QString();
    if (dot < 0) {
        qInfo().noquote() << "file: [ " + logText(name) + " ] does not contain a suffix name";
    }
    for (int n = 1; entryExists(folder + QLatin1Char('/') + name); ++n) {
        // Built from the original base each round, so a second clash gives "a(2).txt", not
        // "a(1)(2).txt". arg() sees only the literal, which leaves a "%1" in the phone's file name
        // alone.
        name = base + QStringLiteral("(%1)").arg(n) + suffix;
    }
}

} // namespace PhoneProtocol
