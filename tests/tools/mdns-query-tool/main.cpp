// mdns-query-tool <service> <timeoutMs>: runs one mDNS query and prints one JSON line per record of the list,
// the empty head first, after the query's own diagnostic lines.
#include "discovery/mdnsquery.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// text as a JSON string; bytes from 0x80 up pass through as they are.
std::string jsonString(const char* text)
{
    std::string json = "\"";
    for (const char* at = text; *at; ++at) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += *at;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
            json += escaped;
        } else {
            json += *at;
        }
    }
    return json + "\"";
}

void printDevice(const MdnsDevice& device)
{
    printf("{\"senderAddress\":%s,\"ip\":%s,\"port\":%u,\"hostid\":%s,\"username\":%s,\"devtype\":%s,"
           "\"devname\":%s,\"onlyuid\":%s,\"pv\":%s}\n",
           jsonString(device.senderAddress).c_str(), jsonString(device.ip).c_str(), device.port,
           jsonString(device.hostid).c_str(), jsonString(device.username).c_str(), jsonString(device.devtype).c_str(),
           jsonString(device.devname).c_str(), jsonString(device.onlyuid).c_str(), jsonString(device.pv).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long timeoutMs = argc == 3 ? strtol(argv[2], &end, 10) : -1;
    if (argc != 3 || *argv[1] == '\0' || *end != '\0' || timeoutMs < 0 || timeoutMs > 600000) {
        fprintf(stderr, "usage: mdns-query-tool <service> <timeoutMs 0..600000>\n");
        return 2;
    }
    const MdnsDeviceList devices(mdnsQuery(argv[1], static_cast<int>(timeoutMs)));
    for (const MdnsDevice& device : devices) {
        printDevice(device);
    }
    return 0;
}
