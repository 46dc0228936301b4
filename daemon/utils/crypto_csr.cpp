// MakeLocalCsrSSLApi: the account's RSA key and certificate request for the cloud session.
#include "crypto.h"

#include "paths.h"
#include "processvalues.h"
#include "systemreaders.h"

#include <QFile>
#include <QSysInfo>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kKeyBits = 2048;
constexpr long kRequestVersion = 1;

template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* object) const { Free(object); }
};
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BigNumber = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using Request = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using Memory = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

int fail(const char* step)
{
    fprintf(stderr, "MakeLocalCsrSSLApi %s err\n", step);
    return 0;
}

// Step 1: 2048 bits, exponent 65537; nothing after the failed step is logged.
Key generateKey()
{
    BigNumber exponent(BN_new());
    if (!exponent || BN_set_word(exponent.get(), RSA_F4) != 1) {
        fail("BN_set_word");
        return nullptr;
    }
    KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), kKeyBits) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &key) != 1) {
        fail("RSA_generate_key_ex");
        return nullptr;
    }
    return Key(key);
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
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory.get(), &data);
    return QString::fromLatin1(data, int(length));
}

bool writeAll(int fd, const char* data, long length)
{
    while (length > 0) {
        const ssize_t written = write(fd, data, size_t(length));
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

// The key in PKCS#1 PEM, written to a fresh 0600 file that then replaces "<user>.key" whole.
bool writeKeyFile(EVP_PKEY* key, const QString& userName)
{
    Memory memory(BIO_new(BIO_s_mem()));
    if (!memory ||
        PEM_write_bio_PrivateKey_traditional(memory.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return false;
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory.get(), &data);
    const QString target = dataFolderPath() + userName + QStringLiteral(".key");
    QByteArray temporary = QFile::encodeName(target + QStringLiteral(".XXXXXX"));
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, data, length) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace

int MakeLocalCsrSSLApi(QString* csr)
{
    if (!csr) {
        return 0;
    }
    const Key key = generateKey();
    if (!key) {
        return 0;
    }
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
