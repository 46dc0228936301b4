// YvUrl: the path setter.
#include "qelu_file_manager/yvurl.h"

void YvUrl::setPath(const QString& path, ParsingMode mode, bool absolute)
{
    // With absolute set, "a/b" becomes "/a/b" and an empty path becomes "/".
    if (absolute && !path.startsWith(QLatin1Char('/'))) {
        QUrl::setPath(QLatin1Char('/') + path, mode);
        return;
    }
    QUrl::setPath(path, mode);
}
