// Uploads into a receive folder that fills up: a 1 MiB tmpfs mounted on the download folder in a mount namespace of
// the test's own. Every failed write ends the upload with 500 and "30001". Needs root; skipped without it.
#include "phoneroutes.h"
#include "signalrecorder.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr int kUploadBytes = 3 * 1024 * 1024;

// Whether this process has a mount namespace of its own; made before any thread starts.
bool g_ownMounts = false;

QString sourceFile()
{
    const QString path = QDir::homePath() + QStringLiteral("/big.bin");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(kUploadBytes, 'b'));
    return path;
}

} // namespace

class TestUploadFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!g_ownMounts) {
            QSKIP("needs root for a mount namespace");
        }
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(QDir().mkpath(downloads));
        QCOMPARE(::mount("tmpfs", QFile::encodeName(downloads).constData(), "tmpfs", 0, "size=1m"), 0);
        m_routes.reset(new PhoneRoutes);
        QVERIFY(m_routes->isServing());
        m_source = sourceFile();
    }

    void cleanupTestCase() { m_routes.reset(); }

    void rawUploadReportsTheFailure()
    {
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);
        const CurlReply reply = m_routes->upload(QStringLiteral("big.bin"), kUploadBytes, 0, m_source);
        QCOMPARE(reply.status, 500);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).at(0).value<TransferResult>().code, QStringLiteral("30001"));
        QVERIFY(!QFile::exists(downloadPath() + QStringLiteral("/big.bin")));
        QDir(downloadPath()).removeRecursively();
    }

    void multipartUploadReportsTheFailure()
    {
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);
        const CurlReply reply = curlHttps(
            m_routes->port(), QStringLiteral("/uploadfile"), PhoneRoutes::phoneHeaders(),
            {QStringLiteral("-F"), QStringLiteral("%1=@%2;filename=big.bin").arg(kUploadBytes).arg(m_source)});
        QCOMPARE(reply.status, 500);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).at(0).value<TransferResult>().code, QStringLiteral("30001"));
    }

private:
    std::unique_ptr<PhoneRoutes> m_routes;
    QString m_source;
};

int main(int argc, char** argv)
{
    g_ownMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    TestUploadFullDisk test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_upload_full_disk.moc"
