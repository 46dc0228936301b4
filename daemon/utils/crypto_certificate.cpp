// The desktop's own TLS certificate, made once per installation, and certificate fingerprints.
#include "crypto.h"

#include "crypto_p.h"
#include "logtext.h"
#include "paths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/pem.h>

namespace {

using namespace cryptodetail;

// Makes a self-signed RSA certificate and key as two PEM files, and reads certificates back to
// fingerprint them or test them against a key. usableDesktopCertificate drives the making: it has
// ensureDesktopCertificate create a missing pair, tries to open both files, and falls back to a
// pair in the data folder. Creation runs in memory first, from key to signed certificate to PEM
// text, and writes files only once both texts exist. OpenSSL objects sit in owning pointers, so an
// early return frees them.
constexpr long kCertificateVersion = 2; // X.509 v3
// Ten years of 365 days, 315,360,000 seconds; leap days are not counted.
constexpr long kValidSeconds = 10L * 365 * 24 * 3600;
constexpr char kCommonName[] = "pairdesk-desktop";

void reportStep(const char* step)
{
    qCWarning(daemonLog).noquote() << "desktop certificate:" << step << "failed";
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first certificate of a PEM file; nothing when there is none.
Certificate readCertificateFile(const QString& pemPath)
{
    const QByteArray pem = readFile(pemPath);
    // The BIO reads pem's bytes in place, so pem is declared first and outlives it.
    Memory memory(BIO_new_mem_buf(pem.constData(), pem.size()));
    return Certificate(memory ? PEM_read_bio_X509(memory.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool setRandomSerial(X509* certificate)
{
    ASN1_INTEGER* serial = X509_get_serialNumber(certificate);
    // Positive and below 2^63, as a certificate serial must be.
    return ASN1_INTEGER_set_int64(serial, qint64(QRandomGenerator::system()->generate64() >> 1)) == 1;
}

Certificate selfSigned(EVP_PKEY* key)
{
    Certificate certificate(X509_new());
    if (!certificate || X509_set_version(certificate.get(), kCertificateVersion) != 1 ||
        !setRandomSerial(certificate.get()) || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds)) {
        reportStep("X509_new");
        return nullptr;
    }
    // The certificate's own name object: the entry added below lands in the subject directly, and
    // copying it to the issuer makes the certificate self-issued.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(kCommonName), -1,
                                   -1, 0) != 1 ||
        X509_set_issuer_name(certificate.get(), name) != 1 || X509_set_pubkey(certificate.get(), key) != 1) {
        reportStep("X509_set_issuer_name");
        return nullptr;
    }
    // Signing comes last because the signature covers the fields set above; the result is a
    // signature length, hence the test against zero.
    if (X509_sign(certificate.get(), key, EVP_sha256()) <= 0) {
        reportStep("X509_sign");
        return nullptr;
    }
    return certificate;
}

QByteArray certificatePem(X509* certificate)
{
    Memory memory(BIO_new(BIO_s_mem()));
    if (!memory || PEM_write_bio_X509(memory.get(), certificate) != 1) {
        return QByteArray();
    }
    return memoryBytes(memory.get());
}

// Opens the file instead of asking about permissions: for an ordinary user, another user's 0600
// key exists yet fails here.
bool isReadable(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

bool folderIsWritable(const QString& path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    return folder.isDir() && folder.isWritable();
}

} // namespace

bool ensureDesktopCertificate(const QString& certificatePath, const QString& keyPath)
{
    // Only existence counts here; certificateFitsKey is what compares contents.
    if (QFile::exists(certificatePath) && QFile::exists(keyPath)) {
        return true;
    }
    // Checked before the slow key generation, as replaceFile has to create its temporary file in
    // these folders.
    if (!folderIsWritable(certificatePath) || !folderIsWritable(keyPath)) {
        return false;
    }
    const Key key = generateRsaKey(&reportStep);
    const Certificate certificate = key ? selfSigned(key.get()) : nullptr;
    if (!certificate) {
        return false;
    }
    const QByteArray keyPem = privateKeyPem(key.get());
    const QByteArray certificateText = certificatePem(certificate.get());
    // The certificate goes last: both files present means a matching pair.
    if (keyPem.isEmpty() || certificateText.isEmpty() || !replaceFile(keyPath, keyPem, 0600) ||
        !replaceFile(certificatePath, certificateText, 0644)) {
        reportStep("writing");
        return false;
    }
    qInfo().noquote() << "made the desktop certificate" << certificatePath;
    return true;
}

CertificateFiles usableDesktopCertificate(const QString& certificatePath, const QString& keyPath)
{
    if (ensureDesktopCertificate(certificatePath, keyPath) && isReadable(certificatePath) && isReadable(keyPath)) {
        return {certificatePath, keyPath};
    }
    const CertificateFiles own{dataFolderPath() + QStringLiteral("desktop.crt"),
                               dataFolderPath() + QStringLiteral("desktop.key")};
    qInfo().noquote() << "desktop certificate:" << certificatePath << "is not usable by this user, serving with"
                      << own.certificate;
    ensureDesktopCertificate(own.certificate, own.key);
    return own;
}

// Hashes the DER form, so PEM line breaks do not matter. The result is 32 raw bytes, not hex text;
// a null certificate gives an empty array.
QByteArray certificateSha256(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QByteArray certificateFileSha256(const QString& pemPath)
{
    return certificateSha256(readCertificateFile(pemPath).get());
}

bool certificateFitsKey(const QString& certificatePath, const QString& keyPath)
{
    const Certificate certificate = readCertificateFile(certificatePath);
    const QByteArray keyPem = readFile(keyPath);
    Memory memory(BIO_new_mem_buf(keyPem.constData(), keyPem.size()));
    const Key key(memory ? PEM_read_bio_PrivateKey(memory.get(), nullptr, nullptr, nullptr) : nullptr);
    // X509_cmp_current_time is positive while the end date lies ahead and 0 when the date cannot
    // be read, so an expired or unreadable date fails.
    return certificate && key && X509_cmp_current_time(X509_get0_notAfter(certificate.get())) > 0 &&
           X509_check_private_key(certificate.get(), key.get()) == 1;
}
