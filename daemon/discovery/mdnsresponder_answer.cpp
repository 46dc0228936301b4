// mDNS responder: the records about this computer and the choice of the answer to each question.
#include "mdnsengine_p.h"
#include "mdnsresponder.h"

#include <algorithm>

using namespace mdns_detail;

namespace {

// Applied by cutName to the text form of a name, dots included; longer text loses its end and is
// not rejected.
constexpr size_t kMaxNameText = 255;
constexpr uint16_t kResponseFlag = 0x8000;
constexpr std::string_view kEnumerationName = "_services._dns-sd._udp.local.";

// The sizes are compared first because std::equal reads as many characters of b as a has. Only A
// to Z are folded, so bytes outside ASCII must match exactly.
bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

std::string cutName(std::string name)
{
    name.resize(std::min(name.size(), kMaxNameText));
    return name;
}

MdnsRecord makeRecord(std::string_view name, uint16_t type)
{
    MdnsRecord record;
    record.name = name;
    record.type = type;
    return record;
}

// A question for any type counts as asking for each type, so where several records fit, the order
// of the tests in answerQuestion decides which one is the answer.
bool asks(uint16_t type, uint16_t wanted)
{
    return type == wanted || type == kMdnsTypeAny;
}

} // namespace

std::string mdnsLanModeText(int lanDiscovered)
{
    return lanDiscovered == 0 ? "0" : lanDiscovered == 1 ? "1" : "2";
}

// Both names are built from the members, since the parameters have already been moved from; this
// relies on m_serviceType and m_hostId being declared before them. Host id "abc" with type
// "_x._tcp.local." gives "abc._x._tcp.local." and "abc.local.".
MdnsServiceRecords::MdnsServiceRecords(std::string serviceType, std::string hostId, std::string devName, std::string pv,
                                       uint16_t port)
    : m_serviceType(std::move(serviceType)), m_hostId(std::move(hostId)),
      m_instanceName(cutName(m_hostId + "." + m_serviceType)), m_hostName(cutName(m_hostId + ".local.")),
      m_devName(std::move(devName)), m_pv(std::move(pv)), m_port(port)
{
}

void MdnsServiceRecords::setAddresses(const sockaddr_in& ipv4, const sockaddr_in6& ipv6)
{
    m_ipv4 = ipv4;
    m_ipv6 = ipv6;
}

// First link of the chain a browser follows: service type to instance name here, instance to host
// name and port in srv(), host name to address in a() and aaaa().
MdnsRecord MdnsServiceRecords::ptr() const
{
    MdnsRecord record = makeRecord(m_serviceType, kMdnsTypePtr);
    record.target = m_instanceName;
    return record;
}

MdnsRecord MdnsServiceRecords::srv() const
{
    MdnsRecord record = makeRecord(m_instanceName, kMdnsTypeSrv);
    record.port = m_port;
    record.target = m_hostName;
    return record;
}

// Doesn't check that an address is set; callers test hasIpv4() first, and hasIpv6() before aaaa().
MdnsRecord MdnsServiceRecords::a() const
{
    MdnsRecord record = makeRecord(m_hostName, kMdnsTypeA);
    record.ipv4 = m_ipv4;
    return record;
}

MdnsRecord MdnsServiceRecords::aaaa() const
{
    MdnsRecord record = makeRecord(m_hostName, kMdnsTypeAaaa);
    record.ipv6 = m_ipv6;
    return record;
}

MdnsRecord MdnsServiceRecords::txtPair(std::string_view key, std::string_view value) const
{
    MdnsRecord record = makeRecord(m_instanceName, kMdnsTypeTxt);
    record.key = key;
    record.value = value;
    return record;
}

// Each pair is a TXT record of its own under the instance name. With an empty user name the
// announcement still carries six pairs, an answer five.
std::vector<MdnsRecord> MdnsServiceRecords::txt(bool keepEmptyUserName) const
{
    std::vector<MdnsRecord> pairs = {txtPair("devname", m_devName), txtPair("devtype", "pc_nexo"),
                                     txtPair("hostid", m_hostId)};
    if (keepEmptyUserName || !m_userName.empty()) {
        pairs.push_back(txtPair("username", m_userName));
    }
    pairs.push_back(txtPair("pv", m_pv));
    pairs.push_back(txtPair("onlyuid", m_lanMode));
    return pairs;
}

