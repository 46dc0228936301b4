// libFuzzer target: one received datagram through the responder's question walk and answer choice; each answer is
// written as the responder would send it and recorded instead of sent.
#include "discovery/mdnsresponder.h"

#include <arpa/inet.h>

namespace {

class RecordingSink : public MdnsAnswerSink
{
public:
    void answer(const MdnsQuestion& question, bool unicast, const MdnsRecord& answer,
                const std::vector<MdnsRecord>& additional) override
    {
        uint8_t message[kMdnsAnswerBufferSize];
        const uint16_t recordClass = unicast ? (kMdnsUnicastBit | kMdnsClassIn) : kMdnsClassIn;
        const MdnsPosition length = writeAnswerMessage(message, sizeof(message), unicast ? &question : nullptr,
                                                       recordClass, answer, additional.data(), additional.size());
        written += length.value_or(0);
    }

    size_t written = 0;
};

// The host id "h1" matches the question fixtures that seed the run.
const MdnsServiceRecords& serviceRecords()
{
    static MdnsServiceRecords* records = [] {
        auto* made = new MdnsServiceRecords("_kesh._tcp.local.", "h1", "desk", "13", 43210);
        sockaddr_in ipv4{};
        ipv4.sin_family = AF_INET;
        inet_pton(AF_INET, "192.0.2.7", &ipv4.sin_addr);
        sockaddr_in6 ipv6{};
        ipv6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "fe80::7", &ipv6.sin6_addr);
        made->setAddresses(ipv4, ipv6);
        made->setUserName("user");
        made->setLanMode("2");
        return made;
    }();
    return *records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RecordingSink sink;
    answerMessage(sink, data, size, serviceRecords());
    return 0;
}
