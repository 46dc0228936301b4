// Calls to the session bus that end: the bus's answers, and a wait that ends when the bus goes.
#include "fixturefiles.h"
#include "privatebus.h"
#include "utils/buscalls.h"
#include "utils/daemonsettings.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QtTest>

#include <thread>

class TestBusCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        DaemonSettings::load(writeDaemonSettings(QString()));
    }

    void answersOfTheBus()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
        const QString name = QStringLiteral("com.example.buscalls");

        QCOMPARE(busNameHasOwner(bus, name), std::optional<bool>(false));
        QCOMPARE(busNameOwner(bus, name), std::optional<QString>());

        const QDBusMessage claimed = requestBusName(bus, name);
        QCOMPARE(claimed.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(claimed.arguments().value(0).toUInt(), 1u); // this connection owns it
        QCOMPARE(busNameHasOwner(other, name), std::optional<bool>(true));
        QCOMPARE(busNameOwner(other, name), std::optional<QString>(bus.baseService()));
        // Not queued: the second asker is told it exists.
        QCOMPARE(requestBusName(other, name).arguments().value(0).toUInt(), 3u);

        QVERIFY(releaseBusName(bus, name));
        QCOMPARE(busNameHasOwner(other, name), std::optional<bool>(false));
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    }

    void waitEndsWhenTheBusGoes()
    {
        PrivateBus privateBus;
        QVERIFY(privateBus.start());
        const QString address = privateBus.address();
        // An account daemon that takes ten minutes to answer.
        QProcess account;
        QVERIFY(startAccountServices(account, privateBus, 600000));

        const QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("private"));
        QVERIFY(bus.isConnected());
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("com.vorlen.vorlenid"), QStringLiteral("/com/vorlen/vorlenid"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("com.vorlen.vorlenid") << QStringLiteral("UserInfo");

        QElapsedTimer clock;
        QDBusMessage reply;
        std::thread caller([&] {
            clock.start();
            reply = replyWithin(bus, call, 600000);
        });
        QTest::qWait(300);
        QVERIFY(privateBus.end());
        caller.join();
        // A call limit of ten minutes: anything near it means the loss was not seen.
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(reply.type() != QDBusMessage::ReplyMessage);
        account.terminate();
        account.waitForFinished(5000);
        QDBusConnection::disconnectFromBus(QStringLiteral("private"));
    }
};

QTEST_GUILESS_MAIN(TestBusCalls)
#include "tst_buscalls.moc"
