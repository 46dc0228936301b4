// What the phone pushes, reached with curl as the phone: raw and multipart uploads with their free names, resume
// points and a resumed upload, texts, the phone's new address, and the heartbeat held back during an upload.
#include "curlrequest.h"
#include "fakephone.h"
#include "logcapture.h"
#include "phonelink/phoneprotocol.h"
#include "phoneroutes.h"
#include "signalrecorder.h"
#include "storage/downloadhistoryinfo.h"
#include "toolrun.h"
#include "utils/daemonrecords.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>

namespace {

// Asks for the download folder anew on each call, so the checks look where the daemon's own path
// function points rather than at a path written into the test.
QString receiveFolder()
{
    return downloadPath();
}

// A file of size bytes of a repeating pattern in the test's HOME.
QString sourceFile(const QString& name, int size)
{
    // The prefix keeps the local name apart from the announced one: the bytes sent as a.jpg are
    // read from source-a.jpg, so the name of a saved file can only come from the request.
    const QString path = QDir::homePath() + QStringLiteral("/source-") + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray data(size, '\0');
    // 7 and 26 share no factor, so the letters run through all 26 before they repeat: a, h, o, v,
    // c and so on. A part joined at a wrong offset therefore shows up, unless it is off by a
    // multiple of 26. Byte 1800, for example, is a 'q', while byte 0 is an 'a'.
    for (int i = 0; i < size; ++i) {
        data[i] = char('a' + (i * 7) % 26);
    }
    // The bytes are flushed when the QFile goes out of scope, which is before the caller hands the
    // path to curl.
    file.write(data);
    return path;
}

// A file that can't be opened reads as empty, just like one that is empty. Where that difference
// matters, check for existence as well.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes part of a source to a file of its own, since curl sends whole files. The offset in the
// name keeps the parts of one source apart: 1800 gives source-whole.bin.1800. A length that runs
// past the end is cut short by mid().
QString sliceFile(const QString& source, qint64 from, qint64 length)
{
    const QString path = source + QStringLiteral(".%1").arg(from);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(contents(source).mid(from, length));
    return path;
}

// Takes the result out of the first argument of a recorded signal. The index must be below the
// recorder's size, so the tests compare the size first; a failed QCOMPARE leaves the test before
// this is reached.
TransferResult resultAt(const SignalRecorder& spy, int index)
{
    return spy.at(index).at(0).value<TransferResult>();
}

// The request is an array of files, here with a single entry. The task id travels as text, because
// a JSON number is a double in Qt and would round ids above 2^53.
QByteArray breakpointBody(quint64 taskId, const QString& name, const QString& hash)
{
    const QJsonArray array{QJsonObject{{QStringLiteral("name"), name},
                                       {QStringLiteral("hash"), hash},
                                       {QStringLiteral("taskID"), QString::number(taskId)}}};
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The answer to a good request is an array like the request, and the offset in it is text under
// the key spelled "offSet". Any other shape, such as the object sent for a refusal, gives an empty
// string here, so a comparison with "0" fails instead of passing by accident.
QString offsetOf(const CurlReply& reply)
{
    return QJsonDocument::fromJson(reply.body).array().at(0).toObject().value(QStringLiteral("offSet")).toString();
}

// A code sent as a JSON number would come back empty from toString(), so comparing with "0" also
// checks that the code is sent as text.
QString rtnCode(const CurlReply& reply)
{
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("rtnCode")).toString();
}

} // namespace

