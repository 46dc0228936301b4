// PhoneServer: the HTTPS server of the phone protocol.
#pragma once

#include <QString>

#include <httplib.h>

#include <set>
#include <string>

// The HTTP library's TLS server with the daemon's socket options, time-outs and error answers.
class PhoneServer : public httplib::SSLServer
{
public:
    // Without a readable certificate chain and key the server is invalid and never binds.
    PhoneServer(const QString& certificateFile, const QString& keyFile);

    // Closes the listening socket: a running accept loop ends, one that has not started yet returns at once. The
    // library's own stop does nothing before the loop runs.
    void closeListener();

    // A route that reads its body itself; a body sent to any other path is refused unread. Before the server runs.
    void acceptBodiesOn(const std::string& path);
    // Reads the request's body into body, at most limit bytes; false, with nothing more read, when it is longer or
    // a form of parts.
    static bool readBody(const httplib::Request& request, const httplib::ContentReader& reader, size_t limit,
                         std::string& body);

private:
    std::set<std::string> m_bodyRoutes;
};
