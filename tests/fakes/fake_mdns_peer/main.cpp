// fake_mdns_peer: a device on the local network that answers mDNS questions for one service.
#include "fakemdnspeer.h"
#include "hexfixture.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kUsage =
    "usage: fake_mdns_peer --address <IPv4 of this peer> [--service <type>] [--instance <name>] [--host <name>]\n"
    "                      [--port <n>] [--txt key=value]... [--repeat-ms <n> --repeat-for-ms <n>]\n"
    "                      [--replay <file.hex>]\n"
    "Answers PTR questions for the service (unicast when asked so) with PTR, SRV, A and TXT records, or with the\n"
    "datagram of the hex file; prints \"ready\" once it listens and one line per answer.\n";

bool parseOptions(int argc, char** argv, FakeMdnsPeerOptions& options)
{
    const option longOptions[] = {
        {"address", required_argument, nullptr, 'a'},   {"service", required_argument, nullptr, 's'},
        {"instance", required_argument, nullptr, 'i'},  {"host", required_argument, nullptr, 'h'},
        {"port", required_argument, nullptr, 'p'},      {"txt", required_argument, nullptr, 't'},
        {"repeat-ms", required_argument, nullptr, 'r'}, {"repeat-for-ms", required_argument, nullptr, 'f'},
        {"replay", required_argument, nullptr, 'x'},    {nullptr, 0, nullptr, 0},
    };
    bool hasAddress = false;
    int choice = 0;
    while ((choice = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        const std::string value = optarg ? optarg : "";
        switch (choice) {
        case 'a':
            options.address.sin_family = AF_INET;
            hasAddress = inet_pton(AF_INET, optarg, &options.address.sin_addr) == 1;
            break;
        case 's':
            options.service = value;
            break;
        case 'i':
            options.instance = value;
            break;
        case 'h':
            options.host = value;
            break;
        case 'p':
            options.port = static_cast<uint16_t>(atoi(optarg));
            break;
        case 't':
            if (value.find('=') == std::string::npos) {
                return false;
            }
            options.txt.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
            break;
        case 'r':
            options.repeatMs = atoi(optarg);
            break;
        case 'f':
            options.repeatForMs = atoi(optarg);
            break;
        case 'x':
            options.replay = readHexFixture(value);
            if (options.replay.empty()) {
                return false;
            }
            break;
        default:
            return false;
        }
    }
    return hasAddress && optind == argc;
}

} // namespace

int main(int argc, char** argv)
{
    FakeMdnsPeerOptions options;
    if (!parseOptions(argc, argv, options)) {
        fputs(kUsage, stderr);
        return 2;
    }
    FakeMdnsPeer peer(options);
    if (!peer.open()) {
        return 1;
    }
    peer.run();
    return 0;
}
