// MakeLocalCsrSSLApi: the account's RSA key and certificate request for the cloud session.
#include "crypto.h"

#include "crypto_p.h"
#include "paths.h"
#include "processvalues.h"
#include "systemreaders.h"

#include <QSysInfo>

#include <openssl/pem.h>

#include <cstdio>

namespace {

using namespace cryptodetail;

// Makes a fresh RSA key and a certificate request signed with it, saves the key under the
// account's user name and returns the request as PEM text. MakeLocalCsrSSLApi runs the chain and
// stops at the first failure with 0. The caller's string is set last, after the key file is in
// place, so a returned request has its private key on disk.
constexpr long kRequestVersion = 1;

using Request = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;

// Returns 0, the failure result of MakeLocalCsrSSLApi, so a caller can log and return in one
// statement.
int fail(const char* step)
{
    fprintf(stderr, "MakeLocalCsrSSLApi %s err\n", step);
    return 0;
}

// Drops fail's result, because StepFailure takes a function returning void.
void reportStep(const char* step)
{
    fail(step);
}

// Steps 4 to 7; the request signed with key, or nothing with the failed step logged.
Request buildRequest(EVP_PKEY* key, const QString& userName)
{
    Request request(X509_REQ_new());
    if (!request || X509_REQ_set_version(request.get(), kRequestVersion) != 1) {
        fail("X509_REQ_set_version");
        return nullptr;
    }
    const std::pair<const char*, QString> subject[] = {
        {"C", QStringLiteral("CN")},
        {"ST", QStringLiteral("BeiJing")},
        {"L", QSysInfo::machineHostName()},
        {"OU", deviceId()},
        {"O", userName},
        {"CN", QStringLiteral("kesh_desktop")},
    };
    X509_NAME* name = X509_REQ_get_subject_name(request.get());
    for (const auto& [field, value] : subject) {
        const QByteArray bytes = value.toUtf8();
        // OpenSSL checks lengths for these fields: an empty value or a user name over 64
        // characters is refused.
        if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), -1,
                                       0) != 1) {
            fail("X509_NAME_add_entry_by_txt C");
            return nullptr;
        }
    }
    if (X509_REQ_set_pubkey(request.get(), key) != 1) {
        fail("X509_REQ_set_pubkey");
        return nullptr;
    }
    // Signed after the subject and public key are set, since the signature covers both.
    if (X509_REQ_sign(request.get(), key, EVP_sha1()) <= 0) {
        fail("X509_REQ_sign");
        return nullptr;
    }
    return request;
}

QString requestPem(X509_REQ* request)
{
    Memory memory(BIO_new(BIO_s_mem()));
    if (!memory || PEM_write_bio_X509_REQ(memory.get(), request) != 1) {
        return QString();
    }
    return QString::fromLatin1(memoryBytes(memory.get()));
}

// The key in PKCS#1 PEM, written to a fresh 0600 file that then replaces "<user>.key" whole.
bool writeKeyFile(EVP_PKEY* key, const QString& userName)
{
    const QByteArray pem = privateKeyPem(key);
    return !pem.isEmpty() && replaceFile(dataFolderPath() + userName + QStringLiteral(".key"), pem, 0600);
}

} // namespace

int MakeLocalCsrSSLApi(QString* csr)
{
    if (!csr) {
        return 0;
    }
    const Key key = generateRsaKey(&reportStep);
    if (!key) {
        return 0;
    }
    // The name becomes part of the key file's path, so it is checked before writeKeyFile uses it.
    const QString userName = accountUserName();
    if (!isPlainFileName(userName)) {
        return fail("user name");
    }
    const Request request = buildRequest(key.get(), userName);
    if (!request) {
        return 0;
    }
    const QString pem = requestPem(request.get());
    if (pem.isEmpty()) {
        return fail("PEM_write_bio_X509_REQ");
    }
    if (!writeKeyFile(key.get(), userName)) {
        return fail("key file");
    }
    *csr = pem;
    return 1;
}
