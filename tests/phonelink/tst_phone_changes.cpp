// Thumbnails, a shared text, and the rename and delete of phone files with the fake phone, and the end of a session
// while a rename looks for the phone again.
#include "core/rofileservice.h"
#include "phonelink/rotransservice.h"
#include "resultcodes.h"
#include "sessionharness.h"

#include <QElapsedTimer>
#include <QtTest>

// Lets lists of replies travel through QVariant as columns of the test tables. It has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// Written into the settings by initTestCase. It is short because the rows with a silent phone have
// to wait for it to run out, and the limit in thumbnailTable is worked out from it.
constexpr int kRequestTimeoutMs = 300;
// Handed to the service with a request and expected back in its result line, which ties the result
// to the request.
constexpr quint64 kContext = 5;
const QStringList kResults{QStringLiteral("sigTransferResult")};
const QString kInterrupted = QStringLiteral("SigInterrupt(0, , 0)");

FakeReply reply(int status, const QByteArray& body = QByteArray())
{
    FakeReply answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

// SignalRecorder hands over the argument as an untyped pointer, so this must be registered for
// CacheResult and nothing else. The text is type, code, context and tag, as in "19 80000 2748 []",
// where the brackets make an empty tag visible.
QString cacheResult(const void* value)
{
    const auto* cached = static_cast<const CacheResult*>(value);
    return QStringLiteral("%1 %2 %3 [%4]").arg(cached->type).arg(cached->code).arg(cached->context).arg(cached->etag);
}

} // namespace

