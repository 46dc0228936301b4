// MqttProbe: a plain MQTT client of the test on the broker's plain listener: subscribes, records, publishes and
// answers messages.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <MQTTAsync.h>

#include <condition_variable>
#include <functional>
#include <mutex>

class MqttProbe
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
    };
    // Runs on the library's thread for every message, after it was recorded.
    using Responder = std::function<void(MqttProbe& probe, const Message& message)>;

    // clientId "" takes a random one.
    explicit MqttProbe(const QString& address, const QString& clientId = QString());
    ~MqttProbe();
    MqttProbe(const MqttProbe&) = delete;
    MqttProbe& operator=(const MqttProbe&) = delete;

    void setResponder(const Responder& responder);
    // Each waits up to 5 s for the broker's answer.
    bool connect();
    bool subscribe(const QString& filter);
    // QoS 1, without waiting for the acknowledgement.
    bool publish(const QString& topic, const QByteArray& payload);

    QList<Message> messages() const;
    // Forgets the messages recorded so far.
    void clear();
    // The messages whose topic is topic.
    QList<Message> messages(const QString& topic) const;

private:
    static int arrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message);
    static void succeeded(void* context, MQTTAsync_successData* response);
    static void failed(void* context, MQTTAsync_failureData* response);
    void answer(bool succeeded);
    bool waitForAnswer();

    MQTTAsync m_client = nullptr;
    mutable std::mutex m_mutex; // covers m_messages, m_responder, m_answered and m_succeeded
    std::condition_variable m_answer;
    QList<Message> m_messages;
    Responder m_responder;
    bool m_answered = false;
    bool m_succeeded = false;
};
