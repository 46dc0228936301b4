// MqttThreadTestAccess: reaches the cloud session's handlers and in-flight getIP tokens for unit tests.
#pragma once

#include "discovery/mqttthread.h"

class MqttThreadTestAccess
{
public:
    static void trackGetIp(int token, const QString& deviceId)
    {
        std::lock_guard<std::mutex> lock(MqttThread::getIpMutex);
        MqttThread::getIpTokens.insert(token, deviceId);
    }
    static void failGetIp(int token)
    {
        MQTTAsync_failureData failure{};
        failure.token = token;
        MqttThread::stopping = false;
        MqttThread::onGetIpFailure(nullptr, &failure);
    }
};
