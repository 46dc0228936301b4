// FakePhone::loadScript: routes and replies from a JSON script.
#include "fakephone.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Turns a JSON script into the routes a FakePhone serves. loadScript reads the file and gives each
// entry of "routes" to parseRoute, which gives each entry of its "replies" to parseReply. Absent
// keys fall back to defaults, and the first error stops the parsing, with its text in *error and
// false handed up to the caller.
const QMap<QString, FakeReply::Action>& actions()
{
    // Stream has no name here, since its bytes come from a function, which JSON cannot hold.
    static const QMap<QString, FakeReply::Action> names = {
        {QStringLiteral("answer"), FakeReply::Action::Answer},
        {QStringLiteral("silence"), FakeReply::Action::Silence},
        {QStringLiteral("close"), FakeReply::Action::Close},
    };
    return names;
}

bool parseReply(const QJsonObject& object, FakeReply& reply, QString* error)
{
    const QString action = object.value(QStringLiteral("action")).toString(QStringLiteral("answer"));
    if (!actions().contains(action)) {
        *error = QStringLiteral("unknown action \"%1\"").arg(action);
        return false;
    }
    reply.action = actions().value(action);
    reply.status = object.value(QStringLiteral("status")).toInt(200);
    const QJsonObject headers = object.value(QStringLiteral("headers")).toObject();
    for (auto header = headers.begin(); header != headers.end(); ++header) {
        reply.headers.append({header.key().toUtf8(), header.value().toString().toUtf8()});
    }
    reply.body = object.value(QStringLiteral("body")).toString().toUtf8();
    reply.bodyFile = object.value(QStringLiteral("bodyFile")).toString();
    reply.delayMs = object.value(QStringLiteral("delayMs")).toInt();
    reply.chunkBytes = object.value(QStringLiteral("chunkBytes")).toInt();
    reply.chunkIntervalMs = object.value(QStringLiteral("chunkIntervalMs")).toInt();
    // Falls back to the default of FakeReply, whereas the delay and chunk values above fall back
    // to 0, which turns them off.
    reply.writeBytes = object.value(QStringLiteral("writeBytes")).toInt(reply.writeBytes);
    return true;
}

bool parseRoute(const QJsonObject& object, FakeRoute& route, QString* error)
{
    route.method = object.value(QStringLiteral("method")).toString(QStringLiteral("GET")).toUtf8();
    route.path = object.value(QStringLiteral("path")).toString().toUtf8();
    route.saveBodyTo = object.value(QStringLiteral("saveBodyTo")).toString();
    route.readChunkBytes = object.value(QStringLiteral("readChunkBytes")).toInt();
    route.readPauseMs = object.value(QStringLiteral("readPauseMs")).toInt();
    // nextReply compares paths exactly, and a request's path normally starts with a slash. error
    // is written without a check, so callers must pass a valid pointer.
    if (!route.path.startsWith('/')) {
        *error = QStringLiteral("route without a path");
        return false;
    }
    for (const QJsonValue& value : object.value(QStringLiteral("replies")).toArray()) {
        FakeReply reply;
        if (!parseReply(value.toObject(), reply, error)) {
            return false;
        }
        // Repeats a reply in the sequence: A with times 2 followed by B answers A, A, B and then B
        // again. A times of 0 leaves the reply out.
        for (int times = value.toObject().value(QStringLiteral("times")).toInt(1); times > 0; --times) {
            route.replies.append(reply);
        }
    }
    return true;
}

} // namespace

bool FakePhone::loadScript(const QString& path, QList<FakeRoute>& routes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        *error = parseError.errorString();
        return false;
    }
    // Earlier contents survive a file that cannot be read or parsed; after a bad route, routes
    // holds the entries before it.
    routes.clear();
    for (const QJsonValue& value : document.object().value(QStringLiteral("routes")).toArray()) {
        FakeRoute route;
        if (!parseRoute(value.toObject(), route, error)) {
            return false;
        }
        routes.append(route);
    }
    return true;
}
