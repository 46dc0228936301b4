// FakeAccountServer: an httplib TLS server whose handler records and answers from the script.
#include "fakeaccountserver.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>

#include <chrono>
#include <functional>
#include <memory>

namespace {

// Runs an HTTPS server on its own thread, records the requests its two routes take, and issues
// client certificates with OpenSSL. start builds the TLS server, registers the routes, binds and
// then launches the thread; each request is turned into an AccountServerRequest and passed to
// answer or answerSigning. Those handlers run on httplib's threads while a test calls the setters
// and getters, so the script and the records are shared under m_mutex. stop wakes delayed answers
// before it joins the thread.
template <typename T, void (*Free)(T*)> struct Deleter
{
    // Free is a template argument, so the pointers store no deleter. It must return void, which
    // BIO_free_all does and BIO_free does not.
    void operator()(T* object) const { Free(object); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Request = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

Bio fileBio(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty BIO; the PEM readers then return null and signRequest
    // gives up with an empty result.
    const QByteArray pem = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    Bio bio(BIO_new(BIO_s_mem()));
    // BIO_write copies the bytes, so the BIO stays valid after pem is destroyed on return.
    BIO_write(bio.get(), pem.constData(), pem.size());
    return bio;
}

// A one-day client certificate for the request's key and subject, signed by the CA with SHA-256; empty when the
// request does not parse.
QByteArray signRequest(const QByteArray& csrPem, const QString& caFile, const QString& caKeyFile)
{
    // This BIO reads csrPem in place without copying, so csrPem must outlive it.
    Bio csrBio(BIO_new_mem_buf(csrPem.constData(), csrPem.size()));
    const Request request(PEM_read_bio_X509_REQ(csrBio.get(), nullptr, nullptr, nullptr));
    // The temporary BIO lives until the end of the full statement, long enough for the parser to
    // read it.
    const Certificate ca(PEM_read_bio_X509(fileBio(caFile).get(), nullptr, nullptr, nullptr));
    const Key caKey(PEM_read_bio_PrivateKey(fileBio(caKeyFile).get(), nullptr, nullptr, nullptr));
    if (!request || !ca || !caKey) {
        return QByteArray();
    }
    const Key requestKey(X509_REQ_get_pubkey(request.get()));
    Certificate certificate(X509_new());
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(certificate.get(), 2);
    // The mask keeps the low 31 bits of the millisecond clock, so the serial is never negative and
    // fits a 32-bit long.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), long(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff));
    X509_set_subject_name(certificate.get(), X509_REQ_get_subject_name(request.get()));
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca.get()));
    // Starting 60 seconds in the past lets a peer whose clock is slightly behind accept the
    // certificate at once.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), requestKey.get());
    // Signing comes after all fields are set, because the signature covers them. X509_sign returns
    // the signature's length, or 0 on failure.
    if (X509_sign(certificate.get(), caKey.get(), EVP_sha256()) <= 0) {
        return QByteArray();
    }
    Bio out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), certificate.get());
    char* data = nullptr;
    // data points into memory owned by out, so the QByteArray on return has to copy it before out
    // is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, int(size));
}

} // namespace

AccountServerReply AccountServerReply::token(const QString& token)
{
    // Status and content type keep their defaults. For "abc" the body is
    // {"code":0,"data":{"AccessToken":"abc","ExpiresIn":7200}}.
    AccountServerReply reply;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("code"), 0},
                                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("AccessToken"), token},
                                                                                {QStringLiteral("ExpiresIn"), 7200}}}})
                     .toJson(QJsonDocument::Compact);
    return reply;
}

