// Tickets, AES blocks, digests and the certificate request, checked against openssl, sha1sum and md5sum.
#include "fakeaccountdaemon.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "stderrcapture.h"
#include "toolrun.h"
#include "utils/crypto.h"
#include "utils/paths.h"
#include "utils/processvalues.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

namespace {

constexpr char kEmptySha1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const QString kHostId = QStringLiteral("0123456789abcdef0123456789abcdef");

QByteArray zeroPadded(QByteArray bytes, int multiple)
{
    bytes.append((multiple - bytes.size() % multiple) % multiple, '\0');
    return bytes;
}

QString toolDigest(const QString& tool, const QString& path)
{
    return QString::fromLatin1(runTool(tool, {path}).output).section(QLatin1Char(' '), 0, 0);
}

QString openssl(const QStringList& arguments)
{
    const ToolResult result = runTool(QStringLiteral("openssl"), arguments);
    return result.exitCode == 0 ? QString::fromLatin1(result.output + result.errors) : QString();
}

QString keyFilePath(const QString& user)
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/") + user + QStringLiteral(".key");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCrypto : public QObject
{
    Q_OBJECT

private slots:
    void ticketMatchesOpenssl_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("a");
        QTest::addColumn<int>("cipherBytes");
        const QString longKey = QStringLiteral("K1m2n3B4v5C6x7Z8q9W0");
        const QList<QPair<int, int>> messages = {{15, 16}, {16, 16}, {17, 32}};
        for (const int keyLength : {0, 10, 16, 20}) {
            for (const auto& message : messages) {
                // a + "|" + "7" is message.first bytes long.
                QTest::addRow("key %d, message %d", keyLength, message.first)
                    << longKey.left(keyLength) << QStringLiteral("h").repeated(message.first - 2) << message.second;
            }
        }
    }

