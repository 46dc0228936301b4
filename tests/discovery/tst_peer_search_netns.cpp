// The peer search over the network: run by tests/netns/peer_search.sh in the searching namespace, whose peers on
// the bridge are responders of the host ids below.
#include "discovery/fasttranshistoryinfo.h"
#include "discovery/fasttransmanager.h"
#include "fakeaccountdaemon.h"
#include "utils/processvalues.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestPeerSearchNetns : public QObject
{
    Q_OBJECT

private slots:
    void searchListsTheBridgePeersInGroupOrder()
    {
        FakeAccountDaemon account;
        QVERIFY(account.start());
        account.setUser(QStringLiteral("alice"), true);
        setDeviceId(QStringLiteral("searcher"));
        QVERIFY(FastTransHistoryInfo::instance()->addHost(QStringLiteral("known"), QStringLiteral("pc_nexo"),
                                                          QStringLiteral("known")));
        QElapsedTimer searching;
        searching.start();
        int count = 0;
        const QString list = FastTransManager::instance()->searchPeers(count, false);
        const qint64 elapsed = searching.elapsed();
        QStringList ids;
        for (const QJsonValue& device : QJsonDocument::fromJson(list.toUtf8()).array()) {
            ids << device.toObject().value(QStringLiteral("devHostId")).toString();
        }
        QCOMPARE(ids, QStringList({QStringLiteral("mine"), QStringLiteral("known"), QStringLiteral("stranger")}));
        QCOMPARE(count, 3);
        QVERIFY2(elapsed >= 2900 && elapsed < 4500, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TestPeerSearchNetns)
#include "tst_peer_search_netns.moc"
