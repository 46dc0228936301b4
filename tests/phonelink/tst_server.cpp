// The HTTPS server of RoTransService, reached with curl: routes, checks, port moves, the listener's restart and its
// end at shutdown, no usable certificate, and the certificate made at first start.
#include "curlrequest.h"
#include "faketranshost.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "rotransservicetestaccess.h"
#include "toolrun.h"
#include "utils/crypto.h"
#include "utils/daemonrecords.h"
#include "utils/daemonsettings.h"
#include "utils/processvalues.h"
#include "utils/randomids.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <new>
#include <stdexcept>

namespace {

// One service, started in initTestCase on a drawn port, answers the real HTTPS requests of most
// tests. Tests of ports, shutdown and certificates build a second service, so the shared one stays
// up for those that follow. The settings belong to the whole process and name the certificate
// files, which a service looks for or makes while it is built; a test that loads others has to
// load the usual ones again. Restarts and failures are followed through captured log lines and
// their order.
const QString kPhoneKey = QStringLiteral("Ph0neKeyPh0neKey");
const QString kPhoneHostId = QStringLiteral("fedcba9876543210fedcba9876543210");

CurlReply curl(int port, const QString& path, const QStringList& headers = {})
{
    return curlHttps(port, path, headers);
}

// The folder is made here and not by loadSettings, which lets noUsableCertificateFailsTheStart
// configure one that does not exist.
QString certificateFolder(const QString& name)
{
    const QString folder = QDir::homePath() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    return folder;
}

void loadSettings(const QString& certificateFolder)
{
    // arg() fills both places of %1: a folder /h/c gives /h/c/desktop.crt and /h/c/desktop.key.
    DaemonSettings::load(writeDaemonSettings(QStringLiteral("[paths]\ndesktopCertificate=%1/desktop.crt\n"
                                                            "desktopKey=%1/desktop.key\n"
                                                            "[phoneLink]\nbindAddress=127.0.0.1\n")
                                                 .arg(certificateFolder)));
}

// Gives -1 for a text that was not logged, so in a comparison of positions it counts as earlier
// than one that was.
int lastIndexOf(const QStringList& lines, const QString& text)
{
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).contains(text)) {
            return i;
        }
    }
    return -1;
}

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerDaemonRecordTypes();
        m_folder = certificateFolder(QStringLiteral("certificates"));
        loadSettings(m_folder);
        // Has to be there before the service is built, since the certificate is made, and its line
        // logged, in the constructor.
        LogCapture log;
        m_host.setPhoneKey(kPhoneKey);
        m_host.status = TransServiceHost::StatusMatched;
        m_service.reset(new RoTransService(&m_host, m_host.services()));
        QVERIFY(log.contains(QStringLiteral("made the desktop certificate")));
        m_port = drawServicePort();
        // Takes the port by reference and may change it if it is taken, so the tests use m_port as
        // this call leaves it.
        QCOMPARE(m_service->startService(QStringLiteral("127.0.0.1"), m_port), 0);
        QVERIFY(m_service->isListening());
    }

    void cleanupTestCase() { m_service.reset(); }

    void certificateMadeAtFirstStart()
    {
        const QFileInfo key(m_folder + QStringLiteral("/desktop.key"));
        // On Unix, Qt reports the owner's rights and, next to them, those of the current user, so
        // mode 0600 shows as these four flags. A right for the group or others would make the
        // comparison fail.
        QCOMPARE(key.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        const ToolResult text = runTool(QStringLiteral("openssl"),
                                        {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-text"),
                                         QStringLiteral("-in"), m_folder + QStringLiteral("/desktop.crt")});
        QCOMPARE(text.exitCode, 0);
        QVERIFY(text.output.contains("sha256WithRSAEncryption"));
    }

    void helloNeedsNothing()
    {
        const CurlReply reply = curl(m_port, QStringLiteral("/hello"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("Hello World!"));
        QVERIFY(reply.head.contains("Content-Type: text/plain"));
    }

    void heartbeatFollowsTheFlag()
    {
        QCOMPARE(curl(m_port, QStringLiteral("/heartbeat")).status, 400);
        m_service->sessionKeeping().setHeartbeat(true);
        QCOMPARE(curl(m_port, QStringLiteral("/heartbeat")).status, 200);
        // The service is shared, so the flag goes back to where it was before this test.
        m_service->sessionKeeping().setHeartbeat(false);
        QCOMPARE(curl(m_port, QStringLiteral("/heartbeat")).status, 400);
    }

    void routeChecks_data()
    {
        // The ticket is made from the key given to the host, a host id and the current time. The
        // table is built once, just before its rows run, so the time is still fresh.
        const QString ticket = QStringLiteral("X-KESH-Ticket: ") +
                               requestTicket(kPhoneKey, kPhoneHostId, QDateTime::currentSecsSinceEpoch());
        const QString version = QStringLiteral("X-KESH-Version: 13");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<int>("status");
        // Leaving out one header at a time tells the two checks apart: a missing ticket gives 401,
        // a missing version 400.
        QTest::newRow("echo without ticket") << "/echo" << QStringList{version} << 401;
        QTest::newRow("echo without version") << "/echo" << QStringList{ticket} << 400;
        QTest::newRow("echo with ticket") << "/echo" << QStringList{version, ticket} << 200;
        QTest::newRow("exitpc without ticket") << "/exitpc" << QStringList{version} << 401;
        // Both headers are good here, so the 404 is due to the path alone.
        QTest::newRow("unknown path") << "/nope" << QStringList{version, ticket} << 404;
        // No ticket is sent, and still the answer is 404 and not 401: a path without a GET route
        // ends there.
        QTest::newRow("post route by get") << "/grant" << QStringList{version} << 404;
        QTest::newRow("quick-share cancel, old version")
            << "/zideduredederecvcancel" << QStringList{"ZidedurEdede-Version: 12"} << 400;
    }

    void routeChecks()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, headers);
        QFETCH(int, status);
        QCOMPARE(curl(m_port, path, headers).status, status);
    }

    void throwingHandlerGivesBare500()
    {
        RoTransServiceTestAccess::addGetRoute(*m_service, "/throws",
                                              [](const httplib::Request&, httplib::Response& response) {
                                                  // A header and a body are set before the raise, to
                                                  // show that nothing of a half-made reply goes out.
                                                  response.set_header("X-Partial", "1");
                                                  response.set_content("half", "text/plain");
                                                  throw std::runtime_error("handler detail");
                                              });
        const CurlReply reply = curl(m_port, QStringLiteral("/throws"));
        QCOMPARE(reply.status, 500);
        QVERIFY(reply.body.isEmpty());
        // EXCEPTION_WHAT is the header in which cpp-httplib can pass an exception's text to the
        // client.
        QVERIFY2(!reply.head.contains("EXCEPTION_WHAT") && !reply.head.contains("X-Partial"), reply.head);
    }

    // What raises while a reply is sent, out of the route's own reach, ends that connection alone.
    void failingReplyEndsOnlyItsConnection()
    {
        RoTransServiceTestAccess::addGetRoute(
            *m_service, "/failsWhileSent", [](const httplib::Request&, httplib::Response& response) {
                // The provider is called when the body is written, after the handler has returned,
                // so what it raises can't be caught around the handler.
                response.set_content_provider(
                    1024, "text/plain", [](size_t, size_t, httplib::DataSink&) -> bool { throw std::bad_alloc(); });
            });
        QCOMPARE(curl(m_port, QStringLiteral("/failsWhileSent")).body, QByteArray());
        QCOMPARE(curl(m_port, QStringLiteral("/hello")).body, QByteArray("Hello World!"));
    }

    void takenPortMovesToADrawnOne()
    {
        QTcpServer holder;
        // Without a port given, the system picks a free one, which stays taken as long as holder
        // lives.
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        FakeTransHost host;
        RoTransService service(&host, host.services());
        int port = holder.serverPort();

        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);

        // startService has written the port it moved to back into the variable; the request below
        // goes there.
        QVERIFY(port != holder.serverPort());
        QVERIFY(port >= 1024 && port <= 65535 && port != 20000);
        QCOMPARE(servicePort(), port);
        QCOMPARE(curl(port, QStringLiteral("/hello")).body, QByteArray("Hello World!"));
        service.stopService();
    }

    void stopListenServesAgainOnTheSamePort()
    {
        LogCapture log;
        // No startService follows: the service has to open its listener again by itself.
        m_service->stopListen();
        QTRY_VERIFY(log.contains(QStringLiteral("http thread stop")));
        QTRY_VERIFY(m_service->isListening());
        // indexOf compares whole lines and gives -1 if there is none. The stop line is known to be
        // there, so a missing start line fails this check as well.
        QVERIFY(log.lines().indexOf(QStringLiteral("start http server!")) >
                log.lines().indexOf(QStringLiteral("http thread stop")));
        QCOMPARE(curl(m_port, QStringLiteral("/hello")).body, QByteArray("Hello World!"));
    }

    void portZeroAcceptsNothing()
    {
        FakeTransHost host;
        RoTransService service(&host, host.services());
        // Services of earlier tests may have set this value, so it is compared with what it was
        // and not with a fixed number.
        const int before = servicePort();
        int port = 0;
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);
        QVERIFY(!service.isListening());
        QCOMPARE(servicePort(), before);
        service.stopService();
    }

    void shutdownDoesNotBindAgain()
    {
        FakeTransHost host;
        RoTransService service(&host, host.services());
        int port = drawServicePort();
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);
        // Captured from after the start. If nothing starts again, "start http" may be absent, and
        // lastIndexOf then gives -1, which is below the position of the stop line.
        LogCapture log;
        service.stopService();
        QTRY_VERIFY(log.contains(QStringLiteral("http thread stop")));
        // Runs what is queued for this thread, so that a new start posted there would show in the
        // lines read next.
        QCoreApplication::processEvents();
        const QStringList lines = log.lines();
        QVERIFY2(lastIndexOf(lines, QStringLiteral("start http")) <
                     lastIndexOf(lines, QStringLiteral("http thread stop")),
                 qPrintable(lines.join('\n')));
        QVERIFY(!service.isListening());
        // Status 0 means that no HTTP reply came back.
        QVERIFY(curl(port, QStringLiteral("/hello")).status == 0);
    }

    // Neither the configured pair nor one of the user's own can be had: no listener.
    void noUsableCertificateFailsTheStart()
    {
        loadSettings(QDir::homePath() + QStringLiteral("/no-such-folder"));
        const QByteArray home = qgetenv("HOME");
        QTemporaryDir otherHome;
        QVERIFY(QDir().mkpath(otherHome.path() + QStringLiteral("/.local/share/vorlen")));
        // A file where the data folder would be.
        QVERIFY(QFile(otherHome.path() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk"))
                    .open(QIODevice::WriteOnly));
        // Set while the service is built, so that its search for the user's own certificate ends
        // at the file in the way; the old value is back before the start.
        qputenv("HOME", QFile::encodeName(otherHome.path()));
        LogCapture log;
        FakeTransHost host;
        RoTransService service(&host, host.services());
        qputenv("HOME", home);
        int port = drawServicePort();

        // The constructor does not report the missing pair to its caller; the start does, with -1
        // where the other tests get 0.
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), -1);

        QCOMPARE(log.lines().count(QStringLiteral("start http error")), 1);
        QVERIFY(log.contains(QStringLiteral("---RoTransService::startService error")));
        // The configured folder must not be created on the way to the failure.
        QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/no-such-folder")));
        loadSettings(m_folder);
    }

private:
    FakeTransHost m_host;
    // Holds a pointer to m_host and is declared after it, so it is destroyed first.
    std::unique_ptr<RoTransService> m_service;
    QString m_folder;
    int m_port = 0;
};

QTEST_MAIN(TestServer)
#include "tst_server.moc"
