// Request tickets, AES-128 blocks, HTTP client error names and file digests.
#include "crypto.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace {

// Builds and checks signed request tickets, encrypts and decrypts AES blocks, names HTTP errors
// and statuses, and digests files. A ticket runs from makeTicket through ticketSignature, which
// fits the key to one block, encrypts the message with aesEncrypt and hashes the cipher text. Both
// AES directions end in aesEcb, and the file digests end in fileDigestHex, which reads block by
// block so that a large file is never held in memory whole. Failures come back as 0, false or an
// empty string, not as exceptions.
constexpr int kBlockSize = 16;
constexpr int kSha1BlockSize = 10240;
constexpr int kMd5BlockSize = 4096;
// How much of a file a digest reads between two looks whether it is still wanted.
constexpr qint64 kAbandonedAskedBytes = 4 * 1024 * 1024;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-128-ECB without padding over whole blocks; false when the key or the length is not usable.
bool aesEcb(const QByteArray& input, const QByteArray& key, bool encrypt, QByteArray& out)
{
    // EVP_CipherInit_ex gets the key as a bare pointer and reads 16 bytes from it, so a shorter
    // key must be refused here. With padding switched off, only whole blocks can be processed: 32
    // bytes pass, 20 do not.
    if (key.size() != kBlockSize || input.isEmpty() || input.size() % kBlockSize != 0) {
        return false;
    }
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, keyBytes, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return false;
    }
    // The result is built apart from out, so out keeps its old content on any failure. Without
    // padding the update call writes every block at once, which is why written must equal the
    // input size and no final call follows.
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

// The cut counts UTF-8 bytes, not characters, so a multi-byte character may be split at byte 16. A
// key of "abc" becomes its 3 bytes and 13 zero bytes, which always satisfies the key check in
// aesEcb.
QByteArray ticketKey(const QString& key)
{
    QByteArray bytes = key.toUtf8().left(kBlockSize);
    bytes.append(kBlockSize - bytes.size(), '\0');
    return bytes;
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Digest of the open file read in blocks up to the size it had when opened; nothing when it can't be read.
// OpenSSL's digests are several times faster than Qt's on large files.
// Empty when the file cannot be read, or once abandoned() holds, asked every few MiB.
std::optional<QString> fileDigestHex(QFile& file, const EVP_MD* algorithm, int blockSize,
                                     const std::function<bool()>& abandoned = {})
{
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The seek makes the digest cover the whole content even when the caller has already read from
    // the file.
    if (!file.isOpen() || !file.seek(0) || !context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
        return std::nullopt;
    }
    QByteArray block(blockSize, '\0');
    qint64 remaining = file.size();
    qint64 sinceAsked = 0;
    while (remaining > 0) {
        const qint64 read = file.read(block.data(), qMin<qint64>(blockSize, remaining));
        if (read <= 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), block.constData(), size_t(read));
        remaining -= read;
        sinceAsked += read;
        // An empty callback is never called. With 4096-byte reads the first question comes after
        // 1024 blocks, so a file under 4 MiB is digested without asking.
        if (abandoned && sinceAsked >= kAbandonedAskedBytes) {
            sinceAsked = 0;
            if (abandoned()) {
                return std::nullopt;
            }
        }
    }
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1) {
        return std::nullopt;
    }
    // The buffer has room for the largest digest, and length cuts it to the real one: 20 bytes of
    // SHA-1 give 40 hex digits, 16 bytes of MD5 give 32.
    return QString::fromLatin1(digest.left(int(length)).toHex());
}

} // namespace

QString makeTicket(const QString& key, const QString& a, const QString& b)
{
    // The separator keeps the border between the parts in the signature: "ab" with "c" signs
    // "ab|c", "a" with "bc" signs "a|bc".
    return ticketSignature(key, (a + QLatin1Char('|') + b).toUtf8());
}

QString ticketSignature(const QString& key, const QByteArray& message)
{
    QByteArray cipher;
    // The return value can be ignored: ticketKey always gives 16 bytes, and an empty message
    // leaves cipher empty, which is then hashed as it is.
    aesEncrypt(message, ticketKey(key), cipher);
    return QString::fromLatin1(QCryptographicHash::hash(cipher, QCryptographicHash::Sha1).toHex());
}

