// fake_mdns_peer: a device on the local network that answers mDNS questions for one service, or asks its own.
#include "fakemdnsasker.h"
#include "fakemdnspeer.h"
#include "hexfixture.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Turns the command line into settings for one of two modes, answering questions as a peer or
// asking them, and runs that mode. parseOptions() handles --ask and --address itself, because the
// address serves both modes, and passes the rest to parseModeOption(). That function fills the
// peer or the asker settings whichever mode is chosen, so options of the other mode are accepted
// and have no effect. main() then builds just the object for the chosen mode and opens it before
// running it.
const char* const kUsage =
    "usage: fake_mdns_peer --address <IPv4 of this peer> [--service <type>] [--instance <name>] [--host <name>]\n"
    "                      [--port <n>] [--txt key=value]... [--repeat-ms <n> --repeat-for-ms <n>]\n"
    "                      [--replay <file.hex>]\n"
    "Answers PTR questions for the service (unicast when asked so) with PTR, SRV, A and TXT records, or with the\n"
    "datagram of the hex file; prints \"ready\" once it listens and one line per answer.\n"
    "       fake_mdns_peer --ask --address <IPv4 source> [--source-port <n>] [--to <IPv4>] [--id <n>] [--flags <n>]\n"
    "                      --question <name>,<type>,<class>... [--count <n> --interval-ms <n>] [--burst <n>]\n"
    "                      [--listen-ms <n>]\n"
    "Prints \"ready\" once its socket is open, sends the message (to the group, port 5353, unless --to), then\n"
    "prints one JSON line per message received until --listen-ms (1000) after the last send; types by name\n"
    "(PTR, SRV, TXT, A, AAAA, ANY) or number.\n";

struct Options
{
    bool ask = false;
    bool hasAddress = false;
    FakeMdnsPeerOptions peer;
    FakeMdnsAskerOptions asker;
};

uint16_t number(const char* text)
{
    // Base 0 accepts decimal, hexadecimal and octal: "0x10" is 16 and "010" is 8. Text that isn't
    // a number gives 0, and larger values keep their low 16 bits, so 65537 becomes 1.
    return static_cast<uint16_t>(strtoul(text, nullptr, 0));
}

bool parseQuestion(const std::string& value, FakeMdnsQuestion& question)
{
    const size_t first = value.find(',');
    // Without a first comma the search starts at npos and finds nothing, so this one check covers
    // both missing commas.
    const size_t second = value.find(',', first == std::string::npos ? first : first + 1);
    if (second == std::string::npos) {
        return false;
    }
    question.name = value.substr(0, first);
    // For "_kesh._tcp.local.,PTR,0x8001" the commas are at 17 and 21: the type is the 3 characters
    // from 18, and the class is read from 22 as 32769.
    const std::string type = value.substr(first + 1, second - first - 1);
    const std::pair<const char*, uint16_t> types[] = {{"PTR", kMdnsTypePtr},   {"SRV", kMdnsTypeSrv},
                                                      {"TXT", kMdnsTypeTxt},   {"A", kMdnsTypeA},
                                                      {"AAAA", kMdnsTypeAaaa}, {"ANY", kMdnsTypeAny}};
    // The number is the fallback: "28" stays 28, "ptr" gives 0 here and is then replaced from the
    // table, and an unknown name stays 0.
    question.type = number(type.c_str());
    for (const auto& known : types) {
        if (strcasecmp(known.first, type.c_str()) == 0) {
            question.type = known.second;
        }
    }
    question.questionClass = number(value.c_str() + second + 1);
    return true;
}

bool parseIpv4(const char* text, sockaddr_in& address)
{
    address.sin_family = AF_INET;
    // inet_pton returns 1 only for a complete dotted IPv4 address; host names and short forms
    // fail. The port is left as it was.
    return inet_pton(AF_INET, text, &address.sin_addr) == 1;
}

