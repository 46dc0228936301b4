// Request tickets, AES-128 blocks, HTTP client error names, file digests, the desktop's certificate and the account's
// certificate request.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/types.h>

#include <functional>

class QFile;

// 40 lowercase hex digits: SHA-1 of the AES-128-ECB blocks of a + "|" + b under key (cut or zero-padded to 16
// bytes), the message zero-padded to whole blocks.
QString makeTicket(const QString& key, const QString& a, const QString& b);
// The same signature over any message; an empty one gives the SHA-1 of no bytes.
QString ticketSignature(const QString& key, const QByteArray& message);
// The request ticket of the phone protocol: hostId ":" unixTime ":" makeTicket(key, hostId, unixTime).
QString requestTicket(const QString& key, const QString& hostId, qint64 unixTime);
// Whether a equals b, in a time that does not depend on where they differ (for checking tickets).
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

// AES-128-ECB of text, zero-padded to whole 16-byte blocks, under a 16-byte key. Returns the byte count written to
// out, 0 when the text is empty or the key is not 16 bytes.
int aesEncrypt(const QByteArray& text, const QByteArray& key, QByteArray& out);
// The inverse over whole 16-byte blocks; 1 on success, 0 for a bad key or a partial block.
int aesDecrypt(const QByteArray& blocks, const QByteArray& key, QByteArray& out);

// 3000 + the HTTP library's error number of a request that got no response.
int httpErrorCode(int error);
// The HTTP library's name of that error number; "Unknown" for a number it does not have.
QString httpErrorName(int error);
// The standard reason phrase of an HTTP status ("Not Found"); "Unknown" for a status it does not know.
QString httpReasonPhrase(int status);

// Frees the calling thread's OpenSSL state. A QThread that used OpenSSL calls it as its run ends: QThread::wait
// returns before the thread's thread-local destructors run, and one that runs on while the process exits frees again
// what OpenSSL's exit handler freed.
void releaseThreadCrypto();

// Lowercase hex SHA-1 of the file's content; empty when the file can't be opened.
QString fileSha1Hex(const QString& path);
// Lowercase hex MD5 of the file's content; empty, with "file open error." logged, when it can't be opened.
QString fileMd5Hex(const QString& path);
// Lowercase hex MD5 of an open file's content, read from its start; empty when it cannot be read, or once
// abandoned() holds, which the reading asks every few MiB.
QString fileMd5Hex(QFile& file, const std::function<bool()>& abandoned = {});

// The desktop's TLS certificate and key: true when both files exist, or were made now because one was missing and
// both folders exist and are writable (a self-signed SHA-256 certificate, an RSA-2048 key of mode 0600).
bool ensureDesktopCertificate(const QString& certificatePath, const QString& keyPath);

struct CertificateFiles
{
    QString certificate;
    QString key;
};
// The pair the HTTPS server serves with: the given one when this user can read both files (made first when missing,
// as ensureDesktopCertificate does); otherwise, with a log line, "desktop.crt" and "desktop.key" in the per-user data
// folder, made when missing.
CertificateFiles usableDesktopCertificate(const QString& certificatePath, const QString& keyPath);
// SHA-256 of the certificate's DER form (its pin); empty for none.
QByteArray certificateSha256(X509* certificate);
// The same of the first certificate in a PEM file; empty when there is none.
QByteArray certificateFileSha256(const QString& pemPath);
// Whether the PEM certificate file holds a certificate that has not expired and belongs to the PEM key file's key.
bool certificateFitsKey(const QString& certificatePath, const QString& keyPath);

// Makes a 2048-bit RSA key and a certificate request for the account's cloud session. 1 with *csr the request in
// PEM form and the key written to "<data folder>/<account user name>.key" (mode 0600); 0 with *csr and any old key
// untouched on failure.
int MakeLocalCsrSSLApi(QString* csr);
