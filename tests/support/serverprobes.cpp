// Timed requests to a local phone server and the threads that repeat them or trickle bytes.
#include "serverprobes.h"

#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

namespace {

// How long the calling thread has waited, runnable, for a processor so far, in ns; 0 when the kernel does not say.
qint64 runQueueNs()
{
    // The second field is the wait on the run queue: "5000000 2000000 12" gives 2000000. A missing
    // field converts to 0.
    QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
    return schedstat.open(QIODevice::ReadOnly) ? schedstat.readAll().split(' ').value(1).toLongLong() : 0;
}

} // namespace

qint64 answerMs(quint16 port, const QByteArray& request, int status, const QString& source, int timeoutMs,
                TlsResumption* resumption)
{
    QElapsedTimer timer;
    timer.start();
    RawPeer peer(resumption);
    // The steps run in order and stop at the first failure. A reply with another status counts as
    // a failure too, so the caller can't tell it from a timeout.
    if (!peer.connectTcp(port, source) || !peer.startTls(timeoutMs) || !peer.send(request) ||
        peer.readStatus(timeoutMs) != status) {
        return -1;
    }
    return timer.elapsed();
}

qint64 helloMs(quint16 port, const QString& source, int timeoutMs, TlsResumption* resumption,
               const QList<QByteArray>& headers)
{
    return answerMs(port, requestHead("GET", "/hello", headers), 200, source, timeoutMs, resumption);
}

int phoneStatus(quint16 port, const QByteArray& path, const QList<QByteArray>& headers, const QByteArray& body,
                int timeoutMs)
{
    RawPeer phone;
    if (!phone.connectTcp(port) || !phone.startTls(timeoutMs)) {
        return 0;
    }
    // The length is added here, so callers leave Content-Length out of headers; an empty body is
    // sent with length 0.
    const QList<QByteArray> head = headers + QList<QByteArray>{"Content-Length: " + QByteArray::number(body.size())};
    if (!phone.send(requestHead("POST", path, head) + body, timeoutMs)) {
        return 0;
    }
    return phone.readStatus(timeoutMs);
}

int parallelRequests(int count, const std::function<int(int)>& request)
{
    std::atomic_int answered{0};
    std::vector<std::thread> requests;
    for (int i = 0; i < count; ++i) {
        // i is copied because the loop goes on changing it, while request is shared by reference
        // and so must bear calls from several threads at once. The comparison adds 1 for a 200 and
        // 0 otherwise.
        requests.emplace_back([&, i] { answered += request(i) == 200; });
    }
    // Joining keeps the captured references valid and the count final. It blocks the calling
    // thread without running its event loop, so the requests must not depend on that loop.
    for (std::thread& thread : requests) {
        thread.join();
    }
    return answered;
}

QByteArray newPhoneGrant()
{
    // The check_code has to stay equal to kPairingCode in servedroutes.cpp. The length below is
    // computed, so the other fields can change freely.
    const QByteArray body = R"({"auth_hostid":"0123456789abcdef0123456789abcdef","auth_key":"NewPh0neKeyNewPh",)"
                            R"("auth_hostname":"new phone","auth_version":"4.2.0","lan":"1",)"
                            R"("check_code":"C0deC0deC0deC0de"})";
    return requestHead("POST", "/grant",
                       {"X-KESH-Version: 13", "Content-Type: text/json",
                        "Content-Length: " + QByteArray::number(body.size())}) +
           body;
}

std::unique_ptr<RawPeer> slowBody(quint16 port, const QString& source)
{
    auto peer = std::make_unique<RawPeer>();
    if (!peer->connectTcp(port, source)) {
        return nullptr;
    }
    // A handshake that is not done within 100 ms still returns the peer, with no request sent, so
    // the connection stays open either way. Only a failed TCP connect gives nullptr.
    if (peer->startTls(100)) {
        peer->send(requestHead("POST", "/grant", {"X-KESH-Version: 13", "Content-Length: 1000000"}), 200);
    }
    return peer;
}

QStringList hostileAddresses(int count)
{
    QStringList addresses;
    for (int i = 0; i < count; ++i) {
        addresses << (i < 100 ? QStringLiteral("127.0.0.%1").arg(100 + i)
                              : QStringLiteral("127.1.%1.%2").arg((i - 100) / 250).arg(1 + (i - 100) % 250));
    }
    return addresses;
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit as far as the hard one without privileges.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

RepeatedProbe::RepeatedProbe(const std::function<qint64()>& probe)
{
    // The probe is copied into the thread, since the caller's function object may be gone before
    // the thread ends.
    m_thread = std::thread([this, probe] {
        while (!m_done) {
            const qint64 waitedBefore = runQueueNs();
            const qint64 ms = probe();
            // Both readings are taken on this thread, so the probe must do its waiting here and
            // not on a helper thread. The difference is turned from ns into ms.
            record(ms, (runQueueNs() - waitedBefore) / 1000000);
            // The pause is cut into 5 slices of 50 ms so that stop() need not sit out all of it.
            // It comes on top of the time the probe took.
            for (int wait = 0; wait < 5 && !m_done; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    });
}

void RepeatedProbe::record(qint64 ms, qint64 runQueueMs)
{
    ++m_count;
    // A failure is final: later probes are still counted, but m_slowest stays -1 and m_failedProbe
    // keeps the number of the first failure.
    if (m_slowest < 0) {
        return;
    }
    if (ms < 0) {
        m_slowest = -1;
        m_failedProbe = m_count.load();
        return;
    }
    // A probe of 120 ms whose thread waited 30 ms is judged as 90 ms. The two times come from
    // different clocks and are rounded, so the difference is kept from going below 0.
    const qint64 judged = std::max<qint64>(0, ms - runQueueMs);
    // The values are stored one after another, so describe() is sure to show figures of the same
    // probe only after stop().
    if (judged > m_slowest) {
        m_slowest = judged;
        m_slowestWholeMs = ms;
        m_slowestRunQueueMs = runQueueMs;
    }
}

QString RepeatedProbe::describe() const
{
    if (m_slowest < 0) {
        return QStringLiteral("probe %1 of %2 got no answer").arg(m_failedProbe).arg(m_count);
    }
    return QStringLiteral("slowest %1 ms without its wait for a processor (%2 ms in all, %3 ms waiting), of %4 probes")
        .arg(m_slowest)
        .arg(m_slowestWholeMs)
        .arg(m_slowestRunQueueMs)
        .arg(m_count);
}

void RepeatedProbe::stop()
{
    m_done = true;
    // Makes a second call harmless, as when the destructor follows an explicit stop().
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

Trickle::Trickle(const std::vector<std::unique_ptr<RawPeer>>& crowd, const QByteArray& byte,
                 const std::function<void()>& first)
{
    // The crowd is held by reference: it must outlive this object and not be changed meanwhile.
    // The byte and first are copied.
    m_thread = std::thread([this, &crowd, byte, first] {
        if (first) {
            first();
        }
        while (!m_done) {
            // Entries must not be null, so a nullptr from slowBody has to be kept out of the
            // crowd.
            for (const auto& peer : crowd) {
                peer->send(byte, 10);
            }
            // 30 slices of 100 ms make the 3 s between rounds and let the destructor end the pause
            // early.
            for (int wait = 0; wait < 30 && !m_done; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
}

Trickle::~Trickle()
{
    // The destructor also waits for first and for a round in progress, so first has to return.
    m_done = true;
    m_thread.join();
}
