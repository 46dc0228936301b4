// PhonePushes: what the phone pushes to the desktop: files raw or multipart, their resume points, texts and the
// phone's new address; the free-name rule and the small JSON replies.
#include "phonepushes.h"

#include "httpstatus.h"
#include "incomingfile.h"
#include "phonejoblink.h"
#include "phoneprotocol.h"
#include "phoneserver.h"
#include "resultcodes.h"
#include "routejson.h"
#include "storage/downloadhistoryinfo.h"
#include "transferjob.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/paths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>

#include <optional>
#include <stdexcept>

namespace {

constexpr int kMaxPort = 65535;
constexpr int kMaxResumePoints = 1000;

// Raises the busy count for the life of a route, whatever way it ends.
class BusyMark
{
public:
    explicit BusyMark(std::atomic_int& count) : m_count(count) { ++m_count; }
    ~BusyMark() { --m_count; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    std::atomic_int& m_count;
};

TransferResult fileResult(const QString& info, const char* code, quint64 size, quint64 taskId)
{
    TransferResult result;
    result.info = info;
    result.code = QLatin1String(code);
    result.size = size;
    result.taskId = taskId;
    return result;
}

// Closes the file and moves it to its final name when it is complete. A failed file keeps its temporary file
// only when a record can resume it; a file whose temporary file is gone was not received.
TransferResult completeFile(IncomingFile& file, quint64 taskId, bool resumable)
{
    const bool closed = file.close();
    const quint64 size = static_cast<quint64>(file.wholeLength());
    if (!closed || !file.isComplete()) {
        if (!resumable) {
            file.removeTemp();
        }
        return fileResult(file.name(), ResultCode::FileReceiveFailed, size, taskId);
    }
    const QString path = file.moveToFreeName();
    return path.isEmpty() ? fileResult(file.name(), ResultCode::FileReceiveFailed, size, taskId)
                          : fileResult(path, ResultCode::FileReceived, size, taskId);
}

// A task id the phone can resume under: a decimal number above 0; 0 for anything else.
quint64 usableTaskId(const QString& text)
{
    bool isNumber = false;
    const quint64 taskId = text.toULongLong(&isNumber);
    return isNumber ? taskId : 0;
}

bool isReceived(const TransferResult& result)
{
    return result.code == QLatin1String(ResultCode::FileReceived);
}

void answerSuccess(httplib::Response& response)
{
    response.set_content(PhoneProtocol::jsonFromMap({{QStringLiteral("rtnCode"), QStringLiteral("0")},
                                                     {QStringLiteral("rtnDesc"), QStringLiteral("success")}})
                             .toStdString(),
                         "text/json");
    response.status = HttpStatus::Ok;
}

// One resume point of the "/breakpointTransmission" body; an error text when the element is unusable. writers
// holds the temporary files being written.
std::optional<QString> resumePoint(const QJsonValue& element, HeldKeys<QString>& writers, QJsonArray& points)
{
    const QJsonObject object = element.toObject();
    for (const char* name : {"name", "hash", "taskID"}) {
        if (!object.contains(QLatin1String(name))) {
            return QStringLiteral("missing ") + QLatin1String(name);
        }
    }
    const QString taskIdText = RouteJson::member(object, "taskID");
    const QString rawName = RouteJson::member(object, "name");
    const QString hash = RouteJson::member(object, "hash");
    if (taskIdText.isEmpty() || rawName.isEmpty() || hash.isEmpty()) {
        return QStringLiteral("Parameters are missing");
    }
    const QString name = receivedFileName(RouteJson::percentDecoded(rawName));
    if (name.isEmpty()) {
        return QStringLiteral("invalid file name");
    }
    const quint64 taskId = usableTaskId(taskIdText);
    // The query may reset the task's file: not while an upload writes it.
    const QString temp = DownloadHistoryInfo::instance()->tempFileName(taskId);
    std::optional<HeldKeys<QString>::Hold> writer;
    if (!temp.isEmpty() && !writer.emplace(writers, temp)) {
        return QStringLiteral("upload running");
    }
    // An upload without a usable task id is never resumed: it gets no record.
    const qint64 offset = taskId == 0 ? 0 : DownloadHistoryInfo::instance()->resumeInfo(taskId, name, hash);
    qInfo().noquote() << "file name: " + logText(name) << "file hash:" + logText(hash) << "task id:" << taskId
                      << "offset:" << offset;
    points.append(
        QJsonObject{{QStringLiteral("offSet"), QString::number(offset)}, {QStringLiteral("taskID"), taskIdText}});
    return std::nullopt;
}

// "Ip" an IPv4 address in dotted form, "Port" 1-65535 as a text or a number; "" when either is unusable.
QString switchedAddress(const QJsonObject& body)
{
    const QString ip = RouteJson::member(body, "Ip");
    const QHostAddress address(ip);
    if (address.protocol() != QAbstractSocket::IPv4Protocol || address.toString() != ip) {
        return QString();
    }
    const QJsonValue portValue = body.value(QLatin1String("Port"));
    int port = 0;
    if (portValue.isString()) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        port = digits.match(portValue.toString()).hasMatch() ? portValue.toString().toInt() : 0;
    } else if (portValue.isDouble() && portValue.toDouble() == portValue.toInt()) {
        port = portValue.toInt();
    }
    if (port < 1 || port > kMaxPort) {
        return QString();
    }
    return QStringLiteral("https://%1:%2").arg(ip).arg(port);
}

} // namespace

