// The client certificate: an HTTPS POST of the certificate request to the account server.
#include "clientcertificate.h"

#include "utils/crypto.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/paths.h"
#include "utils/systemreaders.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Obtains a client certificate by posting a signing request and the access token to the account
// server, then stores the answer's body as the certificate file. The blocking request runs in one
// thread while a RequestCanceller lets another end it: the HTTP client reports each socket it
// makes, and the canceller keeps a duplicate to shut down. The cancelled flag outlasts a single
// request, so reset() must precede a new session's request.
constexpr char kSigningPath[] = "/user-account/V2/signingRequest";
constexpr char kContentType[] = "application/json;charset=UTF-8";

void setAsideFile(const QString& path)
{
    const QString aside = path + QStringLiteral(".bad");
    // QFile::rename doesn't overwrite an existing file, so an older copy has to go first.
    QFile::remove(aside);
    QFile::rename(path, aside);
}

// The answer's body; empty, with the reason logged, for anything but a 200.
QByteArray postRequest(httplib::Client& client, const QByteArray& body)
{
    const httplib::Result result = client.Post(kSigningPath, body.constData(), size_t(body.size()), kContentType);
    // No result means that the exchange itself failed; a status is available only below this
    // check.
    if (!result) {
        qCWarning(daemonLog).noquote() << "httplib error: " + httpErrorName(int(result.error()));
        return QByteArray();
    }
    if (result->status != 200) {
        qInfo().noquote() << httpReasonPhrase(result->status);
        return QByteArray();
    }
    return QByteArray::fromStdString(result->body);
}

void setTimeouts(httplib::Client& client, int timeoutMs)
{
    // For example, 2500 ms becomes 2 s and 500000 µs.
    const time_t seconds = timeoutMs / 1000;
    const time_t microseconds = (timeoutMs % 1000) * 1000;
    client.set_connection_timeout(seconds, microseconds);
    client.set_read_timeout(seconds, microseconds);
    client.set_write_timeout(seconds, microseconds);
}

} // namespace

ClientCertificateFiles ClientCertificateFiles::forUser(const QString& userName)
{
    if (!isPlainFileName(userName)) {
        return {};
    }
    // No separator is added here, so the folder path has to end with one. The name was checked
    // above because it becomes part of a path.
    const QString stem = dataFolderPath() + userName;
    return {stem + QStringLiteral(".pem"), stem + QStringLiteral(".key")};
}

bool ClientCertificateFiles::bothExist() const
{
    // Half a pair counts as no pair.
    return QFile::exists(certificate) && QFile::exists(key);
}

void ClientCertificateFiles::setAside() const
{
    setAsideFile(certificate);
    setAsideFile(key);
}

RequestCanceller::~RequestCanceller()
{
    closeDuplicate();
}

void RequestCanceller::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = false;
}

void RequestCanceller::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is set even when no socket is open yet; socketOpened() and the check before the
    // post act on it.
    m_cancelled = true;
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
    }
}

void RequestCanceller::socketOpened(int socket)
{
    // A request may open more than one socket; only the latest duplicate is kept, and the earlier
    // one is closed.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket >= 0) {
        ::close(m_socket);
    }
    // The duplicate keeps the descriptor number ours, so a shutdown never hits a reused number.
    m_socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    // Catches a cancel that came before this socket was known and so had nothing to shut down.
    // Both descriptors share one connection, so shutting down the duplicate affects the client's
    // own.
    if (m_cancelled && m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
    }
}

void RequestCanceller::requestDone()
{
    closeDuplicate();
}

bool RequestCanceller::isCancelled()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

void RequestCanceller::closeDuplicate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket >= 0) {
        ::close(m_socket);
        // Marks the number as no longer ours, so that a later cancel() or a second close can't hit
        // a descriptor that reused it.
        m_socket = -1;
    }
}

bool requestClientCertificate(const ClientCertificateFiles& files, const QString& accessToken,
                              RequestCanceller& canceller)
{
    QString csr;
    if (!MakeLocalCsrSSLApi(&csr) || csr.isEmpty()) {
        return false;
    }
    qInfo().noquote() << csr;
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("key"), csr}, {QStringLiteral("token"), accessToken}})
            .toJson(QJsonDocument::Compact);
    const DaemonSettings& settings = DaemonSettings::instance();
    const bool preRelease = isPreRelease();
    const QString server = settings.accountServerUrl(preRelease);
    // The token never travels in the clear.
    httplib::Client client(server.toStdString());
    // Checked before the post, which is the first step that sends the token; constructing the
    // client sends nothing.
    if (!server.startsWith(QLatin1String("https://")) || !client.is_valid()) {
        qInfo() << "account server not configured";
        return false;
    }
    client.enable_server_certificate_verification(true);
    const QString caFile = settings.accountCaFile(preRelease);
    if (!caFile.isEmpty()) {
        client.set_ca_cert_path(QFile::encodeName(caFile).toStdString());
    }
    setTimeouts(client, settings.certificateRequestTimeoutMs());
    // The callback holds a reference, so the canceller has to outlive the client.
    client.set_socket_options([&canceller](int socket) { canceller.socketOpened(socket); });
    if (canceller.isCancelled()) {
        return false;
    }
    const QByteArray answer = postRequest(client, body);
    // Runs whether the post succeeded or not, because an open duplicate would keep the connection
    // alive after the client closes its own descriptor.
    canceller.requestDone();
    // A 200 with an empty body ends here too, before an existing certificate file is truncated.
    if (answer.isEmpty()) {
        return false;
    }
    QFile certificate(files.certificate);
    if (!certificate.open(QIODevice::WriteOnly | QIODevice::Truncate) || certificate.write(answer) != answer.size()) {
        qInfo() << "client certificate: can't write" << files.certificate;
        return false;
    }
    return true;
}
