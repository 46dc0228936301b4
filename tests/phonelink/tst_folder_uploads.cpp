// Folder uploads to the fake phone: the recorded rows and when delivered files are recorded, the results of a run, a
// pause and its resumption, lost connections, refusals, files that changed after they were recorded, and a run with
// nothing left to send.
#include "core/rofileservice.h"
#include "heldphonerequest.h"
#include "phonelink/rotransservice.h"
#include "processmemory.h"
#include "resultcodes.h"
#include "sessionharness.h"

#include <QCryptographicHash>
#include <QtTest>

namespace {

constexpr quint64 kContext = 4;
// No test here waits for a request to time out, and a loaded machine may hold the phone's threads back for long.
constexpr int kPhoneTimeoutMs = 120000;
// How long a held resume query waits for the test to release it, within the daemon's time-out.
constexpr int kHoldBoundMs = kPhoneTimeoutMs / 2;
// Bound of the waits for a transfer to reach a point on a loaded machine.
constexpr int kReachMs = 30000;
// A file whose body the socket buffers cannot hold whole while the phone reads slowly.
constexpr qint64 kHeldFileBytes = 24000000;
// Longer than any run here: delivered files are recorded at the run's end only (but for the first).
constexpr int kRecordAtTheEndMs = 600000;
const QString kWait = QStringLiteral("wait");
const QString kSuccess = QStringLiteral("success");
const QStringList kAllDelivered{kSuccess, kSuccess, kSuccess};

FakeReply resumeAt(qint64 offset)
{
    return phoneReply(200, {}, {{"offSet", QByteArray::number(offset)}, {"fileNameTemp", "part.temp"}});
}

// The resume query of this number, counted from 1, answered once the test releases it.
class HeldResumeQuery : public HeldPhoneRequest
{
public:
    HeldResumeQuery(FakePhone& phone, int number)
        : HeldPhoneRequest(phone, "/breakpointTransmission", number, kHoldBoundMs)
    {
    }
};

QString folder()
{
    return QDir::home().filePath(QStringLiteral("album"));
}

// A file of size bytes that differ from file to file.
QString writeFile(int index, qint64 size)
{
    QDir().mkpath(folder());
    const QString path = QDir(folder()).filePath(QStringLiteral("f%1").arg(index));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return QString();
    }
    QByteArray bytes(int(size), Qt::Uninitialized);
    quint32 state = quint32(index) * 2654435761u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    file.write(bytes);
    return path;
}

QByteArray sha256Of(const QString& path)
{
    return QCryptographicHash::hash(readFileBytes(path), QCryptographicHash::Sha256).toHex();
}

// "code progress context info" of each result.
QStringList resultsOf(const SignalRecorder& spy)
{
    QStringList results;
    for (const QList<QVariant>& arguments : spy.emissions()) {
        const TransferResult result = arguments.at(0).value<TransferResult>();
        results << QStringLiteral("%1 %2 %3 %4")
                       .arg(result.code)
                       .arg(result.progress)
                       .arg(arguments.at(1).toULongLong())
                       .arg(result.info);
    }
    return results;
}

QList<int> percentsOf(const SignalRecorder& spy)
{
    QList<int> percents;
    for (const QList<QVariant>& arguments : spy.emissions()) {
        const TransferResult result = arguments.at(0).value<TransferResult>();
        if (result.code == QLatin1String(ResultCode::UploadProgress)) {
            percents << result.progress;
        }
    }
    return percents;
}

