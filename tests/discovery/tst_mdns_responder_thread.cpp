// RoMdnsService running the real responder loop, in namespace A; questions come from B through fake_mdns_peer --ask
// (tests/netns/mdns_responder_thread.sh sets up both and names them in MDNS_ASKER_NETNS and MDNS_ASKER_ADDRESS).
#include "discovery/mdnsresponder.h"
#include "discovery/romdnsservice.h"
#include "fakeaccountdaemon.h"
#include "toolrun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <future>

namespace {

constexpr char kHostId[] = "0123456789abcdef0123456789abcdef";
constexpr int kInheritPriority = 7;

// The owner of the responder thread: runs the real loop and counts its runs and passes (one stop test per pass).
class LoopHost : public QObject, public MdnsResponderHost
{
public:
    QObject* responderParent() override { return this; }

    int startMdnsService(MdnsStopTest isStopped, MdnsTextCallback userName, MdnsTextCallback lanMode) override
    {
        ++runs;
        m_isStopped = isStopped;
        m_userName = userName;
        m_lanMode = lanMode;
        return mdnsServiceLoop(kHostId, "_kesh._tcp.local.", "desk", "13", 43210, &LoopHost::countedStopTest,
                               &LoopHost::userNameOf, &LoopHost::lanModeOf, this);
    }

    RoMdnsService* service = nullptr;
    std::atomic_int runs{0};
    std::atomic_int passes{0};

private:
    static bool countedStopTest(void* context)
    {
        auto* host = static_cast<LoopHost*>(context);
        ++host->passes;
        return host->m_isStopped(host->service);
    }
    static std::string userNameOf(void* context)
    {
        auto* host = static_cast<LoopHost*>(context);
        return host->m_userName(host->service);
    }
    static std::string lanModeOf(void* context)
    {
        auto* host = static_cast<LoopHost*>(context);
        return host->m_lanMode(host->service);
    }

    MdnsStopTest m_isStopped = nullptr;
    MdnsTextCallback m_userName = nullptr;
    MdnsTextCallback m_lanMode = nullptr;
};

// fake_mdns_peer --ask in the askers' namespace, from the address (the first asker's by default); one object per
// message received.
QList<QJsonObject> ask(const QStringList& options, const QString& address = qEnvironmentVariable("MDNS_ASKER_ADDRESS"))
{
    const QStringList arguments = QStringList{QStringLiteral("netns"),
                                              QStringLiteral("exec"),
                                              qEnvironmentVariable("MDNS_ASKER_NETNS"),
                                              qEnvironmentVariable("FAKE_MDNS_PEER"),
                                              QStringLiteral("--ask"),
                                              QStringLiteral("--address"),
                                              address} +
                                  options;
    const ToolResult result = runTool(QStringLiteral("ip"), arguments);
    QList<QJsonObject> messages;
    for (const QByteArray& line : result.output.split('\n')) {
        if (line.startsWith('{')) {
            messages.append(QJsonDocument::fromJson(line).object());
        }
    }
    return messages;
}

QStringList qu(int count, int intervalMs, int listenMs = 300)
{
    return {QStringLiteral("--question"),    QStringLiteral("_kesh._tcp.local.,PTR,0x8001"),
            QStringLiteral("--count"),       QString::number(count),
            QStringLiteral("--interval-ms"), QString::number(intervalMs),
            QStringLiteral("--listen-ms"),   QString::number(listenMs)};
}

QStringList txtOf(const QJsonObject& message)
{
    for (const QJsonValue record : message.value(QStringLiteral("records")).toArray()) {
        if (record.toObject().value(QStringLiteral("type")) == QLatin1String("TXT")) {
            return record.toObject().value(QStringLiteral("data")).toVariant().toStringList();
        }
    }
    return {};
}

// The receive queue of the sockets on port 5353, from /proc/net/udp (hexadecimal "tx:rx" in the fifth column).
qulonglong queuedOnMdnsPort()
{
    QFile table(QStringLiteral("/proc/net/udp"));
    qulonglong queued = 0;
    if (table.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> columns = line.simplified().split(' ');
            if (columns.size() > 4 && columns.at(1).endsWith(":14E9")) {
                queued += columns.at(4).split(':').value(1).toULongLong(nullptr, 16);
            }
        }
    }
    return queued;
}

} // namespace

