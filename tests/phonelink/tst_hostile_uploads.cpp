// A hostile or confused phone's uploads: a resume query or a second upload of a task whose upload runs, and uploads
// that end short or lose their session. The running upload is never touched, and a failure is never a success.
#include "curlrequest.h"
#include "phoneroutes.h"
#include "rawpeer.h"
#include "utils/daemonrecords.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Half of it fills the receiver's 128 KiB write block, so that half is on disk while the upload waits.
constexpr int kBodyBytes = 2 * 128 * 1024;

QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = char('a' + (i * 7) % 26);
    }
    return data;
}

QString writeSource(const QString& name, const QByteArray& data)
{
    const QString path = QDir::homePath() + QStringLiteral("/source-") + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray resumeQuery(quint64 taskId, const QString& name)
{
    const QJsonArray array{QJsonObject{{QStringLiteral("name"), name},
                                       {QStringLiteral("hash"), QStringLiteral("h")},
                                       {QStringLiteral("taskID"), QString::number(taskId)}}};
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QString rtnCode(const CurlReply& reply)
{
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("rtnCode")).toString();
}

QStringList codes(const QSignalSpy& spy)
{
    QStringList list;
    for (const QList<QVariant>& arguments : spy) {
        list << arguments.at(0).value<TransferResult>().code;
    }
    return list;
}

} // namespace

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
        const quint64 task = secondIsUpload ? 71 : 72;
        const QString name = QStringLiteral("clip%1.mp4").arg(task);
        const QByteArray data = pattern(kBodyBytes);
        QCOMPARE(rtnCode(m_routes->postJson(QStringLiteral("/breakpointTransmission"), resumeQuery(task, name))),
                 QString());
        QSignalSpy results(&m_routes->service(), &RoTransService::sigTransferResult);

        // The running upload: half of its body now, the rest after the second writer was turned away.
        RawPeer running;
        QVERIFY(running.connectTcp(quint16(m_routes->port())));
        QVERIFY(running.startTls());
        QList<QByteArray> head;
        for (const QString& header : PhoneRoutes::phoneHeaders()) {
            head << header.toUtf8();
        }
        head << "Content-Type: application/octet-stream"
             << "fileName: " + name.toUtf8() << "fileLength: " + QByteArray::number(kBodyBytes)
             << "taskID: " + QByteArray::number(task) << "Content-Length: " + QByteArray::number(kBodyBytes);
        QVERIFY(running.send(requestHead("POST", "/uploadfile", head) + data.left(kBodyBytes / 2)));
        const QString temp = downloadPath() + QStringLiteral("/clip%1.temp").arg(task);
        QTRY_COMPARE(QFileInfo(temp).size(), qint64(kBodyBytes / 2));

        if (secondIsUpload) {
            const CurlReply second = m_routes->upload(name, kBodyBytes, task, writeSource(name, pattern(kBodyBytes)));
            QCOMPARE(second.status, 500);
        } else {
            const CurlReply query =
                m_routes->postJson(QStringLiteral("/breakpointTransmission"), resumeQuery(task, name));
            QCOMPARE(query.status, 200);
            QCOMPARE(rtnCode(query), QStringLiteral("-1"));
        }
        QCOMPARE(QFileInfo(temp).size(), qint64(kBodyBytes / 2));

        QVERIFY(running.send(data.mid(kBodyBytes / 2)));
        QCOMPARE(running.readStatus(), 200);
        QCOMPARE(codes(results), QStringList{QStringLiteral("30000")});
        QCOMPARE(contents(results.first().at(0).value<TransferResult>().info), data);
    }

    void failedUploads_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("sessionEnds");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<bool>("tempKept");

        QTest::newRow("5 of 10 bytes") << 5 << false << QStringList{QStringLiteral("30001")} << true;
        QTest::newRow("session ended during the upload") << 10 << true << QStringList{} << true;
    }

    void failedUploads()
    {
        QFETCH(int, sent);
        QFETCH(bool, sessionEnds);
        QFETCH(QStringList, results);
        QFETCH(bool, tempKept);
        static quint64 task = 80;
        ++task;
        const QString name = QStringLiteral("short%1.bin").arg(task);
        m_routes->postJson(QStringLiteral("/breakpointTransmission"), resumeQuery(task, name));
        QSignalSpy spy(&m_routes->service(), &RoTransService::sigTransferResult);
        m_routes->host().interrupted = sessionEnds;

        const CurlReply reply = m_routes->upload(name, 10, task, writeSource(name, pattern(sent)));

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
