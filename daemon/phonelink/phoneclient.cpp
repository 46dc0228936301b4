// PhoneClient: base URL, CA file, time-outs, the certificate pin and the mapping of a request's result.
#include "phoneclient.h"

#include "httpstatus.h"
#include "utils/crypto.h"
#include "utils/daemonsettings.h"

#include <QDebug>
#include <QUrl>

namespace {

std::unique_ptr<httplib::SSLClient> makeClient(const QString& baseUrl)
{
    const QUrl url(baseUrl);
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.port() <= 0) {
        qInfo().noquote() << "PhoneClient: not an https address:" << baseUrl;
    }
    return std::make_unique<httplib::SSLClient>(url.host().toStdString(), url.port());
}

template <typename Setter> void setTimeout(const std::optional<std::chrono::milliseconds>& timeout, Setter set)
{
    if (timeout) {
        set(*timeout);
    }
}

} // namespace

PhoneClient::PhoneClient(const QString& baseUrl, const ClientTimeouts& timeouts, const QByteArray& pin)
    : m_client(makeClient(baseUrl)), m_pin(pin)
{
    m_client->set_ca_cert_path(DaemonSettings::instance().caCertificateFile().toStdString());
    // The phone's certificate comes from no CA this desktop knows: the library's check stays off and the pin, when
    // there is one, decides. Without one the certificate is only recorded.
    m_client->enable_server_certificate_verification(false);
    SSL_CTX_set_verify(m_client->ssl_context(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(m_client->ssl_context(), &PhoneClient::checkPin, this);
    setTimeout(timeouts.connect, [this](auto value) { m_client->set_connection_timeout(value); });
    setTimeout(timeouts.read, [this](auto value) { m_client->set_read_timeout(value); });
    setTimeout(timeouts.write, [this](auto value) { m_client->set_write_timeout(value); });
}

PhoneClient::~PhoneClient() = default;

int PhoneClient::checkPin(X509_STORE_CTX* store, void* client)
{
    auto* self = static_cast<PhoneClient*>(client);
    self->m_presentedPin = certificateSha256(X509_STORE_CTX_get0_cert(store));
    self->m_pinRefused = !self->m_pin.isEmpty() && !constantTimeEquals(self->m_presentedPin, self->m_pin);
    return self->m_pinRefused ? 0 : 1;
}

RequestOutcome PhoneClient::outcome(const httplib::Result& result) const
{
    if (!result) {
        const int error = m_pinRefused ? int(httplib::Error::SSLServerVerification) : int(result.error());
        const RequestOutcome failed{httpErrorCode(error), httpErrorName(error)};
        qInfo().noquote() << "httplib error: " + QString::number(failed.code) << failed.info;
        return failed;
    }
    if (result->status != HttpStatus::Ok) {
        return {result->status, httpReasonPhrase(result->status)};
    }
    return {};
}
