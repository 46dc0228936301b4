// RoFileServiceTestAccess: reads the central object's private state in tests.
#pragma once

#include "core/historypanels.h"
#include "core/rofileservice.h"
#include "phonelink/rofilemonitor.h"
#include "phonelink/rotransservice.h"

#include <QTimer>

#include <array>
#include <functional>

// Lets tests read, set and call the private parts of a RoFileService. The functions are static and
// keep no state, so what they change lives in the service passed in. The replace functions come
// first, before init, since they delete objects the service already made; afterwards a test sets
// session fields and calls the handlers directly, as if a transport service had reported. Some
// getters return copies, others pointers or references to live members.
class RoFileServiceTestAccess
{
public:
    static QString authKey(const RoFileService& s) { return s.m_authKey; }
    static QString checkCode(const RoFileService& s) { return s.m_checkCode; }
    static QString pairingText(const RoFileService& s) { return s.m_pairingText; }
    static QString hostId(const RoFileService& s) { return s.m_hostId; }
    static int port(const RoFileService& s) { return s.m_port; }
    static AccountClientAddress accountClient(const RoFileService& s) { return s.m_accountClient; }
    static QString clientId(const RoFileService& s) { return s.m_clientId; }
    // The service keeps ownership; the pointer is good only as long as the service holds this
    // thread object.
    static MqttThread* mqttThread(const RoFileService& s) { return s.m_mqttThread.get(); }
    static QTimer* retryTimer(const RoFileService& s) { return s.m_retryTimer; }
    static void startTunnel(RoFileService& s, const N2nConfig& config, bool forPhone)
    {
        s.startTunnel(config, forPhone);
    }
    static void stopPhoneTunnel(RoFileService& s) { s.stopPhoneTunnel(); }
    static bool phoneTunnelHeld(const RoFileService& s) { return s.m_phoneTunnelHeld; }
    // Clears the flag alone, without running the service's own stop as stopPhoneTunnel does.
    static void forgetPhoneTunnel(RoFileService& s) { s.m_phoneTunnelHeld = false; }
    // What a failed grant does: the session services stop and start again.
    static void resetService(RoFileService& s) { s.resetService(); }

    // Before init: the service takes monitor in place of its own.
    static void replaceFileMonitor(RoFileService& s, RoFileMonitor* monitor)
    {
        // Pointers to the former monitor dangle from here on.
        delete s.m_fileMonitor;
        // As its parent, the service deletes the monitor, so it must come from new and the test
        // must not delete it.
        monitor->setParent(&s);
        s.m_fileMonitor = monitor;
    }
    // Before init: the three transport services are made again with the services that adapt gives them, which
    // gets the instance number (1 to 3), e.g. a job runner or a handout observer of a test.
    static void replaceTransServices(RoFileService& s,
                                     const std::function<void(int instance, TransportServices& services)>& adapt)
    {
        // Raised before each adapt call, so the services get 1, 2 and 3 in the order in which
        // transServices lists them.
        int instance = 0;
        // Walks the addresses of the member pointers, so that the assignment at the end changes
        // the service itself and not a local copy.
        for (RoTransService** transport : {&s.m_transService1, &s.m_transService2, &s.m_transService3}) {
            delete *transport;
            // Fetched anew for each instance, so a callback that adapt sets for instance 1 is not
            // carried over into instance 2.
            TransportServices services = s.transportServices();
            adapt(++instance, services);
            *transport = new RoTransService(&s, services);
        }
    }
    // Index 0 is instance 1. The array holds copies of the pointers, so one fetched before
    // replaceTransServices points to deleted objects.
    static std::array<RoTransService*, 3> transServices(const RoFileService& s)
    {
        return {s.m_transService1, s.m_transService2, s.m_transService3};
    }
    // Writes the field only; nothing else the service may do on a change of status runs.
    static void setStatus(RoFileService& s, int status) { s.m_status = status; }
    static int status(const RoFileService& s) { return s.m_status; }
    static QTimer* idleTimer(const RoFileService& s) { return s.m_idleTimer; }
    static quint32 openHistoryPanels(const RoFileService& s) { return s.m_historyPanels->total(); }
    static void setUrlOpener(RoFileService& s, RoFileService::UrlOpener opener) { s.m_urlOpener = std::move(opener); }
    static QMap<QString, quint64> copyBatches(const RoFileService& s) { return s.m_copyBatches; }
    static QMap<quint64, QString> sharePeers(RoFileService& s)
    {
        // The returned map is copied before the lock is released, so the caller can read it while
        // other threads change the original.
        QMutexLocker lock(&s.m_shareLock);
        return s.m_sharePeers;
    }
    // Hands out the live object, so changes made through it reach the service.
    static ShareAnswers& shareAnswers(RoFileService& s) { return s.m_shareAnswers; }
    static CancelSet& cancels(RoFileService& s) { return s.m_cancels; }

    // Session state
    static bool isStarted(const RoFileService& s) { return s.m_started; }
    static void setHostId(RoFileService& s, const QString& hostId) { s.m_hostId = hostId; }
    static void setPhoneUrl(RoFileService& s, const QString& url)
    {
        // The url is written under the mutex, unlike the host id above.
        QMutexLocker lock(&s.m_phoneMutex);
        s.m_phoneUrl = url;
    }
    static int stop(RoFileService& s) { return s.stop(); }

    // What the transport services report
    static void grantRequest(RoFileService& s, const ConnectReq& req) { s.handleGrantRequest(req, ConnectRes()); }
    static void mdnsQuery(RoFileService& s, const QString& url) { s.handleMdnsQuery(url); }
    static void grantResult(RoFileService& s, const ConnectAck& ack, qulonglong context)
    {
        s.handleGrantResult(ack, context);
    }
    // The first argument is a default-constructed one, so the context is all that tells one call
    // from another.
    static void interruptResult(RoFileService& s, qulonglong context) { s.handleInterruptResult({}, context); }
    static void idleTimeout(RoFileService& s) { s.onIdleTimeout(); }
};
