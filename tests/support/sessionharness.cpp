// SessionHarness: set-up of the fakes and the central object, and the phone's requests through curl.
#include "sessionharness.h"

#include "resultcodes.h"

#include "core/rofileservice.h"
#include "fixturefiles.h"
#include "phonelink/rotransservice.h"
#include "rofileservicetestaccess.h"
#include "transferresult.h"
#include "utils/crypto.h"
#include "utils/daemonrecords.h"
#include "utils/daemonsettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

namespace {

const QString kServiceName = QStringLiteral("com.vorlen.daemon");
const QString kObjectPath = QStringLiteral("/daemon/fileservice");

QString transferCode(const void* value)
{
    // The recorder hands over an untyped pointer, and the cast relies on the type name under which
    // kFormatters lists this function.
    return static_cast<const TransferResult*>(value)->code;
}

QString grantCode(const void* value)
{
    return QString::number(static_cast<const ConnectAck*>(value)->code);
}

// The keys pick the cast, so a name paired with the wrong function would read the value as another
// type.
const QHash<QByteArray, SignalRecorder::Formatter> kFormatters{{"TransferResult", &transferCode},
                                                               {"ConnectAck", &grantCode}};

} // namespace

// The mDNS announcement, the grant body and the tickets all use this id, so that they speak of one
// and the same phone.
const QString SessionHarness::kPhoneHostId = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
// Sent as auth_key in the grant and used by default to sign the tickets that follow.
const QString SessionHarness::kPhoneKey = QStringLiteral("Ph0neKeyPh0neKey");
const QString SessionHarness::kPhoneName = QStringLiteral("Pixel");
const QString SessionHarness::kAccountUser = QStringLiteral("alice");

QJsonObject HttpsReply::json() const
{
    // A body that is not JSON, or whose top level is not an object, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

HttpsCall::HttpsCall(int port, const QByteArray& method, const QString& path, const QStringList& headers,
                     const QByteArray& body, const QStringList& curlOptions)
{
    // -s keeps progress output away, and -k accepts a certificate that curl can't verify. The body
    // goes to stdout and -w adds a newline and the status after it, which wait() takes apart
    // again.
    QStringList arguments{QStringLiteral("-sk"),
                          QStringLiteral("-o"),
                          QStringLiteral("-"),
                          QStringLiteral("-w"),
                          QStringLiteral("\n%{http_code}"),
                          QStringLiteral("-X"),
                          QString::fromLatin1(method)};
    arguments << curlOptions;
    for (const QString& header : headers) {
        arguments << QStringLiteral("-H") << header;
    }
    // Null and empty differ here: the default QByteArray() sends no body at all, while an empty
    // but non-null one sends a body of length 0.
    if (!body.isNull()) {
        arguments << QStringLiteral("--data-binary") << QStringLiteral("@-");
    }
    arguments << QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path);
    // start() returns at once and QProcess buffers what is written, so the constructor doesn't
    // wait for the request.
    m_curl.start(QStringLiteral("curl"), arguments);
    m_curl.write(body);
    // curl reads its data up to the end of its input, so with a body the request would not go out
    // while this channel stays open.
    m_curl.closeWriteChannel();
}

FakeReply phoneReply(int status, const QByteArray& body, const FakeHeaders& headers)
{
    FakeReply answer;
    answer.status = status;
    answer.body = body;
    answer.headers = headers;
    return answer;
}

int requestsTo(const FakePhone& phone, const QByteArray& path)
{
    int count = 0;
    for (const FakeRequest& request : phone.requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

bool waitForProcess(QProcess& process, int timeoutMs)
{
    // QProcess::waitForFinished would block this thread, and objects living on it could not answer
    // the process being waited for.
    return QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

FakeRequest lastRequestTo(const FakePhone& phone, const QByteArray& path)
{
    // The scan goes on to the end, so a later match replaces an earlier one.
    FakeRequest last;
    for (const FakeRequest& request : phone.requests()) {
        if (request.path == path) {
            last = request;
        }
    }
    return last;
}

QString transferLine(const char* code, quint64 context)
{
    // Has to match the recorder's text exactly, where transferCode prints a TransferResult as its
    // bare code.
    return QStringLiteral("sigTransferResult(%1, %2)").arg(QLatin1String(code)).arg(context);
}

QStringList givenUpLines()
{
    QStringList results;
    // Five failed connects come first and the closing reconnect failure last, each with context 0;
    // tests that compare the list depend on this order.
    for (int i = 0; i < 5; ++i) {
        results << transferLine(ResultCode::TransferConnectFailed);
    }
    return results << transferLine(ResultCode::ReconnectFailed);
}

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString gdbusCall(const QString& method, const QStringList& arguments)
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), kServiceName,
                            QStringLiteral("--object-path"), kObjectPath, QStringLiteral("--method"),
                            QStringLiteral("com.vorlen.daemon.fileservice.") + method} +
                    arguments);
    // A non-zero exit, such as for a D-Bus error reply, gives the same empty text as a timeout.
    if (!waitForProcess(gdbus, 10000) || gdbus.exitCode() != 0) {
        return QString();
    }
    return QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
}

