// mdns-responder-tool: runs the mDNS responder loop with values from options until SIGINT or SIGTERM.
#include "discovery/mdnsresponder.h"

#include <getopt.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Parses the options into one ToolValues object and passes its texts and port to mdnsServiceLoop,
// together with three callbacks. The same object is their context pointer, so it has to stay alive
// and unchanged while the loop runs. A signal handler sets stopRequested, which isStopped reports
// to the loop. The tool exits with 2 for bad options, 0 when the loop returns 0, and 1 otherwise.
const char* const kUsage =
    "usage: mdns-responder-tool --host-id <id> --port <n> [--user-name <text>] [--lan <n>] [--dev-name <name>]\n"
    "                           [--service <type>] [--pv <version>]\n"
    "Announces the service and answers questions about it until SIGINT or SIGTERM; prints the responder's lines.\n";

// Atomic because the signal handler writes it while the loop reads it.
std::atomic_bool stopRequested{false};

struct ToolValues
{
    std::string hostId;
    // Stands for "not given", which parseOptions refuses; 0 is accepted.
    int port = -1;
    std::string userName;
    int lan = 1;
    std::string devName = "pdtool";
    std::string service = "_kesh._tcp.local.";
    std::string pv = "13";
};

bool isStopped(void*)
{
    return stopRequested;
}

std::string userName(void* context)
{
    // The context is the pointer to values that main passes as the loop's last argument.
    return static_cast<ToolValues*>(context)->userName;
}

std::string lanMode(void* context)
{
    return mdnsLanModeText(static_cast<ToolValues*>(context)->lan);
}

bool parseOptions(int argc, char** argv, ToolValues& values)
{
    const option longOptions[] = {
        {"host-id", required_argument, nullptr, 'i'},   {"port", required_argument, nullptr, 'p'},
        {"user-name", required_argument, nullptr, 'u'}, {"lan", required_argument, nullptr, 'l'},
        {"dev-name", required_argument, nullptr, 'd'},  {"service", required_argument, nullptr, 's'},
        {"pv", required_argument, nullptr, 'v'},        {nullptr, 0, nullptr, 0},
    };
    // getopt_long returns the letter in the matching entry, which only links it to its case; with
    // the empty list of short options, -i itself is refused.
    int choice = 0;
    while ((choice = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (choice) {
        case 'i':
            values.hostId = optarg;
            break;
        case 'p':
            values.port = atoi(optarg);
            break;
        case 'u':
            values.userName = optarg;
            break;
        case 'l':
            values.lan = atoi(optarg);
            break;
        case 'd':
            values.devName = optarg;
            break;
        case 's':
            values.service = optarg;
            break;
        case 'v':
            values.pv = optarg;
            break;
        // Reached for an unknown option or a missing argument.
        default:
            return false;
        }
    }
    // optind stops at the first word that is no option, so a stray word makes it differ from argc.
    return !values.hostId.empty() && values.port >= 0 && values.port <= 65535 && optind == argc;
}

} // namespace

int main(int argc, char** argv)
{
    ToolValues values;
    if (!parseOptions(argc, argv, values)) {
        fputs(kUsage, stderr);
        return 2;
    }
    // Line buffering hands each line to a reading pipe at once, not when a block is full.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Without SA_RESTART the wait of the loop ends at once and the next pass sees the stop.
    struct sigaction action = {};
    action.sa_handler = [](int) { stopRequested = true; };
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    const int result = mdnsServiceLoop(values.hostId.c_str(), values.service.c_str(), values.devName.c_str(),
                                       values.pv.c_str(), values.port, isStopped, userName, lanMode, &values);
    return result == 0 ? 0 : 1;
}
