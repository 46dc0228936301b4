// SessionKeeping: keeping the session with the paired phone: the heartbeat, echo and interrupt both ways, the
// phone's exit notice and the mDNS search for the phone.
#pragma once

#include "phoneclient.h"
#include "phonesearch.h"
#include "transferresult.h"
#include "utils/daemonrecords.h"

#include <QObject>
#include <QStringList>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <future>

class PhoneJobLink;
class QTimer;
class TransportStop;
class TransServiceHost;

class SessionKeeping : public QObject
{
    Q_OBJECT
public:
    // busy counts the transport's running jobs, which stand in for beats; serving tells whether its workers run.
    SessionKeeping(TransServiceHost& host, PhoneJobLink& link, PhoneSearch& search, const TransportStop& stop,
                   const std::atomic_int& busy, std::function<bool()> serving);

    // Starts or stops the heartbeat to the paired phone; main thread. A start begins with no failed beat.
    void setHeartbeat(bool on);
    // The heartbeat timer runs: a phone is being watched.
    bool isHeartbeatActive() const { return m_heartbeatActive; }
    // The failed beats in a row; main thread.
    int heartbeatMisses() const { return m_heartbeatMisses; }
    // Waits for the beat in flight.
    void joinHeartbeat();

    void echoTask(const FileTask& task);
    void interruptTask(const FileTask& task);
    void mdnsQueryTask(const FileTask& task);
    // "https://<address>:<port>" of each device that announces hostId on a port, from peerAddress when one is
    // given, in the order of the answers.
    static QStringList phoneAddresses(const QList<AnnouncedDevice>& devices, const QString& hostId,
                                      const QString& peerAddress = QString());

    // Routes
    void heartbeatService(const httplib::Request& request, httplib::Response& response);
    void echoService(const httplib::Request& request, httplib::Response& response);
    void interruptService(const httplib::Request& request, httplib::Response& response);
    void exitPcService(const httplib::Request& request, httplib::Response& response);

signals:
    void sigEchoResult(const TaskResult& result, qulonglong context);
    void sigInterruptResult(const TaskResult& result, qulonglong context);
    void sigTransferResult(const TransferResult& transResult, qulonglong context);
    void sigMdnsQuery(const QString& hostname);

private:
    void heartbeatTask();
    // The outcome of a beat, on the main thread; session is the heartbeat start it was sent in.
    void applyBeat(quint64 session, const RequestOutcome& outcome);
    // The outcome of one GET to the phone with the ticket headers.
    RequestOutcome getFromPhone(const char* path, const ClientTimeouts& timeouts) const;

    TransServiceHost& m_host;
    PhoneJobLink& m_link;
    PhoneSearch& m_phoneSearch;
    const TransportStop& m_stop;
    const std::atomic_int& m_busyCount;
    const std::function<bool()> m_serving;

    std::atomic_bool m_heartbeatActive{false};
    // Main thread only: the timer, the failed beats in a row and the heartbeat's start count, which tells the
    // outcome of a beat of an earlier start from a current one.
    QTimer* m_heartbeatTimer = nullptr;
    int m_heartbeatMisses = 0;
    quint64 m_heartbeatSession = 0;
    // The beat in flight, joined before a new one starts and when the service stops.
    std::future<void> m_beat;
};
