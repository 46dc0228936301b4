// Fast transfer between two desktops, with one transport service as both: its offers go to its own server, whose
// user answers are scripted; curl stands for a hostile peer, the fake phone for a peer that answers 423.
#include "craftedpictures.h"
#include "curlrequest.h"
#include "decodetimes.h"
#include "discovery/fasttransmanager.h"
#include "fakeaccountdaemon.h"
#include "fakephone.h"
#include "fakeremotepeersource.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "phonelink/sharesendjob.h"
#include "phoneroutes.h"
#include "processmemory.h"
#include "scriptedmdnsquery.h"
#include "signalrecorder.h"
#include "utils/accountdevices.h"
#include "utils/daemonrecords.h"
#include "utils/daemonsettings.h"
#include "utils/randomids.h"
#include "utils/transportstop.h"
#include "zarn/testhooks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString kPeer = QStringLiteral("peer-b");

// Whether this process has a mount namespace of its own; made before any thread starts.
bool g_ownMounts = false;

struct Code
{
    QString code;
    quint64 taskId = 0;
    int progress = 0;
};

QString home(const QString& name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString header(const FakeRequest& request, const char* name)
{
    return QString::fromUtf8(request.header(name));
}

FakeReply replyOf(int status, const QByteArray& body = QByteArray())
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// A peer computer whose offer route a test writes; its file route takes every file.
class OfferPeer
{
public:
    explicit OfferPeer(httplib::Server::Handler offer)
        : m_server(DaemonSettings::instance().desktopCertificateFile().toLocal8Bit().constData(),
                   DaemonSettings::instance().desktopKeyFile().toLocal8Bit().constData())
    {
        m_server.Post("/zidedurededecommit", std::move(offer));
        m_server.Post("/zideduredederecv",
                      [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~OfferPeer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

class TestFastTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_routes.reset(new PhoneRoutes(QStringLiteral("\n[timers]\nuserAnswerWaitMs=3000\n"
                                                      "shareRetryDelayMs=50\nshareRetryWindowMs=1500\n"
                                                      "peerSearchLimitMs=600\n"
                                                      "pictureDecodeTimeoutMs=%1\n")
                                           .arg(DecodeTimes::kRefusableLimitMs)));
        QVERIFY(m_routes->isServing());
        m_mdns.setAnswerDelayMs(50);
        FastTransManager::instance()->setRemotePeerSource(&m_remote);
        FastTransManager::instance()->setMdnsQuerySource(&m_mdns);
        writeConnectSetting(QStringLiteral("2"), QStringLiteral("1"));
        setPeers({{kPeer, QStringLiteral("https://127.0.0.1:%1").arg(m_routes->port())}});
        RoTransService& service = m_routes->service();
        connect(&service, &RoTransService::sigTransferResult, this, [this](const TransferResult& result) {
            m_codes.append({result.code, result.taskId, result.progress});
        });
        // Answered on the server's thread: curl blocks this one.
        connect(
            &service, &RoTransService::sigQuiklyShareCommitRequest, this,
            [this](qulonglong id, const QString&, const QString&, bool autoSave) {
                ++m_requests;
                m_autoSave = autoSave;
                QMutexLocker lock(&m_answerMutex);
                if (m_answer) {
                    m_routes->host().answerShare(id, *m_answer);
                }
            },
            Qt::DirectConnection);
        connect(
            &service, &RoTransService::sigQuiklyShareCommitResult, this,
            [this](bool accepted, qulonglong id, const QStringList& files, qulonglong context, const QString& peer) {
                m_commits.append({accepted ? QStringLiteral("true") : QStringLiteral("false"), id, 0});
                if (accepted) {
                    m_routes->service().handoutTask({id, ETT_ZidedurEdedeSend, files, QString(), context, peer});
                }
            });
        QDir().mkpath(saveFolder());
    }

    void cleanupTestCase()
    {
        m_routes.reset();
        FastTransManager::instance()->setRemotePeerSource(nullptr);
        FastTransManager::instance()->setMdnsQuerySource(nullptr);
    }

    void init()
    {
        m_codes.clear();
        m_commits.clear();
        m_requests = 0;
        setAnswer(saveFolder());
        Zarn::TestHooks::clearShownFileItems();
    }

    void sendsFilesAndFolders()
    {
        const QString photos = home(QStringLiteral("Photos"));
        QVERIFY(writeFile(home(QStringLiteral("a.jpg")), QByteArray(3000, 'a')));
        QVERIFY(writeFile(photos + QStringLiteral("/one.txt"), "one"));
        QVERIFY(writeFile(photos + QStringLiteral("/2024/two.txt"), QByteArray(2500, 't')));
        QVERIFY(writeFile(photos + QStringLiteral("/.hidden"), "hidden"));
        QFile::link(home(QStringLiteral("a.jpg")), photos + QStringLiteral("/link.jpg"));

        const quint64 id = offer({home(QStringLiteral("a.jpg")), photos});
        QVERIFY(waitFor(QStringLiteral("181004"), id));

        QCOMPARE(m_commits.size(), 1);
        QCOMPARE(m_commits.at(0).code, QStringLiteral("true"));
        QVERIFY(has(QStringLiteral("182004"), id));
        QCOMPARE(codesOf(id).last(), QStringLiteral("181004"));
        QVERIFY(codesOf(id).contains(QStringLiteral("182003")));
        QCOMPARE(contents(saveFolder() + QStringLiteral("/a.jpg")), QByteArray(3000, 'a'));
        QCOMPARE(contents(saveFolder() + QStringLiteral("/Photos/one.txt")), QByteArray("one"));
        QCOMPARE(contents(saveFolder() + QStringLiteral("/Photos/2024/two.txt")), QByteArray(2500, 't'));
        QVERIFY(!entryPresent(saveFolder() + QStringLiteral("/Photos/.hidden")));
        QVERIFY(!entryPresent(saveFolder() + QStringLiteral("/Photos/link.jpg")));
        QTRY_COMPARE(Zarn::TestHooks::shownFileItems().size(), 1);
        QCOMPARE(Zarn::TestHooks::shownFileItems().at(0).path, saveFolder() + QStringLiteral("/Photos"));
        QVERIFY(Zarn::TestHooks::shownFileItems().at(0).onMainThread);

        for (const QString& expected : {QStringLiteral("Photos(1)"), QStringLiteral("Photos(2)")}) {
            const quint64 again = offer({photos});
            QVERIFY(waitFor(QStringLiteral("181004"), again));
            QCOMPARE(contents(saveFolder() + QLatin1Char('/') + expected + QStringLiteral("/2024/two.txt")),
                     QByteArray(2500, 't'));
        }
    }

    // The files follow one another on kept connections; the receiver ends each after a few requests.
    void manyFilesArriveWhole()
    {
        const QString folder = home(QStringLiteral("Many"));
        constexpr int kFiles = 12;
        for (int i = 0; i < kFiles; ++i) {
            QVERIFY(writeFile(folder + QStringLiteral("/f%1.bin").arg(i), QByteArray(1000 + i, char('a' + i))));
        }
        const quint64 id = offer({folder});
        QVERIFY(waitFor(QStringLiteral("181004"), id));
        for (int i = 0; i < kFiles; ++i) {
            QCOMPARE(contents(saveFolder() + QStringLiteral("/Many/f%1.bin").arg(i)),
                     QByteArray(1000 + i, char('a' + i)));
        }
    }

    void declinedOfferIsRefused()
    {
        setAnswer(QString());
        const quint64 id = offer({home(QStringLiteral("a.jpg"))});
        QVERIFY(waitFor(QStringLiteral("182006"), id));
        QTRY_COMPARE(m_commits.size(), 1);
        QCOMPARE(m_commits.at(0).code, QStringLiteral("false"));
    }

    void cancelWhileThePeerWaits()
    {
        setAnswer(std::nullopt);
        const quint64 id = offer({home(QStringLiteral("a.jpg"))});
        QTRY_COMPARE(int(m_requests), 1);
        QElapsedTimer timer;
        timer.start();
        m_routes->service().handoutTask({id, ETT_ZidedurEdedeCancel, QString(), QString(), 0, kPeer});
        QVERIFY(waitFor(QStringLiteral("182006"), id));
        QVERIFY(timer.elapsed() < 1000);
        // The sender's results and the receiver's come from different threads, in either order.
        QVERIFY(waitFor(QStringLiteral("181006"), id));
        QVERIFY(waitFor(QStringLiteral("182005"), id));
        // The offer the user cancelled is not reported refused as well.
        QTRY_COMPARE(m_routes->service().busyCount(), 0);
        QCoreApplication::sendPostedEvents();
        QVERIFY(std::none_of(m_commits.cbegin(), m_commits.cend(),
                             [id](const Code& commit) { return commit.taskId == id; }));
    }

    void cancelBeforeTheOfferRuns()
    {
        const quint64 id = uniqueTimestampMs();
        m_routes->service().handoutTask({id, ETT_ZidedurEdedeCancel, QString(), QString(), 0, kPeer});
        QTRY_VERIFY(m_routes->host().cancels.contains(id));
        m_routes->service().handoutTask(
            {id, ETT_ZidedurEdedeCommit, QStringList{home(QStringLiteral("a.jpg"))}, QStringLiteral("1"), 0, kPeer});
        QTRY_VERIFY(!m_routes->host().cancels.contains(id));
        QTest::qWait(300);
        QCOMPARE(int(m_requests), 0);
        QVERIFY(codesOf(id).isEmpty());
        QVERIFY(m_commits.isEmpty());
    }

    void cancelDuringAFile()
    {
        QVERIFY(writeFile(home(QStringLiteral("first.txt")), "first"));
        QVERIFY(writeFile(home(QStringLiteral("big.bin")), QByteArray(64 << 20, 'b')));
        const quint64 id = offer({home(QStringLiteral("first.txt")), home(QStringLiteral("big.bin"))});
        QVERIFY(waitFor(QStringLiteral("181003"), id));
        m_routes->service().handoutTask({id, ETT_ZidedurEdedeCancel, QString(), QString(), 0, kPeer});
        QVERIFY(waitFor(QStringLiteral("181006"), id));
        QVERIFY(waitFor(QStringLiteral("182005"), id));
        QTRY_VERIFY(!m_routes->host().cancels.contains(id));
        QTest::qWait(200);
        QVERIFY(!has(QStringLiteral("181004"), id));
        QVERIFY(!has(QStringLiteral("182004"), id));
        QCOMPARE(contents(saveFolder() + QStringLiteral("/first.txt")), QByteArray("first"));
        QCOMPARE(QDir(saveFolder()).entryList({QStringLiteral("*big*")}, QDir::Files | QDir::Hidden).size(), 0);
    }

    void emptyFilesEndTheShare()
    {
        QVERIFY(writeFile(home(QStringLiteral("ten.bin")), QByteArray(10, 'x')));
        QVERIFY(writeFile(home(QStringLiteral("empty.bin")), QByteArray()));
        const quint64 id = offer({home(QStringLiteral("ten.bin")), home(QStringLiteral("empty.bin"))});
        QVERIFY(waitFor(QStringLiteral("181004"), id));
        QVERIFY(has(QStringLiteral("182004"), id));
        QVERIFY(QFileInfo::exists(saveFolder() + QStringLiteral("/empty.bin")));

        QVERIFY(writeFile(home(QStringLiteral("only/empty.txt")), QByteArray()));
        const quint64 single = offer({home(QStringLiteral("only/empty.txt"))});
        QVERIFY(waitFor(QStringLiteral("181004"), single));
        QVERIFY(has(QStringLiteral("182003"), single, 100));
        QVERIFY(has(QStringLiteral("182004"), single));
    }

    void vanishedFileFailsTheSending()
    {
        QVERIFY(writeFile(home(QStringLiteral("gone.txt")), "soon gone"));
        const quint64 id = offer({home(QStringLiteral("gone.txt"))});
        QFile::remove(home(QStringLiteral("gone.txt")));
        QVERIFY(waitFor(QStringLiteral("181005"), id));
        QVERIFY(!has(QStringLiteral("181004"), id));
    }

    void closedDiscoveryRefusesOffers()
    {
        writeConnectSetting(QStringLiteral("0"), QStringLiteral("1"));
        const quint64 id = offer({home(QStringLiteral("a.jpg"))});
        QTRY_COMPARE(m_commits.size(), 1);
        writeConnectSetting(QStringLiteral("2"), QStringLiteral("1"));
        QCOMPARE(m_commits.at(0).code, QStringLiteral("false"));
        QCOMPARE(int(m_requests), 0);
        QVERIFY(codesOf(id).isEmpty());
    }

    void reofferedIdIsAskedAgain()
    {
        setAnswer(QString());
        const QStringList headers = offerHeaders(QStringLiteral("777"), QStringLiteral("t1"));
        QCOMPARE(
            curlHttps(m_routes->port(), QStringLiteral("/zidedurededecommit"), headers, postBody("filesType=3")).status,
            500);
        setAnswer(saveFolder());
        const CurlReply again =
            curlHttps(m_routes->port(), QStringLiteral("/zidedurededecommit"),
                      offerHeaders(QStringLiteral("777"), QStringLiteral("t2")), postBody("filesType=3"));
        QCOMPARE(again.status, 200);
        QCOMPARE(int(m_requests), 2);
        QCOMPARE(QJsonDocument::fromJson(again.body).object().value(QStringLiteral("ticket")).toString(),
                 QStringLiteral("t2"));
    }

    // What the receiver makes of an offer: refused (403), asked (the user's tip) or saved without asking. Only a
    // tunnel peer in the cloud's device list proves its account; a LAN peer's account name proves nothing.
    void offerAdmission_data()
    {
        QTest::addColumn<int>("lan");
        QTest::addColumn<int>("wan");
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("outcome");
        admissionRow("LAN, lan 0, same account", 0, 1, OverLan, "alice", Refused);
        admissionRow("LAN, lan 0, other account", 0, 1, OverLan, "bob", Refused);
        admissionRow("LAN, lan 1, same account", 1, 1, OverLan, "alice", Asked);
        admissionRow("LAN, lan 1, other account", 1, 1, OverLan, "bob", Refused);
        admissionRow("LAN, lan 1, no account", 1, 1, OverLan, "", Refused);
        admissionRow("LAN, lan 2, same account", 2, 1, OverLan, "alice", Asked);
        admissionRow("LAN, lan 2, other account", 2, 1, OverLan, "bob", Asked);
        admissionRow("tunnel, lan 0, same account", 0, 1, ListedTunnel, "alice", Saved);
        admissionRow("tunnel, lan 0, other account", 0, 1, ListedTunnel, "bob", Refused);
        admissionRow("tunnel, lan 1, same account", 1, 1, ListedTunnel, "alice", Saved);
        admissionRow("tunnel, lan 1, other account", 1, 1, ListedTunnel, "bob", Refused);
        admissionRow("tunnel, lan 2, same account", 2, 1, ListedTunnel, "alice", Saved);
        admissionRow("tunnel, lan 2, other account", 2, 1, ListedTunnel, "bob", Refused);
        admissionRow("tunnel, wan 0, same account", 2, 0, ListedTunnel, "alice", Refused);
        admissionRow("unlisted tunnel, same account", 2, 1, UnlistedTunnel, "alice", Refused);
    }

    void offerAdmission()
    {
        QFETCH(int, lan);
        QFETCH(int, wan);
        QFETCH(int, route);
        QFETCH(QString, account);
        QFETCH(int, outcome);
        FakeAccountDaemon accountDaemon;
        accountDaemon.setUser(QStringLiteral("alice"), true);
        QVERIFY(accountDaemon.start());
        const auto restore = qScopeGuard([this] {
            writeConnectSetting(QStringLiteral("2"), QStringLiteral("1"));
            m_remote.setDevices({});
            AccountDevices::instance().replace({});
        });
        writeConnectSetting(QString::number(lan), QString::number(wan));
        if (route != OverLan) {
            m_remote.setDevices(
                {FakeRemotePeerSource::device(kPeer, QStringLiteral("127.0.0.1"), QString::number(m_routes->port()))});
        }
        AccountDevices::instance().replace(route == ListedTunnel ? QSet<QString>{kPeer} : QSet<QString>());
        QStringList headers = offerHeaders(QString::number(uniqueTimestampMs()), QStringLiteral("t"));
        if (!account.isEmpty()) {
            headers.append(QStringLiteral("tesselid: ") + account);
        }
        m_autoSave = outcome != Saved;

        const int status =
            curlHttps(m_routes->port(), QStringLiteral("/zidedurededecommit"), headers, postBody("filesType=3")).status;

        QCOMPARE(status, outcome == Refused ? 403 : 200);
        QCOMPARE(int(m_requests), outcome == Refused ? 0 : 1);
        if (outcome != Refused) {
            QCOMPARE(bool(m_autoSave), outcome == Saved);
        }
    }

    void declinedTunnelOfferReleasesItsTicket()
    {
        FakeAccountDaemon account;
        account.setUser(QStringLiteral("alice"), true);
        QVERIFY(account.start());
        const QString url = QStringLiteral("https://127.0.0.1:%1").arg(m_routes->port());
        setPeers({{kPeer, url + QStringLiteral(" n2n")}});
        AccountDevices::instance().replace({kPeer});
        setAnswer(QString());
        const int released = m_routes->host().releasedTickets;
        offer({home(QStringLiteral("a.jpg"))});
        QTRY_COMPARE(m_commits.size(), 1);
        QCOMPARE(m_commits.at(0).code, QStringLiteral("false"));
        QVERIFY(m_autoSave);
        QCOMPARE(m_routes->host().releasedTickets, released + 1);
        AccountDevices::instance().replace({});
        setPeers({{kPeer, url}});
    }

    void hostileFileRequests_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("version");
        QTest::newRow("wrong ticket") << "f.txt"
                                      << ""
                                      << "nope"
                                      << "13";
        QTest::newRow("version 12") << "f.txt"
                                    << ""
                                    << "good"
                                    << "12";
        QTest::newRow("dot dot") << ".."
                                 << ""
                                 << "good"
                                 << "13";
        QTest::newRow("slash") << "a%2Fb"
                               << ""
                               << "good"
                               << "13";
        QTest::newRow("empty") << ""
                               << ""
                               << "good"
                               << "13";
        QTest::newRow("line break") << "a%0Ab"
                                    << ""
                                    << "good"
                                    << "13";
        QTest::newRow("folder up") << "f.txt"
                                   << "x/../y"
                                   << "good"
                                   << "13";
        QTest::newRow("folder gap") << "f.txt"
                                    << "x//y"
                                    << "good"
                                    << "13";
    }

    void hostileFileRequests()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, ticket);
        QFETCH(QString, version);
        const QString target = home(QStringLiteral("hostile"));
        const quint64 id = acceptedShare(target, QStringLiteral("good"));
        const CurlReply reply = sendFile(id, ticket, name, folder, "12345", version);
        QCOMPARE(reply.status, 400);
        QTRY_VERIFY(has(QStringLiteral("182002"), id));
        QVERIFY(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    void fullFolderRefusesTheFile()
    {
        if (!g_ownMounts) {
            QSKIP("needs root for a mount namespace");
        }
        const QString target = home(QStringLiteral("full"));
        QDir().mkpath(target);
        QCOMPARE(::mount("tmpfs", QFile::encodeName(target).constData(), "tmpfs", 0, "size=1m"), 0);
        const quint64 id = acceptedShare(target, QStringLiteral("good"));
        const QByteArray body(3 << 20, 'f');
        const CurlReply reply = sendFile(id, QStringLiteral("good"), QStringLiteral("f.bin"), QString(), body,
                                         QStringLiteral("13"), body.size());
        QCOMPARE(reply.status, 500);
        QTRY_VERIFY(has(QStringLiteral("182002"), id));
        QVERIFY(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        ::umount(QFile::encodeName(target).constData());
    }

    void plantedLinksAreNotFollowed()
    {
        const QString target = home(QStringLiteral("planted"));
        const QString sentinel = home(QStringLiteral("sentinel"));
        QVERIFY(writeFile(sentinel + QStringLiteral("/f.txt"), "keep"));
        QDir().mkpath(target);
        QVERIFY(QFile::link(sentinel + QStringLiteral("/f.txt"), target + QStringLiteral("/f.txt")));
        QVERIFY(QFile::link(sentinel, target + QStringLiteral("/Top")));
        const quint64 id = acceptedShare(target, QStringLiteral("good"), 3);

        QCOMPARE(
            sendFile(id, QStringLiteral("good"), QStringLiteral("f.txt"), QString(), "evil", QStringLiteral("13"), 15)
                .status,
            200);
        QCOMPARE(sendFile(id, QStringLiteral("good"), QStringLiteral("f.txt"), QStringLiteral("Top"), "evil",
                          QStringLiteral("13"), 15)
                     .status,
                 200);
        QCOMPARE(contents(sentinel + QStringLiteral("/f.txt")), QByteArray("keep"));
        QCOMPARE(QDir(sentinel).entryList(QDir::Files).size(), 1);
        QCOMPARE(contents(target + QStringLiteral("/f(1).txt")), QByteArray("evil"));
        QCOMPARE(contents(target + QStringLiteral("/Top(1)/f.txt")), QByteArray("evil"));

        QVERIFY(writeFile(target + QStringLiteral("/Top(1)/g.txt"), "there"));
        QCOMPARE(sendFile(id, QStringLiteral("good"), QStringLiteral("g.txt"), QStringLiteral("Top"), "evil",
                          QStringLiteral("13"), 15)
                     .status,
                 200);
        QCOMPARE(contents(target + QStringLiteral("/Top(1)/g.txt")), QByteArray("there"));
        QCOMPARE(contents(target + QStringLiteral("/Top(1)/g(1).txt")), QByteArray("evil"));
    }

    void ticketsAreRandomAndNeverLogged()
    {
        FakePhone peer;
        QVERIFY(peer.start());
        peer.setReply("POST", "/zidedurededecommit", replyOf(500));
        setPeers({{QStringLiteral("fake"), peer.baseUrl()}});
        LogCapture log;
        offer({home(QStringLiteral("a.jpg"))}, QStringLiteral("fake"));
        offer({home(QStringLiteral("a.jpg"))}, QStringLiteral("fake"));
        QVERIFY(peer.waitForRequests(2));
        QTRY_COMPARE(m_commits.size(), 2);
        setPeers({{kPeer, QStringLiteral("https://127.0.0.1:%1").arg(m_routes->port())}});
        const QString first = header(peer.requests().at(0), "ZidedurEdede-Ticket");
        const QString second = header(peer.requests().at(1), "ZidedurEdede-Ticket");
        static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
        QVERIFY(hex32.match(first).hasMatch());
        QVERIFY(hex32.match(second).hasMatch());
        QVERIFY(first != second);
        for (const QString& line : log.lines()) {
            QVERIFY(!line.contains(first) && !line.contains(second));
        }
    }

    void peerAnswering423IsOfferedAgain()
    {
        QMutex mutex; // covers tickets
        QStringList tickets;
        OfferPeer peer([&](const httplib::Request& request, httplib::Response& response) {
            const QString ticket = QString::fromStdString(request.get_header_value("ZidedurEdede-Ticket"));
            QMutexLocker lock(&mutex);
            tickets.append(ticket);
            response.status = tickets.size() < 5 ? 423 : 200;
            const QJsonObject body{{QStringLiteral("ticket"), ticket},
                                   {QStringLiteral("result"), QStringLiteral("true")}};
            response.set_content(QJsonDocument(body).toJson().toStdString(), "text/json");
        });
        setPeers({{QStringLiteral("fake"), peer.url()}});
        LogCapture log;
        const quint64 id = offer({home(QStringLiteral("a.jpg"))}, QStringLiteral("fake"));
        QVERIFY(waitFor(QStringLiteral("181004"), id));
        for (const QString& line : log.lines()) {
            QVERIFY2(!line.contains(tickets.last()), qPrintable(line));
        }
        QCOMPARE(QSet<QString>(tickets.cbegin(), tickets.cend()).size(), 5);
        QCOMPARE(m_commits.at(0).code, QStringLiteral("true"));
        setPeers({{kPeer, QStringLiteral("https://127.0.0.1:%1").arg(m_routes->port())}});
    }

    void offerRefusedByItsReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("423 for too long") << 423 << QByteArray();
        QTest::newRow("200 with ok") << 200 << QByteArray("ok");
    }

    void offerRefusedByItsReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakePhone peer;
        QVERIFY(peer.start());
        peer.setReply("POST", "/zidedurededecommit", replyOf(status, body));
        setPeers({{QStringLiteral("fake"), peer.baseUrl()}});
        const quint64 id = offer({home(QStringLiteral("a.jpg"))}, QStringLiteral("fake"));
        // The sender's refusal: "181002" itself, or the refused offer that the central object reports so.
        const auto refused = [this, id] {
            return has(QStringLiteral("181002"), id) ||
                   std::any_of(m_commits.cbegin(), m_commits.cend(), [id](const Code& commit) {
                       return commit.taskId == id && commit.code == QLatin1String("false");
                   });
        };
        QTRY_VERIFY_WITH_TIMEOUT(refused(), 5000);
        QVERIFY(!has(QStringLiteral("181005"), id));
        setPeers({{kPeer, QStringLiteral("https://127.0.0.1:%1").arg(m_routes->port())}});
    }

    void searchReportsThePeers()
    {
        SignalRecorder lists(&m_routes->service(), &RoTransService::sigDevList);
        SignalRecorder updates(&m_routes->service(), &RoTransService::sigDevListUpdate);
        setPeers({});
        m_routes->service().handoutTask({uniqueTimestampMs(), ETT_FastTrans, QString(), QString(), 0, {}});
        QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, 3000);
        QCOMPARE(QJsonDocument::fromJson(lists.at(0).at(0).toString().toUtf8()).array().size(), 0);

        setPeers({{kPeer, QStringLiteral("https://127.0.0.1:%1").arg(m_routes->port())}});
        QElapsedTimer running;
        running.start();
        m_routes->service().handoutTask({uniqueTimestampMs(), ETT_FastTrans, QString(), QString(), 0, {}});
        QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 2, 3000);
        QCOMPARE(QJsonDocument::fromJson(lists.at(1).at(0).toString().toUtf8()).array().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(updates.size() > 2, 3000);
        QTest::qWait(1000);
        const int settled = updates.size();
        QTest::qWait(300);
        QCOMPARE(updates.size(), settled);
        QCOMPARE(lists.size(), 2);
    }

    void previewsTellTheKind_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("bottom");
        QTest::newRow("two images and a document") << QStringList{"p1.png", "p2.png", "doc.pdf"} << 3 << false;
        QTest::newRow("three images") << QStringList{"p1.png", "p2.png", "p3.png"} << 0 << true;
        QTest::newRow("a folder") << QStringList{"pics"} << 2 << false;
    }

    void previewsTellTheKind()
    {
        QFETCH(QStringList, names);
        QFETCH(int, kind);
        QFETCH(bool, bottom);
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QStringList paths;
        for (const QString& name : names) {
            paths.append(home(QStringLiteral("previews/") + name));
            QDir().mkpath(QFileInfo(paths.last()).path());
            if (name.endsWith(QLatin1String(".png"))) {
                picture.save(paths.last());
            } else if (name == QLatin1String("pics")) {
                QDir().mkpath(paths.last());
            } else {
                QVERIFY(writeFile(paths.last(), "%PDF-1.4"));
            }
        }
        QString top;
        QString bottomText;
        int filesType = -1;
        ShareSendJob::makeSharePreviews(paths, top, bottomText, filesType);
        QCOMPARE(filesType, kind);
        QCOMPARE(!bottomText.isEmpty(), bottom);
        const QImage topImage = QImage::fromData(QByteArray::fromBase64(top.toLatin1()), "PNG");
        if (kind == 3) {
            QImage files(QStringLiteral(":/images/files.png"));
            QCOMPARE(topImage.convertToFormat(QImage::Format_ARGB32), files.convertToFormat(QImage::Format_ARGB32));
        }
        if (kind != 2) {
            QVERIFY(!topImage.isNull());
            QVERIFY(topImage.width() <= 96 && topImage.height() <= 96);
        }
    }

    void previewsOfPicturesPastTheBound_data()
    {
        addCraftedPictureRows(DaemonSettings::instance().pictureDecodeBytes());
    }

    // A crafted picture offered to another computer (it may have come from a phone) whose decoding would take far
    // more memory or time than the bound travels without a preview or with one that fits, in time and with the memory
    // of the daemon and of its decoding helper far below what its decoding would take; a normal picture has one.
    void previewsOfPicturesPastTheBound()
    {
        QFETCH(QString, fileName);
        QFETCH(std::function<bool(const QString&)>, write);
        QFETCH(bool, mustShow);
        const QString path = home(QStringLiteral("offered/") + fileName);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(write(path));
        const DecodeLimits limits(DecodeTimes::kRefusableLimitMs);
        QString top;
        QString bottom;
        int filesType = -1;
        ShareSendJob::makeSharePreviews({path}, top, bottom, filesType);
        QVERIFY2(limits.passed().isEmpty(), qPrintable(limits.passed()));
        QCOMPARE(filesType, 0);
        const QImage preview = QImage::fromData(QByteArray::fromBase64(top.toLatin1()), "PNG");
        QVERIFY(!(mustShow && preview.isNull()));
        if (!preview.isNull()) {
            QCOMPARE(std::max(preview.width(), preview.height()), 96);
        }
    }