QString sqlite(const QString& query)
{
    QProcess process;
    process.start(
        QStringLiteral("sqlite3"),
        {QDir::home().filePath(QStringLiteral(".local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db")),
         query});
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The Status of each row of the folder task, in row order.
QStringList rowStatuses(quint64 folderId)
{
    return sqlite(QStringLiteral("select Status from pairdesk_batch_detail_record where ParentTaskId='%1' "
                                 "order by rowid")
                      .arg(folderId))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int queriesOf(const FakePhone& phone)
{
    int queries = 0;
    for (const FakeRequest& request : phone.requests()) {
        queries += request.path == "/breakpointTransmission" ? 1 : 0;
    }
    return queries;
}

QList<FakeRequest> uploadsOf(const FakePhone& phone)
{
    QList<FakeRequest> uploads;
    for (const FakeRequest& request : phone.requests()) {
        if (request.path == "/uploadfile") {
            uploads << request;
        }
    }
    return uploads;
}

} // namespace

class TestFolderUploads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Delivered files wait for the run's end to be recorded, unless a test says otherwise: every run below shows
        // that each way a run ends records them.
        loadSettings(kRecordAtTheEndMs);
    }

    void init()
    {
        m_harness = std::make_unique<SessionHarness>();
        QVERIFY(m_harness->startPaired());
        m_results = std::make_unique<SignalRecorder>(&m_harness->transport(1), &RoTransService::sigTransferResult);
        m_harness->phone().setReply("POST", "/breakpointTransmission", resumeAt(0));
        m_harness->phone().setReply("POST", "/uploadfile", phoneReply(200));
        m_files.clear();
    }

    void cleanup()
    {
        m_results.reset();
        m_harness.reset();
        QDir(folder()).removeRecursively();
    }

    void wholeFolder()
    {
        // The first resume query is held, so the rows are seen before anything was sent.
        HeldResumeQuery held(m_harness->phone(), 1);
        startFolder({1500000, 700000, 300000});
        QCOMPARE(sqlite(QStringLiteral("select count(*) from pairdesk_batch_detail_record where Status='wait'")),
                 QStringLiteral("3"));
        held.release();

        QVERIFY(m_harness->waitIdle(1));
        const QStringList results = resultsOf(*m_results);
        QCOMPARE(results, (QStringList{QStringLiteral("50003 0 0 ") + folder(), QStringLiteral("50005 42 0 f1"),
                                       QStringLiteral("50005 88 0 f2"), QStringLiteral("50005 100 0 f3"),
                                       QStringLiteral("50000 0 4 ") + folder()}));
        QCOMPARE(rowStatuses(folderId()), kAllDelivered);
        const QList<FakeRequest> uploads = uploadsOf(m_harness->phone());
        QCOMPARE(uploads.size(), 3);
        const QStringList ids = sqlite(QStringLiteral("select TaskId from pairdesk_batch_detail_record order by rowid"))
                                    .split(QLatin1Char('\n'));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(uploads.at(i).bodySha256, sha256Of(m_files.at(i)));
            QCOMPARE(uploads.at(i).header("name"), QStringLiteral("f%1").arg(i + 1).toUtf8());
            QCOMPARE(uploads.at(i).header("uploadtime"), ids.at(i).toUtf8());
            QCOMPARE(uploads.at(i).header("taskID"), ids.at(i).toUtf8());
        }

        // Nothing is left to send: the folder is named.
        m_results->clear();
        rerun();
        QCOMPARE(resultsOf(*m_results),
                 (QStringList{QStringLiteral("50003 0 0 ") + folder(), QStringLiteral("50005 100 0 album"),
                              QStringLiteral("50000 0 4 ") + folder()}));
        QCOMPARE(uploadsOf(m_harness->phone()).size(), 3);
    }

    void deliveredFilesRecorded_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<QStringList>("whileTheThirdWaits");
        QTest::newRow("each at once") << 0 << QStringList{kSuccess, kSuccess, kWait};
        QTest::newRow("the first at once, the next with a later one")
            << kRecordAtTheEndMs << QStringList{kSuccess, kWait, kWait};
    }

    void deliveredFilesRecorded()
    {
        QFETCH(int, intervalMs);
        QFETCH(QStringList, whileTheThirdWaits);
        loadSettings(intervalMs);
        HeldResumeQuery held(m_harness->phone(), 3);
        startFolder({1000, 2000, 3000});
        // The third file's resume query comes after the second file's outcome was handled.
        QTRY_COMPARE_WITH_TIMEOUT(queriesOf(m_harness->phone()), 3, kReachMs);
        QCOMPARE(rowStatuses(folderId()), whileTheThirdWaits);
        held.release();

        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(resultsOf(*m_results).last(), QStringLiteral("50000 0 4 ") + folder());
        QCOMPARE(rowStatuses(folderId()), kAllDelivered);
        loadSettings(kRecordAtTheEndMs);
    }

    void pauseAndResume()
    {
        const QString held = QDir::home().filePath(QStringLiteral("held.part"));
        m_harness->phone().setRoute({"POST", "/uploadfile", {phoneReply(200)}, held, 64 * 1024, 20});
        // The second file is far larger than the socket buffers can hold, so that the pause comes during its body.
        startFolder({300000, kHeldFileBytes, 300000});
        QTRY_VERIFY_WITH_TIMEOUT(resultsOf(*m_results).filter(QStringLiteral(" f2")).size() > 0, kReachMs);
        QCOMPARE(gdbusCall(QStringLiteral("pauseUploadFile"),
                           {folder(), QString::number(kContext), QString::number(folderId())}),
                 QStringLiteral("()"));
        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(rowStatuses(folderId()), (QStringList{kSuccess, kWait, kWait}));
        QVERIFY(resultsOf(*m_results).filter(QRegularExpression(QStringLiteral("^5000[0-2]"))).isEmpty());
        // The phone notices the broken body after the daemon gave up: wait until it has recorded it.
        QTRY_COMPARE_WITH_TIMEOUT(uploadsOf(m_harness->phone()).size(), 2, kReachMs);

        const qint64 offset = QFileInfo(held).size();
        QVERIFY(offset > 0 && offset < kHeldFileBytes);
        m_harness->phone().setRoute({"POST", "/breakpointTransmission", {resumeAt(offset), resumeAt(0)}});
        m_harness->phone().setRoute({"POST", "/uploadfile", {phoneReply(200)}});
        m_harness->phone().clearRequests();
        m_results->clear();
        rerun();

        const QList<FakeRequest> uploads = uploadsOf(m_harness->phone());
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads.at(0).header("offSet"), QByteArray::number(offset));
        QCOMPARE(uploads.at(0).bodySha256,
                 QCryptographicHash::hash(readFileBytes(m_files.at(1)).mid(int(offset)), QCryptographicHash::Sha256)
                     .toHex());
        QCOMPARE(uploads.at(1).bodySha256, sha256Of(m_files.at(2)));
        // The first percent counts the delivered file and the bytes the phone held.
        const QList<int> percents = percentsOf(*m_results);
        QVERIFY(percents.first() >= (100 * (300000 + offset + 1024000)) / (600000 + kHeldFileBytes));
        QCOMPARE(resultsOf(*m_results).last(), QStringLiteral("50000 0 4 ") + folder());
        QCOMPARE(rowStatuses(folderId()), kAllDelivered);
    }

    void connectionDroppedOnce()
    {
        m_harness->phone().setRoute({"POST", "/uploadfile", {phoneReply(200), FakeReply::dropped(), phoneReply(200)}});
        startFolder({1100000, 2100000, 1100000});
        QVERIFY(m_harness->waitIdle(1));
        const QList<int> percents = percentsOf(*m_results);
        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.last(), 100);
        for (int i = 1; i < percents.size(); ++i) {
            QVERIFY2(percents.at(i) >= percents.at(i - 1) && percents.at(i) <= 100,
                     qPrintable(resultsOf(*m_results).join(',')));
        }
        QCOMPARE(uploadsOf(m_harness->phone()).size(), 4);
        QCOMPARE(rowStatuses(folderId()), kAllDelivered);
    }

    void attemptLadder_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<QStringList>("ladder");
        QTest::addColumn<int>("interrupts");

        const QString connectFailed = QStringLiteral("40001 0 0 ");
        const QString reconnected = QStringLiteral("00002 0 0 ");
        QTest::newRow("five failures") << 5 << QStringList() << 0;
        QStringList givenUp;
        for (int attempt = 6; attempt <= 10; ++attempt) {
            givenUp << connectFailed;
            if (attempt < 10) {
                givenUp << reconnected;
            }
        }
        givenUp << QStringLiteral("50001 0 4 ") + folder() << QStringLiteral("00003 0 0 ");
        QTest::newRow("ten failures") << 10 << givenUp << 1;
    }

    void attemptLadder()
    {
        QFETCH(int, failures);
        QFETCH(QStringList, ladder);
        QFETCH(int, interrupts);
        QList<FakeReply> replies;
        while (replies.size() < failures) {
            replies << FakeReply::dropped();
        }
        m_harness->phone().setRoute({"POST", "/uploadfile", replies << phoneReply(200)});
        SignalRecorder interrupted(&m_harness->transport(1), &RoTransService::sigInterruptResult);
        startFolder({3000});
        QVERIFY(m_harness->waitIdle(1, 30000));
        QStringList results = resultsOf(*m_results);
        QCOMPARE(results.takeFirst(), QStringLiteral("50003 0 0 ") + folder());
        if (failures < 10) {
            QCOMPARE(results, (QStringList{QStringLiteral("50005 100 0 f1"), QStringLiteral("50000 0 4 ") + folder()}));
        } else {
            QCOMPARE(results, ladder);
            QCOMPARE(rowStatuses(folderId()), QStringList{kWait});
        }
        QCOMPARE(interrupted.size(), interrupts);
    }

    void localOrRefusedFile_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("phone answers 500") << false;
        QTest::newRow("file deleted") << true;
    }

    void localOrRefusedFile()
    {
        QFETCH(bool, deleted);
        HeldResumeQuery held(m_harness->phone(), 1);
        if (!deleted) {
            m_harness->phone().setRoute({"POST", "/uploadfile", {phoneReply(200), phoneReply(500), phoneReply(200)}});
        }
        const int queries = m_harness->mdns().queryCount();
        startFolder({2000, 3000, 4000});
        if (deleted) {
            QVERIFY(QFile::remove(m_files.at(1)));
        }
        held.release();
        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(resultsOf(*m_results).last(), QStringLiteral("50001 0 4 ") + folder());
        QVERIFY(resultsOf(*m_results).filter(QRegularExpression(QStringLiteral("^00003|^50000"))).isEmpty());
        QCOMPARE(m_harness->mdns().queryCount(), queries);
        QCOMPARE(rowStatuses(folderId()), (QStringList{kSuccess, kWait, kSuccess}));
        QVERIFY(m_harness->service().checkMatched());
        const QList<FakeRequest> uploads = uploadsOf(m_harness->phone());
        QCOMPARE(uploads.first().bodySha256, sha256Of(m_files.at(0)));
        QCOMPARE(uploads.last().bodySha256, sha256Of(m_files.at(2)));
    }

    void fileGrownAfterRecording()
    {
        HeldResumeQuery held(m_harness->phone(), 1);
        startFolder({2000, 3000, 4000});
        QFile grown(m_files.at(2));
        QVERIFY(grown.open(QIODevice::Append));
        grown.write(QByteArray(5000, 'x'));
        grown.close();
        held.release();
        QVERIFY(m_harness->waitIdle(1));
        const FakeRequest upload = uploadsOf(m_harness->phone()).last();
        QCOMPARE(upload.header("Content-Length"), QByteArray("9000"));
        QCOMPARE(upload.bodySha256, sha256Of(m_files.at(2)));
        QCOMPARE(resultsOf(*m_results).last(), QStringLiteral("50000 0 4 ") + folder());
    }

    // Fifty uploads of a folder of 200 files, one after the other: what a run freed goes back to the system, so the
    // process (the daemon, and the fake phone beside it) settles within 8 MiB of its size after the first upload.
    void repeatedFoldersSettle()
    {
        constexpr int kFiles = 200;
        constexpr int kUploads = 50;
        constexpr qint64 kSettledKb = 8 * 1024;
        // Only the daemon keeps what it keeps: the harness's records of the signals would hold every result.
        QObject::disconnect(&m_harness->transport(1), nullptr, &m_harness->transportEvents(), nullptr);
        QObject::disconnect(&m_harness->service(), nullptr, &m_harness->events(), nullptr);
        for (int i = 1; i <= kFiles; ++i) {
            QVERIFY(!writeFile(i, 1000 + 37 * i).isEmpty());
        }
        const QString done = QStringLiteral("50000 0 4 ") + folder();
        qint64 afterFirstKb = 0;
        for (int upload = 1; upload <= kUploads; ++upload) {
            // As the plug-in announces a folder: one call a file, the last one with its flag set.
            const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            for (int i = 1; i <= kFiles; ++i) {
                m_harness->service().uploadBatchFile(uuid, QDir(folder()).filePath(QStringLiteral("f%1").arg(i)),
                                                     kContext, i == kFiles);
            }
            QTRY_VERIFY_WITH_TIMEOUT(resultsOf(*m_results).contains(done), kReachMs);
            QVERIFY(m_harness->waitIdle(1));
            QCOMPARE(uploadsOf(m_harness->phone()).size(), kFiles);
            m_results->clear();
            m_harness->phone().clearRequests();
            if (upload == 1) {
                afterFirstKb = residentKb();
            }
        }
        const qint64 grownKb = residentKb() - afterFirstKb;
        qInfo() << "resident after the first upload:" << afterFirstKb << "kB, grown after 50:" << grownKb << "kB";
        QVERIFY2(grownKb <= kSettledKb, qPrintable(QStringLiteral("grew %1 kB after the first upload").arg(grownKb)));
    }

