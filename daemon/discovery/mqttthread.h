// MqttThread: the account's cloud session: client certificate, broker connection, presence, device list and the
// negotiation of n2n tunnels.
#pragma once

#include "clientcertificate.h"
#include "devicemap.h"
#include "utils/processvalues.h"

#include <MQTTAsync.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>

class TransportStop;

// One session at a time; its state is class-wide, shared by the session thread, the MQTT library's threads (which
// run the handlers) and the callers that read the device list.
class MqttThread : public QThread
{
    Q_OBJECT
public:
    explicit MqttThread(QObject* parent = nullptr);
    ~MqttThread() override;

    // The service loop runs while set.
    static std::atomic_bool running;
    // The desktop's inbox is subscribed (the login then went out).
    static std::atomic_bool inboxSubscribed;
    // The connection or the inbox subscription failed.
    static std::atomic_bool subscribeFailed;
    // The broker answered the disconnect request.
    static std::atomic_bool disconnected;

    // The devices of the last device-list answer.
    static DeviceMap deviceMap;
    static QMap<QString, MqttDevice> deviceMapSnapshot() { return deviceMap.snapshot(); }
    // Set by a caller to ask for a device list; the next pass of the service loop takes it.
    static std::atomic_bool devListRequested;
    // The device-list exchange is over: every device answered getIP, or the exchange failed.
    static std::atomic_bool devListDone;

    // Starts a session, stopping a running one first. The account's access token goes into the certificate request,
    // when one is needed; the session forgets it when it ends.
    virtual void startThread(const QString& accessToken);
    // Ends the session and waits for its thread; returns within about three seconds.
    virtual void stopThread();
    // Ends the session without waiting, as a failure would.
    void endSession();

    // Negotiates a tunnel to the listed device, blocking (about 105 s unscaled) unless stop comes first; true when
    // the peer's tunnel interface is up and this desktop's own start is pending.
    static bool n2nStart(const QString& hostId, const TransportStop& stop);
    // Asks the listed device to close its tunnel, blocking (about 50 s unscaled) unless stop comes first; true when it
    // acknowledged. The desktop's own edge is not stopped here.
    static bool n2nStop(const QString& hostId, const TransportStop& stop);
    // The phone's session ended and its tunnel reference went with it: phones no longer count as tunnel peers.
    static void releasePhoneTunnels();

    // Sets the MQTT library up, once per process. Every MQTT client of the process, a test's own included, calls it
    // before its first MQTTAsync_create: set up while the library's threads run, it leaves each send waiting for the
    // library's one-second tick.
    static void initLibrary();

    // Publishes getIP to the peer's inbox "presence/<peerId>/<peerType>/n2n".
    static void sendGetIP(MQTTAsync client, const QString& peerId, const QString& peerType);
    // Publishes message as indented JSON at QoS 1 with the given handlers; the library's code, logged when the
    // send could not start. token, when given, receives the message's token.
    static int publish(MQTTAsync client, const QString& topic, const QJsonObject& message,
                       MQTTAsync_onSuccess* onSuccess, MQTTAsync_onFailure* onFailure, int* token = nullptr);

signals:
    // A tunnel start was decided: the edge's parameters, and whether a phone asked for it.
    void sigStartN2N(const N2nConfig& config, bool forPhone);
    // A tunnel stop was decided; forPhone when a phone closed its tunnel (its session holds one reference).
    void sigStopN2N(bool forPhone = false);

protected:
    void run() override;

private:
    friend class MqttThreadTestAccess;

    // One session: its certificate, its connection and its messages until it ends.
    void runSession();

    // Parts of run()
    static bool ensureCertificate(const ClientCertificateFiles& files, const QString& accessToken);
    static bool waitForInbox(MQTTAsync client);
    void serve(MQTTAsync client);
    static void requestDisconnect(MQTTAsync client);
    static void destroy(MQTTAsync* client);
    static int startConnect(MQTTAsync client);
    static void requestDeviceList(MQTTAsync client);
    static void reconnectIfLost(MQTTAsync client);
    static void setAsideRefusedCertificate(const QString& broker, const ClientCertificateFiles& files);

