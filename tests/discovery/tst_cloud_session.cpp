// The cloud session against mosquitto and the fake account server: certificate provisioning, login, failures, the
// reconnect, stop times and the device-list exchange with a scripted presence service.
#include "cloudservices.h"
#include "discovery/mqttthread.h"
#include "logcapture.h"
#include "mqttprobe.h"
#include "mqttthreadtestaccess.h"
#include "recordingmqttthread.h"
#include "signalrecorder.h"
#include "silentlistener.h"
#include "utils/daemonsettings.h"
#include "utils/paths.h"
#include "utils/processvalues.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>
#include <mutex>

// Checks a cloud session from the outside: a second MQTT client records what passes under
// presence/#, the account server records its requests, and the data folder and the captured log
// show the rest. Until serveShared() is first called, init() gives each test row a new session
// without a certificate pair. From then on one running session is kept for the remaining tests. Qt
// Test runs the slots in the order they are declared, so tests that need a session of their own
// have to stand before deviceList(). The device list lives in static members of MqttThread, so its
// tests set the state they start from themselves.
Q_DECLARE_METATYPE(SigningMode)

namespace {

const QString kDeviceId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kUser = QStringLiteral("testuser");
const QString kToken = QStringLiteral("tok1");
const QString kLoginTopic = QStringLiteral("presence/device/login");
// The session's own inbox. getIps() leaves this topic out and pcIpCount() counts it, which
// separates what the session sends to peers from what it receives.
const QString kInbox = QStringLiteral("presence/%1/pc_nexo/n2n").arg(kDeviceId);
constexpr int kStopLimitMs = 3000;
// How long a test waits to show that something did not happen.
constexpr int kQuietMs = 500;

// The user name is the file stem, so the tests find the pair only while the account names kUser.
// userNameOutsideTheFolder() changes that name and init() sets it back.
QString certificatePath()
{
    return dataFolderPath() + kUser + QStringLiteral(".pem");
}

QString keyPath()
{
    return dataFolderPath() + kUser + QStringLiteral(".key");
}

// A file that can't be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A null value means no setting file at all, while an empty but non-null string would still write
// the key. The old file goes first in both cases.
void writeWanSetting(const QString& value)
{
    const QString path = QDir::homePath() + QStringLiteral("/.config/vorlen/vorlen-pairdesk/connect_setting.conf");
    QFile::remove(path);
    if (value.isNull()) {
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nwan_discovered=" + value.toLatin1() + "\n");
}

// Listening without a port number lets the system choose a free one. The server is destroyed on
// return, so the port is closed again and a connection to it is refused. 0 means that listening
// failed.
quint16 closedPort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
}

// Invalid JSON and a top-level array both give an empty object. Callers can therefore look up
// "type" in any recorded payload, the device list array included, and simply find no match.
QJsonObject json(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

} // namespace

class TestCloudSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The capture comes before the services so that their start is logged into it too.
        m_log = std::make_unique<LogCapture>();
        QVERIFY(m_cloud.start(kDeviceId, kUser));
        QVERIFY(connectWatcher());
    }

    void init()
    {
        // init() also runs before each data row. Clearing here lets the tests compare login counts
        // with absolute numbers such as 1 and 2.
        m_watcher->clear();
        m_account.setUser(kUser, true);
        m_server.setSigningMode(SigningMode::Sign);
        // A shared session is running on the present pair and settings, so none of them may be
        // replaced under it.
        if (m_keepServing) {
            return;
        }
        QFile::remove(certificatePath());
        QFile::remove(keyPath());
        // Writes the defaults again, which drops any override the previous row made.
        loadSettings({});
        m_session = std::make_unique<RecordingMqttThread>();
        // The recorder is attached before the session is started, so even a run that ends at once
        // is counted.
        m_finished = std::make_unique<SignalRecorder>(m_session.get(), &QThread::finished);
    }

    void cleanup()
    {
        if (!m_keepServing) {
            m_session.reset();
        }
        writeWanSetting(QString());
    }

    // Neither the access token nor a tunnel key reaches the log.
    void cleanupTestCase()
    {
        // The session and the presence client go before the log is searched, so lines written
        // while they shut down are searched as well.
        m_session.reset();
        m_presence.reset();
        for (const QString& line : m_log->lines()) {
            QVERIFY2(!line.contains(kToken) && !line.contains(QStringLiteral("secretkey9")), qPrintable(line));
        }
        m_log.reset();
    }

    void provisioning_data()
    {
        QTest::addColumn<QString>("wan");
        QTest::addColumn<QString>("visible");
        // A value out of range keeps the last one read, so "2" follows a "0".
        QTest::newRow("no setting file") << QString() << "0";
        QTest::newRow("wan 0") << "0"
                               << "0";
        // Passes only because the row above has just read a 0. Below "wan 1" the value kept would
        // be 1 and the expected "0" would be wrong.
        QTest::newRow("wan 2") << "2"
                               << "0";
        QTest::newRow("wan 1") << "1"
                               << "1";
    }

    void provisioning()
    {
        QFETCH(QString, wan);
        QFETCH(QString, visible);
        writeWanSetting(wan);
        // The server's request list is not cleared between tests, so the test compares with the
        // count before the start.
        const int requests = m_server.requests().size();

        m_session->startThread(kToken);

        // The login is the last step of the chain, so once it is seen the request and both files
        // can be checked without further waiting.
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages(kLoginTopic).size(), 1, 10000);
        QCOMPARE(m_server.requests().size(), requests + 1);
        const AccountServerRequest request = m_server.requests().last();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/user-account/V2/signingRequest"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
        QVERIFY2(request.body.startsWith("{\"key\":\"-----BEGIN CERTIFICATE REQUEST-----"), request.body.constData());
        // keys() returns the names sorted, so this proves that the body holds exactly these two
        // members. The raw prefix above is what checks their order in the body.
        QCOMPARE(json(request.body).keys(), (QStringList{"key", "token"}));
        QCOMPARE(json(request.body).value("token").toString(), kToken);
        QCOMPARE(fileBytes(certificatePath()), m_server.signedCertificates().last());
        // Qt reports the rights of the file's owner and of the current user in separate bits. The
        // mask 0x0777 covers user, group and others, so the expected 0x0600 also proves that group
        // and others have no access. The next line expects 0x6000 under 0x7000, which rules out an
        // execute bit for the owner.
        QCOMPARE(QFile::permissions(keyPath()) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(QFile::permissions(keyPath()) & 0x7000, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        const QJsonObject login = json(m_watcher->messages(kLoginTopic).first().payload);
        QCOMPARE(login.value("clientId").toString(), kDeviceId);
        QCOMPARE(login.value("deviceId").toString(), kDeviceId);
        QCOMPARE(login.value("tesselId").toString(), kUser);
        QCOMPARE(login.value("deviceType").toString(), QStringLiteral("pc_nexo"));
        QCOMPARE(login.value("version").toString(), QStringLiteral("13"));
        QCOMPARE(login.value("visible").toString(), visible);
        // Only the type is checked, because the addresses depend on the machine the test runs on.
        QVERIFY(login.value("deviceIps").isArray());
    }

    // A pair on disk is used as it is, whatever the token.
    void existingPairAsksNothing()
    {
        QVERIFY(provision());
        // Taken after provision(), whose own signing request must not count against the session
        // under test.
        const int requests = m_server.requests().size();
        // The empty token shows that the pair on disk is enough for the login.
        m_session->startThread(QString());

        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages(kLoginTopic).size(), 1, 10000);
        QCOMPARE(m_server.requests().size(), requests);
    }

    // An empty line means that no log text is checked. pairKept expects the certificate unchanged
    // and the key present; pairSetAside expects both files under their names with ".bad" added.
    // Where both are false, no certificate may be left under either name.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("pairKept");
        QTest::addColumn<bool>("pairSetAside");
        QTest::newRow("404") << "404"
                             << "Not Found" << false << false;
        QTest::newRow("200 without a body") << "200-empty" << QString() << false << false;
        QTest::newRow("account server under an unknown CA") << "unknown-ca"
                                                            << "httplib error: " << false << false;
        QTest::newRow("certificate of another CA") << "sign-other-ca"
                                                   << "the broker refused the client certificate" << false << true;
        QTest::newRow("broker stopped") << "broker-stopped"
                                        << "MQTT::Connect failed, rc -1 TCP/TLS" << true << false;
        QTest::newRow("key of another pair") << "mismatch"
                                             << "has expired or does not fit its key" << false << true;
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QFETCH(bool, pairKept);
        QFETCH(bool, pairSetAside);
        // init() removes only the pair itself, so .bad files from an earlier row would otherwise
        // be taken for this row's result.
        QFile::remove(certificatePath() + ".bad");
        QFile::remove(keyPath() + ".bad");
        const int baseline = m_log->lines().size();
        if (kind == "404") {
            m_server.setSigningMode(SigningMode::NotFound);
        } else if (kind == "200-empty") {
            m_server.setSigningMode(SigningMode::EmptyOk);
        } else if (kind == "unknown-ca") {
            loadSettings({{"account/productionCaFile", FakeAccountServer::otherCaFile()}});
        } else if (kind == "sign-other-ca") {
            m_server.setSigningMode(SigningMode::SignOtherCa);
        } else if (kind == "broker-stopped") {
            QVERIFY(provision());
            // The override follows provision(), which needs the working broker to see its login.
            loadSettings({{"mqtt/productionBroker", QStringLiteral("ssl://127.0.0.1:%1").arg(closedPort())}});
        } else if (kind == "mismatch") {
            QVERIFY(provision());
            // QFile::copy() does not overwrite, so the matching key has to go before the foreign
            // one can take its place.
            QVERIFY(QFile::remove(keyPath()));
            QVERIFY(QFile::copy(FakeAccountServer::keyFile(), keyPath()));
            // The new pair goes to a broker that isn't there, so the set-aside files stay for the look below.
            loadSettings({{"mqtt/productionBroker", QStringLiteral("ssl://127.0.0.1:%1").arg(closedPort())}});
        }
        // Read once the row is set up, so it holds the provisioned certificate in the row that
        // expects the pair to be kept. It is empty where no pair was made.
        const QByteArray certificate = fileBytes(certificatePath());

        m_session->startThread(kToken);

        // The second half accepts a session that had already finished before the wait began.
        QVERIFY(m_finished->wait(15000) || m_finished->size() == 1);
        if (!line.isEmpty()) {
            QVERIFY2(!m_log->lines().mid(baseline).filter(line).isEmpty(), qPrintable(line));
        }
        QCOMPARE(m_watcher->messages(kLoginTopic).size(), 0);
        if (pairKept) {
            QCOMPARE(fileBytes(certificatePath()), certificate);
            QVERIFY(QFile::exists(keyPath()));
        } else if (kind != "mismatch") {
            QVERIFY(!QFile::exists(certificatePath()));
        }
        QCOMPARE(QFile::exists(certificatePath() + ".bad"), pairSetAside);
        QCOMPARE(QFile::exists(keyPath() + ".bad"), pairSetAside);
    }

    // A user name that would lead out of the data folder writes nothing anywhere.
    void userNameOutsideTheFolder()
    {
        // With this name the certificate path becomes the data folder plus "../x.pem", which lies
        // in the parent folder. The listing below covers the data folder and the two last checks
        // cover the parent.
        m_account.setUser(QStringLiteral("../x"), true);
        const QStringList before = QDir(dataFolderPath()).entryList(QDir::Files);
        const int requests = m_server.requests().size();

        m_session->startThread(kToken);

        QVERIFY(m_finished->wait(5000) || m_finished->size() == 1);
        QCOMPARE(m_server.requests().size(), requests);
        QCOMPARE(QDir(dataFolderPath()).entryList(QDir::Files), before);
        QVERIFY(!QFile::exists(dataFolderPath() + "../x.key"));
        QVERIFY(!QFile::exists(dataFolderPath() + "../x.pem"));
    }

    // A dropped connection is made again and the login repeated; a broker gone for good ends the session.
    void reconnectAndBrokerGone()
    {
        m_session->startThread(kToken);
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages(kLoginTopic).size(), 1, 10000);

        {
            // A client with the session's id takes its place at the broker, which drops the session's connection.
            MqttProbe usurper(m_broker.plainAddress(), kDeviceId);
            // MQTT allows one connection for each client id, so the broker closes the older one.
            // When the session comes back it displaces this client in the same way.
            QVERIFY(usurper.connect());
            // The watcher was not cleared, so the first login still counts and the repeated one
            // makes 2.
            QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages(kLoginTopic).size(), 2, 10000);
        }
        QVERIFY(m_log->contains(QStringLiteral("Reconnecting")));
        QCOMPARE(m_finished->size(), 0);

        m_broker.stop();
        // The result is kept and checked only after the broker runs again. A failing check at this
        // point would leave the tests that follow without a broker.
        const bool ended = m_finished->wait(10000) || m_finished->size() == 1;
        QVERIFY(m_broker.start());
        QVERIFY(ended);
        // The old watcher lost its connection with the broker, and its subscription to presence/#
        // is needed by the tests that follow.
        QVERIFY(connectWatcher());
    }

    void stopTimes_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("provisioning against a silent account server") << "provisioning";
        QTest::newRow("connecting to a silent broker") << "connecting";
        QTest::newRow("serving") << "serving";
    }

    void stopTimes()
    {
        QFETCH(QString, stage);
        SilentListener silent;
        QVERIFY(silent.port() != 0);
        const QString silentAddress = QStringLiteral("127.0.0.1:%1").arg(silent.port());
        if (stage == "provisioning") {
            // init() has removed the pair, so the session has to ask the account server and hangs
            // on its silence.
            loadSettings({{"account/productionServerUrl", "https://" + silentAddress}});
        } else if (stage == "connecting") {
            // With a pair on disk the session skips the account server and goes straight to the
            // silent broker.
            QVERIFY(provision());
            loadSettings({{"mqtt/productionBroker", "ssl://" + silentAddress}});
        }
        const int baseline = m_log->lines().size();
        m_session->startThread(kToken);
        if (stage == "serving") {
            QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages(kLoginTopic).size(), 1, 10000);
        } else if (stage == "provisioning") {
            // Waits until the request shows up in the log, so that the stop meets the session
            // during provisioning and not before it.
            QTRY_VERIFY(!m_log->lines().mid(baseline).filter("BEGIN CERTIFICATE REQUEST").isEmpty());
        }
        // The connecting stage has no event to wait for, so this pause lets the session get there.
        // The check after it makes sure that a running session is stopped, since one that had
        // already ended would pass the time limit trivially.
        QTest::qWait(300);
        QVERIFY(m_session->isRunning());

        QElapsedTimer elapsed;
        elapsed.start();
        m_session->stopThread();

        // The limit of 3000 ms is well below the 10000 ms that loadSettings() sets for the
        // certificate request, so a stop that sat out that timeout would fail here.
        QVERIFY2(elapsed.elapsed() < kStopLimitMs, qPrintable(QString::number(elapsed.elapsed())));
        // Checked without waiting: stopThread() may return only once the thread has ended.
        QVERIFY(m_session->isFinished());
    }

    // Starting a serving session again ends the first one once and logs in anew.
    void startWhileServing()
    {
        m_session->startThread(kToken);
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages(kLoginTopic).size(), 1, 10000);
        const int disconnections = m_log->lines().filter("Successful disconnection").size();

        m_session->startThread(kToken);

        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages(kLoginTopic).size(), 2, 10000);
        QCOMPARE(m_finished->size(), 1);
        QCOMPARE(m_log->lines().filter("Successful disconnection").size(), disconnections + 1);
        // The test itself calls only startThread(), so the "stop" in the middle comes from the
        // second start.
        QCOMPARE(m_session->calls(), (QStringList{"start:" + kToken, "stop", "start:" + kToken}));
    }

    // answering names the devices the scripted service replies for, devices the ids expected in
    // the map, and getIpTopics the getIP messages in the order they are sent. done tells whether
    // the exchange is expected to end.
    void deviceList_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("answering");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("getIpTopics");
        QTest::addColumn<bool>("done");
        // An undefined status or mode leaves the member out of the object, which is a different
        // case from sending it with a value such as 0.
        const auto device = [](const QString& id, const QJsonValue& status, const QJsonValue& mode,
                               const QString& name = QStringLiteral("desk")) {
            QJsonObject object{{"deviceId", id}, {"deviceName", name}, {"deviceType", "pc_nexo"}};
            if (!status.isUndefined()) {
                object.insert("deviceStatus", status);
            }
            if (!mode.isUndefined()) {
                object.insert("searchedMode", mode);
            }
            return object;
        };
        const auto list = [](const QJsonArray& array) { return QJsonDocument(array).toJson(); };
        const QString dev = QStringLiteral("presence/%1/pc_nexo/n2n");
        QTest::newRow("empty list") << list({}) << QStringList() << QStringList() << QStringList() << true;
        // Only d0 has both status 1 and mode "1". a0 has status 0, b0 has no status, c0 has mode
        // "0", and the text and the number are not objects.
        QTest::newRow("skipped elements")
            << list({device("a0", 0, "1"), device("b0", QJsonValue::Undefined, "1"), device("c0", 1, "0"),
                     QStringLiteral("text"), 5, device("d0", 1, "1")})
            << QStringList{"d0"} << QStringList{"d0"} << QStringList{dev.arg("d0")} << true;
        // Each of the two elements brings a getIP of its own, but they share one map entry, which
        // keeps the later name.
        QTest::newRow("repeated id") << list({device("e0", 1, "1", "first"), device("e0", 1, "1", "second")})
                                     << QStringList{"e0"} << QStringList{"e0"}
                                     << QStringList{dev.arg("e0"), dev.arg("e0")} << true;
        // f0 answers and g0 does not, so one open device is enough to keep the exchange from
        // ending.
        QTest::newRow("a device that never answers")
            << list({device("f0", 1, "1"), device("g0", 1, "1")}) << QStringList{"f0"} << QStringList{"f0", "g0"}
            << QStringList{dev.arg("f0"), dev.arg("g0")} << false;
        // The row before leaves f0 and g0 in the map, so the empty list expected here also shows
        // that old entries are dropped.
        QTest::newRow("not an array") << QByteArray("{\"deviceId\": \"h0\"}") << QStringList() << QStringList()
                                      << QStringList() << false;
        // MQTT forbids wildcards in the topic of a published message, so no getIP could be sent to
        // this id. With no device left, the exchange ends as it does for an empty list.
        QTest::newRow("a wildcard id is left out")
            << list({device("i0/#", 1, "1")}) << QStringList() << QStringList() << QStringList() << true;
    }

    void deviceList()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, answering);
        QFETCH(QStringList, devices);
        QFETCH(QStringList, getIpTopics);
        QFETCH(bool, done);
        // The script is in place before the request is raised, so the query can't meet the answers
        // of the previous row.
        QVERIFY(startPresence(answer, answering));
        serveShared();
        // Starting from true means that a row expecting false passes only if the session itself
        // cleared the flag.
        MqttThread::devListDone = true;

        MqttThread::devListRequested = true;

        QTRY_VERIFY(!m_watcher->messages(QStringLiteral("presence/%1/devicelist").arg(kDeviceId)).isEmpty());
        // Compares order and repetitions too, so a getIP sent twice or missing fails the row.
        QTRY_COMPARE(getIps(), getIpTopics);
        int answers = 0;
        for (const QString& topic : getIpTopics) {
            // The device id is the second part of the topic: "presence/f0/pc_nexo/n2n" gives "f0".
            // The repeated e0 counts twice, once for each getIP, while the row with the silent g0
            // gives 1.
            answers += answering.contains(topic.section(QLatin1Char('/'), 1, 1)) ? 1 : 0;
        }
        QTRY_COMPARE(pcIpCount(), answers);
        if (done) {
            QTRY_VERIFY(MqttThread::devListDone);
        } else {
            QTest::qWait(kQuietMs);
            QVERIFY(!MqttThread::devListDone);
        }
        const QMap<QString, MqttDevice> map = MqttThread::deviceMapSnapshot();
        QCOMPARE(map.keys(), devices);
        for (const MqttDevice& record : map) {
            QCOMPARE(record.answered, answering.contains(record.deviceId));
            // "13" comes from the pcIP answer, while a device that has not answered still holds
            // "0".
            QCOMPARE(record.pv, answering.contains(record.deviceId) ? QStringLiteral("13") : QStringLiteral("0"));
        }
        if (map.contains("e0")) {
            QCOMPARE(map.value("e0").deviceName, QStringLiteral("second"));
        }
        if (map.contains("f0")) {
            // The pcIP also carries n2nIP and n2nPort with other values, so this shows that the
            // service address was taken from the right members.
            QCOMPARE(map.value("f0").serviceIp, QStringLiteral("10.20.0.5"));
            QCOMPARE(map.value("f0").servicePort, QStringLiteral("43210"));
        }
    }

    // A pcIP while the map is empty ends the exchange.
    void pcIpIntoAnEmptyMap()
    {
        serveShared();
        MqttThread::deviceMap.clear();
        MqttThread::devListDone = false;

        // z0 is not in the map, and the check below makes sure that the answer does not add it.
        QVERIFY(m_watcher->publish(kInbox, pcIp("z0")));

        QTRY_VERIFY(MqttThread::devListDone);
        QVERIFY(MqttThread::deviceMapSnapshot().isEmpty());
    }

    // The tunnel key of a message into the inbox is logged as "***".
    void tunnelKeyMasked()
    {
        serveShared();
        const QJsonObject request{{"type", "n2nIP"},         {"clientId", "k0"},
                                  {"n2nCommunity", kUser},   {"n2nEncryptKey", "secretkey9"},
                                  {"n2nAddressSender", "x"}, {"n2nAddressReceiver", "y"}};

        QVERIFY(m_watcher->publish(kInbox, QJsonDocument(request).toJson()));

        // Other messages into the inbox are logged as well, so the second filter picks out the one
        // that carries the key.
        QTRY_VERIFY(!m_log->lines().filter("Mqtt Rec Message").filter("n2nEncryptKey").isEmpty());
        const QString line = m_log->lines().filter("Mqtt Rec Message").filter("n2nEncryptKey").first();
        // Looks for the mask only. That the key itself appears nowhere is checked over the whole
        // log in cleanupTestCase().
        QVERIFY2(line.contains(QStringLiteral("\"n2nEncryptKey\": \"***\"")), qPrintable(line));
    }

    // A failed getIP marks only its own device as answered, and the exchange ends once all are.
    void getIpFailureMarksItsDevice()
    {
        MqttDevice first;
        first.deviceId = "m0";
        MqttDevice second;
        second.deviceId = "n0";
        MqttThread::deviceMap.replace({{"m0", first}, {"n0", second}});
        MqttThread::devListDone = false;
        // Ties the message numbers 41 and 42 to their devices, so failing 41 must touch m0 alone.
        MqttThreadTestAccess::trackGetIp(41, "m0");
        MqttThreadTestAccess::trackGetIp(42, "n0");

        MqttThreadTestAccess::failGetIp(41);

        QMap<QString, MqttDevice> map = MqttThread::deviceMapSnapshot();
        QCOMPARE(map.keys(), (QStringList{"m0", "n0"}));
        QVERIFY(map.value("m0").answered);
        // A failed device counts as answered but keeps pv "0", which tells it apart from one that
        // sent a pcIP.
        QCOMPARE(map.value("m0").pv, QStringLiteral("0"));
        QVERIFY(!map.value("n0").answered);
        QVERIFY(!MqttThread::devListDone);

        MqttThreadTestAccess::failGetIp(42);

        QVERIFY(MqttThread::deviceMapSnapshot().value("n0").answered);
        QVERIFY(MqttThread::devListDone);
    }