private:
    enum Route
    {
        OverLan,
        ListedTunnel,
        UnlistedTunnel
    };
    enum Admission
    {
        Refused,
        Asked,
        Saved
    };

    static void admissionRow(const char* name, int lan, int wan, Route route, const char* account, Admission outcome)
    {
        QTest::newRow(name) << lan << wan << int(route) << QString::fromLatin1(account) << int(outcome);
    }

    static QString saveFolder() { return home(QStringLiteral("Received")); }

    static bool entryPresent(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

    // Lets the search meet the peers {host id, base URL} and runs it; " n2n" after the URL makes a cloud peer.
    void setPeers(const QList<QPair<QString, QString>>& peers)
    {
        QList<ScriptedDevice> lan;
        QList<MqttDevice> cloud;
        for (const auto& peer : peers) {
            const QStringList fields = peer.second.split(QLatin1Char(' '));
            const QUrl url(fields.first());
            if (fields.value(1) == QLatin1String("n2n")) {
                cloud.append(FakeRemotePeerSource::device(peer.first, url.host(), QString::number(url.port())));
            } else {
                lan.append({url.host(), quint16(url.port()), peer.first});
            }
        }
        m_mdns.setDevices(lan);
        m_remote.setDevices(cloud);
        int count = 0;
        FastTransManager::instance()->clearPeers();
        FastTransManager::instance()->searchPeers(count, false, TransportStop());
        QCOMPARE(count, peers.size());
    }

    quint64 offer(const QStringList& paths, const QString& peer = kPeer)
    {
        const quint64 id = uniqueTimestampMs();
        m_routes->service().handoutTask({id, ETT_ZidedurEdedeCommit, paths, QString::number(paths.size()), 0, peer});
        return id;
    }

    QStringList offerHeaders(const QString& id, const QString& ticket, int fileNum = 1) const
    {
        return {QStringLiteral("ZidedurEdede-Version: 13"), QStringLiteral("ZidedurEdede-Taskid: ") + id,
                QStringLiteral("ZidedurEdede-Ticket: ") + ticket,
                QStringLiteral("ZidedurEdede-FileNum: %1").arg(fileNum), QStringLiteral("ZidedurEdede-Devname: pc")};
    }

    // An accepted share of id with the ticket, saved into folder.
    quint64 acceptedShare(const QString& folder, const QString& ticket, int fileNum = 1)
    {
        QDir().mkpath(folder);
        setAnswer(folder);
        const quint64 id = uniqueTimestampMs();
        const CurlReply reply = curlHttps(m_routes->port(), QStringLiteral("/zidedurededecommit"),
                                          offerHeaders(QString::number(id), ticket, fileNum), postBody("filesType=3"));
        return reply.status == 200 ? id : 0;
    }

    CurlReply sendFile(quint64 id, const QString& ticket, const QString& name, const QString& folder,
                       const QByteArray& body, const QString& version, int total = 5) const
    {
        const QStringList headers{QStringLiteral("ZidedurEdede-Version: ") + version,
                                  QStringLiteral("ZidedurEdede-Taskid: %1").arg(id),
                                  QStringLiteral("ZidedurEdede-Ticket: ") + ticket,
                                  QStringLiteral("ZidedurEdede-Filename: ") + name,
                                  QStringLiteral("ZidedurEdede-FILEDIR: ") + folder,
                                  QStringLiteral("ZidedurEdede-Totalsize: %1").arg(total),
                                  QStringLiteral("ZidedurEdede-Cursize: %1").arg(body.size()),
                                  QStringLiteral("ZidedurEdede-Sendsize: 0"),
                                  QStringLiteral("Content-Type: application/octet-stream")};
        // From a file: a big body does not fit in an argument.
        const QString bodyFile = home(QStringLiteral("body.bin"));
        if (!writeFile(bodyFile, body)) {
            return CurlReply{};
        }
        return curlHttps(m_routes->port(), QStringLiteral("/zideduredederecv"), headers,
                         {QStringLiteral("--data-binary"), QLatin1Char('@') + bodyFile});
    }

    QStringList codesOf(quint64 id) const
    {
        QStringList codes;
        for (const Code& code : m_codes) {
            if (code.taskId == id) {
                codes.append(code.code);
            }
        }
        return codes;
    }

    bool has(const QString& code, quint64 id, int progress = -1) const
    {
        return std::any_of(m_codes.cbegin(), m_codes.cend(), [&](const Code& item) {
            return item.code == code && item.taskId == id && (progress < 0 || item.progress == progress);
        });
    }

    bool waitFor(const QString& code, quint64 id, int progress = -1, int timeoutMs = 8000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!has(code, id, progress) && timer.elapsed() < timeoutMs) {
            QTest::qWait(20);
        }
        return has(code, id, progress);
    }

    void setAnswer(const std::optional<QString>& answer)
    {
        QMutexLocker lock(&m_answerMutex);
        m_answer = answer;
    }

    ScriptedMdnsQuery m_mdns;
    FakeRemotePeerSource m_remote;
    std::unique_ptr<PhoneRoutes> m_routes;
    QList<Code> m_codes;
    QList<Code> m_commits;
    std::atomic_int m_requests{0};
    std::atomic_bool m_autoSave{false};
    QMutex m_answerMutex; // covers m_answer
    // The user's answer to the next offers: a folder accepts, "" declines, none leaves them unanswered.
    std::optional<QString> m_answer;
};

int main(int argc, char** argv)
{
    g_ownMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QGuiApplication app(argc, argv);
    TestFastTransfer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fast_transfer.moc"
