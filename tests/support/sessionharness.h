// SessionHarness: the daemon's central object in this process with a fake phone, a scripted mDNS answer and the
// account service, for the tests of pairing and session keeping; requests reach its server through curl.
#pragma once

#include "fakeaccountdaemon.h"
#include "fakephone.h"
#include "recordingfilemonitor.h"
#include "recordingmqttthread.h"
#include "scriptedmdnsquery.h"
#include "signalrecorder.h"

#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class RoFileService;
struct FileTask;
class RoTransService;

struct HttpsReply
{
    int status = 0; // 0 when no reply came
    QByteArray body;

    QJsonObject json() const;
};

// An answer of the phone with this status, body and headers.
FakeReply phoneReply(int status, const QByteArray& body = QByteArray(), const FakeHeaders& headers = {});
// The requests the phone received on path.
int requestsTo(const FakePhone& phone, const QByteArray& path);
// The last request the phone received on path; an empty one when there was none.
FakeRequest lastRequestTo(const FakePhone& phone, const QByteArray& path);
// A SignalRecorder line of sigTransferResult.
QString transferLine(const char* code, quint64 context = 0);
// What a reconnect loop that never reaches the phone reports.
QStringList givenUpLines();
// The file's content; empty when it cannot be read.
QByteArray readFileBytes(const QString& path);

// Waits for the process to end while the event loop runs; false when it did not end in time.
bool waitForProcess(QProcess& process, int timeoutMs);

// Calls a method of the daemon's interface with gdbus while the event loop runs, which answers it; gdbus's output,
// or an empty text when the call failed.
QString gdbusCall(const QString& method, const QStringList& arguments = {});

// How long a call of a method of the daemon's interface takes over the bus from another connection on another
// thread, while the event loop runs and answers it; -1 without a reply.
qint64 timedDaemonCall(const QString& method);

// One curl request to the daemon's server; the event loop runs while it is awaited.
class HttpsCall
{
public:
    HttpsCall(int port, const QByteArray& method, const QString& path, const QStringList& headers,
              const QByteArray& body = QByteArray(), const QStringList& curlOptions = {});
    // Waits for the reply; false when curl did not end in time.
    bool wait(int timeoutMs = 10000);
    HttpsReply reply() const { return m_reply; }

private:
    QProcess m_curl;
    HttpsReply m_reply;
};

class SessionHarness
{
public:
    static const QString kPhoneHostId;
    static const QString kPhoneKey;
    static const QString kPhoneName;
    static const QString kAccountUser;

    // Loads daemon settings with a certificate folder in HOME, the listener on loopback and the extra INI lines.
    static void loadSettings(const QString& extraIni = QString());

    SessionHarness();
    ~SessionHarness();

    // The account service with kAccountUser signed in (see setSignedIn), the phone answering 200 to "/grant",
    // "/heartbeat", "/echo" and "/interrupt" and announced at its address, then the central object, initialised, with
    // its and the first transport's signals recorded. exportOnBus also takes "com.vorlen.daemon" and exports the object
    // at "/daemon/fileservice".
    bool start(bool exportOnBus = false);

    RoFileService& service() { return *m_service; }
    // The first, second or third transport service.
    RoTransService& transport(int instance = 1);
    // Waits until the transport service holds no job, then delivers what its jobs sent; false when it stayed busy.
    bool waitIdle(int instance, int timeoutMs = 10000);
    FakePhone& phone() { return m_phone; }
    FakeAccountDaemon& account() { return m_account; }
    ScriptedMdnsQuery& mdns() { return m_mdns; }
    // The central object's cloud session, which records its starts and stops.
    RecordingMqttThread& cloudSession() { return *m_cloudSession; }
    // The watcher of opened phone files, which records its calls.
    RecordingFileMonitor& monitor() { return *m_monitor; }
    // Signals of the central object, and of the first transport service, as SignalRecorder lines; a
    // TransferResult and a ConnectAck print as their code.
    SignalRecorder& events() { return *m_events; }
    SignalRecorder& transportEvents() { return *m_transportEvents; }
    int port() const;
    int status() const;

    // The phone's "/grant" body, with the check code when one is given.
    QJsonObject grantBody(const QString& checkCode) const;
    // The body with the daemon's check code.
    QJsonObject pairingBody() const;
    std::unique_ptr<HttpsCall> startGrant(const QByteArray& body, bool withVersion = true);
    std::unique_ptr<HttpsCall> startGrant(const QJsonObject& body) { return startGrant(compact(body)); }
    HttpsReply postGrant(const QByteArray& body, bool withVersion = true);
    HttpsReply postGrant(const QJsonObject& body, bool withVersion = true)
    {
        return postGrant(compact(body), withVersion);
    }
    // The phone's version and host headers, with its ticket unless signedWith is empty, as curl header lines.
    QStringList phoneHeaders(const QString& signedWith = kPhoneKey) const;
    // The header of a fresh ticket of the phone signed with signedWith.
    static QString ticketHeader(const QString& signedWith = kPhoneKey);
    // A GET by the phone, with its ticket unless signedWith is empty.
    HttpsReply phoneGet(const QString& path, const QString& signedWith = kPhoneKey);
    std::unique_ptr<HttpsCall> startPhoneGet(const QString& path, const QString& signedWith = kPhoneKey);
    // Asks for the pairing text and pairs with the check code; true once the phone is matched.
    bool pair();
    // Starts exported on the bus and pairs, then forgets the signals and phone requests of pairing; false when the
    // phone was not matched.
    bool startPaired();
    // Requests leave from this local address (curl --interface).
    void setSourceAddress(const QString& address) { m_sourceAddress = address; }
    // Before start: whether kAccountUser is signed in to the account service when the object starts (the default).
    void setSignedIn(bool signedIn) { m_signedIn = signedIn; }
    // Before start: the transport service of this instance (1 to 3) runs its jobs with runner.
    void setTaskRunner(int instance, std::function<int(const FileTask&)> runner)
    {
        m_runners[instance] = std::move(runner);
    }

private:
    static QByteArray compact(const QJsonObject& body);
    QStringList curlOptions() const;

    FakeAccountDaemon m_account;
    FakePhone m_phone;
    ScriptedMdnsQuery m_mdns;
    std::unique_ptr<RoFileService> m_service;
    RecordingMqttThread* m_cloudSession = nullptr; // owned by m_service
    RecordingFileMonitor* m_monitor = nullptr;
    std::unique_ptr<SignalRecorder> m_events;
    std::unique_ptr<SignalRecorder> m_transportEvents;
    bool m_exported = false;
    QString m_sourceAddress;
    bool m_signedIn = true;
    QHash<int, std::function<int(const FileTask&)>> m_runners;
};