    // Handlers of the MQTT library
    static void onConnect(void* context, MQTTAsync_successData* response);
    static void onConnectFailure(void* context, MQTTAsync_failureData* response);
    static void onSubscribeFailure(void* context, MQTTAsync_failureData* response);
    static void publishLogin(void* context, MQTTAsync_successData* response);
    static void connectionLost(void* context, char* cause);
    static int messageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message);
    static void onSendSuccess(void* context, MQTTAsync_successData* response);
    static void onSendFailure(void* context, MQTTAsync_failureData* response);
    static void onDisconnect(void* context, MQTTAsync_successData* response);
    static void onDisconnectFailure(void* context, MQTTAsync_failureData* response);
    static void onDevListSubscribed(void* context, MQTTAsync_successData* response);
    static void onDevListSubscribeFailure(void* context, MQTTAsync_failureData* response);
    static void onQueryFailure(void* context, MQTTAsync_failureData* response);
    static void onGetIpFailure(void* context, MQTTAsync_failureData* response);

    // Message branches
    static void takeDeviceList(MQTTAsync client, const QByteArray& payload);
    static void takePeerMessage(MQTTAsync client, const QByteArray& payload);
    static void takeSupernode(const QJsonObject& message);
    static void answerGetIp(MQTTAsync client, const QJsonObject& message);
    static void takePcIp(const QJsonObject& message);
    static void joinTunnel(MQTTAsync client, const QJsonObject& message);
    static void takeStatus(const QJsonObject& message);
    static void takeClose(MQTTAsync client, const QJsonObject& message);
    static void closeTunnel(MQTTAsync client, const QJsonObject& message);
    static void finishDevListIfAnswered();

    // Tunnel negotiation: steps of the service loop
    void signalPendingStart();
    void signalPendingStopAndAskIp(MQTTAsync client);
    static void sendCloseRequests(MQTTAsync client);
    static void sendN2nIpRequest(MQTTAsync client);
    static void notifyTunnelUp(MQTTAsync client);
    static void runParkedMessages(MQTTAsync client);
    // Runs handler at once when the sender is listed; else parks the message and asks for a device list.
    using PeerHandler = void (*)(MQTTAsync client, const QJsonObject& message);
    static void whenSenderListed(MQTTAsync client, const QJsonObject& message, PeerHandler handler);
    static void publishTo(MQTTAsync client, const QString& peerId, const QString& peerType, QJsonObject message,
                          bool answer);
    static void queueStart(const N2nConfig& config, bool forPhone);
    static void resetNegotiation();

    static QString inboxTopic();
    static QString devListTopic();

    // Set once the session disconnects or destroys its client: handlers then do nothing and no connect starts.
    static std::atomic_bool stopping;
    // The connection was lost; the session thread connects again.
    static std::atomic_bool reconnectRequested;
    // A connect of this session failed after it started.
    static std::atomic_bool connectFailed;
    static RequestCanceller certificateRequest;

    // getIP messages still in flight: message token -> device id.
    static std::mutex getIpMutex; // covers getIpTokens
    static QMap<int, QString> getIpTokens;
    // Bumped by every device-list answer: parked messages wait for one newer than themselves.
    static std::atomic_int devListGeneration;

    // One n2nStart at a time, one n2nStop at a time; each held for the whole operation.
    static std::mutex startMutex;
    static std::mutex stopMutex;
    // The loop sends getIP, the n2nIP request or n2nClose "1" for the peer named below.
    static std::atomic_bool getIpRequested;
    static std::atomic_bool n2nIpRequested;
    static std::atomic_bool closeRequested;
    static std::mutex requestMutex; // covers startPeerId, closePeerId, ownVirtualIp and abandonedPeers
    static QString startPeerId;
    static QString closePeerId;
    // This desktop's address inside the tunnel, from the last "n2n" message.
    static QString ownVirtualIp;
    // Peers left with their edge up by a failed n2nStart; each gets n2nClose "1".
    static QStringList abandonedPeers;

    struct PendingStart
    {
        N2nConfig config;
        bool forPhone = false;
    };
    static std::mutex startCountMutex; // covers pendingStarts
    static QList<PendingStart> pendingStarts;
    static std::mutex stopCountMutex; // covers pendingStops
    static QList<bool> pendingStops;  // forPhone of each stop

    // A peer that asked this desktop to join its tunnel.
    struct TunnelPeer
    {
        QString id;
        QString type;
        bool forPhone = false;
    };
    static std::mutex peerListMutex; // covers pcPeers, phonePeers, tunnelPeers and tunnelConfig
    // Waiting for this desktop's status "2".
    static QList<TunnelPeer> pcPeers;
    static QList<TunnelPeer> phonePeers;
    // One entry per start counted for a peer's n2nIP, until its n2nClose "1"; all share tunnelConfig.
    static QList<TunnelPeer> tunnelPeers;
    static N2nConfig tunnelConfig;

    // Messages of senders missing from the device list, until a newer list shows them.
    struct ParkedMessage
    {
        QJsonObject message;
        PeerHandler handler = nullptr;
        int generation = 0;
        QElapsedTimer age;
    };
    static std::mutex parkedMutex; // covers parkedMessages
    static QList<ParkedMessage> parkedMessages;

    // The token of the session to start: written by startThread before the thread starts, taken by run().
    QString m_accessToken;
};
