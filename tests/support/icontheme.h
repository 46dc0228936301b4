// An icon theme made for a test: one-colour 64 x 64 icons, so that a painted icon tells which name was asked.
#pragma once

#include <QColor>
#include <QHash>
#include <QString>

// Makes the theme named theme below root with one folder (for example "places" or "mimetypes") holding an icon of
// each name in icons, filled with its colour. Use it with QIcon::setThemeSearchPaths({root}) and setThemeName.
bool makeIconTheme(const QString& root, const QString& theme, const QString& folder,
                   const QHash<QString, QColor>& icons);
