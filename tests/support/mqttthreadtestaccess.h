// MqttThreadTestAccess: reaches the cloud session's handlers, in-flight getIP tokens and tunnel state for unit
// tests.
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
    // The service loop blocks at its stop step while this is held.
    static std::mutex& loopStep() { return MqttThread::stopCountMutex; }
    static bool closeRequested() { return MqttThread::closeRequested; }
    static bool getIpRequested() { return MqttThread::getIpRequested; }
    static bool n2nIpRequested() { return MqttThread::n2nIpRequested; }
    // Forgets the tunnels, requests and parked messages of the session, as a new one would; the supernode and the
    // device list stay.
    static void forgetTunnels()
    {
        QString ownAddress;
        {
            std::lock_guard<std::mutex> lock(MqttThread::requestMutex);
            ownAddress = MqttThread::ownVirtualIp;
        }
        MqttThread::resetNegotiation();
        std::lock_guard<std::mutex> lock(MqttThread::requestMutex);
        MqttThread::ownVirtualIp = ownAddress;
    }
    static void queueStop(bool forPhone)
    {
        std::lock_guard<std::mutex> lock(MqttThread::stopCountMutex);
        MqttThread::pendingStops.append(forPhone);
    }
};
