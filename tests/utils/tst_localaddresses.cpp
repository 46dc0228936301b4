// Local IPv4 addresses over a fixture interface list and sysfs tree, and on this machine against `ip`.
#include "fixturefiles.h"
#include "logcapture.h"
#include "stderrcapture.h"
#include "toolrun.h"
#include "utils/daemonsettings.h"
#include "utils/localaddresses.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QVector<InterfaceAddress> kInterfaces = {
    {QStringLiteral("eth0"), QStringLiteral("192.168.1.5")}, {QStringLiteral("wlan0"), QStringLiteral("10.0.0.7")},
    {QStringLiteral("wlan0"), QStringLiteral("10.0.0.8")},   {QStringLiteral("docker0"), QStringLiteral("172.17.0.1")},
    {QStringLiteral("lo"), QStringLiteral("127.0.0.1")},     {QStringLiteral("lo"), QStringLiteral("127.0.1.1")},
    {QStringLiteral("nexo0"), QStringLiteral("10.8.0.2")},   {QStringLiteral("ghost"), QStringLiteral("192.168.9.9")},
};

InterfaceList fixtureInterfaces()
{
    return kInterfaces;
}

InterfaceList unreadableInterfaces()
{
    return std::nullopt;
}

} // namespace

class TestLocalAddresses : public QObject
{
    Q_OBJECT

private slots:
    void init() { DaemonSettings::load(writeDaemonSettings(QString())); }

    void addressesOfFixtureTree()
    {
        QTemporaryDir sysfs;
        QVERIFY(makeSysfsNetTree(
            sysfs.path(),
            {
                {QStringLiteral("eth0"), QStringLiteral("../../devices/pci0000:00/0000:00:1f.6/net/eth0")},
                {QStringLiteral("wlan0"), QStringLiteral("../../devices/pci0000:00/0000:00:14.3/net/wlan0")},
                {QStringLiteral("docker0"), QStringLiteral("../../devices/virtual/net/docker0")},
                {QStringLiteral("lo"), QStringLiteral("../../devices/virtual/net/lo")},
                {QStringLiteral("nexo0"), QStringLiteral("../../devices/virtual/net/nexo0")},
            }));
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[paths]\nsysfsNetRoot=%1\n").arg(sysfs.path())));

        StderrCapture errors;
        QCOMPARE(physicalIpv4List(fixtureInterfaces),
                 QStringList({QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.8")}));
        QVERIFY2(errors.text().startsWith(QStringLiteral("ghost: ")), qPrintable(errors.text()));
        QCOMPARE(localIpv4List(fixtureInterfaces),
                 QStringList({QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.8"),
                              QStringLiteral("172.17.0.1"), QStringLiteral("127.0.1.1"), QStringLiteral("10.8.0.2"),
                              QStringLiteral("192.168.9.9")}));
        QCOMPARE(vpnInterfaceIpv4(fixtureInterfaces), QStringLiteral("10.8.0.2"));
        QString first;
        QCOMPARE(localIpv4(first, fixtureInterfaces), 0);
        QCOMPARE(first, QStringLiteral("192.168.1.5"));
    }

    void unreadableInterfaceList()
    {
        LogCapture log;
        QString first = QStringLiteral("previous");
        QCOMPARE(localIpv4(first, unreadableInterfaces), -1);
        QVERIFY(first.isEmpty());
        QVERIFY(localIpv4List(unreadableInterfaces).isEmpty());
        QVERIFY(physicalIpv4List(unreadableInterfaces).isEmpty());
        QVERIFY(vpnInterfaceIpv4(unreadableInterfaces).isEmpty());
        QCOMPARE(log.lines().count(QStringLiteral("Unable to get interface addresses")), 4);
    }

    void physicalAddressesOfThisMachine()
    {
        const ToolResult ip =
            runTool(QStringLiteral("ip"), {QStringLiteral("-4"), QStringLiteral("-o"), QStringLiteral("addr")});
        QCOMPARE(ip.exitCode, 0);
        QStringList known;
        for (const QString& line : QString::fromLocal8Bit(ip.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            if (fields.size() > 3 && fields.at(1) != QLatin1String("lo")) {
                known.append(fields.at(3).section(QLatin1Char('/'), 0, 0));
            }
        }
        for (const QString& address : physicalIpv4List()) {
            QVERIFY2(known.contains(address), qPrintable(address));
        }
    }
};

QTEST_GUILESS_MAIN(TestLocalAddresses)
#include "tst_localaddresses.moc"