QByteArray AccountServerRequest::header(const QByteArray& name) const
{
    for (const QPair<QByteArray, QByteArray>& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return QByteArray();
}

FakeAccountServer::FakeAccountServer() = default;

FakeAccountServer::~FakeAccountServer()
{
    stop();
}

QString FakeAccountServer::caFile()
{
    // The macro must be a string literal, since the path is formed by joining adjacent literals at
    // compile time.
    return QStringLiteral(FAKE_ACCOUNT_TLS_DIR "/ca.crt");
}

QString FakeAccountServer::otherCaFile()
{
    return QStringLiteral(FAKE_ACCOUNT_TLS_DIR "/other-ca.crt");
}

QString FakeAccountServer::caKeyFile()
{
    return QStringLiteral(FAKE_ACCOUNT_TLS_DIR "/ca.key");
}

QString FakeAccountServer::certificateFile()
{
    return QStringLiteral(FAKE_ACCOUNT_TLS_DIR "/server.crt");
}

QString FakeAccountServer::keyFile()
{
    return QStringLiteral(FAKE_ACCOUNT_TLS_DIR "/server.key");
}

bool FakeAccountServer::start()
{
    return start(QStringLiteral("127.0.0.1"), 0, certificateFile(), keyFile());
}

bool FakeAccountServer::start(const QString& address, int port, const QString& certificate, const QString& key)
{
    m_server = std::make_unique<httplib::SSLServer>(QFile::encodeName(certificate).constData(),
                                                    QFile::encodeName(key).constData());
    // The server is not valid when the certificate or the key could not be loaded, so start ends
    // before it binds.
    if (!m_server->is_valid()) {
        return false;
    }
    // Adapts a member function to httplib's handler signature: it copies the request into Qt
    // types, asks answerOf, and copies the reply back. answerOf is captured by value because the
    // handler outlives this call.
    const auto serve = [](const std::function<AccountServerReply(const AccountServerRequest&)>& answerOf) {
        return [answerOf](const httplib::Request& request, httplib::Response& response) {
            AccountServerRequest recorded{QByteArray::fromStdString(request.method),
                                          QByteArray::fromStdString(request.target),
                                          {},
                                          QByteArray::fromStdString(request.body)};
            for (const auto& header : request.headers) {
                recorded.headers.append(
                    {QByteArray::fromStdString(header.first), QByteArray::fromStdString(header.second)});
            }
            const AccountServerReply reply = answerOf(recorded);
            response.status = reply.status;
            response.set_content(reply.body.toStdString(), reply.contentType.toStdString());
        };
    };
    // The pattern matches every GET path. A POST to another path meets no handler, so httplib
    // answers it with 404 and it is not recorded.
    m_server->Get(".*", serve([this](const AccountServerRequest& request) { return answer(request); }));
    m_server->Post("/user-account/V2/signingRequest",
                   serve([this](const AccountServerRequest& request) { return answerSigning(request); }));
    const std::string host = address.toStdString();
    // Both ways of binding yield -1 on failure: port 0 stores the number the system picked, while
    // port 8443 stores 8443, or -1 if it is taken.
    m_port = port == 0 ? m_server->bind_to_any_port(host) : (m_server->bind_to_port(host, port) ? port : -1);
    if (m_port <= 0) {
        return false;
    }
    m_address = address;
    // The socket listens already; connections wait in its backlog until the loop accepts them.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void FakeAccountServer::stop()
{
    // Not joinable means never started, failed to start or already stopped, so the destructor may
    // call stop again after an explicit one.
    if (!m_thread.joinable()) {
        return;
    }
    {
        // Setting the flag under the mutex keeps answer from missing the wake-up between testing
        // m_stopping and going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    // Delayed handlers are woken before this, otherwise the join below would last until their
    // delays ran out.
    m_server->stop();
    m_thread.join();
}

QString FakeAccountServer::baseUrl() const
{
    return QStringLiteral("https://%1:%2").arg(m_address).arg(m_port);
}

void FakeAccountServer::setReply(const AccountServerReply& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = reply;
}

QList<AccountServerRequest> FakeAccountServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void FakeAccountServer::setSigningMode(SigningMode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signingMode = mode;
}

QList<QByteArray> FakeAccountServer::signedCertificates() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signed;
}

AccountServerReply FakeAccountServer::answerSigning(const AccountServerRequest& request)
{
    // Held during signing too, so signing requests run one at a time. m_reply and its delay play
    // no part here.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.append(request);
    AccountServerReply reply;
    reply.contentType = "text/plain";
    switch (m_signingMode) {
    case SigningMode::NotFound:
        reply.status = 404;
        return reply;
    case SigningMode::EmptyOk:
        return reply;
    case SigningMode::Sign:
    case SigningMode::SignOtherCa:
        break;
    }
    // Malformed JSON or a missing "key" gives an empty CSR, which does not parse and ends as
    // status 400.
    const QByteArray csr =
        QJsonDocument::fromJson(request.body).object().value(QStringLiteral("key")).toString().toUtf8();
    const bool other = m_signingMode == SigningMode::SignOtherCa;
    reply.body = signRequest(csr, other ? otherCaFile() : caFile(),
                             other ? QStringLiteral(FAKE_ACCOUNT_TLS_DIR "/other-ca.key") : caKeyFile());
    reply.status = reply.body.isEmpty() ? 400 : 200;
    m_signed.append(reply.body);
    return reply;
}

AccountServerReply FakeAccountServer::answer(const AccountServerRequest& request)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.append(request);
    // A copy, because wait_for releases the mutex and setReply may replace m_reply meanwhile; a
    // request already waiting keeps its reply.
    const AccountServerReply reply = m_reply;
    // Returns at once for a delay of 0 or when the server is stopping. Other requests and the
    // setters can proceed while it waits.
    m_stopped.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return m_stopping; });
    return reply;
}