    void ticketMatchesOpenssl()
    {
        QFETCH(QString, key);
        QFETCH(QString, a);
        QFETCH(int, cipherBytes);
        const QByteArray keyHex = zeroPadded(key.toUtf8().left(16), 16).toHex();
        const ToolResult cipher = runTool(QStringLiteral("openssl"),
                                          {QStringLiteral("enc"), QStringLiteral("-aes-128-ecb"),
                                           QStringLiteral("-nopad"), QStringLiteral("-K"), QString::fromLatin1(keyHex)},
                                          zeroPadded((a + QStringLiteral("|7")).toUtf8(), 16));
        QCOMPARE(cipher.exitCode, 0);
        QCOMPARE(cipher.output.size(), cipherBytes);
        const QString expected =
            QString::fromLatin1(runTool(QStringLiteral("sha1sum"), {}, cipher.output).output.left(40));
        const QString ticket = makeTicket(key, a, QStringLiteral("7"));
        QCOMPARE(ticket, expected);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(ticket).hasMatch());
        QCOMPARE(makeTicket(key, a, QStringLiteral("7")), ticket);
    }

    void emptyMessageSignsNoBytes()
    {
        QCOMPARE(ticketSignature(QStringLiteral("key"), QByteArray()), QLatin1String(kEmptySha1));
    }

    void aesRoundTrip()
    {
        const QByteArray key = QByteArrayLiteral("0123456789abcdef");
        QByteArray blocks;
        QCOMPARE(aesEncrypt(QByteArrayLiteral("seventeen bytes!!"), key, blocks), 32);
        QByteArray plain;
        QCOMPARE(aesDecrypt(blocks, key, plain), 1);
        QCOMPARE(plain, zeroPadded(QByteArrayLiteral("seventeen bytes!!"), 16));
        QCOMPARE(aesEncrypt(QByteArray(), key, blocks), 0);
        QCOMPARE(aesEncrypt(QByteArrayLiteral("text"), QByteArrayLiteral("short"), blocks), 0);
        QCOMPARE(aesDecrypt(blocks.left(20), key, plain), 0);
    }

    void constantTimeCompare_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("equal") << QByteArray("abc") << QByteArray("abc") << true;
        QTest::newRow("empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("last differs") << QByteArray("abc") << QByteArray("abd") << false;
        QTest::newRow("prefix") << QByteArray("ab") << QByteArray("abc") << false;
    }

    void constantTimeCompare()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(constantTimeEquals(a, b), equal);
    }

    void digestsMatchTools_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {0, 4095, 4096, 4097, 10239, 10240, 10241, 5 * 1024 * 1024}) {
            QTest::addRow("%d bytes", size) << size;
        }
    }

    void digestsMatchTools()
    {
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("content"));
        QByteArray bytes(size, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        QVERIFY(writeFile(path, bytes));
        QCOMPARE(fileSha1Hex(path), toolDigest(QStringLiteral("sha1sum"), path));
        QCOMPARE(fileMd5Hex(path), toolDigest(QStringLiteral("md5sum"), path));
    }

    void digestsOfMissingFile()
    {
        LogCapture log;
        QCOMPARE(fileSha1Hex(QStringLiteral("/nonexistent/file")), QString());
        QVERIFY(!log.contains(QStringLiteral("file open error.")));
        QCOMPARE(fileMd5Hex(QStringLiteral("/nonexistent/file")), QString());
        QVERIFY(log.contains(QStringLiteral("file open error.")));
    }

    void httpErrors()
    {
        QCOMPARE(httpErrorCode(4), 3004);
        QCOMPARE(httpErrorName(4), QStringLiteral("Read"));
        QCOMPARE(httpErrorName(13), QStringLiteral("ConnectionTimeout"));
        QCOMPARE(httpErrorCode(99), 3099);
        QCOMPARE(httpErrorName(99), QStringLiteral("Unknown"));
        QCOMPARE(httpErrorName(-1), QStringLiteral("Unknown"));
        for (int error = 0; error <= 13; ++error) {
            QCOMPARE(httpErrorName(error), QString::fromStdString(httplib::to_string(httplib::Error(error))));
        }
    }

    void certificateRequest()
    {
        FakeAccountDaemon accountDaemon;
        accountDaemon.setUser(QStringLiteral("user1"), true);
        QVERIFY(accountDaemon.start());
        setDeviceId(kHostId);
        QString csr;
        QCOMPARE(MakeLocalCsrSSLApi(&csr), 1);
        QVERIFY(csr.startsWith(QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\n")));
        QTemporaryDir dir;
        const QString requestPath = dir.filePath(QStringLiteral("request.pem"));
        QVERIFY(writeFile(requestPath, csr.toLatin1()));

        const QString text = openssl({QStringLiteral("req"), QStringLiteral("-in"), requestPath,
                                      QStringLiteral("-verify"), QStringLiteral("-noout"), QStringLiteral("-text")});
        QVERIFY2(text.contains(QStringLiteral("verify OK")), qPrintable(text));
        const QString subject =
            QStringLiteral("Subject: C = CN, ST = BeiJing, L = %1, OU = %2, O = user1, CN = kesh_desktop")
                .arg(QSysInfo::machineHostName(), kHostId);
        QVERIFY2(text.contains(subject), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Signature Algorithm: sha1WithRSAEncryption")));
        QVERIFY(text.contains(QStringLiteral("Public-Key: (2048 bit)")));
        QVERIFY(text.contains(QStringLiteral("Exponent: 65537 (0x10001)")));

        const QString key = keyFilePath(QStringLiteral("user1"));
        QVERIFY(readFile(key).startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
        QVERIFY(openssl({QStringLiteral("rsa"), QStringLiteral("-in"), key, QStringLiteral("-check"),
                         QStringLiteral("-noout")})
                    .contains(QStringLiteral("RSA key ok")));
        const QString keyModulus = openssl(
            {QStringLiteral("rsa"), QStringLiteral("-in"), key, QStringLiteral("-noout"), QStringLiteral("-modulus")});
        QVERIFY(keyModulus.startsWith(QStringLiteral("Modulus=")));
        QCOMPARE(openssl({QStringLiteral("req"), QStringLiteral("-in"), requestPath, QStringLiteral("-noout"),
                          QStringLiteral("-modulus")}),
                 keyModulus);
        QCOMPARE(QString::fromLatin1(
                     runTool(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), key}).output)
                     .trimmed(),
                 QStringLiteral("600"));
    }

    void certificateRequestFailures_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("dataFolderIsFile");
        QTest::newRow("data folder is a file") << QStringLiteral("user1") << true;
        QTest::newRow("user leaves the folder") << QStringLiteral("../x") << false;
        QTest::newRow("user empty") << QString() << false;
        QTest::newRow("user dot dot") << QStringLiteral("..") << false;
    }

    void certificateRequestFailures()
    {
        QFETCH(QString, user);
        QFETCH(bool, dataFolderIsFile);
        const QString dataFolder = QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk");
        const QString outside = QDir::homePath() + QStringLiteral("/.local/share/vorlen/x.key");
        QVERIFY(writeFile(outside, "old outside key"));
        if (dataFolderIsFile) {
            QVERIFY(QDir(dataFolder).removeRecursively());
            QVERIFY(writeFile(dataFolder, "not a folder"));
        } else {
            QVERIFY(writeFile(keyFilePath(QStringLiteral("user1")), "old key"));
        }
        FakeAccountDaemon accountDaemon;
        accountDaemon.setUser(user, true);
        QVERIFY(accountDaemon.start());

        StderrCapture errors;
        QString csr = QStringLiteral("unchanged");
        QCOMPARE(MakeLocalCsrSSLApi(&csr), 0);
        QCOMPARE(csr, QStringLiteral("unchanged"));
        QVERIFY(errors.text().startsWith(QStringLiteral("MakeLocalCsrSSLApi ")));
        QCOMPARE(readFile(outside), QByteArray("old outside key"));
        if (dataFolderIsFile) {
            QCOMPARE(readFile(dataFolder), QByteArray("not a folder"));
            QVERIFY(QFile::remove(dataFolder));
        } else {
            QCOMPARE(readFile(keyFilePath(QStringLiteral("user1"))), QByteArray("old key"));
            QCOMPARE(QDir(dataFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("user1.key")});
        }
    }
};

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
