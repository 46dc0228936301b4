// RoFileServiceTestAccess: reads the central object's private state in tests.
#pragma once

#include "core/rofileservice.h"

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
    static MqttThread* mqttThread(const RoFileService& s) { return s.m_mqttThread; }
    static void startTunnel(RoFileService& s, const N2nConfig& config, bool forPhone)
    {
        s.startTunnel(config, forPhone);
    }
    static void stopPhoneTunnel(RoFileService& s) { s.stopPhoneTunnel(); }
    static bool phoneTunnelHeld(const RoFileService& s) { return s.m_phoneTunnelHeld; }
};
