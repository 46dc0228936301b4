// The daemon's sysfs-root setting reaches the mDNS interface scan, read again at every scan.
#include "discovery/mdnsengine.h"
#include "discovery/mdnsscansettings.h"
#include "fixturefiles.h"
#include "utils/daemonsettings.h"

#include <QtTest>

class TestMdnsScanSettings : public QObject
{
    Q_OBJECT

private slots:
    void followsTheSetting()
    {
        // Settings without content come first, so the scan must fall back to the default root.
        DaemonSettings::load(writeDaemonSettings(QString()));
        installMdnsScanSettings();
        QCOMPARE(QString::fromStdString(mdnsInterfaceSource().sysfsNetRoot()), QStringLiteral("/sys/class/net"));

        // The settings are loaded again but installMdnsScanSettings is not called again. The new
        // root shows up only if the installed source looks the setting up on use instead of
        // keeping its first value.
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[paths]\nsysfsNetRoot=/tmp/fixture-net\n")));
        QCOMPARE(QString::fromStdString(mdnsInterfaceSource().sysfsNetRoot()), QStringLiteral("/tmp/fixture-net"));
    }
};

QTEST_GUILESS_MAIN(TestMdnsScanSettings)
#include "tst_mdns_scan_settings.moc"
