// brokerRefusesCertificate: one TLS handshake with the client certificate, then a short read for the alert.
#include "brokercheck.h"

#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Finds out whether a broker rejects the client certificate by making one TLS connection and
// judging the last OpenSSL error it leaves. The certificate files are loaded first, then a socket
// with time-outs carries the handshake and a one-byte read. False also covers failures to load,
// resolve or connect, so only true says something about the certificate.
constexpr int kDefaultPort = 8883;
constexpr int kWaitMs = 1000;

template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* object) const { Free(object); }
};
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

class Socket
{
public:
    ~Socket()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // Connects with send and receive time-outs of waitMs; false when that failed.
    bool connect(const QUrl& address, int waitMs)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const QByteArray port = QByteArray::number(address.port(kDefaultPort));
        if (::getaddrinfo(address.host().toLatin1().constData(), port.constData(), &hints, &found) != 0) {
            return false;
        }
        // Frees the whole address list on each return below; only its first entry is tried.
        const std::unique_ptr<addrinfo, Deleter<addrinfo, freeaddrinfo>> owned(found);
        m_fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
        // 1000 ms becomes 1 s and 0 µs. On Linux the send time-out also bounds connect, so it has
        // to be set before that call.
        const timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
        return m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait)) == 0 &&
               ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) == 0 &&
               ::connect(m_fd, found->ai_addr, found->ai_addrlen) == 0;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

bool namesCertificateAlert(const char* error)
{
    // "tlsv1 alert unknown ca" matches, whereas "certificate verify failed" has no "alert" and
    // gives false: that is this side's verdict on the broker, not the broker's on the client.
    const QString text = QString::fromLatin1(error);
    return text.contains(QLatin1String("alert"), Qt::CaseInsensitive) &&
           (text.contains(QLatin1String("certificate"), Qt::CaseInsensitive) ||
            text.contains(QLatin1String("unknown ca"), Qt::CaseInsensitive));
}

} // namespace

bool brokerRefusesCertificate(const QString& broker, const ClientCertificateFiles& files)
{
    const Context context(SSL_CTX_new(TLS_client_method()));
    const QByteArray trustStore = QFile::encodeName(DaemonSettings::instance().mqttTrustStore());
    if (!context || SSL_CTX_load_verify_locations(context.get(), trustStore.constData(), nullptr) != 1 ||
        SSL_CTX_use_certificate_chain_file(context.get(), QFile::encodeName(files.certificate).constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), QFile::encodeName(files.key).constData(), SSL_FILETYPE_PEM) != 1) {
        ERR_clear_error();
        return false;
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Declared before the connection so that it is destroyed after it; SSL_set_fd leaves closing
    // the descriptor to this object.
    Socket socket;
    const Connection connection(SSL_new(context.get()));
    if (!socket.connect(QUrl(broker), kWaitMs) || !connection || SSL_set_fd(connection.get(), socket.fd()) != 1) {
        ERR_clear_error();
        return false;
    }
    // OpenSSL's error queue belongs to the thread, so an older entry left in it could be mistaken
    // for this handshake's result.
    ERR_clear_error();
    // The refusal comes within the handshake, or right after it.
    if (SSL_connect(connection.get()) == 1) {
        // In TLS 1.3 the client's handshake can finish before the broker has judged the
        // certificate, so the refusal surfaces at the first read. With a silent broker the read
        // times out, which names no alert.
        char byte = 0;
        SSL_read(connection.get(), &byte, 1);
    }
    char error[256] = {};
    ERR_error_string_n(ERR_peek_last_error(), error, sizeof(error));
    ERR_clear_error();
    const bool refused = namesCertificateAlert(error);
    if (refused) {
        qCWarning(daemonLog).noquote() << "MQTT: TLS:" << error;
    }
    return refused;
}
