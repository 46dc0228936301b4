// PhoneServer: the HTTPS server of the phone protocol.
#pragma once

#include <QString>

#include <httplib.h>

// The HTTP library's TLS server with the daemon's socket options, time-outs and error answers.
class PhoneServer : public httplib::SSLServer
{
public:
    // Without a readable certificate chain and key the server is invalid and never binds.
    PhoneServer(const QString& certificateFile, const QString& keyFile);

    // Closes the listening socket: a running accept loop ends, one that has not started yet returns at once. The
    // library's own stop does nothing before the loop runs.
    void closeListener();
};
