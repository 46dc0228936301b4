// The host's URL type: a QUrl whose path setter keeps a URL with a host valid.
#pragma once

#include <QMetaType>
#include <QUrl>

class YvUrl : public QUrl
{
public:
    YvUrl() = default;
    YvUrl(const QUrl& url) : QUrl(url) {}
    explicit YvUrl(const QString& url, ParsingMode mode = TolerantMode) : QUrl(url, mode) {}

    // absolute: a path that does not begin with "/" gets one, as a URL with an authority needs.
    void setPath(const QString& path, ParsingMode mode = DecodedMode, bool absolute = false);
};

Q_DECLARE_METATYPE(YvUrl)