QString requestTicket(const QString& key, const QString& hostId, qint64 unixTime)
{
    // The same text goes into the ticket in the clear and into the signature, so a receiver
    // holding the key can compute the signature again from the first two fields.
    const QString time = QString::number(unixTime);
    return hostId + QLatin1Char(':') + time + QLatin1Char(':') + makeTicket(key, hostId, time);
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    // The size test must come first, because CRYPTO_memcmp reads the same number of bytes from
    // both arrays. Different sizes return at once, so only the length shows in the time; two empty
    // arrays are equal.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

int aesEncrypt(const QByteArray& text, const QByteArray& key, QByteArray& out)
{
    QByteArray padded = text;
    // The outer remainder keeps full blocks from growing: 20 bytes get 12 zeros, 16 get none.
    // Empty text stays empty and is refused by aesEcb.
    padded.append((kBlockSize - text.size() % kBlockSize) % kBlockSize, '\0');
    return aesEcb(padded, key, true, out) ? out.size() : 0;
}

int aesDecrypt(const QByteArray& blocks, const QByteArray& key, QByteArray& out)
{
    // Returns a flag, not a byte count as aesEncrypt does. The zeros added by aesEncrypt stay at
    // the end of out, since the original length is not recorded.
    return aesEcb(blocks, key, false, out) ? 1 : 0;
}

int httpErrorCode(int error)
{
    return 3000 + error;
}

QString httpErrorName(int error)
{
    // The position in the list is the error number, so the order must not change: 2 is
    // "Connection", 13 is "ConnectionTimeout".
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
    // Takes the bare number, not the result of httpErrorCode: 2 gives "Connection", but 3002 is
    // out of range and gives "Unknown".
    return error >= 0 && error < names.size() ? names.at(error) : QStringLiteral("Unknown");
}

QString httpReasonPhrase(int status)
{
    static const QHash<int, QString> phrases = {
        {100, QStringLiteral("Continue")},
        {101, QStringLiteral("Switching Protocols")},
        {200, QStringLiteral("OK")},
        {201, QStringLiteral("Created")},
        {202, QStringLiteral("Accepted")},
        {203, QStringLiteral("Non-Authoritative Information")},
        {204, QStringLiteral("No Content")},
        {205, QStringLiteral("Reset Content")},
        {206, QStringLiteral("Partial Content")},
        {300, QStringLiteral("Multiple Choices")},
        {301, QStringLiteral("Moved Permanently")},
        {302, QStringLiteral("Found")},
        {303, QStringLiteral("See Other")},
        {304, QStringLiteral("Not Modified")},
        {307, QStringLiteral("Temporary Redirect")},
        {308, QStringLiteral("Permanent Redirect")},
        {400, QStringLiteral("Bad Request")},
        {401, QStringLiteral("Unauthorized")},
        {402, QStringLiteral("Payment Required")},
        {403, QStringLiteral("Forbidden")},
        {404, QStringLiteral("Not Found")},
        {405, QStringLiteral("Method Not Allowed")},
        {406, QStringLiteral("Not Acceptable")},
        {407, QStringLiteral("Proxy Authentication Required")},
        {408, QStringLiteral("Request Timeout")},
        {409, QStringLiteral("Conflict")},
        {410, QStringLiteral("Gone")},
        {411, QStringLiteral("Length Required")},
        {412, QStringLiteral("Precondition Failed")},
        {413, QStringLiteral("Payload Too Large")},
        {414, QStringLiteral("URI Too Long")},
        {415, QStringLiteral("Unsupported Media Type")},
        {416, QStringLiteral("Range Not Satisfiable")},
        {417, QStringLiteral("Expectation Failed")},
        {426, QStringLiteral("Upgrade Required")},
        {429, QStringLiteral("Too Many Requests")},
        {500, QStringLiteral("Internal Server Error")},
        {501, QStringLiteral("Not Implemented")},
        {502, QStringLiteral("Bad Gateway")},
        {503, QStringLiteral("Service Unavailable")},
        {504, QStringLiteral("Gateway Timeout")},
        {505, QStringLiteral("HTTP Version Not Supported")},
    };
    return phrases.value(status, QStringLiteral("Unknown"));
}

void releaseThreadCrypto()
{
    OPENSSL_thread_stop();
}

QString fileSha1Hex(const QString& path)
{
    QFile file(path);
    // The result of open is not needed here, since fileDigestHex checks isOpen itself. An empty
    // file still has a digest, so an empty string means failure.
    file.open(QIODevice::ReadOnly);
    return fileDigestHex(file, EVP_sha1(), kSha1BlockSize).value_or(QString());
}

QString fileMd5Hex(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const std::optional<QString> digest = fileDigestHex(file, EVP_md5(), kMd5BlockSize);
    if (!digest) {
        qDebug() << "file open error.";
    }
    return digest.value_or(QString());
}

QString fileMd5Hex(QFile& file, const std::function<bool()>& abandoned)
{
    // The file stays open, with its position moved by the reading. An abandoned digest and a
    // failed one both give an empty string, so a caller that must tell them apart has to check its
    // own condition.
    return fileDigestHex(file, EVP_md5(), kMd5BlockSize, abandoned).value_or(QString());
}
