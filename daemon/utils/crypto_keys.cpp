// RSA keys, PEM texts and private files shared by the certificate request and the desktop certificate.
#include "crypto_p.h"

#include <QFile>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cryptodetail {

namespace {

// Generates RSA keys, turns them into PEM text and puts private files in place by writing a
// temporary file and renaming it. PEM text is collected in a memory BIO, and memoryBytes copies it
// out before the BIO is freed. An empty array or a null key tells the caller of failure.
constexpr int kKeyBits = 2048;

using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BigNumber = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// write may take fewer bytes than asked: of 1,700 with 1,000 taken, the loop goes on with 700.
bool writeAll(int fd, const char* data, qint64 length)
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

} // namespace

Key generateRsaKey(StepFailure failed)
{
    BigNumber exponent(BN_new());
    if (!exponent || BN_set_word(exponent.get(), RSA_F4) != 1) {
        failed("BN_set_word");
        return nullptr;
    }
    KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    // Null makes EVP_PKEY_keygen allocate the key; Key then owns it.
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), kKeyBits) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &key) != 1) {
        failed("RSA_generate_key_ex");
        return nullptr;
    }
    return Key(key);
}

QByteArray memoryBytes(BIO* memory)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    return QByteArray(data, int(length));
}

QByteArray privateKeyPem(EVP_PKEY* key)
{
    Memory memory(BIO_new(BIO_s_mem()));
    if (!memory ||
        PEM_write_bio_PrivateKey_traditional(memory.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return QByteArray();
    }
    return memoryBytes(memory.get());
}

bool replaceFile(const QString& target, const QByteArray& content, mode_t mode)
{
    // Placed beside target so that rename stays within one file system; mkostemp fills in the X's
    // in this buffer.
    QByteArray temporary = QFile::encodeName(target + QStringLiteral(".XXXXXX"));
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // fchmod sets the exact mode whatever the umask, and fsync puts the content on disk before
    // rename gives it the target's name.
    const bool written = fchmod(fd, mode) == 0 && writeAll(fd, content.constData(), content.size()) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace cryptodetail
