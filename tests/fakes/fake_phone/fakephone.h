// FakePhone: a scriptable HTTPS phone on loopback for the tests of the phone link.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <openssl/types.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

// One answer of a route.
struct FakeReply
{
    enum class Action
    {
        Answer,  // status, headers and body
        Silence, // read the request, then send nothing until the client leaves or the phone stops
        Close,   // read the request, then close the connection without a reply
        Stream,  // read the request, then send the bytes produce hands out, head included
    };
    Action action = Action::Answer;
    int status = 200;
    // Sent as given; Content-Length and Connection are added unless present.
    FakeHeaders headers;
    QByteArray body;
    // A file streamed from disk instead of body.
    QString bodyFile;
    // Wait before the reply starts.
    int delayMs = 0;
    // A slow body: chunkBytes at a time with chunkIntervalMs between them; 0 sends it at once.
    int chunkBytes = 0;
    int chunkIntervalMs = 0;
    // The bytes of each write of a body sent at once: a phone app writes a file in blocks of 1 MiB.
    int writeBytes = 64 * 1024;
    // Stream: called for the next bytes of the reply until it returns none or the client stops reading, so that a
    // reply far larger than memory is never held whole.
    std::function<QByteArray()> produce;

    // A reply that never comes.
    static FakeReply silence()
    {
        FakeReply reply;
        reply.action = Action::Silence;
        return reply;
    }

    // A reply sent exactly as produce hands it out.
    static FakeReply stream(std::function<QByteArray()> produce)
    {
        FakeReply reply;
        reply.action = Action::Stream;
        reply.produce = std::move(produce);
        return reply;
    }

    // A 200 of bytes 'x' in pieces of 1,024 bytes every 20 ms: about a second for 50 KiB, many chunks for a client.
    static FakeReply slowBody(int bytes)
    {
        FakeReply reply;
        reply.body = QByteArray(bytes, 'x');
        reply.chunkBytes = 1024;
        reply.chunkIntervalMs = 20;
        return reply;
    }

    // A connection closed without a reply.
    static FakeReply dropped()
    {
        FakeReply reply;
        reply.action = Action::Close;
        return reply;
    }
};

// What the phone answers on one method and path.
struct FakeRoute
{
    QByteArray method;
    QByteArray path;
    // One reply per request, in order; the last one answers every later request. Empty answers 404.
    QList<FakeReply> replies;
    // Each request body is written here, replacing the last one.
    QString saveBodyTo;
    // A slow reader: after every readChunkBytes of a request body the phone waits readPauseMs; 0 reads at once.
    int readChunkBytes = 0;
    int readPauseMs = 0;
};

// One request as the phone received it.
struct FakeRequest
{
    QByteArray method;
    QByteArray path; // as sent, without the query
    QByteArray query;
    FakeHeaders headers;
    qint64 bodySize = 0;
    QByteArray bodySha256; // lowercase hex
    // The body itself when it is at most kKeptBodyBytes long; big bodies only have their digest (and saveBodyTo).
    QByteArray body;
    // The connection's TLS handshake resumed a session of an earlier one.
    bool resumedSession = false;

    static constexpr qint64 kKeptBodyBytes = 1 << 20;

    // First value of a header, the name compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
};

class FakePhone
{
public:
    // Serves with a certificate made for this test process.
    FakePhone();
    FakePhone(const QString& certificateFile, const QString& keyFile);
    ~FakePhone();
    FakePhone(const FakePhone&) = delete;
    FakePhone& operator=(const FakePhone&) = delete;

    // Listens on the IPv4 address; port 0 takes a free one. False when the address, the port or the certificate is
    // not usable.
    bool start(quint16 port = 0, const QString& address = QStringLiteral("127.0.0.1"));
    // Ends every connection, silent ones included, and joins the threads.
    void stop();

    quint16 port() const { return m_port; }
    // "https://<address>:<port>"
    QString baseUrl() const;
    // SHA-256 of the phone's certificate, the value a client pins.
    QByteArray pin() const;

    // Replaces the route of the same method and path and starts its reply sequence anew.
    void setRoute(const FakeRoute& route);
    // Shortcut for a route that always gives one reply.
    void setReply(const QByteArray& method, const QByteArray& path, const FakeReply& reply);
    void clearRoutes();

    QList<FakeRequest> requests() const;
    // Waits until at least count requests were recorded.
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    void clearRequests();
    // Called on the connection's thread after each request was recorded (its body read), before the reply.
    void setObserver(std::function<void(const FakeRequest&)> observer);

    // The routes of a JSON script (see tests/fakes/fake_phone/README.md); false with *error set when it is wrong.
    static bool loadScript(const QString& path, QList<FakeRoute>& routes, QString* error);

private:
    class Connection;
    struct Worker;
    struct RouteState
    {
        FakeRoute route;
        int served = 0;
    };

    void acceptLoop();
    void serveConnection(int fd, Worker* worker);
    void reapFinished();
    // The reply for the next request on method and path, and its route (where its body goes, how it is read).
    FakeReply nextReply(const QByteArray& method, const QByteArray& path, FakeRoute* route);
    void record(const FakeRequest& request);
    // Waits up to timeoutMs (-1: no limit) until fd is readable; false when the phone stops first.
    bool waitReadable(int fd, int timeoutMs) const;
    // Sleeps up to ms unless the phone stops; false when it stopped.
    bool pause(int ms) const;

    const QString m_certificateFile;
    const QString m_keyFile;
    SSL_CTX* m_context = nullptr;
    QString m_address;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex; // covers the members below
    mutable std::condition_variable m_recorded;
    std::map<QPair<QByteArray, QByteArray>, RouteState> m_routes;
    QList<FakeRequest> m_requests;
    std::function<void(const FakeRequest&)> m_observer;
    std::list<std::unique_ptr<Worker>> m_workers;
    std::set<int> m_openFds; // sockets of live connections, shut down at stop
    bool m_stopping = false;
};
