// The peer search over the network: run by tests/netns/peer_search.sh in the searching namespace, whose peers on
// the bridge are responders of the host ids below.
#include "discovery/fasttranshistoryinfo.h"
#include "discovery/fasttransmanager.h"
#include "fakeaccountdaemon.h"
#include "utils/processvalues.h"
#include "utils/transportstop.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <chrono>
#include <thread>

// Both tests time a real search through the shared FastTransManager: one lets it run its full time
// and checks the list, the other stops it from a second thread. The peers have to be answering
// before the program starts.
class TestPeerSearchNetns : public QObject
{
    Q_OBJECT

private slots:
    void searchListsTheBridgePeersInGroupOrder()
    {
        FakeAccountDaemon account;
        QVERIFY(account.start());
        // The user, the device id and the history entry must be in place before the search, as the
        // expected groups depend on them.
        account.setUser(QStringLiteral("alice"), true);
        setDeviceId(QStringLiteral("searcher"));
        QVERIFY(FastTransHistoryInfo::instance()->addHost(QStringLiteral("known"), QStringLiteral("pc_nexo"),
                                                          QStringLiteral("known")));
        QElapsedTimer searching;
        searching.start();
        int count = 0;
        const QString list = FastTransManager::instance()->searchPeers(count, false, TransportStop());
        const qint64 elapsed = searching.elapsed();
        QStringList ids;
        for (const QJsonValue& device : QJsonDocument::fromJson(list.toUtf8()).array()) {
            ids << device.toObject().value(QStringLiteral("devHostId")).toString();
        }
        // Same account first, then the peer from the history, then the rest. Text that is not a
        // JSON array would leave ids empty and fail here.
        QCOMPARE(ids, QStringList({QStringLiteral("mine"), QStringLiteral("known"), QStringLiteral("stranger")}));
        QCOMPARE(count, 3);
        // Milliseconds. A search that returned as soon as the three peers had answered would fall
        // below the lower bound.
        QVERIFY2(elapsed >= 2900 && elapsed < 4500, qPrintable(QString::number(elapsed)));
    }

    // The stop of the transport that searches ends the search's pass at once.
    void stopEndsTheSearchPass()
    {
        FakeAccountDaemon account;
        QVERIFY(account.start());
        TransportStop stop;
        std::thread stopping([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.stop();
        });
        QElapsedTimer searching;
        searching.start();
        int count = 0;
        FastTransManager::instance()->searchPeers(count, false, stop);
        const qint64 elapsed = searching.elapsed();
        // Joined before the check, because a failing QVERIFY2 returns from the function and
        // destroying a joinable std::thread ends the process. The join also keeps stop alive while
        // the thread uses it.
        stopping.join();
        // The stop comes at 300 ms, so the search has 1200 ms to return, well below the 2900 ms a
        // full search takes at least.
        QVERIFY2(elapsed < 1500, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TestPeerSearchNetns)
#include "tst_peer_search_netns.moc"
