// The cloud session's client certificate: its files, the request to the account server and the removal of a pair
// that can't be used.
#pragma once

#include <QString>

#include <mutex>

struct ClientCertificateFiles
{
    QString certificate;
    QString key;

    // "<data folder>/<user>.pem" and "<user>.key"; empty paths when the user name can't name a file of that folder.
    static ClientCertificateFiles forUser(const QString& userName);
    bool isEmpty() const { return certificate.isEmpty(); }
    bool bothExist() const;
    // Moves both files to "<name>.bad", replacing older ones, so that the next session requests a new pair.
    void setAside() const;
};

// Lets another thread cut the running certificate request short, in any phase: it shuts the request's socket
// down through a duplicate of its descriptor, which the HTTP library's own stop can't do during the TLS handshake.
class RequestCanceller
{
public:
    ~RequestCanceller();
    // Allows requests again, for a new session.
    void reset();
    // Cuts the running request and every later one short until reset().
    void cancel();
    // Called with each socket of the request as it is made.
    void socketOpened(int socket);
    // The request is over; forgets its socket.
    void requestDone();
    bool isCancelled();

private:
    void closeDuplicate();

    std::mutex m_mutex; // covers m_socket and m_cancelled
    int m_socket = -1;
    bool m_cancelled = false;
};

// Makes a new key and certificate request, posts it with the access token to the account server and writes the
// answer to files.certificate. True when a certificate was written.
bool requestClientCertificate(const ClientCertificateFiles& files, const QString& accessToken,
                              RequestCanceller& canceller);
