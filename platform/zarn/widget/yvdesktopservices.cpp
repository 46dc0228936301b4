// YvDesktopServices: the freedesktop file-manager interface on the session bus.
#include "zarn/widget/yvdesktopservices.h"

#include "zarn/testhooks_p.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

namespace Zarn {
namespace Widget {

// Asks the file manager over the session bus to show a location. Both methods first check for the
// offscreen platform, where they only record the call and report success. Otherwise they send one
// method call carrying a list of URLs and a startup id.
bool YvDesktopServices::showFolder(const QString& path, const QString& startupId)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        TestHooks::Internal::recordShowFolder(path, startupId);
        return true;
    }
    const QUrl given(path);
    const bool isLocal = given.scheme().isEmpty();
    const QUrl url = isLocal ? QUrl::fromLocalFile(path) : given;
    // Only an existing local file uses ShowItems; a missing path goes to ShowFolders, as folders
    // and other URLs do.
    const bool isFile = isLocal && QFileInfo(path).isFile();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        isFile ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    call << QStringList{url.toString(QUrl::FullyEncoded)} << startupId;
    // True means that the message was queued for sending, not that a file manager answered.
    return QDBusConnection::sessionBus().send(call);
}

bool YvDesktopServices::showFileItem(const QString& path)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        TestHooks::Internal::recordShowFileItem(path);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The path is taken as a local one here, without the scheme check of showFolder.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    return QDBusConnection::sessionBus().send(call);
}

} // namespace Widget
} // namespace Zarn
