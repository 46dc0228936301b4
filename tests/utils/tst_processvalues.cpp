// Process-wide values: first values and the account comparison.
#include "fakeaccountdaemon.h"
#include "utils/processvalues.h"
#include "utils/systemreaders.h"

#include <QtTest>

// Checks what the process-wide getters return before anything is stored, then stores an account
// name and a peer name in turn and checks whether isSameAccount() takes them as one account.
class TestProcessValues : public QObject
{
    Q_OBJECT

private slots:
    // Has to stay the first slot: Qt Test runs slots in declaration order, and sameAccount()
    // leaves the peer name "a" behind after its last row, which would break the isEmpty() check.
    void firstValues()
    {
        QCOMPARE(deviceId(), QStringLiteral("nexo"));
        QCOMPARE(peerClientId(), QStringLiteral("nexo"));
        QCOMPARE(servicePort(), 0);
        QVERIFY(!matchedFlag());
        QVERIFY(!isAccountPairing());
        QVERIFY(peerUserName().isEmpty());
    }

    void sameAccount_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("same");
        // Two empty names are equal as text, yet they must not count as one account.
        QTest::newRow("both empty") << QString() << QString() << false;
        QTest::newRow("account empty") << QStringLiteral("a") << QString() << false;
        QTest::newRow("peer empty") << QString() << QStringLiteral("a") << false;
        QTest::newRow("case differs") << QStringLiteral("A") << QStringLiteral("a") << false;
        QTest::newRow("equal") << QStringLiteral("a") << QStringLiteral("a") << true;
    }

    void sameAccount()
    {
        QFETCH(QString, peer);
        QFETCH(QString, account);
        QFETCH(bool, same);
        FakeAccountDaemon accountDaemon;
        accountDaemon.setUser(account, !account.isEmpty());
        QVERIFY(accountDaemon.start());
        QCOMPARE(accountUserName(), account);
        setPeerUserName(peer);
        QCOMPARE(isSameAccount(), same);
    }
};

QTEST_GUILESS_MAIN(TestProcessValues)
#include "tst_processvalues.moc"