PhonePushes::PhonePushes(PhoneJobLink& link, std::atomic_int& busyCount)
    : m_jobLink(link), m_busyCount(busyCount),
      m_pendingTexts(DaemonSettings::instance().waitingTexts(), DaemonSettings::instance().waitingTextBytes())
{
}

QString PhonePushes::receiveFolderPath() const
{
    QMutexLocker lock(&m_receiveFolderMutex);
    return receiveFolder.isEmpty() ? downloadPath() : receiveFolder;
}

void PhonePushes::receiveInPhoneFolder()
{
    QMutexLocker lock(&m_receiveFolderMutex);
    receiveFolder = downloadPath();
}

void PhonePushes::uploadService(const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader)
{
    response.status = m_jobLink.checkRequest(request.headers);
    if (response.status != HttpStatus::Ok) {
        return;
    }
    const BusyMark busy(m_busyCount);
    if (request.is_multipart_form_data()) {
        receiveMultipart(response, reader);
        return;
    }
    const QString rawName = RouteJson::percentDecoded(RouteJson::headerText(request, "fileName"));
    const QString name = receivedFileName(rawName);
    const qint64 declared = RouteJson::headerText(request, "fileLength").toLongLong();
    const quint64 taskId = usableTaskId(RouteJson::headerText(request, "taskID"));
    // The task's recorded temporary file, if any; every other upload writes a fresh one of its own.
    const QString recordedTemp = taskId == 0 ? QString() : DownloadHistoryInfo::instance()->tempFileName(taskId);
    const bool resumable = !recordedTemp.isEmpty();
    // Two writers of one temporary file would interleave their bytes.
    std::optional<HeldKeys<QString>::Hold> writer;
    if (resumable && !writer.emplace(m_tempWriters, recordedTemp)) {
        qInfo() << "uploadService: an upload of task" << taskId << "runs already";
        response.status = HttpStatus::ServerError;
        return;
    }
    const QString folder = receiveFolderPath();
    IncomingFile file(folder, name, declared);
    const bool opened = !name.isEmpty() && (resumable ? file.openToAppend(recordedTemp) : file.createFresh());
    qInfo().noquote() << "fileName： " + logText(file.tempPath()) << "taskID:" << taskId;
    if (!opened) {
        emit sigTransferResult(fileResult(rawName, ResultCode::FileReceiveFailed, declared, taskId), 0);
        response.status = HttpStatus::ServerError;
        return;
    }
    reader([this, &file](const char* data, size_t size) {
        return !TransferJob::sessionInterrupted(m_jobLink) && file.append(data, size);
    });
    if (TransferJob::sessionInterrupted(m_jobLink)) {
        file.close();
        if (!resumable) {
            file.removeTemp();
        }
        qInfo() << "The computer disconnect actively and quit uploadService";
        response.status = HttpStatus::ServerError;
        return;
    }
    const TransferResult result = completeFile(file, taskId, resumable);
    if (isReceived(result)) {
        DownloadHistoryInfo::instance()->deleteRecord(taskId);
    }
    emit sigTransferResult(result, 0);
    answerAfterBody(response, isReceived(result));
}

void PhonePushes::receiveMultipart(httplib::Response& response, const httplib::ContentReader& reader)
{
    const QString folder = receiveFolderPath();
    std::unique_ptr<IncomingFile> part;
    bool usable = true;
    bool badLength = false;
    int parts = 0;
    const auto completePart = [this, &part, &usable] {
        if (part) {
            const TransferResult result = completeFile(*part, 0, false);
            usable = usable && isReceived(result);
            part.reset();
            emit sigTransferResult(result, 0);
        }
    };
    reader(
        [&](const httplib::MultipartFormData& header) {
            completePart();
            ++parts;
            const QString rawName = QString::fromStdString(header.filename);
            const QString name = receivedFileName(rawName);
            bool isNumber = false;
            const qint64 declared = QString::fromStdString(header.name).toLongLong(&isNumber);
            if (!isNumber) {
                badLength = true;
                return false;
            }
            qInfo().noquote() << "fileName： " + logText(name);
            part = std::make_unique<IncomingFile>(folder, name, declared);
            if (name.isEmpty() || !part->createFresh()) {
                part.reset();
                emit sigTransferResult(fileResult(rawName, ResultCode::FileReceiveFailed, 0, 0), 0);
                usable = false;
                return false;
            }
            qInfo().noquote() << "file_length:  " + QString::number(declared);
            return true;
        },
        [&part](const char* data, size_t size) { return !part || part->append(data, size); });
    completePart();
    if (badLength) {
        throw std::runtime_error("part field name is no length");
    }
    if (parts == 0) {
        qInfo() << "uploadService: a body of parts without any part";
    }
    answerAfterBody(response, usable && parts > 0);
}

