// A LAN host that answers the reconnect's mDNS query for the paired phone first, with a certificate of its own: it
// is never sent a request or a ticket, and the session reconnects to the real phone. A session reset keeps the
// phone's certificate pin, so that a reconnect loop still running checks hosts against it.
#include "core/rofileservice.h"
#include "resultcodes.h"
#include "rofileservicetestaccess.h"
#include "sessionharness.h"
#include "utils/crypto.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr quint64 kContext = 8;
const QStringList kResults{QStringLiteral("sigTransferResult")};

} // namespace

class TestPhoneSpoofing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SessionHarness::loadSettings(QStringLiteral("[timers]\nphoneRequestTimeoutMs=300\n"));
        const QString certificate = m_spooferFiles.filePath(QStringLiteral("spoofer.crt"));
        const QString key = m_spooferFiles.filePath(QStringLiteral("spoofer.key"));
        QVERIFY(ensureDesktopCertificate(certificate, key));
        m_spoofer = std::make_unique<FakePhone>(certificate, key);
        QVERIFY(m_spoofer->start());
        QVERIFY(m_spoofer->pin() != FakePhone().pin());
        for (const char* path : {"/grant", "/downloadfile", "/heartbeat", "/echo"}) {
            m_spoofer->setReply("GET", path, phoneReply(200, "spoofed"));
            m_spoofer->setReply("POST", path, phoneReply(200, "spoofed"));
        }
    }

    void cleanupTestCase() { m_spoofer.reset(); }

    void spooferFirstGetsNothing_data()
    {
        QTest::addColumn<int>("run");
        for (int run = 1; run <= 10; ++run) {
            QTest::addRow("run %d", run) << run;
        }
    }

    void spooferFirstGetsNothing()
    {
        SessionHarness harness;
        QVERIFY(harness.startPaired());
        m_spoofer->clearRequests();
        const QString& phoneId = SessionHarness::kPhoneHostId;
        harness.mdns().setDevices({{QStringLiteral("127.0.0.1"), m_spoofer->port(), phoneId},
                                   {QStringLiteral("127.0.0.1"), harness.phone().port(), phoneId}});
        harness.phone().setRoute({"GET", "/downloadfile", {FakeReply::dropped(), phoneReply(200, "real")}, QString()});
        const QString target = QDir::home().filePath(QStringLiteral("spoofed.txt"));
        QFile::remove(target);

        harness.service().downloadCopyFile(QStringLiteral("batch"), QStringLiteral("/sd/a.txt"), target, kContext,
                                           true);

        QVERIFY(harness.waitIdle(1));
        QCOMPARE(harness.events().eventsOf(kResults), QStringList{transferLine(ResultCode::DownloadDone, kContext)});
        QCOMPARE(readFileBytes(target), QByteArray("real"));
        // The reconnect granted again at the real phone.
        QTRY_COMPARE(requestsTo(harness.phone(), "/grant"), 1);
        QVERIFY(harness.service().checkMatched());
        QCOMPARE(m_spoofer->requests().size(), 0);
    }

    void resetKeepsThePin()
    {
        SessionHarness harness;
        QVERIFY(harness.startPaired());
        const QByteArray pin = harness.service().phonePin();
        QCOMPARE(pin, harness.phone().pin());

        RoFileServiceTestAccess::resetService(harness.service());

        QCOMPARE(harness.service().phonePin(), pin);
    }

private:
    QTemporaryDir m_spooferFiles;
    std::unique_ptr<FakePhone> m_spoofer;
};

QTEST_GUILESS_MAIN(TestPhoneSpoofing)
#include "tst_phone_spoofing.moc"
