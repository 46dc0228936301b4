// RecordingMqttThread: the cloud session, with a record of its starts and stops for the tests that drive it.
#pragma once

#include "discovery/mqttthread.h"

#include <QStringList>

class RecordingMqttThread : public MqttThread
{
public:
    // The calls so far, oldest first: "start:<access token>" and "stop". Main thread only.
    QStringList calls() const { return m_calls; }

    void startThread(const QString& accessToken) override
    {
        // After the stop of a running session, which the start makes first.
        MqttThread::startThread(accessToken);
        m_calls.append(QStringLiteral("start:") + accessToken);
    }
    void stopThread() override
    {
        m_calls.append(QStringLiteral("stop"));
        MqttThread::stopThread();
    }

private:
    QStringList m_calls;
};
