// The mDNS/DNS-SD responder that announces the desktop's HTTPS service and answers questions about it. Plain C++.
#pragma once

#include "mdnsengine.h"

#include <chrono>
#include <string>
#include <vector>

using MdnsStopTest = bool (*)(void* context);
using MdnsTextCallback = std::string (*)(void* context);

// How often the loop re-joins the groups and checks the stop test while no question arrives.
constexpr int kMdnsPassIntervalMs = 500;
// A name is multicast on one interface at most this often.
constexpr std::chrono::milliseconds kMdnsMulticastInterval{1000};
// One source is answered by unicast about one name and type this often at most.
constexpr std::chrono::milliseconds kMdnsUnicastInterval{1000};
constexpr size_t kMdnsServiceBufferSize = 2048;

// Answers questions for the service until isStopped reports true; 0 after a stop or a wait error, -1 when it
// can't start. The callbacks are used only when both the callback and the context are given.
int mdnsServiceLoop(const char* hostId, const char* serviceType, const char* devName, const char* pv, int port,
                    MdnsStopTest isStopped, MdnsTextCallback userName, MdnsTextCallback lanMode, void* context);

// The onlyuid text of a LAN discoverability: "0", "1", and "2" for any other value.
std::string mdnsLanModeText(int lanDiscovered);

// Everything the responder says about this computer; the records point into the object, which is therefore
// neither copied nor moved.
class MdnsServiceRecords
{
public:
    // serviceType ends with "."; the instance and host names are made from the host id.
    MdnsServiceRecords(std::string serviceType, std::string hostId, std::string devName, std::string pv, uint16_t port);
    MdnsServiceRecords(const MdnsServiceRecords&) = delete;
    MdnsServiceRecords& operator=(const MdnsServiceRecords&) = delete;

    void setUserName(std::string userName) { m_userName = std::move(userName); }
    void setLanMode(std::string lanMode) { m_lanMode = std::move(lanMode); }
    // Family 0 when absent.
    void setAddresses(const sockaddr_in& ipv4, const sockaddr_in6& ipv6);

    const std::string& serviceType() const { return m_serviceType; }
    const std::string& instanceName() const { return m_instanceName; }
    const std::string& hostName() const { return m_hostName; }
    bool hasIpv4() const { return m_ipv4.sin_family == AF_INET; }
    bool hasIpv6() const { return m_ipv6.sin6_family == AF_INET6; }

    MdnsRecord ptr() const;
    MdnsRecord srv() const;
    MdnsRecord a() const;
    MdnsRecord aaaa() const;
    // devname, devtype, hostid, username, pv, onlyuid; the username pair only when it is not empty, unless
    // keepEmptyUserName.
    std::vector<MdnsRecord> txt(bool keepEmptyUserName) const;

private:
    MdnsRecord txtPair(std::string_view key, std::string_view value) const;

    std::string m_serviceType;
    std::string m_hostId;
    std::string m_instanceName;
    std::string m_hostName;
    std::string m_devName;
    std::string m_pv;
    uint16_t m_port;
    std::string m_userName;
    std::string m_lanMode = "0";
    sockaddr_in m_ipv4{};
    sockaddr_in6 m_ipv6{};
};

// Where the chosen answers go: the responder sends them, tests and the fuzz target record them.
class MdnsAnswerSink
{
public:
    virtual ~MdnsAnswerSink() = default;
    // unicast: to the asker with the question echoed; otherwise to the group.
    virtual void answer(const MdnsQuestion& question, bool unicast, const MdnsRecord& answer,
                        const std::vector<MdnsRecord>& additional) = 0;
};

// Answers one question whose name lies at nameOffset of message; names match in any ASCII case.
void answerQuestion(MdnsAnswerSink& sink, uint16_t queryId, uint16_t type, uint16_t questionClass,
                    const uint8_t* message, size_t size, size_t nameOffset, const MdnsServiceRecords& records);
// Walks the questions of a received message and answers each; a question of a class other than IN ends the walk,
// and a response (its top flag bit set) is not a question at all.
void answerMessage(MdnsAnswerSink& sink, const uint8_t* message, size_t size, const MdnsServiceRecords& records);
