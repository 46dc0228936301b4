// Uploads to the fake phone: resume points, progress, pause and resume over the bus, a pause during a reconnect,
// cancels, refusals, copies of opened phone files, and a file or session that changes under the body.
#include "core/rofileservice.h"
#include "heldphonerequest.h"
#include "resultcodes.h"
#include "rofileservicetestaccess.h"
#include "rotransservicetestaccess.h"
#include "sessionharness.h"
#include "signalrecorder.h"
#include "utils/crypto.h"

#include <QCryptographicHash>
#include <QtTest>

// Each test uploads a generated file to a fake phone that a new harness has already paired, then
// checks two records: the result signals that came out and the requests the phone received. The
// phone's replies must be set before the upload starts, because the offset it answers decides
// where the body begins. Uploads report on transport 1, while cancels and opened-file copies
// report on transport 3, so a test waits for the matching transport to go idle before it compares
// anything. Tests that act in the middle of a body slow the phone's reading and wait for the first
// progress line. The metatype lets a whole reply be a column of test data.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// No upload here waits for a request to time out, and a loaded machine may hold the phone's threads back for long.
constexpr int kRequestTimeoutMs = 120000;
// The unanswered cancel waits for this one.
constexpr int kCancelTimeoutMs = 300;
// Bound of the waits for a transfer to reach a point on a loaded machine.
constexpr int kReachMs = 30000;
// Shows up only in the closing lines "50000 0 6" and "50001 0 6"; the other results expected here
// carry context 0.
constexpr quint64 kContext = 6;
// The space and the accented letter make the upload's header prove its percent-encoding: it must
// come back as "up%20%C3%A9.temp".
const QString kTemporaryName = QStringLiteral("up é.temp");
// A body the fake phone reads at about 25 MB/s: slow enough to act while it is sent.
constexpr int kSlowReadChunk = 256 * 1024;
// A 24 MiB body is 96 such chunks, so it lasts about a second.
constexpr int kSlowReadPauseMs = 10;
// A body read at about 3 MB/s, for seconds: long enough for a pause asked by another process.
constexpr int kPausedReadChunk = 64 * 1024;
// A 24 MiB body is 384 such chunks, so it lasts nearly 8 seconds.
constexpr int kPausedReadPauseMs = 20;

FakeReply reply(int status, const FakeHeaders& headers = {})
{
    FakeReply answer;
    answer.status = status;
    answer.headers = headers;
    return answer;
}

// The phone's answer to the resume query: how many bytes it already holds, and the temporary name
// that the upload must repeat to it. The name goes out here as raw UTF-8.
FakeReply resumeAt(qint64 offset)
{
    return reply(200, {{"offSet", QByteArray::number(offset)}, {"fileNameTemp", kTemporaryName.toUtf8()}});
}

// A file of pseudo-random bytes.
QString writeFile(const QString& name, qint64 size)
{
    const QString path = QDir::home().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // An empty path tells the caller that the file could not be opened.
        return QString();
    }
    QByteArray block(64 * 1024, Qt::Uninitialized);
    // Seeded from the size alone, so a given size has the same bytes in every run. The unsigned
    // arithmetic wraps on purpose.
    quint32 state = quint32(size) ^ 0x9e3779b9u;
    // The state runs on from block to block, so a body sent from a wrong offset gets another hash.
    // For 3,000 bytes the one round writes 3,000 and leaves a negative rest, which ends the loop;
    // for 0 bytes nothing is written and the file stays empty.
    for (qint64 left = size; left > 0; left -= block.size()) {
        for (char& byte : block) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            byte = char(state >> 24);
        }
        file.write(block.constData(), qMin<qint64>(left, block.size()));
    }
    return path;
}

QByteArray sha256Of(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// "code progress context" of each result, with taskId checked against the upload's.
QStringList resultsOf(const SignalRecorder& spy)
{
    // The task id is left out of the lines, as it is not known beforehand; tests read it from the
    // first emission and compare it on its own.
    QStringList results;
    for (const QList<QVariant>& arguments : spy.emissions()) {
        const TransferResult result = arguments.at(0).value<TransferResult>();
        results << QStringLiteral("%1 %2 %3").arg(result.code).arg(result.progress).arg(arguments.at(1).toULongLong());
    }
    return results;
}

QString cacheResultText(const void* value)
{
    // The recorder hands over an untyped pointer, so this cast holds only while the function is
    // registered for the type name "CacheResult". The brackets keep an empty tag visible in the
    // text.
    const auto* cached = static_cast<const CacheResult*>(value);
    return QStringLiteral("%1 [%2] %3").arg(cached->code, cached->etag).arg(cached->context);
}

} // namespace