private:
    // Writes the defaults with the overrides laid over them to a settings file and loads it. Each
    // call starts from the defaults again, so overrides do not add up from one call to the next.
    void loadSettings(const QMap<QString, QString>& overrides)
    {
        QMap<QString, QString> values{
            {"account/productionServerUrl", m_server.baseUrl()},
            {"account/productionCaFile", FakeAccountServer::caFile()},
            {"mqtt/productionBroker", m_broker.tlsAddress()},
            {"mqtt/trustStore", FakeAccountServer::caFile()},
            {"paths/environmentFile", QDir::homePath() + "/no-environment"},
            {"timers/certificateRequestTimeoutMs", "10000"},
        };
        for (auto value = overrides.begin(); value != overrides.end(); ++value) {
            values.insert(value.key(), value.value());
        }
        QMap<QString, QStringList> groups;
        for (auto value = values.begin(); value != values.end(); ++value) {
            // Only the key is split, at its first slash: "mqtt/trustStore" becomes the line
            // "trustStore=..." in the group [mqtt]. Slashes in a value, as in a URL, stay as they
            // are.
            groups[value.key().section('/', 0, 0)].append(value.key().section('/', 1) + "=" + value.value());
        }
        QString text;
        for (auto group = groups.begin(); group != groups.end(); ++group) {
            text += "[" + group.key() + "]\n" + group.value().join("\n") + "\n";
        }
        const QString path = QDir::homePath() + "/daemon.conf";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        // Closing flushes the text to disk before the settings are read from it.
        file.close();
        DaemonSettings::load(path);
    }

    // A certificate pair from the account server, without a session.
    bool provision()
    {
        // A separate object, so that the recorded calls and the finish count of m_session stay
        // untouched.
        MqttThread session;
        const QString broker = m_broker.tlsAddress();
        session.startThread(kToken);
        const bool ok = QTest::qWaitFor([this] { return !m_watcher->messages(kLoginTopic).isEmpty(); }, 10000);
        // Has to end before the test starts m_session: both log in with the same client id, and
        // the broker would drop one for the other.
        session.stopThread();
        // Removes this session's login, so the caller again counts from zero.
        m_watcher->clear();
        return ok && QFile::exists(certificatePath()) && QFile::exists(keyPath());
    }

    bool connectWatcher()
    {
        // Makes a new client on each call, so anything recorded by the previous watcher is gone.
        m_watcher = std::make_unique<MqttProbe>(m_broker.plainAddress());
        return m_watcher->connect() && m_watcher->subscribe(QStringLiteral("presence/#"));
    }

    // The rest of the test case shares one serving session.
    void serveShared()
    {
        // Set before the start, so cleanup() and later init() calls leave the session, its pair
        // and its settings alone.
        m_keepServing = true;
        // When the session is already serving there is no new login to wait for, because init()
        // has cleared the earlier one from the watcher.
        if (!m_session->isRunning()) {
            m_session->startThread(kToken);
            QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages(kLoginTopic).size(), 1, 10000);
        }
    }

    // The presence service: answers a query with answer, and getIP of the answering devices with pcIP.
    bool startPresence(const QByteArray& answer, const QStringList& answering)
    {
        {
            // The block releases the lock before connecting, since the responder takes the same
            // mutex.
            std::lock_guard<std::mutex> lock(m_scriptMutex);
            m_answer = answer;
            m_answering = answering;
        }
        // The responder reads the script anew for each message, so a later row changes the answers
        // without a second client. Two clients would answer each query twice.
        if (m_presence) {
            return true;
        }
        m_presence = std::make_unique<MqttProbe>(m_broker.plainAddress());
        // Installed before the connection is made, so no message can arrive without a responder.
        m_presence->setResponder([this](MqttProbe& probe, const MqttProbe::Message& message) {
            std::lock_guard<std::mutex> lock(m_scriptMutex);
            if (message.topic == QLatin1String("presence/device/query")) {
                probe.publish(QStringLiteral("presence/%1/devicelist").arg(kDeviceId), m_answer);
                return;
            }
            const QString peer = message.topic.section(QLatin1Char('/'), 1, 1);
            // The wildcard subscription also matches the session's inbox, so this client gets its
            // own pcIP messages back. The check for getIP keeps it from replying to them.
            if (json(message.payload).value("type") == QLatin1String("getIP") && m_answering.contains(peer)) {
                probe.publish(kInbox, pcIp(peer));
            }
        });
        return m_presence->connect() && m_presence->subscribe(QStringLiteral("presence/device/query")) &&
               m_presence->subscribe(QStringLiteral("presence/+/pc_nexo/n2n"));
    }

    // deviceList() compares with the pv, serviceIp and servicePort given here, so a change to them
    // has to be made in both places.
    static QByteArray pcIp(const QString& peer)
    {
        return QJsonDocument(QJsonObject{{"type", "pcIP"},
                                         {"clientId", peer},
                                         {"servicePort", "43210"},
                                         {"serviceIp", "10.20.0.5"},
                                         {"n2nIP", "203.0.113.7"},
                                         {"n2nPort", "7654"},
                                         {"pv", "13"},
                                         {"match", "0"}})
            .toJson();
    }

    // Returns the topics in the order the watcher recorded them, with repeats.
    QStringList getIps() const
    {
        QStringList topics;
        for (const MqttProbe::Message& message : m_watcher->messages()) {
            if (message.topic != kInbox && json(message.payload).value("type") == QLatin1String("getIP")) {
                topics.append(message.topic);
            }
        }
        return topics;
    }

    // Counts messages of any type in the inbox. This equals the number of pcIP answers only while
    // the scripted service is the one sender there.
    int pcIpCount() const { return m_watcher->messages(kInbox).size(); }

    std::unique_ptr<LogCapture> m_log;
    CloudServices m_cloud;
    // The three references are short names for parts of m_cloud, which owns them.
    FakeAccountDaemon& m_account = m_cloud.account;
    FakeAccountServer& m_server = m_cloud.server;
    MosquittoBroker& m_broker = m_cloud.broker;
    std::unique_ptr<RecordingMqttThread> m_session;
    // Counts the ends of the current session's runs and is made anew together with it.
    std::unique_ptr<SignalRecorder> m_finished;
    std::unique_ptr<MqttProbe> m_watcher;
    // Never goes back to false: once the shared session is in use, the rest of the test case keeps
    // it.
    bool m_keepServing = false;

    // Made on first use and kept for later rows. It is created after reconnectAndBrokerGone() has
    // restarted the broker, which would have cut its connection.
    std::unique_ptr<MqttProbe> m_presence;
    std::mutex m_scriptMutex; // covers m_answer and m_answering
    QByteArray m_answer;
    QStringList m_answering;
};

// The class with Q_OBJECT is declared in a source file, so the moc output has to be included here,
// after the class definition.
QTEST_MAIN(TestCloudSession)
#include "tst_cloud_session.moc"
