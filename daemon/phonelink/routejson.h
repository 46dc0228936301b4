// Reading the headers and JSON bodies of requests and writing the JSON replies of the routes.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <optional>

namespace RouteJson {

// A text member of the body; nothing when it is absent or not a text.
std::optional<QString> textMember(const QJsonObject& body, const char* name);
// A text member, or "" when it is absent or not a text.
QString member(const QJsonObject& body, const char* name);
// A header's value as UTF-8 text; "" when absent.
QString headerText(const httplib::Request& request, const char* name);
// The text of percent-encoded UTF-8 bytes.
QString percentDecoded(const QString& text);
// The body parsed as JSON; raises "invalid json data" (the server answers 500) when it is none.
QJsonDocument parsedBody(const std::string& body);
QJsonDocument parsedBody(const char* body, size_t size);
// The body as a JSON object; raises like parsedBody, also for JSON that is no object.
QJsonObject objectBody(const std::string& body);
QJsonObject objectBody(const char* body, size_t size);
// A member that must be present: raises "missing <name>" when absent; a member that is no text reads "".
QString requiredMember(const QJsonObject& body, const char* name);

// 200 with the document's indented text as "text/json".
void answerJson(httplib::Response& response, const QJsonDocument& document);
void answerJson(httplib::Response& response, const QJsonObject& object);
// {"rtnCode": code, "rtnDesc": description}
void answerStatusReply(httplib::Response& response, const QString& code, const QString& description);

// {"rtnCode": "0", "rtnDesc": the server's version, "username": the desktop's account user name}
void answerServerVersion(httplib::Response& response);

} // namespace RouteJson
