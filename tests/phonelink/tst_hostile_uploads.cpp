// A hostile or confused phone's uploads: a resume query or a second upload of a task whose upload runs, uploads
// without a usable task id, uploads that end short or lose their session, a body of parts without a part. The
// running upload is never touched, and a failure is never a success.
#include "curlrequest.h"
#include "phoneroutes.h"
#include "rawpeer.h"
#include "signalrecorder.h"
#include "utils/daemonrecords.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Half of it fills the receiver's 128 KiB write block, so that half is on disk while the upload waits.
constexpr int kBodyBytes = 2 * 128 * 1024;

// Step 7 shares no factor with 26, so the letters repeat only after 26 bytes: a, h, o, v, c and so
// on. Byte 131072, where the second half of a kBodyBytes body begins, is 'q' and not 'a', so a
// body with its halves swapped or one half written twice would not compare equal.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = char('a' + (i * 7) % 26);
    }
    return data;
}

// The file is closed when the local QFile goes out of scope, so the bytes are written out before a
// caller hands the path to curl. A second call with the same name replaces the earlier content.
QString writeSource(const QString& name, const QByteArray& data)
{
    const QString path = QDir::homePath() + QStringLiteral("/source-") + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

// A file that cannot be opened reads as empty, so a comparison with a body that has bytes fails
// instead of passing by accident.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The body is an array of one object. The id goes in as text, so that ids which are no number,
// such as "abc", can be sent too.
QByteArray resumeQuery(const QString& taskId, const QString& name, const QString& hash = QStringLiteral("h"))
{
    const QJsonArray array{QJsonObject{
        {QStringLiteral("name"), name}, {QStringLiteral("hash"), hash}, {QStringLiteral("taskID"), taskId}}};
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray resumeQuery(quint64 taskId, const QString& name)
{
    return resumeQuery(QString::number(taskId), name);
}

// The head of a raw upload of length bytes; taskHeader is its "taskID" line, or none when empty.
QList<QByteArray> uploadHead(const QString& name, int length, const QByteArray& taskHeader)
{
    QList<QByteArray> head;
    for (const QString& header : PhoneRoutes::phoneHeaders()) {
        head << header.toUtf8();
    }
    // Both lengths state the whole body even where the caller sends only half of it at first; that
    // leaves the receiver waiting for the rest and keeps the upload running.
    head << "Content-Type: application/octet-stream"
         << "fileName: " + name.toUtf8() << "fileLength: " + QByteArray::number(length)
         << "Content-Length: " + QByteArray::number(length);
    if (!taskHeader.isEmpty()) {
        head << taskHeader;
    }
    return head;
}

// Gives an empty string when the body is no JSON object or has no such text. A query that is
// granted answers with an array, so it yields an empty code here, while a refused one yields "-1".
QString rtnCode(const CurlReply& reply)
{
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("rtnCode")).toString();
}

// Keeps the order of the emissions, so comparing the whole list also checks how many results were
// signalled.
QStringList codes(const SignalRecorder& spy)
{
    QStringList list;
    for (const QList<QVariant>& arguments : spy.emissions()) {
        list << arguments.at(0).value<TransferResult>().code;
    }
    return list;
}

} // namespace

