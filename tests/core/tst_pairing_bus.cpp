// The pairing road as the programs around the daemon see it: the pairing text asked for with gdbus, the phone's
// "/grant" sent with curl, the desktop's own grant to the fake phone found by the scripted mDNS answer, and the
// statuses on a second bus connection.
#include "core/rofileservice.h"
#include "rofileservicetestaccess.h"
#include "sessionharness.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

namespace {

// Bound of the waits for the pairing to reach a step on a loaded machine.
constexpr int kReachMs = 30000;

} // namespace

// Records sigCurrentStatus as another program on the bus receives it.
class StatusObserver : public QObject
{
    Q_OBJECT
public:
    StatusObserver() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("observer")))
    {
        m_bus.connect(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                      QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("sigCurrentStatus"), this,
                      SLOT(record(int, QString, QString, qulonglong)));
    }

    QList<QVariantList> statuses;

public slots:
    void record(int status, const QString& info, const QString& tesselId, qulonglong context)
    {
        statuses.append({status, info, tesselId, context});
    }

private:
    QDBusConnection m_bus;
};

class TestPairingBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SessionHarness::loadSettings();
        QVERIFY(m_harness.start(true));
    }

    void phonePairsThroughTheBus()
    {
        StatusObserver observer;
        const QString hostId = RoFileServiceTestAccess::hostId(m_harness.service());

        QCOMPARE(gdbusCall(QStringLiteral("currentStatus"), {QStringLiteral("7")}), QStringLiteral("()"));
        QTRY_COMPARE_WITH_TIMEOUT(observer.statuses.size(), 1, kReachMs);
        const QVariantList waiting = observer.statuses.takeFirst();
        QCOMPARE(waiting.value(0).toInt(), 1);
        const QRegularExpressionMatch text =
            QRegularExpression(QStringLiteral("^pv=13&host=%1&code=([A-Za-z0-9]{16})&ip=.*$").arg(hostId))
                .match(waiting.value(1).toString());
        QVERIFY2(text.hasMatch(), qPrintable(waiting.value(1).toString()));
        QCOMPARE(waiting.value(2).toString(), QString());
        QCOMPARE(waiting.value(3).toULongLong(), 7ULL);
        const QString code = text.captured(1);
        QCOMPARE(gdbusCall(QStringLiteral("getCheckCode")), QStringLiteral("('%1',)").arg(code));

        const HttpsReply reply = m_harness.postGrant(m_harness.grantBody(code));
        QCOMPARE(reply.status, 200);
        QCOMPARE(
            reply.json(),
            (QJsonObject{{"rtnCode", "0"}, {"rtnDesc", "1.12.0.0010"}, {"username", SessionHarness::kAccountUser}}));

        // The grant to the phone follows a search for it whose answer this thread's events carry on: wait with them.
        QTRY_VERIFY_WITH_TIMEOUT(!m_harness.phone().requests().isEmpty(), kReachMs);
        const FakeRequest grant = m_harness.phone().requests().first();
        QCOMPARE(grant.method + ' ' + grant.path, QByteArray("POST /grant"));
        const QJsonObject body = QJsonDocument::fromJson(grant.body).object();
        QCOMPARE(body.value("auth_hostid").toString(), hostId);
        QCOMPARE(body.value("auth_key").toString(), RoFileServiceTestAccess::authKey(m_harness.service()));
        QCOMPARE(body.value("auth_hostname").toString(), QSysInfo::machineHostName());
        QCOMPARE(grant.header("X-KESH-Host"), SessionHarness::kPhoneHostId.toLatin1());
        QCOMPARE(grant.header("X-KESH-Version"), QByteArray("13"));
        QVERIFY(grant.header("X-KESH-Ticket").isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(observer.statuses.size(), 2, kReachMs);
        QCOMPARE(observer.statuses.at(0), (QVariantList{2, QString(), QString(), 0ULL}));
        QCOMPARE(observer.statuses.at(1), (QVariantList{4, SessionHarness::kPhoneName, QString(), 0ULL}));
        QCOMPARE(gdbusCall(QStringLiteral("checkMatched")), QStringLiteral("(true,)"));
    }

private:
    SessionHarness m_harness;
};

QTEST_MAIN(TestPairingBus)
#include "tst_pairing_bus.moc"