private:
    // Records the files over the bus, one call each, the last one with its flag set.
    void startFolder(const QList<qint64>& sizes)
    {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (int i = 0; i < sizes.size(); ++i) {
            m_files << writeFile(i + 1, sizes.at(i));
            const QString last = i + 1 == sizes.size() ? QStringLiteral("true") : QStringLiteral("false");
            QCOMPARE(
                gdbusCall(QStringLiteral("uploadBatchFile"), {uuid, m_files.last(), QString::number(kContext), last}),
                QStringLiteral("()"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_results->isEmpty(), kReachMs);
        m_folderId = m_results->first().at(0).value<TransferResult>().taskId;
    }

    quint64 folderId() const { return m_folderId; }

    static void loadSettings(int recordIntervalMs)
    {
        SessionHarness::loadSettings(
            QStringLiteral("[timers]\nphoneRequestTimeoutMs=%1\nresumeQueryTimeoutMs=%1\nphoneSearchQueryMs=50\n"
                           "batchRecordIntervalMs=%2\n")
                .arg(kPhoneTimeoutMs)
                .arg(recordIntervalMs));
    }

    void rerun()
    {
        const QString id = QString::number(folderId());
        QCOMPARE(gdbusCall(QStringLiteral("reUploadBatchFile"), {id, folder(), QString::number(kContext)}),
                 QStringLiteral("()"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_results->isEmpty(), kReachMs);
        QVERIFY(m_harness->waitIdle(1));
    }

    std::unique_ptr<SessionHarness> m_harness;
    std::unique_ptr<SignalRecorder> m_results;
    QStringList m_files;
    quint64 m_folderId = 0;
};

QTEST_MAIN(TestFolderUploads)
#include "signalrecorder.h"
#include "tst_folder_uploads.moc"
