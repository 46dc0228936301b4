// MqttProbe: the MQTT library's asynchronous client, made blocking where the test needs an answer.
#include "mqttprobe.h"

#include "discovery/mqttthread.h"

#include <QUuid>

#include <chrono>

// Turns the library's callbacks into calls that block. connect() and subscribe() hand over a
// request with this as its context and sleep in waitForAnswer() until succeeded() or failed()
// wakes them through answer(). Incoming messages take another path: arrived() records them under
// the mutex and then runs the responder. One pair of flags serves both kinds of request, so only
// one may be waiting at a time.
MqttProbe::MqttProbe(const QString& address, const QString& clientId)
{
    MqttThread::initLibrary();
    const QString id = clientId.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : clientId;
    MQTTAsync_create(&m_client, address.toLatin1().constData(), id.toLatin1().constData(), MQTTCLIENT_PERSISTENCE_NONE,
                     nullptr);
    // The library keeps this as the context of arrived(), so the probe has to stay at its address.
    MQTTAsync_setCallbacks(m_client, this, nullptr, &MqttProbe::arrived, nullptr);
}

MqttProbe::~MqttProbe()
{
    MQTTAsync_destroy(&m_client);
}

void MqttProbe::setResponder(const Responder& responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = responder;
}

bool MqttProbe::connect()
{
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.cleansession = 1;
    // One version only: with the default, a connection the broker drops is made again with the older version.
    options.MQTTVersion = MQTTVERSION_3_1_1;
    options.connectTimeout = 5;
    options.onSuccess = &MqttProbe::succeeded;
    options.onFailure = &MqttProbe::failed;
    options.context = this;
    // A request refused at once gets no callback, so the wait is skipped.
    return MQTTAsync_connect(m_client, &options) == MQTTASYNC_SUCCESS && waitForAnswer();
}

bool MqttProbe::subscribe(const QString& filter)
{
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = &MqttProbe::succeeded;
    options.onFailure = &MqttProbe::failed;
    options.context = this;
    return MQTTAsync_subscribe(m_client, filter.toLatin1().constData(), 1, &options) == MQTTASYNC_SUCCESS &&
           waitForAnswer();
}

bool MqttProbe::publish(const QString& topic, const QByteArray& payload)
{
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char*>(payload.constData());
    message.payloadlen = payload.size();
    message.qos = 1;
    // No callbacks are set here: an acknowledged publish would otherwise count as the answer that
    // a connect() or subscribe() waits for.
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    return MQTTAsync_sendMessage(m_client, topic.toLatin1().constData(), &message, &options) == MQTTASYNC_SUCCESS;
}

QList<MqttProbe::Message> MqttProbe::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

void MqttProbe::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

QList<MqttProbe::Message> MqttProbe::messages(const QString& topic) const
{
    QList<Message> matching;
    // Filters the copy that messages() made under the lock. Taking m_mutex here as well would
    // deadlock, as it is not recursive.
    for (const Message& message : messages()) {
        if (message.topic == topic) {
            matching.append(message);
        }
    }
    return matching;
}

int MqttProbe::arrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message)
{
    auto* probe = static_cast<MqttProbe*>(context);
    // A topicLen of 0 means that the name ends at its NUL. Both parts are copied before the
    // library's memory is freed below.
    const Message received{topicLen > 0 ? QString::fromLatin1(topicName, topicLen) : QString::fromLatin1(topicName),
                           QByteArray(static_cast<const char*>(message->payload), message->payloadlen)};
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topicName);
    // Copied under the lock but run after it is released, so that a responder can call messages(),
    // clear() or setResponder() on the probe.
    Responder responder;
    {
        std::lock_guard<std::mutex> lock(probe->m_mutex);
        probe->m_messages.append(received);
        responder = probe->m_responder;
    }
    if (responder) {
        responder(*probe, received);
    }
    // 1 tells the library that the message was taken. With 0 it would deliver it again, though it
    // is already freed.
    return 1;
}

void MqttProbe::succeeded(void* context, MQTTAsync_successData*)
{
    static_cast<MqttProbe*>(context)->answer(true);
}

void MqttProbe::failed(void* context, MQTTAsync_failureData*)
{
    static_cast<MqttProbe*>(context)->answer(false);
}

void MqttProbe::answer(bool succeeded)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answered = true;
    m_succeeded = succeeded;
    m_answer.notify_all();
}

bool MqttProbe::waitForAnswer()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition also catches an answer that came before the wait began.
    const bool answered = m_answer.wait_for(lock, std::chrono::seconds(5), [this] { return m_answered; });
    const bool succeeded = answered && m_succeeded;
    // Reset for the next request, which would otherwise return at once with this result.
    m_answered = false;
    return succeeded;
}