qint64 timedDaemonCall(const QString& method)
{
    qint64 elapsed = -1;
    // The caller gets a named connection of its own, so that the call crosses the bus instead of
    // using the connection that exports the object. elapsed is captured by reference, so the
    // thread must end before this function returns.
    QThread* caller = QThread::create([&elapsed, method] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
        const QDBusMessage call = QDBusMessage::createMethodCall(
            kServiceName, kObjectPath, QStringLiteral("com.vorlen.daemon.fileservice"), method);
        QElapsedTimer timer;
        timer.start();
        // The limit of 5 s is below the 6 s waited outside, so a call that gets no reply normally
        // ends first. An error reply leaves elapsed at -1.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            elapsed = timer.elapsed();
        }
    });
    caller->start();
    // Polling keeps this thread's event loop running, which the exported object needs to answer.
    // If time runs out, the plain wait still holds until the thread is done, as deleting a running
    // QThread aborts the program.
    if (!QTest::qWaitFor([caller] { return caller->isFinished(); }, 6000)) {
        caller->wait();
    }
    delete caller;
    // Frees the name; otherwise the next connectToBus with it would return this old connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
    return elapsed;
}

bool HttpsCall::wait(int timeoutMs)
{
    if (!waitForProcess(m_curl, timeoutMs)) {
        return false;
    }
    const QByteArray output = m_curl.readAllStandardOutput();
    // The last newline is the one -w added, whatever the body holds: "a\nb\n200" gives body "a\nb"
    // and status 200. Without output split is -1, which gives status 0 and an empty body. curl
    // prints 000 when no reply came, which is 0 as well.
    const int split = output.lastIndexOf('\n');
    m_reply.status = output.mid(split + 1).toInt();
    m_reply.body = output.left(qMax(split, 0));
    return true;
}

void SessionHarness::loadSettings(const QString& extraIni)
{
    DaemonSettings::load(writeDaemonSettings(loopbackDaemonIni() + extraIni));
}

SessionHarness::SessionHarness() = default;

SessionHarness::~SessionHarness()
{
    // Leaving the bus comes first, so that no further call reaches the object while it is taken
    // down.
    if (m_exported) {
        QDBusConnection::sessionBus().unregisterObject(kObjectPath);
        QDBusConnection::sessionBus().unregisterService(kServiceName);
    }
    // The transport's workers emit straight into the recorders: they go once every thread has ended.
    if (m_service) {
        m_service->shutdown();
    }
    m_transportEvents.reset();
    // The recorders were made on objects that m_service holds, so they go before it.
    m_events.reset();
    m_service.reset();
    m_phone.stop();
}

