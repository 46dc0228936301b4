// mimeTypeIcon: the theme's icon of a type, its generic icon, or the plain document picture.
#include "mimeicon.h"

#include "dialogpictures.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace {

// Chooses icons by falling back step by step: the type's own theme icon, its generic one, then a
// bundled picture. applicationIcon tries a file and a theme name first and otherwise joins the
// same steps with the type of executables.
QIcon typeIconOr(const QMimeType& type, const QString& picture)
{
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    registerDialogPictures();
    return QIcon(picture);
}

} // namespace

QIcon mimeTypeIcon(const QMimeType& type)
{
    return typeIconOr(type, QStringLiteral(":/images/document_t.svg"));
}

QIcon folderIcon()
{
    return typeIconOr(QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")),
                      QStringLiteral(":/images/folder_t.svg"));
}

QIcon applicationIcon(const QString& iconName)
{
    // Only an absolute path counts as a file; a bare name such as "editor" is looked up in the
    // theme, even if the working directory holds such a file.
    if (QFileInfo(iconName).isAbsolute() && QFileInfo::exists(iconName)) {
        return QIcon(iconName);
    }
    if (!iconName.isEmpty() && QIcon::hasThemeIcon(iconName)) {
        return QIcon::fromTheme(iconName);
    }
    return mimeTypeIcon(QMimeDatabase().mimeTypeForName(QStringLiteral("application/x-executable")));
}
