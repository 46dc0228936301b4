// parseJsonObject and isJsonObject.
#include "jsonobject.h"

#include <QJsonDocument>
#include <QJsonParseError>

bool parseJsonObject(const QString& text, QJsonObject& out)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // An array such as [1] parses without error, so only isObject() turns it away.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    out = document.object();
    return true;
}

bool isJsonObject(const QString& text)
{
    // The parser needs somewhere to put the object; it is dropped on return.
    QJsonObject scratch;
    return parseJsonObject(text, scratch);
}
