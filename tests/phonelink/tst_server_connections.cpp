// ServerConnections when memory runs out while a connection is taken: nothing changes until take's allocations are
// done, and every descriptor it was given is closed exactly once, by it or by its caller; and the threads of the
// unverified connections, which the phone's verified ones never take.
#include "phonelink/serverconnections.h"

#include <QtTest>

#include <array>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <new>
#include <set>

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Allocations on the test's thread fail from the armed count on.
thread_local int allocationsUntilFailure = 0;
// Every close of the process, by descriptor number.
std::array<std::atomic_int, 4096> closes{};

} // namespace

void* operator new(std::size_t size)
{
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

extern "C" int close(int fd)
{
    if (fd >= 0 && size_t(fd) < closes.size()) {
        ++closes[size_t(fd)];
    }
    return int(syscall(SYS_close, fd));
}

namespace {

int newDescriptor()
{
    const int fd = eventfd(0, EFD_CLOEXEC);
    closes[size_t(fd)] = 0;
    return fd;
}

ServerConnections::Limits oneThread()
{
    ServerConnections::Limits limits;
    limits.threads = 1;
    limits.unverifiedThreads = 1;
    limits.unverifiedPerAddress = 1;
    limits.waiting = 2;
    return limits;
}

} // namespace

class TestServerConnections : public QObject
{
    Q_OBJECT

private slots:
    void failedTakeChangesNothing_data()
    {
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("makesRoom");
        QTest::newRow("the queue of verified connections") << true << false;
        QTest::newRow("an unverified connection") << false << false;
        QTest::newRow("an unverified connection, making room") << false << true;
    }

    // The only thread is held while connections are taken, failing at every allocation in turn until one take
    // succeeds; then every connection taken is served and closed once, the one that made room closed once.
    void failedTakeChangesNothing()
    {
        QFETCH(bool, verified);
        QFETCH(bool, makesRoom);
        ServerConnections connections(oneThread());
        connections.open();
        std::promise<void> held;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::mutex servedMutex;
        std::multiset<int> served;
        const auto serving = [&](int fd) {
            return [&, fd](const ServerConnections::Vouch&) {
                std::lock_guard<std::mutex> lock(servedMutex);
                served.insert(fd);
                return false;
            };
        };
        const int holder = newDescriptor();
        QVERIFY(connections.take(holder, "127.0.0.2", false, [&](const ServerConnections::Vouch&) {
            held.set_value();
            released.wait();
            return false;
        }));
        held.get_future().wait();
        const int first = newDescriptor();
        const int second = newDescriptor();
        QVERIFY(connections.take(first, "127.0.0.3", false, serving(first)));
        QVERIFY(connections.take(second, "127.0.0.3", false, serving(second)));

        const int fd = newDescriptor();
        const std::string address = makesRoom ? "127.0.0.4" : "127.0.0.3";
        bool taken = false;
        int failures = 0;
        for (int allocation = 1;; ++allocation) {
            allocationsUntilFailure = allocation;
            try {
                taken = connections.take(fd, verified ? "127.0.0.1" : address, verified, serving(fd));
            } catch (const std::bad_alloc&) {
                allocationsUntilFailure = 0;
                ++failures;
                QCOMPARE(int(closes[size_t(fd)]), 0);
                QCOMPARE(int(closes[size_t(first)]), 0);
                continue;
            }
            allocationsUntilFailure = 0;
            break;
        }
        QVERIFY(failures > 0);
        // Without room made, another connection of 127.0.0.3 cannot wait beside its two.
        QCOMPARE(taken, verified || makesRoom);
        if (!taken) {
            ::close(fd);
        }
        QCOMPARE(int(closes[size_t(first)]), makesRoom ? 1 : 0);
        release.set_value();
        connections.close();
        for (const int descriptor : {holder, first, second, fd}) {
            QCOMPARE(int(closes[size_t(descriptor)]), 1);
        }
        std::multiset<int> expected{second};
        if (!makesRoom) {
            expected.insert(first);
        }
        if (taken) {
            expected.insert(fd);
        }
        QCOMPARE(served, expected);
    }

    // The phone's requests hold every thread they may (waiting on a slow picture, say) and more wait: an unverified
    // request that comes then, the phone's "/hello" or a host's, is served at once on the thread kept for it.
    void verifiedConnectionsLeaveUnverifiedThreads()
    {
        ServerConnections::Limits limits;
        limits.threads = 3;
        limits.unverifiedThreads = 1;
        limits.unverifiedPerAddress = 1;
        limits.waiting = 2;
        ServerConnections connections(limits);
        connections.open();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic_int verifiedServed{0};
        const auto holding = [&](const ServerConnections::Vouch&) {
            ++verifiedServed;
            released.wait();
            return false;
        };
        for (int i = 0; i < 3; ++i) {
            QVERIFY(connections.take(newDescriptor(), "127.0.0.1", true, holding));
        }
        // The hello comes once the phone's requests hold their threads: a thread may start a moment after its take.
        const bool verifiedHeld = QTest::qWaitFor([&] { return verifiedServed >= 2; }, 30000);
        std::promise<void> hello;
        QVERIFY(connections.take(newDescriptor(), "127.0.0.1", false, [&](const ServerConnections::Vouch&) {
            hello.set_value();
            return false;
        }));
        const bool helloServed = hello.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        const int verifiedBeside = verifiedServed;
        release.set_value();
        connections.close();
        QVERIFY(verifiedHeld);
        QVERIFY(helloServed);
        QCOMPARE(verifiedBeside, 2);
        QCOMPARE(int(verifiedServed), 3);
    }
};

QTEST_GUILESS_MAIN(TestServerConnections)
#include "tst_server_connections.moc"
