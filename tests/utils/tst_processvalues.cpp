// Process-wide values: first values, the account comparison and whole N2nConfig records across threads.
#include "fakeaccountdaemon.h"
#include "utils/processvalues.h"
#include "utils/systemreaders.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

N2nConfig filledConfig(const QString& text)
{
    return {text + "c", text + "k", text + "m", text + "u", text + "g", text + "s", text + "p", text + "v"};
}

} // namespace

class TestProcessValues : public QObject
{
    Q_OBJECT

private slots:
    void firstValues()
    {
        QCOMPARE(deviceId(), QStringLiteral("nexo"));
        QCOMPARE(peerClientId(), QStringLiteral("nexo"));
        QCOMPARE(servicePort(), 0);
        QVERIFY(!matchedFlag());
        QVERIFY(!isAccountPairing());
        QVERIFY(peerUserName().isEmpty());
        QVERIFY(n2nConfig() == N2nConfig());
    }

    void sameAccount_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("same");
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

    void n2nConfigIsNeverMixed()
    {
        const N2nConfig first = filledConfig(QStringLiteral("first-"));
        const N2nConfig second = filledConfig(QStringLiteral("second-"));
        setN2nConfig(first);
        std::atomic<bool> reading{true};
        std::thread writer([&] {
            for (bool odd = false; reading; odd = !odd) {
                setN2nConfig(odd ? first : second);
            }
        });
        std::atomic<int> mixed{0};
        std::vector<std::thread> readers;
        for (int r = 0; r < 4; ++r) {
            readers.emplace_back([&] {
                for (int i = 0; i < 100000; ++i) {
                    const N2nConfig seen = n2nConfig();
                    if (seen != first && seen != second) {
                        ++mixed;
                    }
                }
            });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
        reading = false;
        writer.join();
        QCOMPARE(mixed.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProcessValues)
#include "tst_processvalues.moc"
