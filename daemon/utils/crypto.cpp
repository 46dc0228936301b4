// Request tickets, AES-128 blocks, HTTP client error names and file digests.
#include "crypto.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace {

constexpr int kBlockSize = 16;
constexpr int kSha1BlockSize = 10240;
constexpr int kMd5BlockSize = 4096;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-128-ECB without padding over whole blocks; false when the key or the length is not usable.
bool aesEcb(const QByteArray& input, const QByteArray& key, bool encrypt, QByteArray& out)
{
    if (key.size() != kBlockSize || input.isEmpty() || input.size() % kBlockSize != 0) {
        return false;
    }
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, keyBytes, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return false;
    }
    QByteArray result(input.size(), '\0');
    int written = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(result.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.constData()), input.size()) != 1 ||
        written != input.size()) {
        return false;
    }
    out = result;
    return true;
}

QByteArray ticketKey(const QString& key)
{
    QByteArray bytes = key.toUtf8().left(kBlockSize);
    bytes.append(kBlockSize - bytes.size(), '\0');
    return bytes;
}

// Digest of the file read in blocks up to the size it had when opened; nothing when it can't be opened.
std::optional<QString> fileDigestHex(const QString& path, QCryptographicHash::Algorithm algorithm, int blockSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(algorithm);
    QByteArray block(blockSize, '\0');
    qint64 remaining = file.size();
    while (remaining > 0) {
        const qint64 read = file.read(block.data(), qMin<qint64>(blockSize, remaining));
        if (read <= 0) {
            break;
        }
        hash.addData(block.constData(), int(read));
        remaining -= read;
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString makeTicket(const QString& key, const QString& a, const QString& b)
{
    return ticketSignature(key, (a + QLatin1Char('|') + b).toUtf8());
}

QString ticketSignature(const QString& key, const QByteArray& message)
{
    QByteArray cipher;
    aesEncrypt(message, ticketKey(key), cipher);
    return QString::fromLatin1(QCryptographicHash::hash(cipher, QCryptographicHash::Sha1).toHex());
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

int aesEncrypt(const QByteArray& text, const QByteArray& key, QByteArray& out)
{
    QByteArray padded = text;
    padded.append((kBlockSize - text.size() % kBlockSize) % kBlockSize, '\0');
    return aesEcb(padded, key, true, out) ? out.size() : 0;
}

int aesDecrypt(const QByteArray& blocks, const QByteArray& key, QByteArray& out)
{
    return aesEcb(blocks, key, false, out) ? 1 : 0;
}

int httpErrorCode(int error)
{
    return 3000 + error;
}

QString httpErrorName(int error)
{
    static const QStringList names = {
        QStringLiteral("Success"),
        QStringLiteral("Unknown"),
        QStringLiteral("Connection"),
        QStringLiteral("BindIPAddress"),
        QStringLiteral("Read"),
        QStringLiteral("Write"),
        QStringLiteral("ExceedRedirectCount"),
        QStringLiteral("Canceled"),
        QStringLiteral("SSLConnection"),
        QStringLiteral("SSLLoadingCerts"),
        QStringLiteral("SSLServerVerification"),
        QStringLiteral("UnsupportedMultipartBoundaryChars"),
        QStringLiteral("Compression"),
        QStringLiteral("ConnectionTimeout"),
    };
    return error >= 0 && error < names.size() ? names.at(error) : QStringLiteral("Unknown");
}

QString fileSha1Hex(const QString& path)
{
    return fileDigestHex(path, QCryptographicHash::Sha1, kSha1BlockSize).value_or(QString());
}

QString fileMd5Hex(const QString& path)
{
    const std::optional<QString> digest = fileDigestHex(path, QCryptographicHash::Md5, kMd5BlockSize);
    if (!digest) {
        qDebug() << "file open error.";
    }
    return digest.value_or(QString());
}
