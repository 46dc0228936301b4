// RouteJson: QJsonDocument parsing with the routes' raised texts, and the replies' JSON text.
#include "routejson.h"

#include "utils/logtext.h"
#include "utils/systemreaders.h"
#include "utils/throttledlog.h"

#include <QDebug>

#include <stdexcept>

namespace RouteJson {

namespace {

constexpr char kServerVersion[] = "1.12.0.0010";

} // namespace

// An absent key yields an undefined QJsonValue, so the one isString() test covers absence, null
// and numbers alike. An empty text still counts as present.
std::optional<QString> textMember(const QJsonObject& body, const char* name)
{
    const QJsonValue value = body.value(QLatin1String(name));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString member(const QJsonObject& body, const char* name)
{
    return textMember(body, name).value_or(QString());
}

QString headerText(const httplib::Request& request, const char* name)
{
    return QString::fromStdString(request.get_header_value(name));
}

// The escapes stand for bytes, not characters, so they are undone on the UTF-8 bytes before these
// are read as text: "%E6%96%87" becomes three bytes and then one character. A "+" stays a plus
// sign.
QString percentDecoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

QJsonDocument parsedBody(const std::string& body)
{
    return parsedBody(body.data(), body.size());
}

QJsonDocument parsedBody(const char* body, size_t size)
{
    QJsonParseError error;
    // fromRawData wraps the caller's bytes without copying them, so body must stay alive until the
    // parse returns; the finished document no longer refers to it.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(body, int(size)), &error);
    // A document is null only when the parse failed, an empty body included; "{}" and "[]" pass.
    if (document.isNull()) {
        static ThrottledLog unreadable(QStringLiteral("request bodies that are no JSON"));
        unreadable.warning([&error] { return "error<[" + QString::number(error.offset) + "]"; });
        throw std::runtime_error("invalid json data");
    }
    return document;
}

QJsonObject objectBody(const std::string& body)
{
    return objectBody(body.data(), body.size());
}

QJsonObject objectBody(const char* body, size_t size)
{
    const QJsonDocument document = parsedBody(body, size);
    if (!document.isObject()) {
        throw std::runtime_error("invalid json data");
    }
    return document.object();
}

QString requiredMember(const QJsonObject& body, const char* name)
{
    // Presence is tested apart from the type: {"newName": null} passes here and reads "", which is
    // left to the caller's own check for empty texts.
    if (!body.contains(QLatin1String(name))) {
        throw std::runtime_error(std::string("missing ") + name);
    }
    return member(body, name);
}

void answerJson(httplib::Response& response, const QJsonDocument& document)
{
    response.set_content(document.toJson(QJsonDocument::Indented).toStdString(), "text/json");
    // Replaces whatever status the route had set before.
    response.status = 200;
}

void answerJson(httplib::Response& response, const QJsonObject& object)
{
    answerJson(response, QJsonDocument(object));
}

void answerStatusReply(httplib::Response& response, const QString& code, const QString& description)
{
    answerJson(response, QJsonObject{{QStringLiteral("rtnCode"), code}, {QStringLiteral("rtnDesc"), description}});
}

void answerServerVersion(httplib::Response& response)
{
    answerJson(response, QJsonObject{{QStringLiteral("rtnCode"), QStringLiteral("0")},
                                     {QStringLiteral("rtnDesc"), QLatin1String(kServerVersion)},
                                     {QStringLiteral("username"), accountUserName()}});
}

} // namespace RouteJson