// One PhoneRoutes serves all the tests, so its service, its host and the receive folder carry
// state from one test to the next. The tests stay apart by using their own file names and, where
// they resume, their own task ids (41 and 77). Signals are counted by recorders local to each
// test. A test that changes the shared host or service has to put back whatever would disturb the
// tests after it.
class TestPushRoutes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Beats every 100 ms are short enough for uploadHoldsTheHeartbeatBack to miss about twenty
        // of them during an upload of two seconds.
        m_routes.reset(new PhoneRoutes(QStringLiteral("[timers]\nheartbeatIntervalMs=100\nheartbeatTimeoutMs=500")));
        // A failure here makes Qt Test skip the test functions, which could do nothing without the
        // server.
        QVERIFY(m_routes->isServing());
    }

    void cleanupTestCase() { m_routes.reset(); }

    void completeUploadTakesAFreeName()
    {
        // An empty a.jpg occupies the announced name, so the upload has to move on to a(1).jpg.
        QFile taken(receiveFolder() + QStringLiteral("/a.jpg"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        const QString source = sourceFile(QStringLiteral("a.jpg"), 1000);
        // The recorder has to exist before the upload starts, or it would miss the signal.
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);

        const CurlReply reply = m_routes->upload(QStringLiteral("a.jpg"), 1000, 0, source);

        QCOMPARE(reply.status, 200);
        QCOMPARE(rtnCode(reply), QStringLiteral("0"));
        // Compared without waiting: the result must already be recorded when curl has its reply.
        // Shared texts give no such promise, and their tests wait.
        QCOMPARE(results.size(), 1);
        const QString saved = receiveFolder() + QStringLiteral("/a(1).jpg");
        QCOMPARE(resultAt(results, 0).code, QStringLiteral("30000"));
        // A successful result carries the full path under the name finally chosen. A failed one
        // carries only the announced name, as the next test checks.
        QCOMPARE(resultAt(results, 0).info, saved);
        QCOMPARE(resultAt(results, 0).size, quint64(1000));
        QCOMPARE(contents(saved), contents(source));
    }

    void shortBodyFailsAndDropsItsUnresumableFile()
    {
        const QString source = sourceFile(QStringLiteral("short.bin"), 600);
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);

        // Announces 2000 bytes but sends 600. Task 0 has had no resume request, so there is no
        // record that would keep the partial file.
        const CurlReply reply = m_routes->upload(QStringLiteral("short.bin"), 2000, 0, source);

        QCOMPARE(reply.status, 500);
        QCOMPARE(results.size(), 1);
        QCOMPARE(resultAt(results, 0).code, QStringLiteral("30001"));
        QCOMPARE(resultAt(results, 0).info, QStringLiteral("short.bin"));
        // No record names the temporary file: nothing could resume it.
        QVERIFY(!QFile::exists(receiveFolder() + QStringLiteral("/short.temp")));
        QVERIFY(!QFile::exists(receiveFolder() + QStringLiteral("/short.bin")));
    }

    void resumePointsFollowTheTask()
    {
        const quint64 task = 41;
        const QString source = sourceFile(QStringLiteral("resume.mp4"), 3000);
        // This first request makes the task known under hash h1. Without it the partial upload
        // below would be dropped, as it is for short.bin.
        const CurlReply first = m_routes->postJson(QStringLiteral("/breakpointTransmission"),
                                                   breakpointBody(task, QStringLiteral("resume.mp4"), "h1"));
        QCOMPARE(offsetOf(first), QStringLiteral("0"));
        // Sends 1000 of the 3000 announced bytes. The upload fails, but its temporary file stays
        // because the task has a record.
        m_routes->upload(QStringLiteral("resume.mp4"), 3000, task, sliceFile(source, 0, 1000));

        const CurlReply same = m_routes->postJson(QStringLiteral("/breakpointTransmission"),
                                                  breakpointBody(task, QStringLiteral("resume.mp4"), "h1"));
        // Same task and same hash: the offset is the number of bytes already received, 1000, and
        // the phone goes on from there.
        QCOMPARE(offsetOf(same), QStringLiteral("1000"));
        QCOMPARE(QJsonDocument::fromJson(same.body).array().at(0).toObject().value("taskID").toString(),
                 QStringLiteral("41"));

        // The name is read before the next request, which may give the task another temporary
        // file.
        const QString oldTemp =
            receiveFolder() + QLatin1Char('/') + DownloadHistoryInfo::instance()->tempFileName(task);
        QVERIFY(QFile::exists(oldTemp));
        // A new hash means other content under the same task and name, so the 1000 stored bytes
        // must not be continued and the offset goes back to 0.
        const CurlReply other = m_routes->postJson(QStringLiteral("/breakpointTransmission"),
                                                   breakpointBody(task, QStringLiteral("resume.mp4"), "h2"));
        QCOMPARE(offsetOf(other), QStringLiteral("0"));
        QCOMPARE(contents(receiveFolder() + QLatin1Char('/') + DownloadHistoryInfo::instance()->tempFileName(task)),
                 QByteArray());
        // The daemon may either empty the old temporary file and use it again or take a new one.
        // In the second case the old file must be gone, or it would be left behind with no record
        // naming it.
        QVERIFY(oldTemp == receiveFolder() + QLatin1Char('/') + DownloadHistoryInfo::instance()->tempFileName(task) ||
                !QFile::exists(oldTemp));
    }

    void resumedUploadGivesTheWholeFile()
    {
        const quint64 task = 77;
        const QString source = sourceFile(QStringLiteral("whole.bin"), 5000);
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);
        m_routes->postJson(QStringLiteral("/breakpointTransmission"),
                           breakpointBody(task, QStringLiteral("whole.bin"), "w1"));
        m_routes->upload(QStringLiteral("whole.bin"), 5000, task, sliceFile(source, 0, 1800));
        const CurlReply point = m_routes->postJson(QStringLiteral("/breakpointTransmission"),
                                                   breakpointBody(task, QStringLiteral("whole.bin"), "w1"));
        QCOMPARE(offsetOf(point), QStringLiteral("1800"));

        // The second attempt announces only what is still to come: 5000 - 1800 = 3200 bytes.
        m_routes->upload(QStringLiteral("whole.bin"), 3200, task, sliceFile(source, 1800, 3200));

        // Each attempt reports its own result: the cut one a failure, the resumed one a success.
        QCOMPARE(results.size(), 2);
        QCOMPARE(resultAt(results, 0).code, QStringLiteral("30001"));
        QCOMPARE(resultAt(results, 1).code, QStringLiteral("30000"));
        // The record of each attempt carries the whole file's size, not the length of the part it sent.
        QCOMPARE(resultAt(results, 0).size, quint64(5000));
        QCOMPARE(resultAt(results, 1).size, quint64(5000));
        // sha1sum prints 40 hex digits and then the path. Only the digits are compared, as the two
        // paths differ.
        QCOMPARE(runTool(QStringLiteral("sha1sum"), {resultAt(results, 1).info}).output.left(40),
                 runTool(QStringLiteral("sha1sum"), {source}).output.left(40));
        // A finished upload must take its resume record with it. The sqlite3 tool reads the
        // database from another process, so it sees only what the daemon has really committed.
        const QString rows =
            QString::fromUtf8(runTool(QStringLiteral("sqlite3"),
                                      {dataFolderPath() + QStringLiteral("pairdesk-daemon.db"),
                                       QStringLiteral("select count(*) from DownloadHistoryTable where taskID = '77'")})
                                  .output.trimmed());
        QCOMPARE(rows, QStringLiteral("0"));
    }

    // An absent key and an empty value are told apart: without a hash the answer names the missing
    // key, while an empty taskID gives the general message.
    void badResumeRequests_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");
        QTest::newRow("no json") << QByteArray("[{") << "invalid json data";
        QTest::newRow("no hash") << QByteArray(R"([{"name":"a","taskID":"1"}])") << "missing hash";
        QTest::newRow("empty task") << QByteArray(R"([{"name":"a","hash":"h","taskID":""}])")
                                    << "Parameters are missing";
    }

    void badResumeRequests()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        const CurlReply reply = m_routes->postJson(QStringLiteral("/breakpointTransmission"), body);
        // A refused resume request is still answered with 200. The refusal lies in rtnCode "-1",
        // and the body is an object instead of the array of a good answer.
        QCOMPARE(reply.status, 200);
        const QJsonObject object = QJsonDocument::fromJson(reply.body).object();
        QCOMPARE(object.value(QStringLiteral("rtnCode")).toString(), QStringLiteral("-1"));
        QCOMPARE(object.value(QStringLiteral("rtnDesc")).toString(), description);
    }

    void multipartPartsBecomeFiles()
    {
        const QString one = sourceFile(QStringLiteral("one.txt"), 500);
        const QString two = sourceFile(QStringLiteral("two.txt"), 700);
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);

        // In a multipart upload each part's field name is its length in bytes, 500 for one.txt and
        // 700 for two.txt. The filename option replaces the local name, which would otherwise be
        // sent as source-one.txt.
        const CurlReply reply = curlHttps(m_routes->port(), QStringLiteral("/uploadfile"), PhoneRoutes::phoneHeaders(),
                                          {QStringLiteral("-F"), QStringLiteral("500=@%1;filename=one.txt").arg(one),
                                           QStringLiteral("-F"), QStringLiteral("700=@%1;filename=two.txt").arg(two)});

        QCOMPARE(reply.status, 200);
        // One request, but one result for each part.
        QCOMPARE(results.size(), 2);
        QCOMPARE(resultAt(results, 0).code, QStringLiteral("30000"));
        QCOMPARE(resultAt(results, 1).code, QStringLiteral("30000"));
        QCOMPARE(contents(receiveFolder() + QStringLiteral("/one.txt")), contents(one));
        QCOMPARE(contents(receiveFolder() + QStringLiteral("/two.txt")), contents(two));
    }

    void multipartFieldThatIsNoLengthFails()
    {
        const QString one = sourceFile(QStringLiteral("field.txt"), 10);
        // The field is called "file", which can't be read as a length, so the request fails.
        const CurlReply reply =
            curlHttps(m_routes->port(), QStringLiteral("/uploadfile"), PhoneRoutes::phoneHeaders(),
                      {QStringLiteral("-F"), QStringLiteral("file=@%1;filename=field.txt").arg(one)});
        QCOMPARE(reply.status, 500);
    }

    void interruptedUploadReportsNothing()
    {
        const QString source = sourceFile(QStringLiteral("cut.bin"), 300);
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);
        m_routes->host().interrupted = true;
        const CurlReply reply = m_routes->upload(QStringLiteral("cut.bin"), 300, 0, source);
        // Reset before the first check, because a failing QCOMPARE returns at once and would leave
        // the shared host interrupted for the tests that follow.
        m_routes->host().interrupted = false;
        QCOMPARE(reply.status, 500);
        QVERIFY(reply.body.isEmpty());
        // An interrupted upload differs from a short one: no result is signalled at all, where
        // short.bin got a 30001.
        QCOMPARE(results.size(), 0);
        QVERIFY(!QFile::exists(receiveFolder() + QStringLiteral("/cut.temp")));
    }

    void sharedTextCarriesItsId()
    {
        SignalRecorder texts(&m_routes->service(), &RoTransService::sigShareText);
        // Has to be in place before the text is posted, so that it sees the lines written while
        // the request is handled.
        LogCapture log;
        const CurlReply reply = m_routes->postJson(QStringLiteral("/sharetext"), R"({"text":"hello 你好","id":7})");
        QCOMPARE(reply.status, 200);
        QCOMPARE(rtnCode(reply), QStringLiteral("0"));
        // The text may be signalled after the reply has gone out, hence the wait.
        QTRY_COMPARE(texts.size(), 1);
        QCOMPARE(texts.at(0).at(0).toULongLong(), quint64(7));
        QCOMPARE(texts.at(0).at(1).toString(), QStringLiteral("hello 你好"));
        // The log may tell a text's length but not its content. "hello 你好" has 5 + 1 + 2 = 8
        // characters, though it takes 12 bytes in UTF-8, so the count must be made after decoding.
        QVERIFY(log.contains(QStringLiteral("(8 characters)")));
        QVERIFY(!log.contains(QStringLiteral("hello")));
        // A text without an id is refused with status 500, not with a 200 and rtnCode "-1" as bad
        // resume requests are.
        QCOMPARE(m_routes->postJson(QStringLiteral("/sharetext"), R"({"text":"x"})").status, 500);
    }

    // Texts of megabytes, whose bodies the daemon reads into mappings of their own and decodes on one thread of their
    // own, arrive whole whether their length is announced or their body comes in chunks.
    void largeTextArrivesWhole_data()
    {
        QTest::addColumn<QStringList>("framing");
        QTest::newRow("announced length") << QStringList();
        // Given this header, curl sends the body in chunks and leaves out Content-Length.
        QTest::newRow("chunked") << QStringList{QStringLiteral("Transfer-Encoding: chunked")};
    }

    void largeTextArrivesWhole()
    {
        QFETCH(QStringList, framing);
        SignalRecorder texts(&m_routes->service(), &RoTransService::sigShareText);
        // The two characters outside ASCII come after 3 MiB of single-byte ones, so a lost tail or
        // a bad decode at the very end changes the result.
        const QString text = QString(3 * 1024 * 1024, QLatin1Char('t')) + QStringLiteral("你好");
        const QString body = QDir::home().filePath(QStringLiteral("text.json"));
        QFile file(body);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("id"), 9}})
                       .toJson(QJsonDocument::Compact));
        // The QFile lives on to the end of the test, so it is closed here to flush the body before
        // curl reads it.
        file.close();
        const CurlReply reply =
            curlHttps(m_routes->port(), QStringLiteral("/sharetext"),
                      PhoneRoutes::phoneHeaders() << QStringLiteral("Content-Type: text/json") << framing,
                      {QStringLiteral("--data-binary"), QLatin1Char('@') + body});
        QCOMPARE(reply.status, 200);
        QTRY_COMPARE(texts.size(), 1);
        QCOMPARE(texts.at(0).at(0).toULongLong(), quint64(9));
        QCOMPARE(texts.at(0).at(1).toString(), text);
    }

    void networkSwitchTakesOnlyAnAddress_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::newRow("name") << "\"evil.com\""
                              << "\"4443\"";
        QTest::newRow("path") << "\"1.2.3.4/x\""
                              << "\"4443\"";
        QTest::newRow("user") << "\"1.2.3.4@h\""
                              << "\"4443\"";
        QTest::newRow("port 0") << "\"127.0.0.1\""
                                << "\"0\"";
        QTest::newRow("port 70000") << "\"127.0.0.1\""
                                    << "\"70000\"";
        QTest::newRow("port 80a") << "\"127.0.0.1\""
                                  << "\"80a\"";
        QTest::newRow("ip number") << "2130706433"
                                   << "\"4443\"";
    }

    void networkSwitchTakesOnlyAnAddress()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        // Sets a known address first, so the last check can show that a refused switch leaves it
        // untouched.
        m_routes->host().setPhoneUrl(QStringLiteral("https://127.0.0.1:1"));
        const QString body = QStringLiteral("{\"Ip\":%1,\"Port\":%2}").arg(ip, port);
        const CurlReply reply = m_routes->postJson(QStringLiteral("/networkSwitch"), body.toUtf8());
        QCOMPARE(reply.status, 200);
        QCOMPARE(rtnCode(reply), QStringLiteral("-1"));
        QCOMPARE(m_routes->host().phoneUrl(), QStringLiteral("https://127.0.0.1:1"));
    }

    void networkSwitchLeadsTheNextEcho_data()
    {
        QTest::addColumn<bool>("asNumber");
        QTest::newRow("port as number") << true;
        QTest::newRow("port as text") << false;
    }

    void networkSwitchLeadsTheNextEcho()
    {
        QFETCH(bool, asNumber);
        FakePhone phone;
        QVERIFY(phone.start());
        phone.setReply("GET", "/echo", FakeReply());
        // The port is accepted both as a JSON number and as text: 4443 and "4443" mean the same.
        const QString port = asNumber ? QString::number(phone.port()) : QStringLiteral("\"%1\"").arg(phone.port());
        const CurlReply reply = m_routes->postJson(
            QStringLiteral("/networkSwitch"), QStringLiteral("{\"Ip\":\"127.0.0.1\",\"Port\":%1}").arg(port).toUtf8());
        QCOMPARE(rtnCode(reply), QStringLiteral("0"));
        QCOMPARE(QJsonDocument::fromJson(reply.body).object().value("rtnDesc").toString(),
                 QStringLiteral("1.12.0.0010"));
        // The switch must have built the whole URL from address and port, in the very form the
        // fake phone gives for itself.
        QCOMPARE(m_routes->host().phoneUrl(), phone.baseUrl());
        QSignalSpy echo(&m_routes->service(), &RoTransService::sigEchoResult);
        m_routes->service().doTask(FileTask{1, ETT_Echo, {}, {}, 0, {}}, false);
        // The echo arriving at the fake phone proves that the service uses the new address for its
        // next request. Waiting for one request also makes sure that at(0) exists.
        QVERIFY(phone.waitForRequests(1));
        QCOMPARE(phone.requests().at(0).path, QByteArray("/echo"));
    }

    void uploadHoldsTheHeartbeatBack()
    {
        // Counted as they arrive: the test's thread may see the upload's end late, with beats sent after it.
        std::atomic_int beatsDuring{0};
        FakePhone phone;
        QVERIFY(phone.start());
        phone.setReply("GET", "/heartbeat", FakeReply());
        // Counts only beats that arrive while the service is busy. The counter is declared before
        // the phone, so it outlives the observer that refers to it.
        phone.setObserver([this, &beatsDuring](const FakeRequest& request) {
            if (request.path == "/heartbeat" && m_routes->service().busyCount() > 0) {
                ++beatsDuring;
            }
        });
        m_routes->host().setPhoneUrl(phone.baseUrl());
        m_routes->service().sessionKeeping().setHeartbeat(true);
        // Waits until beats are really going out. Without this, a heartbeat that never started
        // would pass as one held back.
        QTRY_VERIFY(!phone.requests().isEmpty());

        const QString source = sourceFile(QStringLiteral("slow.bin"), 200 * 1024);
        // 200 KiB at 100 KiB a second keeps the upload running for about two seconds, or twenty
        // beat intervals.
        QStringList arguments = {QStringLiteral("-sk"), QStringLiteral("--limit-rate"), QStringLiteral("100k")};
        arguments << headerArguments(PhoneRoutes::phoneHeaders() +
                                     QStringList{QStringLiteral("fileName: slow.bin"),
                                                 QStringLiteral("fileLength: %1").arg(200 * 1024),
                                                 QStringLiteral("Content-Type: application/octet-stream")});
        arguments << QStringLiteral("--data-binary") << QLatin1Char('@') + source
                  << QStringLiteral("https://127.0.0.1:%1/uploadfile").arg(m_routes->port());
        // curl runs in the background here, so that the test can watch busyCount() while the
        // upload is under way.
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments);
        QTRY_COMPARE(m_routes->service().busyCount(), 1);
        // Forgets the earlier beats, so that the check after the upload can be met only by beats
        // that came later and shows that the heartbeat goes on again.
        phone.clearRequests();
        // The limit of ten seconds leaves room for the slowed transfer, where the default of five
        // would be tight on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(m_routes->service().busyCount(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 10000);
        QTRY_VERIFY(!phone.requests().isEmpty());
        // Stopped before the last checks, which may leave the test early: the service is shared
        // and the fake phone goes away with this function.
        m_routes->service().sessionKeeping().setHeartbeat(false);

        // Twenty beats would have gone out unheld; one sent just before the upload began may land after it.
        QVERIFY2(beatsDuring <= 1, qPrintable(QString::number(int(beatsDuring))));
        QVERIFY(QFile::exists(receiveFolder() + QStringLiteral("/slow.bin")));
    }

    // The number goes before the last dot, so archive.tar.gz becomes archive.tar(1).gz. Without a
    // dot it goes at the end, and for .profile, whose only dot comes first, at the front. Counting
    // goes on until a name is free: with a.jpg and a(1).jpg taken, the next is a(2).jpg.
    void freeNames_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList() << "a.jpg"
                              << "a.jpg";
        QTest::newRow("taken once") << QStringList{"a.jpg"} << "a.jpg"
                                    << "a(1).jpg";
        QTest::newRow("taken twice") << QStringList{"a.jpg", "a(1).jpg"} << "a.jpg"
                                     << "a(2).jpg";
        QTest::newRow("two dots") << QStringList{"archive.tar.gz"} << "archive.tar.gz"
                                  << "archive.tar(1).gz";
        QTest::newRow("no suffix") << QStringList{"README"} << "README"
                                   << "README(1)";
        QTest::newRow("hidden") << QStringList{".profile"} << ".profile"
                                << "(1).profile";
    }

    void freeNames()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Each row gets an empty folder of its own, so only the names in its taken column are in
        // the way.
        QTemporaryDir folder;
        for (const QString& entry : taken) {
            QFile file(folder.path() + QLatin1Char('/') + entry);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The name is changed in place, so the fetched value serves as both input and result.
        PhoneProtocol::uniqueFileName(folder.path(), name);
        QCOMPARE(name, expected);
    }

    // QFile::exists() follows links and says false for one whose target is missing. A search
    // relying on it alone would hand out x.txt, and a write to that name would go through the link
    // to its target.
    void danglingLinkCountsAsTaken()
    {
        QTemporaryDir folder;
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), folder.path() + QStringLiteral("/x.txt")));
        QString name = QStringLiteral("x.txt");
        PhoneProtocol::uniqueFileName(folder.path(), name);
        QCOMPARE(name, QStringLiteral("x(1).txt"));
    }

    void jsonFromMapKeepsKeyOrder()
    {
        // The keys are given with rtnDesc first, yet rtnCode has to come first in the text: the
        // output follows the order of the keys, not the order in which they were listed.
        const QString json = PhoneProtocol::jsonFromMap({{"rtnDesc", "success"}, {"rtnCode", "0"}});
        QVERIFY(json.indexOf(QStringLiteral("rtnCode")) < json.indexOf(QStringLiteral("rtnDesc")));
        QCOMPARE(QJsonDocument::fromJson(json.toUtf8()).object().value("rtnDesc").toString(),
                 QStringLiteral("success"));
    }

private:
    // Made in initTestCase and released in cleanupTestCase, so it is valid in every test between
    // them.
    std::unique_ptr<PhoneRoutes> m_routes;
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPushRoutes)
#include "tst_push_routes.moc"
