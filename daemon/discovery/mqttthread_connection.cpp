// MqttThread: connect options, the connection's handlers and the publishing convention.
#include "mqttthread.h"

#include "mqttthread_p.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Written by runSession before the first connect and read from the session thread, the library's
// threads and the callers of n2nStart. The getters return copies, so nobody holds a reference past
// the lock.
struct ConnectionParameters
{
    ClientCertificateFiles files;
    QString userName;
};

std::mutex parametersMutex; // covers parameters
ConnectionParameters parameters;

} // namespace

void setConnectionParameters(const ClientCertificateFiles& files, const QString& userName)
{
    std::lock_guard<std::mutex> lock(parametersMutex);
    parameters = {files, userName};
}

QString sessionUserName()
{
    std::lock_guard<std::mutex> lock(parametersMutex);
    return parameters.userName;
}

ClientCertificateFiles sessionCertificateFiles()
{
    std::lock_guard<std::mutex> lock(parametersMutex);
    return parameters.files;
}

QString loggablePayload(const QByteArray& payload)
{
    // Takes the key's quoted value with escaped quotes inside it: "n2nEncryptKey": "ab\"c" is
    // logged as "n2nEncryptKey": "***". simplified then folds the indented JSON into one line.
    static const QRegularExpression key(QStringLiteral(R"re(("n2nEncryptKey"\s*:\s*)"(?:[^"\\]|\\.)*")re"));
    return QString::fromUtf8(payload).replace(key, QStringLiteral(R"re(\1"***")re")).simplified();
}

// The text becomes one level of a publish topic: a slash would add a level, while the wildcards
// and the null character are not allowed there.
bool isTopicLevel(const QString& text)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('+')) &&
           !text.contains(QLatin1Char('#')) && !text.contains(QChar::Null);
}

bool isIpv4Text(const QString& text)
{
    QHostAddress address;
    // The parser also takes short forms such as "10.1"; only the canonical text counts.
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol &&
           address.toString() == text;
}

bool isPortText(const QString& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // "080" parses to 80 and reads back as "80", so it is refused, as are "0" and "65536" by the
    // range.
    return ok && port >= 1 && port <= 65535 && QString::number(port) == text;
}

QString memberText(const QJsonObject& message, const char* key)
{
    // Going through a variant takes text and numbers alike: 7777 and "7777" both give "7777". A
    // missing member gives empty text, which the address and port checks refuse.
    return message.value(QLatin1String(key)).toVariant().toString();
}

int MqttThread::startConnect(MQTTAsync client)
{
    if (stopping) {
        return MQTTASYNC_DISCONNECTED;
    }
    const ClientCertificateFiles files = sessionCertificateFiles();
    // These arrays are named locals because tls and options store bare pointers to their data;
    // temporaries would be gone before MQTTAsync_connect reads them.
    const QByteArray trustStore = QFile::encodeName(DaemonSettings::instance().mqttTrustStore());
    const QByteArray keyStore = files.certificate.toLocal8Bit();
    const QByteArray privateKey = files.key.toLocal8Bit();
    const QByteArray userName = sessionUserName().toLocal8Bit();

    MQTTAsync_SSLOptions tls = MQTTAsync_SSLOptions_initializer;
    tls.trustStore = trustStore.constData();
    tls.keyStore = keyStore.constData();
    tls.privateKey = privateKey.constData();
    tls.enableServerCertAuth = 1;
    tls.verify = 1;

    const DaemonSettings& settings = DaemonSettings::instance();
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.keepAliveInterval = settings.mqttKeepAliveSeconds();
    // The broker keeps no subscriptions for a clean session, so onConnect has to subscribe the
    // inbox after each connect, reconnects included.
    options.cleansession = 1;
    options.MQTTVersion = MQTTVERSION_3_1;
    options.connectTimeout = settings.mqttConnectTimeoutSeconds();
    options.username = userName.constData();
    options.ssl = &tls;
    options.onSuccess = &MqttThread::onConnect;
    options.onFailure = &MqttThread::onConnectFailure;
    options.context = client;
    // Success means the attempt has started; its outcome comes later through onConnect or
    // onConnectFailure on a library thread.
    return MQTTAsync_connect(client, &options);
}

int MqttThread::publish(MQTTAsync client, const QString& topic, const QJsonObject& message,
                        MQTTAsync_onSuccess* onSuccess, MQTTAsync_onFailure* onFailure, int* token)
{
    const QByteArray payload = QJsonDocument(message).toJson();
    qInfo().noquote() << "Mqtt Send Message: topic" << topic << "msg" << loggablePayload(payload);
    MQTTAsync_message mqttMessage = MQTTAsync_message_initializer;
    // The library's field is not const, but the library copies the payload when it accepts the
    // message, so the array may end with this function.
    mqttMessage.payload = const_cast<char*>(payload.constData());
    mqttMessage.payloadlen = payload.size();
    mqttMessage.qos = 1;
    mqttMessage.retained = 0;
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = onSuccess;
    options.onFailure = onFailure;
    options.context = client;
    const int rc = MQTTAsync_sendMessage(client, topic.toLatin1().constData(), &mqttMessage, &options);
    // *token is written only when the send has started, so after a failure the caller's value is
    // unchanged.
    if (rc != MQTTASYNC_SUCCESS) {
        qCWarning(daemonLog).noquote() << QStringLiteral("Failed to start sendMessage, return code %1").arg(rc);
    } else if (token) {
        *token = options.token;
    }
    return rc;
}

void MqttThread::onConnect(void* context, MQTTAsync_successData*)
{
    if (stopping) {
        return;
    }
    qInfo() << "MQTT:Successful connection";
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    // The login is chained to the subscription's success, so it can't go out before the inbox can
    // receive what follows it.
    options.onSuccess = &MqttThread::publishLogin;
    options.onFailure = &MqttThread::onSubscribeFailure;
    options.context = context;
    const int rc = MQTTAsync_subscribe(context, inboxTopic().toLatin1().constData(), 1, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        printf("Failed to start subscribe, return code %d\n", rc);
        fflush(stdout);
        subscribeFailed = true;
    }
}

void MqttThread::onConnectFailure(void*, MQTTAsync_failureData* response)
{
    if (stopping) {
        return;
    }
    const int code = response ? response->code : 0;
    const QString message = response && response->message ? QString::fromLocal8Bit(response->message) : QString();
    qCWarning(daemonLog).noquote() << QStringLiteral("MQTT::Connect failed, rc %1 %2").arg(code).arg(message);
    // subscribeFailed ends the session, and connectFailed makes setAsideRefusedCertificate look
    // into the certificate afterwards. onSubscribeFailure sets just the former, since the broker
    // had accepted the connection by then.
    connectFailed = true;
    subscribeFailed = true;
}

void MqttThread::onSubscribeFailure(void*, MQTTAsync_failureData* response)
{
    if (stopping) {
        return;
    }
    qCWarning(daemonLog).noquote() << QStringLiteral("MQTT:Subscribe failed, rc %1").arg(response ? response->code : 0);
    subscribeFailed = true;
}

void MqttThread::connectionLost(void*, char*)
{
    if (stopping) {
        return;
    }
    qInfo() << "Reconnecting";
    // The library's own thread is still tearing the connection down; the session thread connects.
    reconnectRequested = true;
}

int MqttThread::messageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message)
{
    // The library passes a length when the topic holds null characters; with 0 the text is
    // null-terminated.
    const QString topic = topicLen > 0 ? QString::fromLatin1(topicName, topicLen) : QString::fromLatin1(topicName);
    // A deep copy, needed because the library's message and topic are freed before the payload is
    // used.
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topicName);
    if (stopping) {
        // Returning 1 tells the library the message is taken; 0 would make it deliver the message
        // again, although it has been freed.
        return 1;
    }
    qInfo().noquote() << "Mqtt Rec Message: topic" << topic << "msg" << loggablePayload(payload);
    if (topic == devListTopic()) {
        takeDeviceList(context, payload);
    } else {
        takePeerMessage(context, payload);
    }
    return 1;
}

void MqttThread::onSendSuccess(void*, MQTTAsync_successData*)
{
    qInfo() << "MQTT:Message send success";
}

void MqttThread::onSendFailure(void*, MQTTAsync_failureData*)
{
    qCWarning(daemonLog) << "MQTT:Message send failed";
    // publishTo attaches this handler to answers, not to requests: an answer that fails ends the
    // session, while an unanswered request just times out.
    running = false;
}

void MqttThread::onDisconnect(void*, MQTTAsync_successData*)
{
    qInfo() << "Successful disconnection";
    disconnected = true;
}

void MqttThread::onDisconnectFailure(void*, MQTTAsync_failureData* response)
{
    qCWarning(daemonLog).noquote() << QStringLiteral("Disconnect failed, rc %1").arg(response ? response->code : 0);
    // A failed disconnect ends the wait in requestDisconnect too: what it waits for is an outcome,
    // not a success.
    disconnected = true;
}