class TestPhoneUploads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SessionHarness::loadSettings(QStringLiteral("[timers]\nphoneRequestTimeoutMs=%1\ncancelRequestTimeoutMs=%2\n")
                                         .arg(kRequestTimeoutMs)
                                         .arg(kCancelTimeoutMs));
    }

    // Runs before each row of each test, so no reply, request or result carries over. The recorder
    // comes second because it listens to a transport that the harness owns.
    void init()
    {
        m_harness = std::make_unique<SessionHarness>();
        QVERIFY(m_harness->startPaired());
        m_results = std::make_unique<SignalRecorder>(&m_harness->transport(1), &RoTransService::sigTransferResult);
    }

    void cleanup()
    {
        // The recorder goes before the harness whose transport it refers to.
        m_results.reset();
        m_harness.reset();
    }

    void uploadTable_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QStringList>("progress");

        const QString started = QStringLiteral("50003 0 0");
        // With nothing to send, because the file is empty or the phone has it all, progress is
        // still reported once, as 100.
        QTest::newRow("empty file") << qint64(0) << qint64(0) << QStringList{QStringLiteral("50005 100 0")};
        QTest::newRow("phone holds it all")
            << qint64(3000) << qint64(3000) << QStringList{QStringLiteral("50005 100 0")};
        QTest::newRow("3,000 bytes") << qint64(3000) << qint64(0) << QStringList{QStringLiteral("50005 100 0")};
        // The expected lines fit blocks of 1,024,000 bytes: the first is half of 2,048,000, hence
        // 50.
        QTest::newRow("2,048,000 bytes") << qint64(2048000) << qint64(0)
                                         << QStringList{QStringLiteral("50005 50 0"), QStringLiteral("50005 100 0")};
        // Progress counts from the start of the file and is rounded up: 1,000 + 1,024,000 of
        // 2,048,000 bytes is 50.05 percent, hence 51.
        QTest::newRow("resumed at 1,000") << qint64(2048000) << qint64(1000)
                                          << QStringList{QStringLiteral("50005 51 0"), QStringLiteral("50005 100 0")};
    }

    void uploadTable()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, offset);
        QFETCH(QStringList, progress);
        const QString path = writeFile(QStringLiteral("up é.bin"), size);
        m_harness->phone().setReply("POST", "/breakpointTransmission", resumeAt(offset));
        m_harness->phone().setReply("POST", "/uploadfile", reply(200));

        m_harness->service().uploadFile(path, kContext);

        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(resultsOf(*m_results),
                 QStringList{QStringLiteral("50003 0 0")} + progress + QStringList{QStringLiteral("50000 0 6")});
        // The service picks the task id, so it is taken from the first result and then looked for
        // in both requests and in every later result.
        const quint64 taskId = m_results->first().at(0).value<TransferResult>().taskId;
        const FakeRequest resume = lastRequestTo(m_harness->phone(), "/breakpointTransmission");
        QCOMPARE(resume.header("name"), QByteArray("up%20%C3%A9.bin"));
        // The hash covers the whole file, also when only its rest is sent.
        QCOMPARE(resume.header("hash"), fileSha1Hex(path).toLatin1());
        QCOMPARE(resume.header("taskID"), QByteArray::number(taskId));
        QCOMPARE(resume.header("Content-Type"), QByteArray("text/json"));
        QCOMPARE(resume.body, QByteArray("{}"));
        const FakeRequest upload = lastRequestTo(m_harness->phone(), "/uploadfile");
        // Resumed at 1,000, a file of 2,048,000 bytes has a body of 2,047,000.
        QCOMPARE(upload.header("Content-Length"), QByteArray::number(size - offset));
        QCOMPARE(upload.header("offSet"), QByteArray::number(offset));
        QCOMPARE(upload.header("uploadtime"), QByteArray::number(taskId));
        QCOMPARE(upload.header("fileNameTemp"), QByteArray("up%20%C3%A9.temp"));
        QCOMPARE(upload.header("Content-Type"), QByteArray("application/octet-stream"));
        // Length and offset could be right over the wrong bytes; the hash shows that the body
        // starts exactly at the offset. Where the phone holds it all, both sides hash an empty
        // body.
        QCOMPARE(upload.bodySha256, sha256Of(readFileBytes(path).mid(int(offset))));
        for (const QList<QVariant>& arguments : m_results->emissions()) {
            QCOMPARE(arguments.at(0).value<TransferResult>().taskId, taskId);
        }
    }

    void pauseAndResumeOverTheBus()
    {
        const QString path = writeFile(QStringLiteral("paused.bin"), 24 * 1024 * 1024);
        // Each attempt is stored in a file of its own, so that the two can be joined and compared
        // with the source at the end.
        const QString firstPart = QDir::home().filePath(QStringLiteral("first.part"));
        const QString secondPart = QDir::home().filePath(QStringLiteral("second.part"));
        m_harness->phone().setReply("POST", "/breakpointTransmission", resumeAt(0));
        FakeRoute slow{"POST", "/uploadfile", {reply(200)}, firstPart, kPausedReadChunk, kPausedReadPauseMs};
        m_harness->phone().setRoute(slow);

        QCOMPARE(gdbusCall(QStringLiteral("uploadFile"), {path, QString::number(kContext)}), QStringLiteral("()"));
        // The pause has to hit a body under way. The first block is 1,024,000 of 25,165,824 bytes,
        // 4.07 percent, which is reported as 5.
        QTRY_VERIFY_WITH_TIMEOUT(resultsOf(*m_results).contains(QStringLiteral("50005 5 0")), kReachMs);
        const QString taskId = QString::number(m_results->first().at(0).value<TransferResult>().taskId);
        QCOMPARE(gdbusCall(QStringLiteral("pauseUploadFile"), {path, QString::number(kContext), taskId}),
                 QStringLiteral("()"));
        // The phone notices the broken body once it has read what the socket buffers held.
        QVERIFY(m_harness->phone().waitForRequests(2, kReachMs));
        QVERIFY(m_harness->waitIdle(1));
        // A pause ends the attempt without a result.
        const QStringList paused = resultsOf(*m_results);
        // Neither a closing code from 50000 to 50002 nor progress of 100 may appear: the latter
        // would mean the body went out whole before the pause.
        QVERIFY2(paused.filter(QRegularExpression(QStringLiteral("^5000[0-2]|^50005 100"))).isEmpty(),
                 qPrintable(paused.join(',')));

        // The resume point is what the phone really stored, which can be less than what was sent;
        // resuming from the last reported progress could leave a gap.
        const qint64 held = QFileInfo(firstPart).size();
        QVERIFY(held > 0 && held < QFileInfo(path).size());
        m_harness->phone().setReply("POST", "/breakpointTransmission", resumeAt(held));
        m_harness->phone().setRoute({"POST", "/uploadfile", {reply(200)}, secondPart});
        // Without this, first() below would still find the start line of the paused attempt.
        m_results->clear();
        QCOMPARE(gdbusCall(QStringLiteral("reUploadFile"), {path, QString::number(kContext), taskId}),
                 QStringLiteral("()"));

        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(resultsOf(*m_results).first(), QStringLiteral("50003 0 0"));
        QCOMPARE(resultsOf(*m_results).last(), QStringLiteral("50000 0 6"));
        // Fed one after the other, the parts give the source's SHA-1 only if they meet without a
        // gap or an overlap.
        QCryptographicHash assembled(QCryptographicHash::Sha1);
        assembled.addData(readFileBytes(firstPart));
        assembled.addData(readFileBytes(secondPart));
        QCOMPARE(QString::fromLatin1(assembled.result().toHex()), fileSha1Hex(path));
    }

    void pauseWhileLookingForThePhone()
    {
        const QString path = writeFile(QStringLiteral("reconnecting.bin"), 3000);
        m_harness->phone().setReply("POST", "/breakpointTransmission", resumeAt(0));
        // The first upload request is dropped and the retry would be accepted, so only the pause
        // can keep the upload from finishing.
        m_harness->phone().setRoute({"POST", "/uploadfile", {FakeReply::dropped(), reply(200)}});
        // The search for the phone after the dropped attempt grants again: that grant waits until the pause was asked.
        HeldPhoneRequest grant(m_harness->phone(), "/grant", 1);

        m_harness->service().uploadFile(path, kContext);
        QTRY_VERIFY_WITH_TIMEOUT(grant.reached(), kReachMs);
        const quint64 taskId = m_results->first().at(0).value<TransferResult>().taskId;
        // Asked while the grant is held, so the pause surely falls between the two attempts;
        // releasing the grant earlier would let the retry race it.
        m_harness->service().pauseUploadFile(path, kContext, taskId);
        grant.release();

        QVERIFY(m_harness->waitIdle(1));
        // The first body went whole before the phone dropped it; the paused retry ends quietly before its first block.
        const QString started = QStringLiteral("50003 0 0");
        QCOMPARE(resultsOf(*m_results), (QStringList{started, QStringLiteral("50005 100 0"), started}));
    }

    void cancelStopsTheUpload_data()
    {
        // Both rows expect the same outcome: the cancel takes effect here whatever the phone says
        // to it.
        QTest::addColumn<FakeReply>("cancelReply");
        QTest::newRow("refused") << reply(500);
        QTest::newRow("unanswered") << FakeReply::silence();
    }

    void cancelStopsTheUpload()
    {
        QFETCH(FakeReply, cancelReply);
        const QString path = writeFile(QStringLiteral("cancelled.bin"), 24 * 1024 * 1024);
        m_harness->phone().setReply("POST", "/breakpointTransmission", resumeAt(0));
        m_harness->phone().setRoute({"POST", "/uploadfile", {reply(200)}, QString(), kSlowReadChunk, kSlowReadPauseMs});
        m_harness->phone().setReply("POST", "/cancelupload", cancelReply);
        // The cancel reports on another transport than the upload it stops, so it needs its own
        // recorder.
        SignalRecorder cancels(&m_harness->transport(3), &RoTransService::sigTransferResult);

        m_harness->service().uploadFile(path, kContext);
        QTRY_VERIFY(resultsOf(*m_results).contains(QStringLiteral("50005 5 0")));
        const quint64 taskId = m_results->first().at(0).value<TransferResult>().taskId;
        // Marks where the results from before the cancel end, so that only the later ones are
        // judged.
        const int before = m_results->size();
        m_harness->service().cancelUpload(QString::number(taskId), kContext);

        QVERIFY(m_harness->waitIdle(3));
        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(resultsOf(cancels), QStringList{QStringLiteral("50006 0 0")});
        QCOMPARE(cancels.first().at(0).value<TransferResult>().taskId, taskId);
        // At most the progress of blocks already on their way.
        for (const QString& later : resultsOf(*m_results).mid(before)) {
            QVERIFY2(later.startsWith(QLatin1String("50005")) && later != QLatin1String("50005 100 0"),
                     qPrintable(later));
        }
        const FakeRequest cancel = lastRequestTo(m_harness->phone(), "/cancelupload");
        QCOMPARE(cancel.header("uploadtime"), QByteArray::number(taskId));
        // The cancel is sent without the ticket header.
        QVERIFY(cancel.header("X-KESH-Ticket").isEmpty());
        // The service must not keep the task marked as cancelled once the upload has ended.
        QVERIFY(!RoFileServiceTestAccess::cancels(m_harness->service()).contains(taskId));
    }

    void refusedResumeQuery()
    {
        const QString path = writeFile(QStringLiteral("refused.bin"), 100);
        m_harness->phone().setReply("POST", "/breakpointTransmission", reply(401));

        m_harness->service().uploadFile(path, kContext);

        QVERIFY(m_harness->waitIdle(1));
        // A 401 to the resume query gives two results, both with context 0, and no start line; the
        // body is never offered.
        QCOMPARE(resultsOf(*m_results), (QStringList{QStringLiteral("160001 0 0"), QStringLiteral("50002 0 0")}));
        QCOMPARE(requestsTo(m_harness->phone(), "/uploadfile"), 0);
    }

    void resumePointBeyondTheFile()
    {
        const QString path = writeFile(QStringLiteral("short.bin"), 100);
        // Ten bytes past the end of a file of 100: there is no valid place to read from, so the
        // upload fails before its start line and sends no body.
        m_harness->phone().setReply("POST", "/breakpointTransmission", resumeAt(110));

        m_harness->service().uploadFile(path, kContext);

        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(resultsOf(*m_results), QStringList{QStringLiteral("50001 0 6")});
        QCOMPARE(requestsTo(m_harness->phone(), "/uploadfile"), 0);
    }

    void changeUnderTheBody_data()
    {
        QTest::addColumn<bool>("shrinkFile");
        QTest::newRow("file cut to 0 bytes") << true;
        QTest::newRow("no phone matched") << false;
    }

    void changeUnderTheBody()
    {
        QFETCH(bool, shrinkFile);
        const QString path = writeFile(QStringLiteral("changing.bin"), 32 * 1024 * 1024);
        m_harness->phone().setReply("POST", "/breakpointTransmission", resumeAt(0));
        m_harness->phone().setRoute({"POST", "/uploadfile", {reply(200)}, QString(), kSlowReadChunk, kSlowReadPauseMs});
        // Taken before the upload, so that the comparison at the end shows whether the failure set
        // off a search for the phone.
        const int queries = m_harness->mdns().queryCount();

        m_harness->service().uploadFile(path, kContext);
        // The first block is 1,024,000 of 33,554,432 bytes, 3.05 percent, reported as 4; most of
        // the body is still to come when the change is made.
        QTRY_VERIFY(resultsOf(*m_results).contains(QStringLiteral("50005 4 0")));
        if (shrinkFile) {
            QVERIFY(QFile::resize(path, 0));
        } else {
            RoFileServiceTestAccess::setStatus(m_harness->service(), TransServiceHost::StatusWaiting);
        }

        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(resultsOf(*m_results).last(), QStringLiteral("50001 0 6"));
        // The failure is reported once, not again by a retry.
        QCOMPARE(resultsOf(*m_results).filter(QStringLiteral("50001")).size(), 1);
        QCOMPARE(m_harness->mdns().queryCount(), queries);
    }

    void openedFileCopy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tagged");
        QTest::addColumn<QString>("code");

        QTest::newRow("taken") << 200 << true << ResultCode::UploadDone;
        QTest::newRow("changed on the phone") << 409 << false << kCacheFileConflict;
        QTest::newRow("refused") << 500 << false << ResultCode::DownloadRefused;
    }

    void openedFileCopy()
    {
        QFETCH(int, status);
        QFETCH(bool, tagged);
        QFETCH(QString, code);
        const QString path = writeFile(QStringLiteral("opened.txt"), 5000);
        m_harness->phone().setReply("POST", "/uploadfile", reply(status));
        // This result is a type of its own, so the recorder is given a function that turns it into
        // text.
        SignalRecorder cached(&m_harness->transport(3), {{"CacheResult", &cacheResultText}});
        const quint64 handle = 0xABC;

        // The copy starts from the monitor's signal instead of a call to the service, and the
        // handle in the task comes back as the context of the result, 2748 in decimal.
        emit m_harness->monitor().sigCacheTask(
            {0, ETT_UploadCache, path, QStringLiteral("/sd/é.txt"), handle, QStringLiteral("tag-1")});

        QVERIFY(m_harness->waitIdle(3));
        // On success the tag is the SHA-1 of the local file; the other replies leave it empty,
        // which reads as "[]".
        const QString etag = tagged ? fileSha1Hex(path) : QString();
        QCOMPARE(cached.eventsOf({QStringLiteral("sigCacheResult")}),
                 QStringList{QStringLiteral("sigCacheResult(%1 [%2] %3)").arg(code, etag).arg(handle)});
        const FakeRequest upload = lastRequestTo(m_harness->phone(), "/uploadfile");
        // The phone's path travels twice: here as plain UTF-8, and in "name" percent-encoded with
        // its slashes as %2F.
        QCOMPARE(upload.header("zhongguo"), QStringLiteral("/sd/é.txt").toUtf8());
        QCOMPARE(upload.header("name"), QByteArray("%2Fsd%2F%C3%A9.txt"));
        // The tag given with the task goes to the phone unchanged, as the condition under which it
        // may replace its file.
        QCOMPARE(upload.header("If-Match"), QByteArray("tag-1"));
        QCOMPARE(upload.bodySha256, sha256Of(readFileBytes(path)));
        // An opened file is sent whole, without asking for a resume point.
        QCOMPARE(requestsTo(m_harness->phone(), "/breakpointTransmission"), 0);
    }

private:
    // Declared before the recorder, so that it is destroyed after it.
    std::unique_ptr<SessionHarness> m_harness;
    std::unique_ptr<SignalRecorder> m_results;
};

QTEST_MAIN(TestPhoneUploads)
#include "tst_phone_uploads.moc"