// One PhoneRoutes serves all the tests, so its service, host and download folder carry over from
// one row to the next. Each row therefore uses task ids or file names of its own and has to leave
// the host as it found it.
class TestHostileUploads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_routes.reset(new PhoneRoutes);
        QVERIFY(m_routes->isServing());
    }

    void cleanupTestCase() { m_routes.reset(); }

    void oneWriterPerTask_data()
    {
        QTest::addColumn<bool>("secondIsUpload");
        QTest::newRow("resume query during the upload") << false;
        QTest::newRow("second upload of the task") << true;
    }

    void oneWriterPerTask()
    {
        QFETCH(bool, secondIsUpload);
        // A separate id for each row keeps the record and the temp file of one row, such as
        // clip72.temp, out of the other.
        const quint64 task = secondIsUpload ? 71 : 72;
        const QString name = QStringLiteral("clip%1.mp4").arg(task);
        const QByteArray data = pattern(kBodyBytes);
        // The first query is granted, which the empty code shows; the same query made below,
        // during the upload, has to be refused.
        QCOMPARE(rtnCode(m_routes->postJson(QStringLiteral("/breakpointTransmission"), resumeQuery(task, name))),
                 QString());
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);

        // The running upload: half of its body now, the rest after the second writer was turned away.
        RawPeer running;
        QVERIFY(running.connectTcp(quint16(m_routes->port())));
        QVERIFY(running.startTls());
        const QList<QByteArray> head = uploadHead(name, kBodyBytes, "taskID: " + QByteArray::number(task));
        QVERIFY(running.send(requestHead("POST", "/uploadfile", head) + data.left(kBodyBytes / 2)));
        const QString temp = downloadPath() + QStringLiteral("/clip%1.temp").arg(task);
        // The second writer may come only once the first half, 131072 of 262144 bytes, is on disk;
        // before that the upload might not have begun.
        QTRY_COMPARE(QFileInfo(temp).size(), qint64(kBodyBytes / 2));

        if (secondIsUpload) {
            const CurlReply second = m_routes->upload(name, kBodyBytes, task, writeSource(name, pattern(kBodyBytes)));
            QCOMPARE(second.status, 500);
        } else {
            const CurlReply query =
                m_routes->postJson(QStringLiteral("/breakpointTransmission"), resumeQuery(task, name));
            // The refusal of a query is in the body, under status 200, whereas a refused upload
            // shows in the status itself.
            QCOMPARE(query.status, 200);
            QCOMPARE(rtnCode(query), QStringLiteral("-1"));
        }
        // The turned away writer has neither cut the temp file short nor added to it.
        QCOMPARE(QFileInfo(temp).size(), qint64(kBodyBytes / 2));

        QVERIFY(running.send(data.mid(kBodyBytes / 2)));
        QCOMPARE(running.readStatus(), 200);
        // Exactly one result: the refused second upload must not signal one of its own.
        QCOMPARE(codes(results), QStringList{QStringLiteral("30000")});
        QCOMPARE(contents(results.first().at(0).value<TransferResult>().info), data);
    }

    // Uploads whose task id is 0, no number or missing: each writes a file of its own, whatever another upload or a
    // resume query with the same id does meanwhile.
    void unusableTaskIds_data()
    {
        QTest::addColumn<QString>("queried");
        QTest::addColumn<QByteArray>("taskHeader");
        QTest::newRow("task id 0") << QStringLiteral("0") << QByteArray("taskID: 0");
        QTest::newRow("task id abc") << QStringLiteral("abc") << QByteArray("taskID: abc");
        QTest::newRow("no task id") << QStringLiteral("0") << QByteArray();
    }

    void unusableTaskIds()
    {
        QFETCH(QString, queried);
        QFETCH(QByteArray, taskHeader);
        // The row's tag goes into the name, as in "shared-task id 0.bin", so that no row meets the
        // files of another.
        const QString name = QStringLiteral("shared-%1.bin").arg(QString::fromLatin1(QTest::currentDataTag()));
        const CurlReply firstQuery =
            m_routes->postJson(QStringLiteral("/breakpointTransmission"), resumeQuery(queried, name));
        QCOMPARE(QJsonDocument::fromJson(firstQuery.body).array().at(0)[QStringLiteral("offSet")].toString(),
                 QStringLiteral("0"));
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);
        const QByteArray first = pattern(kBodyBytes);
        RawPeer running;
        QVERIFY(running.connectTcp(quint16(m_routes->port())));
        QVERIFY(running.startTls());
        QVERIFY(running.send(requestHead("POST", "/uploadfile", uploadHead(name, kBodyBytes, taskHeader)) +
                             first.left(kBodyBytes / 2)));
        // Only the last suffix is dropped for the temp name. Waiting for the half on disk makes
        // sure the first upload runs when the others arrive.
        QTRY_COMPARE(QFileInfo(downloadPath() + QLatin1Char('/') + QFileInfo(name).completeBaseName() +
                               QStringLiteral(".temp"))
                         .size(),
                     qint64(kBodyBytes / 2));

        // Another hash for the same id, then a whole upload of the same name and id.
        QCOMPARE(m_routes->postJson(QStringLiteral("/breakpointTransmission"), resumeQuery(queried, name, "h2")).status,
                 200);
        // Nothing but 'z', unlike the first body, so bytes that ended up in the wrong file would
        // show.
        const QByteArray second = QByteArray(kBodyBytes, 'z');
        const QString secondSource = writeSource(name, second);
        const QStringList taskLine = taskHeader.isEmpty() ? QStringList() : QStringList{QString::fromLatin1(taskHeader)};
        // The headers are put together here because the task line may be text or be left out
        // altogether.
        const CurlReply secondReply = curlHttps(
            m_routes->port(), QStringLiteral("/uploadfile"),
            PhoneRoutes::phoneHeaders() + taskLine +
                QStringList{QStringLiteral("Content-Type: application/octet-stream"),
                            QStringLiteral("fileName: ") + name, QStringLiteral("fileLength: %1").arg(kBodyBytes)},
            {QStringLiteral("--data-binary"), QLatin1Char('@') + secondSource});
        QCOMPARE(secondReply.status, 200);

        QVERIFY(running.send(first.mid(kBodyBytes / 2)));
        QCOMPARE(running.readStatus(), 200);
        QTRY_COMPARE(results.size(), 2);
        QCOMPARE(codes(results), (QStringList{QStringLiteral("30000"), QStringLiteral("30000")}));
        // The second upload comes first in the results, since the first still lacked half its body
        // when the second was answered.
        QCOMPARE(contents(results.at(0).at(0).value<TransferResult>().info), second);
        QCOMPARE(contents(results.at(1).at(0).value<TransferResult>().info), first);
    }

    // A body of parts that holds no part delivers nothing: it is no success.
    void multipartWithoutParts()
    {
        SignalRecorder results(&m_routes->service(), &RoTransService::sigTransferResult);
        const QByteArray boundary = "----b";
        // This is the closing delimiter alone, "------b--", with no part before it.
        const QByteArray body = "--" + boundary + "--\r\n";
        const CurlReply reply =
            curlHttps(m_routes->port(), QStringLiteral("/uploadfile"),
                      PhoneRoutes::phoneHeaders() +
                          QStringList{QStringLiteral("Content-Type: multipart/form-data; boundary=") + boundary},
                      postBody(body));
        QCOMPARE(reply.status, 500);
        QVERIFY(results.isEmpty());
    }

    void failedUploads_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("sessionEnds");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<bool>("tempKept");

        QTest::newRow("5 of 10 bytes") << 5 << false << QStringList{QStringLiteral("30001")} << true;
        // All 10 bytes are sent here, so the failure comes from the session and not from the
        // length; no result is signalled at all.
        QTest::newRow("session ended during the upload") << 10 << true << QStringList{} << true;
    }

    void failedUploads()
    {
        QFETCH(int, sent);
        QFETCH(bool, sessionEnds);
        QFETCH(QStringList, results);
        QFETCH(bool, tempKept);
        // Static, so that the rows get 81 and then 82, and with them names of their own.
        static quint64 task = 80;
        ++task;
        const QString name = QStringLiteral("short%1.bin").arg(task);
        m_routes->postJson(QStringLiteral("/breakpointTransmission"), resumeQuery(task, name));
        SignalRecorder spy(&m_routes->service(), &RoTransService::sigTransferResult);
        // Set only after the resume query, so that just the upload meets the ended session.
        m_routes->host().interrupted = sessionEnds;

        // The upload declares 10 bytes whatever the source file holds, so with 5 sent the body
        // ends short.
        const CurlReply reply = m_routes->upload(name, 10, task, writeSource(name, pattern(sent)));

        // Cleared before the checks: a failing QCOMPARE leaves the function at once, and the
        // shared host would stay interrupted for whatever runs next.
        m_routes->host().interrupted = false;
        QCOMPARE(reply.status, 500);
        QCOMPARE(codes(spy), results);
        // A record names the file: a later upload of the task resumes it.
        QCOMPARE(QFileInfo::exists(downloadPath() + QStringLiteral("/short%1.temp").arg(task)), tempKept);
    }

private:
    std::unique_ptr<PhoneRoutes> m_routes;
};

QTEST_GUILESS_MAIN(TestHostileUploads)
#include "tst_hostile_uploads.moc"