void answerQuestion(MdnsAnswerSink& sink, uint16_t queryId, uint16_t type, uint16_t questionClass,
                    const uint8_t* message, size_t size, size_t nameOffset, const MdnsServiceRecords& records)
{
    // Settled before the name is decoded. A question for TXT alone ends here, as the pairs travel
    // only as additional records.
    if (!asks(type, kMdnsTypePtr) && !asks(type, kMdnsTypeSrv) && !asks(type, kMdnsTypeA) &&
        !asks(type, kMdnsTypeAaaa)) {
        return;
    }
    char text[kMdnsNameTextSize];
    const std::optional<std::string_view> name = extractName(message, size, nameOffset, text, sizeof(text));
    if (!name) {
        return;
    }
    const MdnsQuestion question{queryId, type, *name};
    const bool unicast = (questionClass & kMdnsUnicastBit) != 0;
    const auto send = [&](const MdnsRecord& answer, std::vector<MdnsRecord> additional) {
        sink.answer(question, unicast, answer, additional);
    };
    // A, AAAA and TXT in this order, each address only when there is one.
    const auto withTxt = [&](std::vector<MdnsRecord> additional, bool withA, bool withAaaa) {
        if (withA && records.hasIpv4()) {
            additional.push_back(records.a());
        }
        if (withAaaa && records.hasIpv6()) {
            additional.push_back(records.aaaa());
        }
        const std::vector<MdnsRecord> txt = records.txt(false);
        additional.insert(additional.end(), txt.begin(), txt.end());
        return additional;
    };

    // The names are tried in turn and one branch at most sends, so a question gets one answer or
    // silence.
    if (sameNameIgnoringCase(*name, kEnumerationName)) {
        if (asks(type, kMdnsTypePtr)) {
            // Answers under the name as the asker spelled it, and points to the service type
            // rather than to an instance.
            MdnsRecord pointer = makeRecord(*name, kMdnsTypePtr);
            pointer.target = records.serviceType();
            send(pointer, {});
        }
    } else if (sameNameIgnoringCase(*name, records.serviceType())) {
        if (asks(type, kMdnsTypePtr)) {
            send(records.ptr(), withTxt({records.srv()}, true, true));
        }
    } else if (sameNameIgnoringCase(*name, records.instanceName())) {
        if (asks(type, kMdnsTypeSrv)) {
            send(records.srv(), withTxt({}, true, true));
        }
    } else if (sameNameIgnoringCase(*name, records.hostName())) {
        // With both addresses, a question for any type gets A as the answer and AAAA as an
        // additional record; with IPv6 alone it falls through to the next branch. A question for A
        // without an IPv4 address gets nothing.
        if (asks(type, kMdnsTypeA) && records.hasIpv4()) {
            send(records.a(), withTxt({}, false, true));
        } else if (asks(type, kMdnsTypeAaaa) && records.hasIpv6()) {
            send(records.aaaa(), withTxt({}, true, false));
        }
    }
}

void answerMessage(MdnsAnswerSink& sink, const uint8_t* message, size_t size, const MdnsServiceRecords& records)
{
    if (size < kMdnsHeaderSize) {
        return;
    }
    const uint16_t id = readU16(message);
    const uint16_t flags = readU16(message + 2);
    // The count is the sender's claim; the length check in the loop ends the walk when the bytes
    // run out, whatever the count says.
    const uint16_t questions = readU16(message + 4);
    // Answers echo their question; answering it again would start a ping-pong between responders.
    if ((flags & kResponseFlag) != 0) {
        return;
    }
    size_t offset = kMdnsHeaderSize;
    for (uint16_t i = 0; i < questions; ++i) {
        // Kept because the walk moves offset past the name, while answerQuestion decodes it from
        // its start.
        const size_t nameOffset = offset;
        const bool enumeration = isServicesEnumerationName(message, size, offset);
        // After an enumeration match skipName isn't called, so the match itself must have advanced
        // offset. The four bytes are the type and class read next.
        if ((!enumeration && !skipName(message, size, offset)) || size - offset < 4) {
            return;
        }
        const uint16_t type = readU16(message + offset);
        const uint16_t questionClass = readU16(message + offset + 2);
        offset += 4;
        // The unicast bit shares the class field, so it is masked out first: 0x8001 is still class
        // IN.
        if ((questionClass & ~kMdnsUnicastBit) != kMdnsClassIn) {
            return;
        }
        // The enumeration name is answered only when all flags are zero; other names need just the
        // response bit clear.
        if (!enumeration || flags == 0) {
            answerQuestion(sink, id, type, questionClass, message, size, nameOffset, records);
        }
    }
}