// The options that only one of the two modes reads.
bool parseModeOption(int choice, const std::string& value, Options& options)
{
    FakeMdnsPeerOptions& peer = options.peer;
    FakeMdnsAskerOptions& asker = options.asker;
    switch (choice) {
    case 's':
        peer.service = value;
        return true;
    case 'i':
        peer.instance = value;
        return true;
    case 'h':
        peer.host = value;
        return true;
    case 'p':
        peer.port = number(value.c_str());
        return true;
    case 't':
        if (value.find('=') == std::string::npos) {
            return false;
        }
        // The first equals sign splits the pair, so "a=b=c" has the key "a" and the value "b=c",
        // and "a=" has an empty value.
        peer.txt.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
        return true;
    case 'r':
        peer.repeatMs = atoi(value.c_str());
        return true;
    case 'f':
        peer.repeatForMs = atoi(value.c_str());
        return true;
    case 'x':
        peer.replay = readHexFixture(value);
        // An empty replay would make the peer build its normal answer, so a fixture that yields no
        // bytes is refused instead.
        return !peer.replay.empty();
    case 'P':
        asker.source.sin_port = htons(number(value.c_str()));
        return true;
    case 'T':
        asker.destination.sin_port = htons(kMdnsPort);
        return parseIpv4(value.c_str(), asker.destination);
    case 'I':
        asker.id = number(value.c_str());
        return true;
    case 'F':
        asker.flags = number(value.c_str());
        return true;
    case 'Q':
        asker.questions.emplace_back();
        // The question is parsed in place. A failure can leave it half filled, but then
        // parseOptions() fails as well and nothing is sent.
        return parseQuestion(value, asker.questions.back());
    case 'C':
        asker.count = atoi(value.c_str());
        return true;
    case 'V':
        asker.intervalMs = atoi(value.c_str());
        return true;
    case 'B':
        asker.burst = atoi(value.c_str());
        return true;
    case 'L':
        asker.listenMs = atoi(value.c_str());
        return true;
    default:
        return false;
    }
}

bool parseOptions(int argc, char** argv, Options& options)
{
    // The letters are only internal codes for the switch. The short option string passed to
    // getopt_long is empty, so "-a" is not accepted on the command line.
    const option longOptions[] = {
        {"address", required_argument, nullptr, 'a'},     {"service", required_argument, nullptr, 's'},
        {"instance", required_argument, nullptr, 'i'},    {"host", required_argument, nullptr, 'h'},
        {"port", required_argument, nullptr, 'p'},        {"txt", required_argument, nullptr, 't'},
        {"repeat-ms", required_argument, nullptr, 'r'},   {"repeat-for-ms", required_argument, nullptr, 'f'},
        {"replay", required_argument, nullptr, 'x'},      {"ask", no_argument, nullptr, 'A'},
        {"source-port", required_argument, nullptr, 'P'}, {"to", required_argument, nullptr, 'T'},
        {"id", required_argument, nullptr, 'I'},          {"flags", required_argument, nullptr, 'F'},
        {"question", required_argument, nullptr, 'Q'},    {"count", required_argument, nullptr, 'C'},
        {"interval-ms", required_argument, nullptr, 'V'}, {"burst", required_argument, nullptr, 'B'},
        {"listen-ms", required_argument, nullptr, 'L'},   {nullptr, 0, nullptr, 0},
    };
    int choice = 0;
    while ((choice = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        if (choice == 'A') {
            options.ask = true;
        } else if (choice == 'a') {
            // The last --address decides: an invalid one after a valid one sets this back to
            // false.
            options.hasAddress = parseIpv4(optarg, options.peer.address);
            options.asker.source.sin_family = AF_INET;
            // Copying the single fields, not the whole structure, keeps a --source-port that was
            // given before --address.
            options.asker.source.sin_addr = options.peer.address.sin_addr;
        } else if (!parseModeOption(choice, optarg ? optarg : "", options)) {
            // Unknown options and missing arguments end here too, as '?', after getopt_long has
            // printed its own message. optarg may be null then, hence the empty string in its
            // place.
            return false;
        }
    }
    // Arguments left over after the options are refused, and asking needs at least one question.
    return options.hasAddress && optind == argc && (!options.ask || !options.asker.questions.empty());
}

} // namespace

// Exits with 2 for a bad command line, 1 when the socket can't be opened and 0 once the asker is
// done.
int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        fputs(kUsage, stderr);
        return 2;
    }
    if (options.ask) {
        FakeMdnsAsker asker(options.asker);
        if (!asker.open()) {
            return 1;
        }
        asker.run();
        return 0;
    }
    FakeMdnsPeer peer(options.peer);
    if (!peer.open()) {
        return 1;
    }
    // The peer's loop has no exit, so this mode lasts until the process is ended from outside.
    peer.run();
    return 0;
}