bool SessionHarness::start(bool exportOnBus)
{
    // The record types are registered before the recorders and the bus export deal with signals
    // that carry them.
    registerDaemonRecordTypes();
    m_account.setUser(m_signedIn ? kAccountUser : QString(), m_signedIn);
    // Each entry is a method and a path parted by one space: "POST /grant" sets the reply for POST
    // on /grant.
    for (const QByteArray& route : {"POST /grant", "GET /heartbeat", "GET /echo", "GET /interrupt"}) {
        m_phone.setReply(route.split(' ').first(), route.split(' ').last(), FakeReply());
    }
    if (!m_account.start() || !m_phone.start()) {
        // m_service is still null here, so after a false the accessors that reach into it must not
        // be used.
        return false;
    }
    // Comes after the phone's start, so that the port announced is the one it listens on.
    m_mdns.setDevices({{QStringLiteral("127.0.0.1"), m_phone.port(), kPhoneHostId}});
    auto cloudSession = std::make_unique<RecordingMqttThread>();
    // The pointer is kept before the move, which leaves the unique_ptr empty. It is valid as long
    // as m_service lives.
    m_cloudSession = cloudSession.get();
    m_service = std::make_unique<RoFileService>(m_mdns, std::move(cloudSession));
    // Has to come before transport() is taken for the recorder below, which would otherwise watch
    // a service that is then replaced. An instance without a runner gets an empty function from
    // value().
    if (!m_runners.isEmpty()) {
        RoFileServiceTestAccess::replaceTransServices(*m_service, [this](int instance, TransportServices& services) {
            services.runTask = m_runners.value(instance);
        });
    }
    m_monitor = new RecordingFileMonitor;
    RoFileServiceTestAccess::replaceFileMonitor(*m_service, m_monitor);
    // Both recorders are in place before init(), so signals sent during the initialisation are
    // recorded too.
    m_events = std::make_unique<SignalRecorder>(m_service.get(), kFormatters);
    m_transportEvents = std::make_unique<SignalRecorder>(&transport(), kFormatters);
    m_service->init();
    if (!exportOnBus) {
        return true;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered only once the name was obtained; a name that another process holds
    // makes start() return false.
    m_exported = bus.registerService(kServiceName) &&
                 bus.registerObject(kObjectPath, m_service.get(),
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    return m_exported;
}

RoTransService& SessionHarness::transport(int instance)
{
    // Instances count from 1 and the container from 0, so instance 1 is element 0 and 0 is not a
    // valid argument.
    return *RoFileServiceTestAccess::transServices(*m_service).at(size_t(instance - 1));
}

bool SessionHarness::waitIdle(int instance, int timeoutMs)
{
    RoTransService& service = transport(instance);
    if (!QTest::qWaitFor([&service] { return service.queue().heldIds().isEmpty(); }, timeoutMs)) {
        return false;
    }
    // A job sends its results before it leaves the queue's ids.
    QCoreApplication::processEvents();
    return true;
}

int SessionHarness::port() const
{
    return RoFileServiceTestAccess::port(*m_service);
}

int SessionHarness::status() const
{
    return RoFileServiceTestAccess::status(*m_service);
}

QJsonObject SessionHarness::grantBody(const QString& checkCode) const
{
    QJsonObject body{{QStringLiteral("auth_hostid"), kPhoneHostId},
                     {QStringLiteral("auth_key"), kPhoneKey},
                     {QStringLiteral("auth_hostname"), kPhoneName},
                     {QStringLiteral("auth_version"), QStringLiteral("4.2.0")},
                     {QStringLiteral("lan"), QStringLiteral("1")}};
    // Without a code the field is left out, not sent empty.
    if (!checkCode.isEmpty()) {
        body.insert(QStringLiteral("check_code"), checkCode);
    }
    return body;
}

QJsonObject SessionHarness::pairingBody() const
{
    // The code is read from the service at each call, so build the body after the code was set, as
    // pair() does.
    return grantBody(RoFileServiceTestAccess::checkCode(*m_service));
}

QByteArray SessionHarness::compact(const QJsonObject& body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::unique_ptr<HttpsCall> SessionHarness::startGrant(const QByteArray& body, bool withVersion)
{
    QStringList headers{QStringLiteral("Content-Type: text/json")};
    if (withVersion) {
        headers << QStringLiteral("X-KESH-Version: 13");
    }
    return std::make_unique<HttpsCall>(port(), "POST", QStringLiteral("/grant"), headers, body, curlOptions());
}

HttpsReply SessionHarness::postGrant(const QByteArray& body, bool withVersion)
{
    const std::unique_ptr<HttpsCall> call = startGrant(body, withVersion);
    // A timeout gives a default reply with status 0, the same as a request without an answer.
    return call->wait() ? call->reply() : HttpsReply();
}

QStringList SessionHarness::phoneHeaders(const QString& signedWith) const
{
    // The host header names the daemon by its own id, while the ticket below is made with the
    // phone's id.
    QStringList headers{QStringLiteral("X-KESH-Version: 13"),
                        QStringLiteral("X-KESH-Host: ") + RoFileServiceTestAccess::hostId(*m_service)};
    if (!signedWith.isEmpty()) {
        headers << ticketHeader(signedWith);
    }
    return headers;
}

QString SessionHarness::ticketHeader(const QString& signedWith)
{
    // The ticket carries the current time, so build the header anew for each request instead of
    // keeping it.
    return QStringLiteral("X-KESH-Ticket: ") +
           requestTicket(signedWith, kPhoneHostId, QDateTime::currentSecsSinceEpoch());
}

std::unique_ptr<HttpsCall> SessionHarness::startPhoneGet(const QString& path, const QString& signedWith)
{
    return std::make_unique<HttpsCall>(port(), "GET", path, phoneHeaders(signedWith), QByteArray(), curlOptions());
}

HttpsReply SessionHarness::phoneGet(const QString& path, const QString& signedWith)
{
    const std::unique_ptr<HttpsCall> call = startPhoneGet(path, signedWith);
    return call->wait() ? call->reply() : HttpsReply();
}

bool SessionHarness::pair()
{
    // Has to precede pairingBody(), which reads the check code that this request for the pairing
    // text brings about.
    m_service->currentStatus(0);
    const HttpsReply reply = postGrant(pairingBody());
    if (reply.status != 200) {
        return false;
    }
    // The 200 may reach curl before the central object has changed its status, so the match is
    // awaited for up to 5 s.
    return QTest::qWaitFor([this] { return status() == TransServiceHost::StatusMatched; }, 5000);
}

bool SessionHarness::startPaired()
{
    if (!start(true) || !pair()) {
        return false;
    }
    // Cleared only after the match, so that a test sees just what follows pairing.
    m_events->clear();
    m_transportEvents->clear();
    m_phone.clearRequests();
    return true;
}

QStringList SessionHarness::curlOptions() const
{
    // Without an address the list is empty and the system picks the source address.
    return m_sourceAddress.isEmpty() ? QStringList() : QStringList{QStringLiteral("--interface"), m_sourceAddress};
}
