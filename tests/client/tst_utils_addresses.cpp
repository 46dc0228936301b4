// Utils' local addresses over fixture interface lists and sysfs trees, and over the real interface list of a
// network namespace that in_netns.sh made for this test.
#include "clientsettings.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "stderrcapture.h"
#include "toolrun.h"
#include "utils.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// QTest::addColumn and QFETCH store values through Qt's metatype system, so the element type of
// the interfaces column has to be declared here before the class uses it.
Q_DECLARE_METATYPE(QVector<InterfaceAddress>)

namespace {

// Link targets relative to the tree, shaped like those under /sys/class/net. The two differ in the
// "virtual" directory, and the tests expect addresses behind the first target and none behind the
// second.
const QString kPhysicalTarget = QStringLiteral("../../devices/pci0000:00/0000:00:03.0/net/%1");
const QString kVirtualTarget = QStringLiteral("../../devices/virtual/net/%1");

// A namespace of our own holds nothing but the loopback interface when the test starts.
bool onlyLoopbackPresent()
{
    // With -o, ip prints one record per line, so a single line naming lo means that no other link
    // exists. The size is checked before first(), which must not be called on an empty list.
    const ToolResult links = runTool(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("link")});
    const QStringList lines = QString::fromLocal8Bit(links.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return links.exitCode == 0 && lines.size() == 1 && lines.first().contains(QLatin1String(": lo:"));
}

// An empty root passes empty settings text, so sysfsNetRoot is not set by the test. Any other root
// is written as the one key of a [paths] section.
void useSysfsRoot(const QString& root)
{
    ClientSettings::load(
        writeClientSettings(root.isEmpty() ? QString() : QStringLiteral("[paths]\nsysfsNetRoot=%1\n").arg(root)));
}

} // namespace

// The fixture rows feed Utils a list through an InterfaceSource and a sysfs tree through the
// settings, so they need neither privileges nor real interfaces. The namespace test calls the same
// functions without a source and builds its links with ip.
class TestUtilsAddresses : public QObject
{
    Q_OBJECT

private slots:
    void addressesOfFixtureTree_data()
    {
        QTest::addColumn<QVector<InterfaceAddress>>("interfaces");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("errors");
        const InterfaceAddress eth9{QStringLiteral("eth9"), QStringLiteral("198.51.100.9")};
        const InterfaceAddress br9{QStringLiteral("br9"), QStringLiteral("172.18.0.1")};
        const InterfaceAddress ghost9{QStringLiteral("ghost9"), QStringLiteral("198.51.100.99")};
        QTest::newRow("physical") << QVector<InterfaceAddress>{eth9} << QStringList{eth9.ipv4} << QString();
        QTest::newRow("virtual") << QVector<InterfaceAddress>{br9} << QStringList() << QString();
        // The unknown interface comes first, which shows that a failed lookup costs one line on
        // stderr and does not end the walk: eth9 behind it is still returned.
        QTest::newRow("missing from the tree") << QVector<InterfaceAddress>{ghost9, eth9} << QStringList{eth9.ipv4}
                                               << QStringLiteral("ghost9: No such file or directory\n");
        QTest::newRow("loopback address")
            << QVector<InterfaceAddress>{{eth9.name, QStringLiteral("127.0.0.1")}} << QStringList() << QString();
        QTest::newRow("two addresses in list order")
            << QVector<InterfaceAddress>{br9, eth9, {eth9.name, QStringLiteral("198.51.100.10")}}
            << QStringList{eth9.ipv4, QStringLiteral("198.51.100.10")} << QString();
    }

    void addressesOfFixtureTree()
    {
        QFETCH(QVector<InterfaceAddress>, interfaces);
        QFETCH(QStringList, expected);
        QFETCH(QString, errors);
        QTemporaryDir sysfs;
        QVERIFY(makeSysfsNetTree(sysfs.path(), {{QStringLiteral("eth9"), kPhysicalTarget.arg(QStringLiteral("eth9"))},
                                                {QStringLiteral("br9"), kVirtualTarget.arg(QStringLiteral("br9"))}}));
        useSysfsRoot(sysfs.path());
        const InterfaceSource source = [&interfaces]() -> InterfaceList { return interfaces; };

        // The text is compared before localAddress runs, so the expected errors are those of one
        // walk over the list.
        StderrCapture listErrors;
        QCOMPARE(Utils::ipAddressesNoVirtual(source), expected);
        QCOMPARE(listErrors.text(), errors);

        // The preset value proves that localAddress writes its argument. Where no address
        // qualifies, expected.value(0) is an empty string, and the result is still 0.
        QString first = QStringLiteral("previous");
        QCOMPARE(Utils::localAddress(first, source), 0);
        QCOMPARE(first, expected.value(0));
    }

    void unreadableInterfaceList()
    {
        // nullopt stands for a list that could not be read, unlike an empty list: localAddress
        // returns -1 and clears the argument.
        const InterfaceSource unreadable = []() -> InterfaceList { return std::nullopt; };
        LogCapture log;
        QString first = QStringLiteral("previous");
        QCOMPARE(Utils::localAddress(first, unreadable), -1);
        QVERIFY(first.isEmpty());
        QVERIFY(Utils::ipAddressesNoVirtual(unreadable).isEmpty());
        // One line from each of the two calls above.
        QCOMPARE(log.lines().count(QStringLiteral("Unable to get interface addresses")), 2);
    }

    void addressesInNetworkNamespace()
    {
        // The user check comes first, so an ordinary user skips without running ip. Skipping also
        // keeps the links and addresses below out of a namespace that already has other
        // interfaces.
        if (geteuid() != 0 || !onlyLoopbackPresent()) {
            QSKIP("needs root inside a fresh network namespace: run through tests/support/in_netns.sh");
        }
        // Creating v0 also creates its peer v1, which gets no address. Both addresses go to v0, so
        // their order can be checked.
        QVERIFY(runIp({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}));
        QVERIFY(runIp({"addr", "add", "192.0.2.1/24", "dev", "v0"}));
        QVERIFY(runIp({"addr", "add", "192.0.2.2/24", "dev", "v0"}));

        // Without a fixture root the veth device counts as virtual. The list is empty, yet
        // localAddress succeeds and replaces "previous" with an empty string.
        useSysfsRoot(QString());
        QString first = QStringLiteral("previous");
        QCOMPARE(Utils::ipAddressesNoVirtual(), QStringList());
        QCOMPARE(Utils::localAddress(first), 0);
        QCOMPARE(first, QString());

        QTemporaryDir sysfs;
        // The same v0 is now linked to a physical target, so both its addresses appear although
        // the interface itself has not changed.
        QVERIFY(makeSysfsNetTree(sysfs.path(), {{QStringLiteral("lo"), kVirtualTarget.arg(QStringLiteral("lo"))},
                                                {QStringLiteral("v0"), kPhysicalTarget.arg(QStringLiteral("v0"))}}));
        useSysfsRoot(sysfs.path());
        QCOMPARE(Utils::ipAddressesNoVirtual(),
                 QStringList({QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2")}));
        QCOMPARE(Utils::localAddress(first), 0);
        QCOMPARE(first, QStringLiteral("192.0.2.1"));
    }
};

QTEST_GUILESS_MAIN(TestUtilsAddresses)
#include "tst_utils_addresses.moc"
