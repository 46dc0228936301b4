// PhoneServer: the HTTPS server of the phone protocol.
#pragma once

#include "requestintake.h"
#include "serverconnections.h"
#include "utils/mappedallocator.h"

#include <QString>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

// The HTTP library's routes behind an accept loop and TLS connections of the daemon's own: bounded heads and framing
// lines, deadlines on the TLS handshake, on each request's head and on all of a connection that shows no valid
// ticket, a pace that such a connection must keep, and handler threads that serve whole requests, of which such
// connections get a part, each address a small share in turn, so that the paired phone always finds one and another
// host soon does. Between requests, and until a request without a valid ticket came whole, a connection holds no
// thread.
class PhoneServer : public httplib::Server
{
public:
    // Without a readable certificate chain and key the server is invalid and never binds.
    PhoneServer(const QString& certificateFile, const QString& keyFile);
    ~PhoneServer() override;

    bool is_valid() const override;
    // Binds the listening socket to host and port; false when it cannot.
    bool bindTo(const std::string& host, int port);
    // Accepts connections on the bound port until closeListener; returns once every connection it took ended.
    void serve();
    // Closes the listening socket: a running accept loop ends, one that has not started yet returns at once. The
    // connections being served go on.
    void closeListener();
    // Ends the connections being served: their reads and writes fail at once.
    void endConnections();
    // Gives the mark of the TLS sessions of the phone's connections, empty while no phone may connect: a connection
    // that resumes one counts in no address's share of connections. Before the server runs.
    void setPhoneMark(std::function<std::string()> mark);
    // Tells whether the value of a request's header shows a valid ticket: the intake then hands the request to a
    // thread as verified, in the phone's queue. Before the server runs.
    void setTicketCheck(std::string header, std::function<bool(const std::string& value)> showsTicket);

    // Routes a GET (and HEAD) of path. Before the server runs.
    void get(const std::string& path, const Handler& handler);
    // Routes a POST whose handler reads the body itself; when the handler leaves the body unread, the connection
    // ends after the reply. bodyBytesBeforeTicket: the most of a body the handler reads before it knows whether the
    // request holds a valid ticket, which the intake reads before a thread serves the request. Before the server
    // runs.
    void postReading(const std::string& path, const HandlerWithContentReader& handler,
                     size_t bodyBytesBeforeTicket = 0);
    // Reads the request's body into body, at most limit bytes; false, with nothing more read, when it is longer or
    // a form of parts. The connection then ends after the reply.
    static bool readBody(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                         std::string& body);
    static bool readBody(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                         MappedString& body);
    // On a route's thread: its request showed a valid ticket, so its connection counts as the phone's or a
    // verified peer's from now on, without the deadline of unverified connections.
    static void vouchForRequest();

private:
    // Hands a connection whose request came to a handler thread; false when it is not taken.
    bool takeRequest(const std::shared_ptr<HeldConnection>& connection);
    // Serves the connection's request on a handler thread, and the next ones while it showed a valid ticket; true
    // when the connection goes on in the intake.
    bool serveRequest(const std::shared_ptr<HeldConnection>& connection, const ServerConnections::Vouch& vouch);
    bool serveRequests(const std::shared_ptr<HeldConnection>& connection, const ServerConnections::Vouch& vouch);
    RequestIntake::Limits intakeLimits() const;

    SSL_CTX* m_context = nullptr;
    // Method and path of each route.
    std::set<std::pair<std::string, std::string>> m_routes;
    // Of each POST route, by path.
    std::map<std::string, size_t> m_bodyBytesBeforeTicket;
    // Before the connections, which the served ones hand back to it.
    std::unique_ptr<RequestIntake> m_intake;
    std::unique_ptr<ServerConnections> m_connections;
    // Requests that handler threads are serving.
    std::atomic_int m_requestsServed{0};
};
