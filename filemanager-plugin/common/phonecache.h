// The phone place's cache of local copies and thumbnails of phone files, under the home folder: one folder per
// page, named after the page's path in the place.
#pragma once

#include <QString>

namespace PhoneCache {

// "<home>/.cache/devuzadodedoduduve"
QString root();
// Makes the folder and every missing folder above it with mode 0700, since they hold private copies of phone
// files; true when path is a folder afterwards.
bool makePrivateFolder(const QString& path);
// Whether path, once cleaned of "." and ".." parts, lies below folder.
bool liesBelow(const QString& path, const QString& folder);

} // namespace PhoneCache
