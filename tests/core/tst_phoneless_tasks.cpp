// Calls that need the phone while none was ever paired: each ends at once with its failure result, without a search
// for the phone, a reconnect loop or the end of a session; a pairing afterwards works as before.
#include "phonelink/transservicehost.h"
#include "resultcodes.h"
#include "sessionharness.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// eventsOf() filters the recorded events by these names and the result is compared as a whole
// list, so a second signal from this set fails a row just as a missing one does.
const QStringList kOutcomes{
    QStringLiteral("sigTransferResult"), QStringLiteral("sigListCatalog"),      QStringLiteral("sigEcho"),
    QStringLiteral("SigInterrupt"),      QStringLiteral("SigInterruptRequest"), QStringLiteral("sigCurrentStatus")};

// Makes a GVariant string literal out of a path, as gdbus wants its string arguments. Nothing is
// escaped, so the text must hold no apostrophe or backslash.
QString quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

class TestPhonelessTasks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SessionHarness::loadSettings();
        QVERIFY(m_harness.start(true));
        // Nobody announces a phone: a search for one would only wait.
        m_harness.mdns().setDevices({});
        // The empty tuple is the reply of a method without a return value. Getting it here shows
        // that the daemon answers on the bus before the rows rely on that.
        QCOMPARE(gdbusCall(QStringLiteral("currentStatus"), {QStringLiteral("0")}), QStringLiteral("()"));
        // Qt Test runs initTestCase() ahead of the data functions, so the uploadFile row finds
        // this path filled in. The file really exists, which rules out a missing local file as the
        // reason that row ends.
        m_localFile = QDir::homePath() + QStringLiteral("/notes.txt");
        QFile file(m_localFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }

    void endsAtOnce_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("outcome");

        const QString photo = quoted(QStringLiteral("/DCIM/a b.jpg"));
        const QString target = quoted(QDir::homePath() + QStringLiteral("/a b.jpg"));
        // The 7 is the caller's context. Rows such as this one expect it back in the outcome,
        // while thumbnail, uploadFile and downloadFile expect the line that transferLine() builds
        // without one.
        QTest::newRow("shareText") << "shareText" << QStringList{"'hello'", "7", "41"}
                                   << QStringList{transferLine(ResultCode::TextNotSent, 7)};
        QTest::newRow("listCatalog") << "listCatalog" << QStringList{"'/DCIM'", "7"}
                                     << QStringList{transferLine(ResultCode::TransferConnectFailed, 7)};
        QTest::newRow("thumbnail") << "thumbnail" << QStringList{photo, target, "7"}
                                   << QStringList{transferLine(ResultCode::NoPhoneMatched)};
        QTest::newRow("renameFile") << "renameFile" << QStringList{photo, "'b.jpg'", "7"}
                                    << QStringList{transferLine(ResultCode::RenameFailed, 7)};
        QTest::newRow("deleteFile") << "deleteFile" << QStringList{photo, "7"}
                                    << QStringList{transferLine(ResultCode::DeleteFailed, 7)};
        QTest::newRow("echo") << "echo" << QStringList{"7"}
                              << QStringList{QStringLiteral("sigEcho(3002, Connection, 7)")};
        QTest::newRow("openFile") << "openFile" << QStringList{photo, "''", "7"}
                                  << QStringList{transferLine(ResultCode::TransferConnectFailed, 7)};
        QTest::newRow("uploadFile") << "uploadFile" << QStringList{quoted(m_localFile), "7"}
                                    << QStringList{transferLine(ResultCode::NoPhoneMatched)};
        QTest::newRow("downloadFile") << "downloadFile" << QStringList{photo, target, "7", "true"}
                                      << QStringList{transferLine(ResultCode::NoPhoneMatched)};
    }

    void endsAtOnce()
    {
        QFETCH(QString, method);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, outcome);
        // The harness is shared by all rows, and an event left from the row before could satisfy
        // waitFor() too early.
        m_harness.events().clear();

        QVERIFY(!gdbusCall(method, arguments).isEmpty());
        QVERIFY2(m_harness.events().waitFor(outcome.last(), 1000), qPrintable(m_harness.events().events().join('\n')));
        // The list is compared only after the three instances are idle, because a task still
        // running could send one more signal after the awaited one.
        for (int instance = 1; instance <= 3; ++instance) {
            QVERIFY(m_harness.waitIdle(instance, 1000));
        }
        QCOMPARE(m_harness.events().eventsOf(kOutcomes), outcome);
        QCOMPARE(m_harness.mdns().queryCount(), 0);
        QCOMPARE(m_harness.status(), int(TransServiceHost::StatusWaiting));
    }

    // Has to stay behind endsAtOnce(): Qt Test runs the slots in the order of their declaration,
    // and those rows need the empty device list that is replaced here.
    void pairingAfterwards()
    {
        m_harness.mdns().setDevices(
            {{QStringLiteral("127.0.0.1"), m_harness.phone().port(), SessionHarness::kPhoneHostId}});
        QVERIFY(m_harness.pair());
    }

private:
    SessionHarness m_harness;
    QString m_localFile;
};

QTEST_MAIN(TestPhonelessTasks)
#include "tst_phoneless_tasks.moc"
