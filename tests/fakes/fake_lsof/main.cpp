// fake_lsof: stands in for lsof. With PAIRDESK_FAKE_LSOF_GATE naming a folder, it creates "started" there and waits
// until the test creates "release" (at most 30 s) before it runs the real lsof with its own arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kGateLimit = std::chrono::seconds(30);
constexpr auto kGatePoll = std::chrono::milliseconds(10);

void waitAtGate(const std::filesystem::path& gate)
{
    std::ofstream(gate / "started").put('1');
    const auto limit = std::chrono::steady_clock::now() + kGateLimit;
    while (!std::filesystem::exists(gate / "release") && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(kGatePoll);
    }
}

} // namespace

int main(int, char** argv)
{
    if (const char* gate = std::getenv("PAIRDESK_FAKE_LSOF_GATE")) {
        waitAtGate(gate);
    }
    argv[0] = const_cast<char*>("lsof");
    execvp("lsof", argv);
    std::perror("lsof");
    return 127;
}
