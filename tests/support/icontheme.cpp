// makeIconTheme: index.theme and the icons of one fixed-size folder.
#include "icontheme.h"

#include <QDir>
#include <QFile>
#include <QImage>

// Works from the top down: the icon folder with its parents, then the index that names it, then a
// PNG per entry of icons, with the key as file name. The first step that fails returns false and
// leaves on disk what was written before.
bool makeIconTheme(const QString& root, const QString& theme, const QString& folder,
                   const QHash<QString, QColor>& icons)
{
    const QString subfolder = QStringLiteral("64x64/") + folder;
    const QString themeFolder = root + QLatin1Char('/') + theme;
    if (!QDir().mkpath(themeFolder + QLatin1Char('/') + subfolder)) {
        return false;
    }
    QFile index(themeFolder + QStringLiteral("/index.theme"));
    if (!index.open(QIODevice::WriteOnly)) {
        return false;
    }
    // %2 is filled in twice because Directories and the group header must name the same folder,
    // such as 64x64/places.
    const QString text =
        QStringLiteral("[Icon Theme]\nName=%1\nDirectories=%2\n\n[%2]\nSize=64\nType=Fixed\n").arg(theme, subfolder);
    if (index.write(text.toUtf8()) < 0) {
        return false;
    }
    index.close();
    for (auto it = icons.cbegin(); it != icons.cend(); ++it) {
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(it.value());
        if (!icon.save(themeFolder + QLatin1Char('/') + subfolder + QLatin1Char('/') + it.key() +
                       QStringLiteral(".png"))) {
            return false;
        }
    }
    return true;
}
