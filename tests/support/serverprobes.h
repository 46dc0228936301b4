// Requests of the phone and of other hosts to a local phone server, timed, and the crowds of slow connections that the
// tests of fair service hold beside them.
#pragma once

#include "rawpeer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// How long a request from source (empty: the phone's address) takes to be answered with status; -1 without that
// answer within timeoutMs for the handshake and as much for the reply. The request keeps its connection open, so
// that this side closes first: a connection that the server closed first waits in TIME_WAIT there, and a new
// connection from the same address and port would wait a second for the SYN to be sent again. With resumption, the
// handshake offers the session of that thread's last connection, as a phone does.
qint64 answerMs(quint16 port, const QByteArray& request, int status, const QString& source = QString(),
                int timeoutMs = 1000, TlsResumption* resumption = nullptr);
// How long "/hello", with the header lines given, takes from source; -1 without its answer.
qint64 helloMs(quint16 port, const QString& source = QString(), int timeoutMs = 1000,
               TlsResumption* resumption = nullptr, const QList<QByteArray>& headers = {});
// A request of the phone with its ticket headers, head and whole body at once as the phone sends it; its status
// within timeoutMs, 0 without one.
int phoneStatus(quint16 port, const QByteArray& path, const QList<QByteArray>& headers, const QByteArray& body,
                int timeoutMs);
// Sends count requests at once, each on a thread of its own; how many were answered 200.
int parallelRequests(int count, const std::function<int(int)>& request);
// A new phone's pairing request, with the check code the tests allow.
QByteArray newPhoneGrant();
// A connection from source that sends the head of a pairing request of a million bytes, whose body then comes a
// byte at a time.
std::unique_ptr<RawPeer> slowBody(quint16 port, const QString& source);
// count addresses of 127.0.0.0/8 for hosts: 127.0.0.100 on, then on in 127.1.0.0/16.
QStringList hostileAddresses(int count);
// Lets this process open as many descriptors as it may.
void raiseDescriptorLimit();

// Runs a probe every 250 ms on a thread of its own until stopped. Each probe is judged by how long it took less
// the time its own thread waited, runnable, for a processor: on a loaded machine that wait is the client's, not the
// server's, while the server's own waits stay in.
class RepeatedProbe
{
public:
    // probe gives how long its request took, -1 when it failed.
    explicit RepeatedProbe(const std::function<qint64()>& probe);
    ~RepeatedProbe() { stop(); }
    RepeatedProbe(const RepeatedProbe&) = delete;
    RepeatedProbe& operator=(const RepeatedProbe&) = delete;

    void stop();
    // The slowest probe, without its thread's own wait for a processor; -1 once one failed.
    qint64 slowest() const { return m_slowest; }
    int count() const { return m_count; }
    // The slowest probe as judged, the whole time it took, its thread's wait for a processor, and the count.
    QString describe() const;

private:
    void record(qint64 ms, qint64 runQueueMs);

    std::atomic_bool m_done{false};
    std::atomic<qint64> m_slowest{0};
    std::atomic<qint64> m_slowestWholeMs{0};
    std::atomic<qint64> m_slowestRunQueueMs{0};
    std::atomic_int m_count{0};
    std::atomic_int m_failedProbe{0};
    std::thread m_thread;
};

// Sends a byte on each connection of the crowd every 3 s from a thread of its own, after first, until it ends.
class Trickle
{
public:
    Trickle(const std::vector<std::unique_ptr<RawPeer>>& crowd, const QByteArray& byte,
            const std::function<void()>& first = {});
    ~Trickle();
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

private:
    std::atomic_bool m_done{false};
    std::thread m_thread;
};
