// PhoneServer: the HTTPS server of the phone protocol.
#pragma once

#include "serverconnections.h"
#include "utils/mappedallocator.h"

#include <QString>

#include <httplib.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

// The HTTP library's routes behind an accept loop and TLS connections of the daemon's own: bounded heads and framing
// lines, deadlines on the TLS handshake, on each request's head and on all of a connection that shows no valid
// ticket, a pace that such a connection must keep, and handler threads of which such connections get a part, each
// address a small share in turn, so that the paired phone always finds one and another host soon does.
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
    // Tells whether a source address is the paired phone's; its connections need no ticket to be served. Before
    // the server runs.
    void setPhoneAddress(std::function<bool(const std::string& address)> isPhone) { m_isPhone = std::move(isPhone); }

    // Routes a GET (and HEAD) of path. Before the server runs.
    void get(const std::string& path, const Handler& handler);
    // Routes a POST whose handler reads the body itself; when the handler leaves the body unread, the connection
    // ends after the reply. Before the server runs.
    void postReading(const std::string& path, const HandlerWithContentReader& handler);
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
    // Where a connection comes from, when its deadlines start and whether it keeps the pace of unverified hosts.
    struct Peer
    {
        std::string address;
        int port = 0;
        std::chrono::steady_clock::time_point start;
        bool paced = false;
    };

    void serveConnection(int fd, const Peer& peer, const ServerConnections::Vouch& vouch);
    void serveRequests(SSL* ssl, int fd, const Peer& peer, const ServerConnections::Vouch& vouch);

    SSL_CTX* m_context = nullptr;
    // Method and path of each route.
    std::set<std::pair<std::string, std::string>> m_routes;
    std::function<bool(const std::string&)> m_isPhone;
    std::unique_ptr<ServerConnections> m_connections;
};