// Each test scripts the fake phone's replies, starts one action, waits until the transport is
// idle, and then compares the recorded signals and the requests that the phone received. The order
// matters: replies and recorders are in place before the action, and nothing is compared before
// the work is done.
class TestPhoneChanges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SessionHarness::loadSettings(QStringLiteral("[timers]\nphoneRequestTimeoutMs=%1\n").arg(kRequestTimeoutMs));
    }

    void init()
    {
        m_harness = std::make_unique<SessionHarness>();
        QVERIFY(m_harness->startPaired());
    }

    void cleanup() { m_harness.reset(); }

    void thumbnailTable_data()
    {
        QTest::addColumn<QList<FakeReply>>("replies");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("written"); // null: no target file
        QTest::addColumn<QStringList>("results");

        const QString target = QStringLiteral("thumbs/a.png");
        // The byte 0x89 makes the body invalid as UTF-8, so a thumbnail that passed through text
        // on its way would not compare equal. The escape ends before the P, which is no hex digit.
        QTest::newRow("200") << QList<FakeReply>{reply(200, "\x89PNG thumbnail")} << target
                             << QByteArray("\x89PNG thumbnail") << QStringList();
        // A refusal or an error leaves no file and sends no result; of the failures in this table,
        // just silence and an unwritable target are reported.
        QTest::newRow("417") << QList<FakeReply>{reply(417, "refused")} << target << QByteArray() << QStringList();
        QTest::newRow("500") << QList<FakeReply>{reply(500, "<html>error</html>")} << target << QByteArray()
                             << QStringList();
        QTest::newRow("silence") << QList<FakeReply>{FakeReply::silence()} << target << QByteArray() << givenUpLines();
        // The folder "missing" is not created by the test, so the phone's good answer cannot be
        // stored.
        QTest::newRow("unwritable target")
            << QList<FakeReply>{reply(200, "png")} << QStringLiteral("missing/a.png") << QByteArray()
            << QStringList{transferLine(ResultCode::ThumbnailTargetUnwritable)};
    }

    void thumbnailTable()
    {
        QFETCH(QList<FakeReply>, replies);
        QFETCH(QString, target);
        QFETCH(QByteArray, written);
        QFETCH(QStringList, results);
        // Creates the folder for the rows that write to "thumbs"; the unwritable row points
        // elsewhere.
        QVERIFY(QDir::home().mkpath(QStringLiteral("thumbs")));
        const QString path = QDir::home().filePath(target);
        QFile::remove(path); // the table's rows share one home
        m_harness->phone().setRoute({"GET", "/downloadfile", replies, QString()});

        m_harness->service().thumbnail(QStringLiteral("/sd/ä b.jpg"), path, kContext);

        // With a request timeout of 300 ms the limit is 11 * 300 + 5000 = 8300 ms, which leaves
        // the silent row time to give up.
        QVERIFY(m_harness->waitIdle(2, 11 * kRequestTimeoutMs + 5000));
        QCOMPARE(m_harness->events().eventsOf(kResults), results);
        // A null array in the table means that no file may exist. The comparison of the content
        // below cannot tell this, as a null and an empty array compare equal.
        QCOMPARE(QFile::exists(path), !written.isNull());
        QCOMPARE(readFileBytes(path), written);
        // No partial file may be left beside the target, whether the download succeeded or failed.
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
        for (const FakeRequest& request : m_harness->phone().requests()) {
            if (request.path == "/downloadfile") {
                // The path travels as percent-encoded UTF-8: "/" becomes %2F, the space %20, and
                // "ä" its two bytes %C3%A4. The loop checks all download requests, so repeated
                // ones must carry the same headers.
                QCOMPARE(request.header("name"), QByteArray("%2Fsd%2F%C3%A4%20b.jpg"));
                QCOMPARE(request.header("type"), QByteArray("thumbnails"));
            }
        }
    }

    void sharedText_data()
    {
        QTest::addColumn<QList<FakeReply>>("replies");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("requests");

        QTest::newRow("taken") << QList<FakeReply>{reply(200)} << ResultCode::TextSent << 1;
        // An error status is a final answer and is not tried again, so one request is expected.
        // Silence leads to a second request, as the next row shows.
        QTest::newRow("refused") << QList<FakeReply>{reply(500)} << ResultCode::TextNotSent << 1;
        QTest::newRow("taken inside the loop")
            << QList<FakeReply>{FakeReply::silence(), reply(200)} << ResultCode::TextSent << 2;
    }

    void sharedText()
    {
        QFETCH(QList<FakeReply>, replies);
        QFETCH(QString, code);
        QFETCH(int, requests);
        const QString saved = QDir::home().filePath(QStringLiteral("shared.txt"));
        // The fake phone stores the body it receives in this file, which is read back below.
        m_harness->phone().setRoute({"POST", "/sharetext", replies, saved});
        QSignalSpy results(&m_harness->service(), &RoFileService::sigTransferResult);

        // The numbers 9 and 77 differ so that a mix-up would show: 77 must return as the result's
        // taskId and 9 as the signal's second argument.
        m_harness->service().shareText(QStringLiteral("héllo\nwörld"), 9, 77);

        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(results.size(), 1);
        const TransferResult sent = results.first().at(0).value<TransferResult>();
        QCOMPARE(sent.code, code);
        QCOMPARE(sent.taskId, 77ULL);
        QCOMPARE(results.first().at(1).toULongLong(), 9ULL);
        QCOMPARE(requestsTo(m_harness->phone(), "/sharetext"), requests);
        // The accents and the line break show that the text arrives as UTF-8 and unchanged.
        QCOMPARE(QString::fromUtf8(readFileBytes(saved)), QStringLiteral("héllo\nwörld"));
        QCOMPARE(lastRequestTo(m_harness->phone(), "/sharetext").header("Content-Type"), QByteArray("text/plain"));
    }

    void renameAndDelete_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QList<FakeReply>>("replies");
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QStringList>("results");

        // In the form, spaces become %20 rather than "+", and newname is the bare new name without
        // the folder. A delete sends the same filename field alone.
        const QByteArray renameForm("filename=%2Fsd%2Fa%20b%2Fc.txt&newname=d%20e.txt");
        const QByteArray deleteForm("filename=%2Fsd%2Fa%20b%2Fc.txt");
        QTest::newRow("renamed") << true << QList<FakeReply>{reply(200)} << renameForm
                                 << QStringList{transferLine(ResultCode::RenameDone, kContext)};
        // When a retry succeeds, the regained connection is reported before the rename. In the
        // next row the retry is refused, and the failure is the single line.
        QTest::newRow("renamed on a retry")
            << true << QList<FakeReply>{FakeReply::silence(), reply(200)} << renameForm
            << QStringList{transferLine(ResultCode::Reconnected), transferLine(ResultCode::RenameDone, kContext)};
        QTest::newRow("refused on a retry") << true << QList<FakeReply>{FakeReply::silence(), reply(404)} << renameForm
                                            << QStringList{transferLine(ResultCode::RenameFailed, kContext)};
        QTest::newRow("deleted") << false << QList<FakeReply>{reply(200)} << deleteForm
                                 << QStringList{transferLine(ResultCode::DeleteDone, kContext)};
        QTest::newRow("delete refused") << false << QList<FakeReply>{reply(500)} << deleteForm
                                        << QStringList{transferLine(ResultCode::DeleteFailed, kContext)};
    }

    void renameAndDelete()
    {
        QFETCH(bool, rename);
        QFETCH(QList<FakeReply>, replies);
        QFETCH(QByteArray, form);
        QFETCH(QStringList, results);
        const QString phonePath = QStringLiteral("/sd/a b/c.txt");
        const QByteArray route = rename ? "/renamefile" : "/deletefile";
        m_harness->phone().setRoute({"POST", route, replies, QString()});
        QSignalSpy sent(&m_harness->service(), &RoFileService::sigTransferResult);

        if (rename) {
            m_harness->service().renameFile(phonePath, QStringLiteral("d e.txt"), kContext);
        } else {
            m_harness->service().deleteFile(phonePath, kContext);
        }

        QVERIFY(m_harness->waitIdle(3));
        QCOMPARE(m_harness->events().eventsOf(kResults), results);
        // The result names the path the file had before, for a rename too. The last signal is
        // taken because a Reconnected line can come first.
        QCOMPARE(sent.last().at(0).value<TransferResult>().info, phonePath);
        // The last request is checked, so on the rows with a retry it is the repeated request that
        // must still carry the full form.
        const FakeRequest last = lastRequestTo(m_harness->phone(), route);
        QCOMPARE(last.body, form);
        QCOMPARE(last.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    }

    void cachedCopyChanges_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("cached");
        QTest::addColumn<QStringList>("monitorCalls");

        // A rename ends in updateWatch with the handle whether the phone accepted it or not; a
        // delete makes no call to the monitor. Success and refusal differ in the last digit of the
        // code, 80000 against 80001.
        QTest::newRow("renamed") << int(ETT_RenameCache) << 200 << "19 80000 2748 []"
                                 << QStringList{QStringLiteral("updateWatch(2748, )")};
        QTest::newRow("rename refused") << int(ETT_RenameCache) << 404 << "19 80001 2748 []"
                                        << QStringList{QStringLiteral("updateWatch(2748, )")};
        QTest::newRow("deleted") << int(ETT_DeleteCache) << 200 << "20 90000 2748 []" << QStringList();
        QTest::newRow("delete refused") << int(ETT_DeleteCache) << 500 << "20 90001 2748 []" << QStringList();
    }

    void cachedCopyChanges()
    {
        QFETCH(int, type);
        QFETCH(int, status);
        QFETCH(QString, cached);
        QFETCH(QStringList, monitorCalls);
        m_harness->phone().setReply("POST", type == ETT_RenameCache ? "/renamefile" : "/deletefile", reply(status));
        // Attached before the task is emitted, so the answer cannot be missed.
        SignalRecorder changes(&m_harness->transport(3), {{"CacheResult", &cacheResult}});
        // 0xABC is 2748 in decimal, the number that the table expects as the context and in the
        // updateWatch call.
        const quint64 handle = 0xABC;

        // The request enters through the monitor's signal, not through a method of the service,
        // and its outcome must come back as sigCacheResult.
        emit m_harness->monitor().sigCacheTask(
            {0, type, QStringLiteral("/sd/a.txt"), QStringLiteral("b.txt"), handle, QString()});

        QVERIFY(m_harness->waitIdle(3));
        QCOMPARE(changes.eventsOf({QStringLiteral("sigCacheResult")}),
                 QStringList{QStringLiteral("sigCacheResult(%1)").arg(cached)});
        QCOMPARE(m_harness->monitor().calls, monitorCalls);
        // These changes come from a cached copy, so the ordinary transfer result must stay silent.
        QVERIFY(m_harness->events().eventsOf(kResults).isEmpty());
    }

    void sessionEndStopsRenameLoop()
    {
        // The phone stays silent for the whole test, so the rename can never finish by itself and
        // the end of the session has to stop it.
        m_harness->phone().setReply("POST", "/renamefile", FakeReply::silence());
        m_harness->service().renameFile(QStringLiteral("/sd/a.txt"), QStringLiteral("b.txt"), kContext);
        // The first attempt and a retry: the loop runs.
        QTRY_VERIFY(requestsTo(m_harness->phone(), "/renamefile") >= 2);

        QElapsedTimer timer;
        timer.start();
        // The call goes over the bus and returns when the session has ended, so its duration shows
        // how long the loop held that up. Under 1000 ms, it cannot have waited for many more
        // timeouts of 300 ms.
        QCOMPARE(gdbusCall(QStringLiteral("interrupt"), {QStringLiteral("true"), QStringLiteral("0")}),
                 QStringLiteral("()"));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

        // The session's end joined the loop's worker: all it sent is in.
        QVERIFY(m_harness->transport(3).queue().workersFinished());
        // Delivers what the worker may have queued before it ended; without this a late result
        // would go unnoticed by the next check.
        QCoreApplication::processEvents();
        // A rename cut off by the end of the session reports neither success nor failure. The one
        // interrupt line is all that the user's side gets.
        QCOMPARE(m_harness->events().eventsOf(kResults), QStringList());
        QCOMPARE(m_harness->events().count(kInterrupted), 1);
    }

private:
    std::unique_ptr<SessionHarness> m_harness;
};

QTEST_MAIN(TestPhoneChanges)
#include "tst_phone_changes.moc"