void PhonePushes::answerAfterBody(httplib::Response& response, bool received)
{
    if (!received) {
        response.status = HttpStatus::ServerError;
        return;
    }
    answerSuccess(response);
}

void PhonePushes::breakpointService(const httplib::Request& request, httplib::Response& response)
{
    response.status = m_jobLink.checkRequest(request.headers);
    if (response.status != HttpStatus::Ok) {
        return;
    }
    qInfo().noquote() << "recv<[" + logText(request.body) + "]";
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    if (!document.isArray()) {
        RouteJson::answerStatusReply(response, QStringLiteral("-1"), QStringLiteral("invalid json data"));
        return;
    }
    // Each item costs a record: a phone asks for the files of one transfer, not for thousands.
    if (document.array().size() > kMaxResumePoints) {
        RouteJson::answerStatusReply(response, QStringLiteral("-1"), QStringLiteral("too many items"));
        return;
    }
    QJsonArray points;
    for (const QJsonValue& element : document.array()) {
        if (const std::optional<QString> error = resumePoint(element, m_tempWriters, points)) {
            RouteJson::answerStatusReply(response, QStringLiteral("-1"), *error);
            return;
        }
    }
    RouteJson::answerJson(response, QJsonDocument(points));
}

QString PhonePushes::sharedText(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                                qint64& taskId)
{
    MappedString bodyText;
    if (!PhoneServer::readBody(request, reader, limit, bodyText)) {
        bodyText.clear();
    }
    return m_textDecoding.run([&bodyText, &taskId] {
        const QJsonObject body = RouteJson::objectBody(bodyText.data(), bodyText.size());
        const QString text = RouteJson::requiredMember(body, "text");
        if (!body.contains(QLatin1String("id"))) {
            throw std::runtime_error("missing id");
        }
        taskId = body.value(QLatin1String("id")).toInt();
        return text;
    });
}

void PhonePushes::releaseTextRoom(qint64 room)
{
    m_pendingTexts.giveBack(room);
    if (room >= kLargeTextRoom) {
        m_textDecoding.giveBackMemory();
    }
}

void PhonePushes::shareTextService(const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& reader)
{
    response.status = m_jobLink.checkRequest(request.headers);
    if (response.status != HttpStatus::Ok) {
        return;
    }
    // The text's room among those waiting for the bus is taken before its body is read: its announced length, or
    // the most a text may have, twice, as the text is held in UTF-16.
    const quint64 announced = request.get_header_value<uint64_t>("Content-Length");
    const qint64 bodyLimit = request.has_header("Content-Length") && announced < quint64(kSharedTextLimit)
                                 ? qint64(announced)
                                 : kSharedTextLimit;
    const qint64 room = 2 * bodyLimit;
    if (!m_pendingTexts.take(room)) {
        qInfo() << "shareTextService: too many texts wait for the bus";
        response.status = HttpStatus::ServerError;
        return;
    }
    auto roomTaken = qScopeGuard([this, room] { releaseTextRoom(room); });
    qint64 taskId = 0;
    const QString text = sharedText(request, reader, size_t(bodyLimit), taskId);
    // A shared text is often a password: only its length reaches the log.
    qInfo().noquote() << "文本内容为:" << QStringLiteral("(%1 characters)").arg(text.size()) << "taskid为：" << taskId;
    roomTaken.dismiss();
    QMetaObject::invokeMethod(
        this, [this, taskId, text, room] { relayText(static_cast<quint64>(taskId), text, room); },
        Qt::QueuedConnection);
    answerSuccess(response);
}

void PhonePushes::relayText(quint64 taskId, const QString& text, qint64 room)
{
    // The central object puts the text on the session bus as it handles the signal. The bus reads what a connection
    // sends in order, so its answer to a call sent after the text tells that the text has left this process.
    emit sigShareText(taskId, text, 0);
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    auto* sent = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(sent, &QDBusPendingCallWatcher::finished, this, [this, room](QDBusPendingCallWatcher* answered) {
        releaseTextRoom(room);
        answered->deleteLater();
    });
}

void PhonePushes::switchNetwork(const httplib::Request& request, httplib::Response& response)
{
    response.status = m_jobLink.checkRequest(request.headers);
    if (response.status != HttpStatus::Ok) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    if (!document.isObject()) {
        RouteJson::answerStatusReply(response, QStringLiteral("-1"), QStringLiteral("invalid json data"));
        return;
    }
    const QJsonObject body = document.object();
    for (const char* name : {"Ip", "Port"}) {
        if (!body.contains(QLatin1String(name))) {
            RouteJson::answerStatusReply(response, QStringLiteral("-1"), QStringLiteral("missing ") + name);
            return;
        }
    }
    const QString url = switchedAddress(body);
    if (url.isEmpty()) {
        RouteJson::answerStatusReply(response, QStringLiteral("-1"), QStringLiteral("invalid address"));
        return;
    }
    emit sigPhoneMoved(url);
    qInfo().noquote() << "switchNetwork:" + url;
    RouteJson::answerServerVersion(response);
}
