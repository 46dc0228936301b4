// MimeAppsWorker: changes of the applications folders and entries, debounced into rebuilds on the worker's thread.
// Each function runs in a process of its own, with a singleton of its own.
#include "applicationsfixture.h"
#include "phonemimesappsmanager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

constexpr int kRebuildDelayMs = 2000;
// QTimer's coarse timers may fire up to 5 % early.
constexpr int kEarliestRebuildMs = kRebuildDelayMs * 95 / 100;
// Generous for a loaded machine: the build itself is small.
constexpr int kLatestRebuildMs = kRebuildDelayMs + 1500;

} // namespace

class TestWatcher : public QObject
{
    Q_OBJECT

private:
    void touchWatchedEntry(int round)
    {
        QVERIFY(ApplicationsFixture::writeFile(
            m_watchedEntry, QStringLiteral("[Desktop Entry]\nName=Watched %1\nExec=watched\n").arg(round)));
    }

    ApplicationsFixture m_fixture{2, QDir::homePath() + QStringLiteral("/.local/share/applications")};
    QString m_watchedEntry;
    QSignalSpy* m_installs = nullptr;
    std::atomic<int> m_workerBuilds{0};
    std::atomic<int> m_guiThreadBuilds{0};
    std::atomic<int> m_installsOffGuiThread{0};
    // Written on the worker's thread; read once its build's index is installed.
    QElapsedTimer m_sinceFirstBuildBusy;
    std::atomic<qint64> m_secondBuildAfterMs{-1};

private slots:
    void initTestCase()
    {
        m_watchedEntry = ApplicationsFixture::writeEntry(m_fixture.folder(0), QStringLiteral("watched.desktop"),
                                                         {QStringLiteral("Name=Watched"), QStringLiteral("Exec=w")});
        m_fixture.useSettings(kRebuildDelayMs);
        PhoneMimesAppsManager* manager = PhoneMimesAppsManager::instance();
        m_installs = new QSignalSpy(manager, &PhoneMimesAppsManager::indexInstalled);
        connect(
            manager, &PhoneMimesAppsManager::indexBuildStarted, this,
            [this] { ++(QThread::currentThread() == qApp->thread() ? m_guiThreadBuilds : m_workerBuilds); },
            Qt::DirectConnection);
        connect(
            manager, &PhoneMimesAppsManager::indexInstalled, this,
            [this] {
                if (QThread::currentThread() != qApp->thread()) {
                    ++m_installsOffGuiThread;
                }
            },
            Qt::DirectConnection);
        // The first index is built by the worker as the singleton is made; the tests count what follows.
        QVERIFY(m_installs->wait(kLatestRebuildMs));
        QCOMPARE(m_guiThreadBuilds.load(), 0);
        QCOMPARE(PhoneMimesAppsManager::DesktopObjs.value(m_watchedEntry).getLocalName(), QStringLiteral("Watched"));
        QVERIFY(manager->isReady());
        m_installs->clear();
        m_workerBuilds = 0;
    }

    void cleanup()
    {
        QCOMPARE(m_guiThreadBuilds.load(), 0);
        QCOMPARE(m_installsOffGuiThread.load(), 0);
    }

    void cleanupTestCase() { delete m_installs; }

    void burstIsOneRebuild()
    {
        QElapsedTimer sinceLastTouch;
        for (int round = 0; round < 30; ++round) {
            touchWatchedEntry(round);
            sinceLastTouch.start();
            QTest::qWait(30);
        }
        QVERIFY(m_installs->wait(kLatestRebuildMs));
        QVERIFY2(sinceLastTouch.elapsed() >= kEarliestRebuildMs, qPrintable(QString::number(sinceLastTouch.elapsed())));
        QVERIFY(!m_installs->wait(kRebuildDelayMs + 500));
        QCOMPARE(m_installs->count(), 1);
        QCOMPARE(m_workerBuilds.load(), 1);
        QCOMPARE(PhoneMimesAppsManager::DesktopObjs.value(m_watchedEntry).getLocalName(), QStringLiteral("Watched 29"));
    }

    void touchesApartAreTwoRebuilds()
    {
        QElapsedTimer sinceFirstTouch;
        sinceFirstTouch.start();
        touchWatchedEntry(1);
        QVERIFY(m_installs->wait(kLatestRebuildMs));
        QTest::qWait(qMax<int>(0, 3000 - sinceFirstTouch.elapsed()));
        touchWatchedEntry(2);
        QVERIFY(m_installs->wait(kLatestRebuildMs));
        QVERIFY(!m_installs->wait(kRebuildDelayMs + 500));
        QCOMPARE(m_installs->count(), 2);
    }

    void newEntryIsWatchedAsFolderOnly()
    {
        const QString added = ApplicationsFixture::writeEntry(m_fixture.folder(1), QStringLiteral("added.desktop"),
                                                              {QStringLiteral("Name=Added"), QStringLiteral("Exec=a")});
        QVERIFY(m_installs->wait(kLatestRebuildMs));
        QVERIFY(PhoneMimesAppsManager::DesktopObjs.contains(added));

        // The new file is not watched of its own, and an edit in place does not change its folder.
        QVERIFY(ApplicationsFixture::writeFile(added, QStringLiteral("[Desktop Entry]\nName=Edited\nExec=a\n")));
        QVERIFY(!m_installs->wait(3000));
        QCOMPARE(m_installs->count(), 1);
    }

    void changeDuringRebuildRebuildsAgain()
    {
        // The first build on the worker touches a watched entry and then takes its time. The pause before the
        // second build is taken on the worker, where the GUI thread's lag on a busy machine does not shorten it.
        connect(
            PhoneMimesAppsManager::instance(), &PhoneMimesAppsManager::indexBuildStarted, this,
            [this] {
                if (m_workerBuilds == 1) {
                    touchWatchedEntry(100);
                    QThread::msleep(500);
                    m_sinceFirstBuildBusy.start();
                } else if (m_workerBuilds == 2) {
                    m_secondBuildAfterMs = m_sinceFirstBuildBusy.elapsed();
                }
            },
            Qt::DirectConnection);
        touchWatchedEntry(1);
        QVERIFY(m_installs->wait(kLatestRebuildMs));
        QVERIFY(m_installs->wait(kLatestRebuildMs));
        QVERIFY2(m_secondBuildAfterMs >= kEarliestRebuildMs, qPrintable(QString::number(m_secondBuildAfterMs)));
        QCOMPARE(m_workerBuilds.load(), 2);
        QCOMPARE(PhoneMimesAppsManager::DesktopObjs.value(m_watchedEntry).getLocalName(),
                 QStringLiteral("Watched 100"));
    }
};

QTEST_GUILESS_MAIN(TestWatcher)
#include "tst_openwith_watcher.moc"