class TestMdnsResponderThread : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_host.reset(new LoopHost);
        m_host->service = new RoMdnsService(m_host.get());
    }

    void cleanup()
    {
        m_host->service->stop();
        m_host->service->wait();
        m_host.reset();
        setMdnsInterfaceSource(MdnsInterfaceSource());
    }

    void stopEndsTheLoopWithinOneSecond()
    {
        startAndWaitForPasses();
        QElapsedTimer elapsed;
        elapsed.start();
        m_host->service->stop();
        QVERIFY(m_host->service->wait(1000));
        QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));
    }

    void startWhileRunningChangesNothing()
    {
        startAndWaitForPasses();
        QCOMPARE(m_host->service->start(kInheritPriority), 0);
        QVERIFY(m_host->service->isRunning());
        QCOMPARE(ask(qu(1, 0)).size(), 1);
        m_host->service->stop();
        QVERIFY(m_host->service->wait(1000));
        QCOMPARE(m_host->runs.load(), 1);
    }

    void stopWaitAndStartAnswerAgain()
    {
        startAndWaitForPasses();
        m_host->service->stop();
        QVERIFY(m_host->service->wait(1000));
        QCOMPARE(ask(qu(1, 0)).size(), 0);
        startAndWaitForPasses();
        QCOMPARE(m_host->runs.load(), 2);
        const QList<QJsonObject> answers = ask(qu(1, 0));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().value(QStringLiteral("from")).toString(), QStringLiteral("10.66.0.2:5353"));
    }

    // The user name comes from the account service over the bus: at most once a second however many questions
    // (twice for 50 questions 20 ms apart, more only when a loaded machine stretches the run).
    void userNameIsReadAtMostTwiceForFiftyQuestions()
    {
        FakeAccountDaemon account;
        account.setUser(QStringLiteral("alice"), true);
        QVERIFY(account.start());
        startAndWaitForPasses();
        QElapsedTimer elapsed;
        elapsed.start();
        const QList<QJsonObject> answers = ask(qu(50, 20));
        const int allowedReads = 2 + int(qMax<qint64>(0, elapsed.elapsed() - 1000) / 1000);
        // One asker gets one answer a second.
        QVERIFY(!answers.isEmpty() && answers.size() <= allowedReads);
        QVERIFY(txtOf(answers.last()).contains(QStringLiteral("username=alice")));
        QVERIFY2(account.userInfoAnswers() <= allowedReads,
                 qPrintable(QStringLiteral("%1 reads, %2 allowed").arg(account.userInfoAnswers()).arg(allowedReads)));
    }

    void unicastFloodIsAnsweredOncePerSecond_data()
    {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<int>("seconds");
        QTest::newRow("questions asking for unicast, 10 s") << QStringList() << 10;
        QTest::newRow("legacy queries from another port, 3 s")
            << QStringList{QStringLiteral("--source-port"), QStringLiteral("40000")} << 3;
    }

    // 5,000 questions a second from one host are answered once a second at most, and another host's question
    // still is.
    void unicastFloodIsAnsweredOncePerSecond()
    {
        QFETCH(QStringList, source);
        QFETCH(int, seconds);
        constexpr int kBurst = 50;
        constexpr int kBurstIntervalMs = 10;
        startAndWaitForPasses();
        const QStringList flood =
            QStringList{QStringLiteral("--question"),    QStringLiteral("_kesh._tcp.local.,PTR,0x8001"),
                        QStringLiteral("--count"),       QString::number(seconds * 1000 / kBurstIntervalMs),
                        QStringLiteral("--interval-ms"), QString::number(kBurstIntervalMs),
                        QStringLiteral("--burst"),       QString::number(kBurst)} +
            source;
        QElapsedTimer elapsed;
        elapsed.start();
        std::future<QList<QJsonObject>> flooded = std::async(std::launch::async, [&] { return ask(flood); });
        QTest::qWait(seconds * 500);
        // A flood may fill the responder's receive queue and a question be dropped, as on a real network: the other
        // host asks three times, as a real asker retries, and is answered once a second at most.
        const int otherAnswers = ask(qu(3, 400, 1000), qEnvironmentVariable("MDNS_OTHER_ASKER_ADDRESS")).size();
        QVERIFY2(otherAnswers >= 1 && otherAnswers <= 2, qPrintable(QString::number(otherAnswers)));
        const int answers = flooded.get().size();
        const int allowed = 1 + int(elapsed.elapsed() / 1000);
        QVERIFY2(answers >= seconds / 2 && answers <= allowed,
                 qPrintable(QStringLiteral("%1 answers in %2 ms").arg(answers).arg(elapsed.elapsed())));
    }

    void failingInterfaceListConsumesTheDatagram()
    {
        MdnsInterfaceSource failing;
        failing.listInterfaces = [] { return NetInterfaceList(); };
        setMdnsInterfaceSource(failing);
        startAndWaitForPasses();
        QCOMPARE(ask(qu(1, 0)).size(), 0);
        QCOMPARE(queuedOnMdnsPort(), 0ull);
        const int before = m_host->passes;
        QTest::qWait(1000);
        QVERIFY2(m_host->passes - before <= 3, qPrintable(QString::number(m_host->passes - before)));
    }

private:
    void startAndWaitForPasses()
    {
        const int passes = m_host->passes;
        QCOMPARE(m_host->service->start(kInheritPriority), 0);
        QTRY_VERIFY(m_host->passes > passes);
    }

    std::unique_ptr<LoopHost> m_host;
};

QTEST_GUILESS_MAIN(TestMdnsResponderThread)
#include "tst_mdns_responder_thread.moc"
