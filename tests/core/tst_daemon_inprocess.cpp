// The daemon in this process: secrets, start order, and the exit when the object path is taken.
#include "core/daemonmain.h"
#include "core/rofileservice.h"
#include "discovery/fasttransmanager.h"
#include "discovery/mqttthread.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "rofileservicetestaccess.h"
#include "storage/batchfilemanager.h"
#include "storage/downloadhistoryinfo.h"
#include "utils/daemonsettings.h"
#include "zarn/core/yvlogmanager.h"

#include <QDBusConnection>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QtTest>

// Runs the daemon's objects inside the test process, mostly by taking a RoFileService through init
// and shutdown, and once by calling runDaemon for a start that must fail. Captured log lines serve
// as the evidence for what happened and in which order. The slots run one after another in the
// same process and share its settings, session bus connection, cloud device map and stores. A slot
// that starts a service therefore shuts it down before the next one runs.
class TestDaemonInProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // runDaemon installs the toolkit's handler once; captures made later chain to it.
        Zarn::Core::YvLogManager::registerConsoleAppender();
        // The daemon makes its certificate at first start in this folder, and listens on loopback only.
        const QString folder = QDir::homePath() + QStringLiteral("/certificates");
        QVERIFY(QDir().mkpath(folder));
        // Both %1 take the same folder. The settings are loaded here, before any slot creates a
        // service.
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[paths]\ndesktopCertificate=%1/desktop.crt\n"
                                                                "desktopKey=%1/desktop.key\n"
                                                                "[phoneLink]\nbindAddress=127.0.0.1\n")
                                                     .arg(folder)));
    }

    void secretsAreIndependentAndNeverLogged()
    {
        LogCapture log;
        RoFileService service;
        service.init();
        const QString key = RoFileServiceTestAccess::authKey(service);
        const QString code = RoFileServiceTestAccess::checkCode(service);
        const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9]{16}$"));
        QVERIFY(alphabet.match(key).hasMatch());
        QVERIFY(alphabet.match(code).hasMatch());
        QVERIFY(key != code);
        // The & after the code shows that the text carries the whole code and that another field
        // follows it.
        QVERIFY(RoFileServiceTestAccess::pairingText(service).contains(QStringLiteral("&code=") + code + "&"));
        // The responder reports its start some time after init returns. Waiting for its line, and
        // shutting down before the scan, puts the lines of both the start and the stop under the
        // check.
        QTRY_VERIFY(log.contains(QStringLiteral("mdnsService start:")));
        service.shutdown();
        for (const QString& line : log.lines()) {
            QVERIFY2(!line.contains(key) && !line.contains(code), qPrintable(line));
        }
    }

    void listenerStartsBeforeTheResponder()
    {
        LogCapture log;
        RoFileService service;
        service.init();
        QTRY_VERIFY(log.contains(QStringLiteral("mdnsService start:")));
        service.shutdown();
        const QStringList lines = log.lines();
        const int listener = lines.indexOf(QRegularExpression(QStringLiteral("^start http server!$")));
        const int responder = lines.indexOf(QRegularExpression(QStringLiteral("^RoMdnsService::start 7$")));
        QVERIFY(listener >= 0);
        // indexOf gives -1 for a missing line, so being greater than a listener index of at least
        // 0 also proves that the responder's line exists.
        QVERIFY(responder > listener);
        const QString port = QString::number(RoFileServiceTestAccess::port(service));
        // The pattern ends with the service's own port, so the announcement must carry the port
        // the service holds.
        const int announced =
            lines.indexOf(QRegularExpression(QStringLiteral("^mdnsService start: _kesh._tcp.local. .* ") + port + "$"));
        QVERIFY2(announced > responder, qPrintable(lines.join('\n')));
    }

    void takenObjectPathEndsWith255()
    {
        QObject squatter;
        // Object paths belong to a connection, and sessionBus() is one connection shared by the
        // whole process, so runDaemon finds the path occupied when it registers its own object.
        QVERIFY(QDBusConnection::sessionBus().registerObject(QStringLiteral("/daemon/fileservice"), &squatter));
        LogCapture log;
        char name[] = "pairdesk-daemon";
        char* argv[] = {name, nullptr};
        QCOMPARE(runDaemon(1, argv), 255);
        QVERIFY(log.contains(QStringLiteral("registerObject error")));
        // A start that fails must still take down its parts in order to end: each of these lines
        // has to be in the log although the daemon never served.
        for (const char* joined : {"mdns responder joined", "transport services joined", "file monitor joined",
                                   "cloud session joined", "database connections removed"}) {
            QVERIFY2(log.contains(QLatin1String(joined)), joined);
        }
        QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/daemon/fileservice"));
    }

    // The peer search finds the account's remote peers in the cloud session's device list.
    void peerSearchReadsTheCloudsDevices()
    {
        RoFileService service;
        service.init();
        MqttDevice peer;
        peer.deviceId = QStringLiteral("B");
        peer.serviceIp = QStringLiteral("10.99.0.2");
        MqttThread::deviceMap.replace({{peer.deviceId, peer}});

        const QString found = FastTransManager::instance()->tunnelPeerAt(QStringLiteral("10.99.0.2"));

        // Cleaned up before the comparison: a failing QCOMPARE leaves the slot at once, and the
        // next slot would then find the device still listed and the service still running.
        MqttThread::deviceMap.clear();
        service.shutdown();
        QCOMPARE(found, QStringLiteral("B"));
    }

    // The stores outlive the application object, so their connections go at shutdown.
    void shutdownRemovesDatabaseConnections()
    {
        RoFileService service;
        service.init();
        QVERIFY(DownloadHistoryInfo::instance()->isInit());
        BatchFileManager::instance()->deleteOrphans();
        // Without an open connection at this point, the empty list after shutdown would prove
        // nothing.
        QVERIFY(!QSqlDatabase::connectionNames().isEmpty());
        service.shutdown();
        // The list covers the whole process, so a connection left behind by an earlier slot would
        // fail here too.
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
    }
};

QTEST_MAIN(TestDaemonInProcess)
#include "tst_daemon_inprocess.moc"
