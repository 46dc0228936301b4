// The cloud session's client certificate: its files, the request to the account server and the removal of a pair
// that can't be used.
#pragma once

#include <QString>

#include <mutex>

namespace httplib {
class Client;
}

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

// Lets another thread cut the running certificate request short.
class RequestCanceller
{
public:
    // Allows requests again, for a new session.
    void reset();
    // Stops the running request and refuses later ones until reset().
    void cancel();
    // Registers the client of a request that is about to run; false when cancel() came first.
    bool attach(httplib::Client* client);
    void detach();

private:
    std::mutex m_mutex; // covers m_client and m_cancelled
    httplib::Client* m_client = nullptr;
    bool m_cancelled = false;
};

// Makes a new key and certificate request, posts it with the access token to the account server and writes the
// answer to files.certificate. True when a certificate was written.
bool requestClientCertificate(const ClientCertificateFiles& files, const QString& accessToken,
                              RequestCanceller& canceller);
