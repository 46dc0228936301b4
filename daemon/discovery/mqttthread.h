// MqttThread: the account's cloud session: client certificate, broker connection, presence and device list.
#pragma once

#include "clientcertificate.h"
#include "devicemap.h"

#include <MQTTAsync.h>

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>

// One session at a time; its state is class-wide, shared by the session thread, the MQTT library's threads (which
// run the handlers) and the callers that read the device list.
class MqttThread : public QThread
{
    Q_OBJECT
public:
    explicit MqttThread(QObject* parent = nullptr);
    ~MqttThread() override;

    // Account access token, written on the main thread before startThread; sent once in the certificate request.
    static QString accessToken;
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

    // Starts a session; a running one is stopped first.
    void startThread();
    // Ends the session and waits for its thread; returns within about three seconds.
    void stopThread();
    // Ends the session without waiting, as a failure would.
    void endSession();
    // Test hook: the calls so far, oldest first: "start:<accessToken at that start>" and "stop".
    QStringList calls() const { return m_calls; }

    // Publishes getIP to the peer's inbox "presence/<peerId>/<peerType>/n2n".
    static void sendGetIP(MQTTAsync client, const QString& peerId, const QString& peerType);
    // Publishes message as indented JSON at QoS 1 with the given handlers; the library's code, logged when the
    // send could not start. token, when given, receives the message's token.
    static int publish(MQTTAsync client, const QString& topic, const QJsonObject& message,
                       MQTTAsync_onSuccess* onSuccess, MQTTAsync_onFailure* onFailure, int* token = nullptr);

signals:
    void sigStartN2N();
    void sigStopN2N();

protected:
    void run() override;

private:
    friend class MqttThreadTestAccess;

    static void initLibrary();
    // Parts of run()
    static bool ensureCertificate(const ClientCertificateFiles& files);
    static bool waitForInbox(MQTTAsync client);
    static void serve(MQTTAsync client);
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
    static void takePeerMessage(const QByteArray& payload);
    static void takePcIp(const QJsonObject& message);
    static void finishDevListIfAnswered();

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

    QStringList m_calls; // main thread only
};
