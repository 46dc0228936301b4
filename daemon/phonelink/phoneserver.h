// PhoneServer: the HTTPS server of the phone protocol.
#pragma once

#include <QString>

#include <httplib.h>

#include <memory>
#include <set>
#include <string>

class ServerConnections;

// The HTTP library's routes behind an accept loop and TLS connections of the daemon's own: at most a few
// connections per source address, deadlines on the TLS handshake and on each request's head, and a pool of handler
// threads that the connections of one slow host cannot fill.
class PhoneServer : public httplib::Server
{
public:
    // Without a readable certificate chain and key the server is invalid and never binds.
    PhoneServer(const QString& certificateFile, const QString& keyFile);
    ~PhoneServer() override;

    bool is_valid() const override;
    // Accepts connections on the bound port until closeListener; returns once every connection it took ended.
    void serve();
    // Closes the listening socket: a running accept loop ends, one that has not started yet returns at once. The
    // connections being served go on.
    void closeListener();
    // Ends the connections being served: their reads and writes fail at once.
    void endConnections();

    // Routes a POST whose handler reads the body itself; when the handler leaves the body unread, the connection
    // ends after the reply. A body sent to any path not routed this way is refused unread. Before the server runs.
    void postReading(const std::string& path, const HandlerWithContentReader& handler);
    // Reads the request's body into body, at most limit bytes; false, with nothing more read, when it is longer or
    // a form of parts. The connection then ends after the reply.
    static bool readBody(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                         std::string& body);

private:
    class TlsStream;

    void serveConnection(int fd, const std::string& address, int port);
    bool handshake(SSL* ssl, int fd) const;

    SSL_CTX* m_context = nullptr;
    std::set<std::string> m_bodyRoutes;
    std::unique_ptr<ServerConnections> m_connections;
};
