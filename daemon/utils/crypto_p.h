// Pieces shared by the key-making sources of crypto.h: OpenSSL owners, RSA keys, PEM texts and private files.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <sys/types.h>

namespace cryptodetail {

template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Memory = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Reports the OpenSSL step that failed.
using StepFailure = void (*)(const char* step);

// A 2048-bit RSA key with exponent 65537; nothing, with the failed step reported, on failure.
Key generateRsaKey(StepFailure failed);
// What was written into a memory BIO.
QByteArray memoryBytes(BIO* memory);
// The key in PKCS#1 PEM form; empty on failure.
QByteArray privateKeyPem(EVP_PKEY* key);
// Writes content to a fresh file of the given mode that then replaces target whole; false, with target untouched,
// on failure.
bool replaceFile(const QString& target, const QByteArray& content, mode_t mode);

} // namespace cryptodetail
