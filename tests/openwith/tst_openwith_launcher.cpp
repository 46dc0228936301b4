// OpenFileMethod against the fake start manager on the test's own bus.
#include "clientsettings.h"
#include "fakestartmanager.h"
#include "fixturefiles.h"
#include "openfilemethod.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

// Starts apps through OpenFileMethod and compares what arrives at a fake start manager. Each test
// starts its own fake before launching, since the launch is only a message on the bus. The launch
// call returns before the message is known to have arrived, so the tests poll for the recorded
// launches instead of reading them at once.
class TestOpenWithLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ClientSettings::load(writeClientSettings(QString())); }

    void launchReachesStartManager()
    {
        FakeStartManager startManager;
        QVERIFY(startManager.start());
        const QString file = QDir::temp().filePath(QStringLiteral("f"));
        QVERIFY(OpenFileMethod::instance()->launchAppByDBus(QStringLiteral("/x/a.desktop"), {file}));
        QTRY_COMPARE(startManager.launches().size(), 1);
        const FakeStartManager::Launch launch = startManager.launches().first();
        QCOMPARE(launch.appName, QStringLiteral("/x/a.desktop"));
        // The offscreen platform has no X server time.
        QCOMPARE(launch.time, 0u);
        QCOMPARE(launch.files, QStringList{file});
    }

    // Sent and forgotten: a start manager that answers late holds nobody up.
    void lateAnswerDoesNotWait()
    {
        FakeStartManager startManager;
        QVERIFY(startManager.start());
        startManager.setAnswer(FakeStartManager::Answer::Late, 20000);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(OpenFileMethod::instance()->launchAppByDBus(QStringLiteral("/x/b.desktop"), {}));
        QVERIFY(OpenFileMethod::instance()->launchAppByDBus(QStringLiteral("/x/c.desktop"), {}));
        // The fake answers after 20000 ms, so even one launch that waited for its answer would go
        // past this bound of 5000 ms.
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
        // Both launches must still arrive, though neither answer was waited for.
        QTRY_COMPARE(startManager.launches().size(), 2);
    }
};

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TestOpenWithLauncher test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_openwith_launcher.moc"
