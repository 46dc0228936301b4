// Transfer jobs on a fake link: the one stop test of every job and of a run of several, and the stop that ends a
// job's pause; downloads from the fake phone: delivered, refused, unanswered, stopped during the body, into the cache
// of opened files, and as files of a copy batch; uploads to it: delivered with their progress, stopped by a cancel
// of their folder, and ended by a file that got shorter.
#include "fakejoblink.h"
#include "fakephone.h"
#include "fixturefiles.h"
#include "phonelink/downloadjob.h"
#include "phonelink/uploadjob.h"
#include "resultcodes.h"
#include "utils/daemonrecords.h"
#include "utils/daemonsettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

// Checks when a transfer job must stop, and what downloads and uploads leave behind when they
// finish, fail or are broken off. Tests set the flags and cancel marks of the fake link, run a job
// against the fake phone, and compare its return value, its reported codes and the files on disk.
// To break off a body at a known point, they act from the callback that the job calls for each
// piece of it. The link and the downloads folder are renewed before each test, but the phone's
// recorded requests are not, so tests look at the last request only.
Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(DownloadJob::End)
Q_DECLARE_METATYPE(TransferJob::Stop)

namespace {

// Task, batch and context have different values, so a job that looked for the wrong id or reported
// the wrong one would be noticed.
constexpr quint64 kTaskId = 41;
constexpr quint64 kBatchId = 42;
constexpr quint64 kContext = 8;

// A job of a test, whose mark id and match rule the test sets.
class ProbeJob : public TransferJob
{
public:
    using TransferJob::pause;
    using TransferJob::stopWith;
    using TransferJob::TransferJob;
};

FakeReply answer(int status, const QByteArray& body, const FakeHeaders& headers = {})
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = headers;
    return reply;
}

// The name may contain a folder, which is not created here; the row with "gone/a.jpg" depends on
// that.
QString target(const QString& name)
{
    return QDir::homePath() + QStringLiteral("/downloads/") + name;
}

// A missing file and an empty one both give an empty array, so tests that must tell them apart
// also ask whether the file exists.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The codes of the transfer results a spy recorded.
QStringList codes(const QSignalSpy& spy)
{
    QStringList list;
    for (const QList<QVariant>& arguments : spy) {
        list.append(arguments.at(0).value<TransferResult>().code);
    }
    return list;
}

} // namespace

class TestTransferJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerDaemonRecordTypes();
        // A phone that does not answer holds a test up for 2 s at most per request, by this timer.
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[timers]\nphoneRequestTimeoutMs=2000\n")));
        QVERIFY(m_phone.start());
    }

    void init()
    {
        // A file left by an earlier test would change which free name a download picks and would
        // break the check for an empty folder. The folder is made again at once, as downloads need
        // it to exist.
        QDir(QDir::homePath() + QStringLiteral("/downloads")).removeRecursively();
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/downloads")));
        m_link = std::make_unique<FakeJobLink>(m_phone.baseUrl());
    }

    // In these rows marked is the id with a cancel mark, 0 for none; markId is the id the job
    // looks for; whenUnmatched says whether losing the phone's match ends the job. The last two
    // rows set several conditions at once and so fix the order: interrupted, then cancelled, then
    // unmatched.
    void stopTest_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<quint64>("marked");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<quint64>("markId");
        QTest::addColumn<bool>("whenUnmatched");
        QTest::addColumn<TransferJob::Stop>("expected");
        using Stop = TransferJob::Stop;
        QTest::newRow("running") << false << false << quint64(0) << true << kTaskId << true << Stop::None;
        QTest::newRow("transport stops") << true << false << quint64(0) << true << kTaskId << true << Stop::Stopped;
        QTest::newRow("session interrupted")
            << false << true << quint64(0) << true << kTaskId << true << Stop::Interrupted;
        QTest::newRow("own id marked") << false << false << kTaskId << true << kTaskId << true << Stop::Cancelled;
        // The mark 7 belongs to neither the task nor the batch, so it must not end the job.
        QTest::newRow("another id marked") << false << false << quint64(7) << true << kTaskId << true << Stop::None;
        QTest::newRow("batch's id marked")
            << false << false << kBatchId << true << kBatchId << false << Stop::Cancelled;
        QTest::newRow("phone no longer matched")
            << false << false << quint64(0) << false << kTaskId << true << Stop::Unmatched;
        // A file of a batch leaves the match to others: with whenUnmatched false, an unmatched
        // phone does not end it.
        QTest::newRow("unmatched, a batch's file")
            << false << false << quint64(0) << false << kBatchId << false << Stop::None;
        QTest::newRow("interrupted before cancelled")
            << false << true << kTaskId << false << kTaskId << true << Stop::Interrupted;
        QTest::newRow("cancelled before unmatched")
            << false << false << kTaskId << false << kTaskId << true << Stop::Cancelled;
    }

    void stopTest()
    {
        QFETCH(bool, stopped);
        QFETCH(bool, interrupted);
        QFETCH(quint64, marked);
        QFETCH(bool, matched);
        QFETCH(quint64, markId);
        QFETCH(bool, whenUnmatched);
        QFETCH(TransferJob::Stop, expected);
        ProbeJob job(*m_link, {kTaskId, ETT_Download, QString(), QString(), kContext, false});
        // Sets the id and the match rule that stopReason() and takeCancel() go by, so it comes
        // before the questions.
        job.stopWith(markId, whenUnmatched);
        if (stopped) {
            job.stop();
        }
        m_link->interrupted = interrupted;
        m_link->matched = matched;
        if (marked != 0) {
            m_link->cancels().mark(marked);
        }
        QCOMPARE(job.stopReason(), expected);
        // Asking takes nothing: only takeCancel removes the mark.
        QCOMPARE(job.stopReason(), expected);
        // True only where the job's own id was marked. In the row with mark 7 and markId 41
        // nothing is taken.
        QCOMPARE(job.takeCancel(), marked != 0 && marked == markId);
        QVERIFY(!m_link->cancels().contains(markId));
    }

    // Each row runs on a job that was already stopped, so stopReason() always says Stopped, while
    // sessionStop() must name the reason beneath it, or None.
    void sessionStopLeavesOutTheTransportStop_data()
    {
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<TransferJob::Stop>("expected");
        using Stop = TransferJob::Stop;
        QTest::newRow("nothing else") << false << false << true << Stop::None;
        // All three session conditions hold here, and the interruption wins.
        QTest::newRow("session interrupted") << true << true << false << Stop::Interrupted;
        QTest::newRow("own id marked") << false << true << false << Stop::Cancelled;
        QTest::newRow("phone no longer matched") << false << false << false << Stop::Unmatched;
    }

    void sessionStopLeavesOutTheTransportStop()
    {
        QFETCH(bool, interrupted);
        QFETCH(bool, marked);
        QFETCH(bool, matched);
        QFETCH(TransferJob::Stop, expected);
        ProbeJob job(*m_link, {kTaskId, ETT_Download, QString(), QString(), kContext, false});
        job.stop();
        m_link->interrupted = interrupted;
        m_link->matched = matched;
        if (marked) {
            m_link->cancels().mark(kTaskId);
        }
        QCOMPARE(job.stopReason(), TransferJob::Stop::Stopped);
        QCOMPARE(job.sessionStop(), expected);
        // The transport stop does not use up the cancel mark; it is there to be taken afterwards.
        QCOMPARE(job.takeCancel(), marked);
    }

    // The test a run of several jobs asks between them, with the same order as a job's.
    void runStopTest_data()
    {
        // The columns whenInterrupted and whenUnmatched are switches of the caller: a condition
        // that holds but was not asked for gives None, as in the two rows named "not asked".
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<quint64>("marked");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<bool>("whenInterrupted");
        QTest::addColumn<bool>("whenUnmatched");
        QTest::addColumn<TransferJob::Stop>("expected");
        using Stop = TransferJob::Stop;
        QTest::newRow("running") << false << quint64(0) << true << true << true << Stop::None;
        QTest::newRow("session interrupted") << true << quint64(0) << true << true << false << Stop::Interrupted;
        QTest::newRow("interrupted, not asked") << true << quint64(0) << true << false << false << Stop::None;
        QTest::newRow("run's id marked") << false << kBatchId << true << true << false << Stop::Cancelled;
        QTest::newRow("another id marked") << false << kTaskId << true << true << false << Stop::None;
        QTest::newRow("interrupted before cancelled") << true << kBatchId << true << true << false << Stop::Interrupted;
        QTest::newRow("unmatched") << false << quint64(0) << false << true << true << Stop::Unmatched;
        QTest::newRow("unmatched, not asked") << false << quint64(0) << false << true << false << Stop::None;
        QTest::newRow("cancelled before unmatched") << false << kBatchId << false << true << true << Stop::Cancelled;
    }

    // Uses the static forms, which take the link and the run's id and need no job object.
    void runStopTest()
    {
        QFETCH(bool, interrupted);
        QFETCH(quint64, marked);
        QFETCH(bool, matched);
        QFETCH(bool, whenInterrupted);
        QFETCH(bool, whenUnmatched);
        QFETCH(TransferJob::Stop, expected);
        m_link->interrupted = interrupted;
        m_link->matched = matched;
        if (marked != 0) {
            m_link->cancels().mark(marked);
        }
        QCOMPARE(TransferJob::sessionStop(*m_link, kBatchId, whenInterrupted, whenUnmatched), expected);
        // Asked twice because asking must not take the mark; takeCancel() below still has to find
        // it.
        QCOMPARE(TransferJob::sessionStop(*m_link, kBatchId, whenInterrupted, whenUnmatched), expected);
        // Tells the bare state of the session whatever whenInterrupted says, so in the row
        // "interrupted, not asked" it is true while sessionStop() gives None.
        QCOMPARE(TransferJob::sessionInterrupted(*m_link), interrupted);
        QCOMPARE(TransferJob::takeCancel(*m_link, kBatchId), marked == kBatchId);
        QVERIFY(!m_link->cancels().contains(kBatchId));
        // Taking the run's mark must leave a mark on another id alone, or cancelling a run would
        // lose the cancel of a single task.
        QCOMPARE(m_link->cancels().contains(kTaskId), marked == kTaskId);
    }

    void stopWakesThePause_data()
    {
        QTest::addColumn<bool>("stoppedBefore");
        QTest::newRow("stopped during the pause") << false;
        QTest::newRow("stopped before it") << true;
    }

    // Pauses for a minute on a second thread and stops the job. The pause returns false when it
    // was cut short, and a stop made before it must count too, since a job may be stopped just
    // before it begins to wait.
    void stopWakesThePause()
    {
        QFETCH(bool, stoppedBefore);
        ProbeJob job(*m_link, {kTaskId, ETT_Download, QString(), QString(), kContext, false});
        if (stoppedBefore) {
            job.stop();
        }
        QElapsedTimer running;
        running.start();
        std::atomic_bool began{false};
        // Starts as true, the value of a pause that lasted, so the check passes only if pause()
        // really returned false.
        std::atomic_bool lasted{true};
        std::thread pausing([&] {
            began = true;
            lasted = job.pause(std::chrono::minutes(1));
        });
        QTRY_VERIFY(began);
        // In the row stopped before the pause this is a second stop, which must change nothing.
        job.stop();
        pausing.join();
        QVERIFY(!lasted);
        // The limit of 2 s lies far below the minute asked for, so a pause that ran its course
        // cannot pass.
        QVERIFY2(running.elapsed() < 2000, qPrintable(QString::number(running.elapsed())));
        QCOMPARE(job.stopReason(), TransferJob::Stop::Stopped);
    }

    // The end tells how the exchange went and the codes tell what the user hears, so the two can
    // differ.
    void download_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("name");
        QTest::addColumn<DownloadJob::End>("end");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QByteArray>("written");
        using End = DownloadJob::End;
        QTest::newRow("delivered") << answer(200, "photo bytes", {{"ETag", "e1"}}) << QStringLiteral("a.jpg")
                                   << End::Answered << QStringList{ResultCode::DownloadDone}
                                   << QByteArray("photo bytes");
        // A refusal is still End::Answered, because the phone did reply; only the code marks it as
        // refused, and the text of the error must not land in the target.
        QTest::newRow("refused") << answer(404, "not here") << QStringLiteral("a.jpg") << End::Answered
                                 << QStringList{ResultCode::DownloadRefused} << QByteArray();
        // Without a reply the job reports nothing and leaves it to its caller to decide what
        // follows.
        QTest::newRow("no reply") << FakeReply::dropped() << QStringLiteral("a.jpg") << End::NoReply << QStringList()
                                  << QByteArray();
        // The folder "gone" does not exist and the job must not create it; here the job reports
        // the failure itself, although the phone answered 200.
        QTest::newRow("target folder missing")
            << answer(200, "photo bytes") << QStringLiteral("gone/a.jpg") << End::Unwritable
            << QStringList{ResultCode::DownloadTargetUnwritable} << QByteArray();
    }

    void download()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, name);
        QFETCH(DownloadJob::End, end);
        QFETCH(QStringList, results);
        QFETCH(QByteArray, written);
        m_phone.setReply("GET", "/downloadfile", reply);
        DownloadJob job(*m_link, {kTaskId, ETT_Download, QStringLiteral("/DCIM/a.jpg"), target(name), kContext, false},
                        false);
        QSignalSpy transferResults(&job, &DownloadJob::sigTransferResult);

        QCOMPARE(job.run(false, [] {}), end);
        QCOMPARE(codes(transferResults), results);
        for (const QList<QVariant>& arguments : transferResults) {
            QCOMPARE(arguments.at(1).toULongLong(), kContext);
        }
        QCOMPARE(contents(target(name)), written);
        // The data first goes to a ".part" file beside the target, so none may remain, whether the
        // download was delivered or failed.
        QVERIFY(!QFile::exists(target(name) + QStringLiteral(".part")));
        // The path travels percent-encoded in a header, each "/" as "%2F". The last request is
        // taken because those of earlier rows are still recorded.
        QCOMPARE(m_phone.requests().last().header("name"), QByteArray("%2FDCIM%2Fa.jpg"));
    }

    // The older file must survive: a.jpg is taken, so the new data goes to a(1).jpg, and the
    // result names that path so that the user is shown the right file.
    void downloadToATakenNameGetsAFreeOne()
    {
        QVERIFY(writeFile(target(QStringLiteral("a.jpg")), "older"));
        m_phone.setReply("GET", "/downloadfile", answer(200, "newer"));
        DownloadJob job(*m_link, {kTaskId, ETT_Download, QStringLiteral("/DCIM/a.jpg"), target("a.jpg"), 0, false},
                        false);
        QSignalSpy transferResults(&job, &DownloadJob::sigTransferResult);

        // The first argument is true here and false in the other runs; with it the job looks for a
        // free name.
        QCOMPARE(job.run(true, [] {}), DownloadJob::End::Answered);
        QCOMPARE(contents(target(QStringLiteral("a.jpg"))), QByteArray("older"));
        QCOMPARE(contents(target(QStringLiteral("a(1).jpg"))), QByteArray("newer"));
        QCOMPARE(transferResults.at(0).at(0).value<TransferResult>().info, target(QStringLiteral("a(1).jpg")));
    }

    // With the constructor's last argument true, the end goes out through sigCacheResult instead
    // of sigTransferResult. It carries the ETag of the reply, the context and the application's
    // name from the task's last field.
    void cacheCopyReportsItsTag()
    {
        m_phone.setReply("GET", "/downloadfile", answer(200, "opened", {{"ETag", "tag-7"}}));
        DownloadJob job(*m_link,
                        {kTaskId, ETT_OpenFileDownload, QStringLiteral("/Documents/a.txt"),
                         target(QStringLiteral("a.txt")), kContext, QStringLiteral("editor")},
                        true);
        QSignalSpy transferResults(&job, &DownloadJob::sigTransferResult);
        QSignalSpy cacheResults(&job, &DownloadJob::sigCacheResult);

        QCOMPARE(job.run(false, [] {}), DownloadJob::End::Answered);
        QCOMPARE(transferResults.size(), 0);
        QCOMPARE(cacheResults.size(), 1);
        const CacheResult result = cacheResults.at(0).at(0).value<CacheResult>();
        QCOMPARE(result.code, QString::fromLatin1(ResultCode::DownloadDone));
        QCOMPARE(result.etag, QStringLiteral("tag-7"));
        QCOMPARE(result.appName, QStringLiteral("editor"));
        QCOMPARE(result.context, kContext);
        QCOMPARE(contents(target(QStringLiteral("a.txt"))), QByteArray("opened"));
    }

    void stopEndsTheBody_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<TransferJob::Stop>("reason");
        QTest::newRow("cancel mark") << QStringLiteral("cancel") << TransferJob::Stop::Cancelled;
        QTest::newRow("transport stops") << QStringLiteral("stop") << TransferJob::Stop::Stopped;
        QTest::newRow("session interrupted") << QStringLiteral("interrupt") << TransferJob::Stop::Interrupted;
        QTest::newRow("phone no longer matched") << QStringLiteral("unmatch") << TransferJob::Stop::Unmatched;
    }

    // A slow body of 200 KiB leaves time to stop after its first chunk. The job must give up
    // within 2 s, report nothing itself and remove what it had written.
    void stopEndsTheBody()
    {
        QFETCH(QString, how);
        QFETCH(TransferJob::Stop, reason);
        m_phone.setReply("GET", "/downloadfile", FakeReply::slowBody(200 * 1024));
        DownloadJob job(*m_link, {kTaskId, ETT_Download, QStringLiteral("/a.mp4"), target("a.mp4"), 0, false}, false);
        QSignalSpy transferResults(&job, &DownloadJob::sigTransferResult);
        int chunks = 0;
        const auto stopAfterFirstChunk = [&] {
            // Counts each call but acts on the first only, so a job that went on reading after the
            // stop would show up as chunks above 1.
            if (++chunks > 1) {
                return;
            }
            if (how == QLatin1String("cancel")) {
                m_link->cancels().mark(kTaskId);
            } else if (how == QLatin1String("stop")) {
                job.stop();
            } else if (how == QLatin1String("interrupt")) {
                m_link->interrupted = true;
            } else {
                m_link->matched = false;
            }
        };
        QElapsedTimer running;
        running.start();

        // A broken-off body ends like a lost connection, so a caller has to ask stopReason() to
        // tell the two apart.
        QCOMPARE(job.run(false, stopAfterFirstChunk), DownloadJob::End::NoReply);
        QVERIFY2(running.elapsed() < 2000, qPrintable(QString::number(running.elapsed())));
        QCOMPARE(chunks, 1);
        QCOMPARE(job.stopReason(), reason);
        QCOMPARE(transferResults.size(), 0);
        // An empty folder means that neither the target nor its ".part" file is left.
        QVERIFY(QDir(QDir::homePath() + QStringLiteral("/downloads")).isEmpty());
    }

    void batchFileIgnoresTheMatchAndStopsAtTheBatchMark()
    {
        m_phone.setReply("GET", "/downloadfile", answer(200, "copied"));
        // Holds for both copies of this test: the first must be delivered in spite of it, and the
        // second must name the cancel as its reason and not the lost match.
        m_link->matched = false;
        const FileTask file{kTaskId, ETT_Download, QStringLiteral("/a.txt"), target(QStringLiteral("a.txt")), 0, false};
        DownloadJob copied(*m_link, file, false);
        QSignalSpy transferResults(&copied, &DownloadJob::sigTransferResult);
        bool delivered = false;
        QCOMPARE(copied.copy(
                     kBatchId, [] {}, delivered),
                 DownloadJob::End::Answered);
        QVERIFY(delivered);
        QCOMPARE(contents(target(QStringLiteral("a.txt"))), QByteArray("copied"));
        // A file of a batch tells its caller through delivered and sends no result of its own.
        QCOMPARE(transferResults.size(), 0);

        m_phone.setReply("GET", "/downloadfile", FakeReply::slowBody(200 * 1024));
        DownloadJob cancelled(*m_link, {kTaskId, ETT_Download, QStringLiteral("/b.txt"), target("b.txt"), 0, false},
                              false);
        // Set to true on purpose, so the check below passes only if copy() itself sets it to
        // false.
        delivered = true;
        // Marks the batch, 42, and not the file's own id, 41: a cancel of the batch has to reach
        // the file being copied.
        const auto markTheBatch = [this] { m_link->cancels().mark(kBatchId); };
        QCOMPARE(cancelled.copy(kBatchId, markTheBatch, delivered), DownloadJob::End::NoReply);
        QVERIFY(!delivered);
        QCOMPARE(cancelled.stopReason(), TransferJob::Stop::Cancelled);
        QVERIFY(!QFile::exists(target(QStringLiteral("b.txt"))));
        QVERIFY(!QFile::exists(target(QStringLiteral("b.txt.part"))));
    }

    // Follows the order an upload needs: open the file, set the place to start from, post the
    // body, then report. Posting gives progress only; the final code is reported by the caller,
    // once it has seen the reply.
    void uploadReportsItsProgressAndEnd()
    {
        const QString file = target(QStringLiteral("report.pdf"));
        QVERIFY(writeFile(file, QByteArray(1024 * 1024, 'r')));
        m_phone.setReply("POST", "/uploadfile", answer(200, "{}"));
        ReusedClient client;
        UploadJob job(*m_link, {kTaskId, ETT_Upload, file, QString(), kContext, 0}, false, client);
        QSignalSpy transferResults(&job, &UploadJob::sigTransferResult);

        QVERIFY(job.open());
        QVERIFY(job.resumeAt(0, QString()));
        const httplib::Result reply = job.post([] {});
        // A result without a response is false and must not be dereferenced, so this comes before
        // the status is read.
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        job.report(QLatin1String(ResultCode::UploadDone));
        const QStringList reported = codes(transferResults);
        QCOMPARE(reported.last(), QString::fromLatin1(ResultCode::UploadDone));
        QCOMPARE(transferResults.last().at(0).value<TransferResult>().taskId, kTaskId);
        QCOMPARE(transferResults.last().at(1).toULongLong(), kContext);
        // The number of progress reports is left open. At least one plus the final code makes two
        // results, which keeps the index size() - 2 below within the list.
        QVERIFY(reported.count(QString::fromLatin1(ResultCode::UploadProgress)) >= 1);
        // The last report before the end must say 100, so a bar does not stop short of full.
        QCOMPARE(transferResults.at(reported.size() - 2).at(0).value<TransferResult>().progress, 100);
        QCOMPARE(m_phone.requests().last().bodySize, qint64(1024 * 1024));
        QCOMPARE(m_phone.requests().last().header("taskID"), QByteArray::number(kTaskId));
    }

    void uploadBodyEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<TransferJob::Stop>("stoppedBy");
        QTest::addColumn<bool>("shortRead");
        QTest::newRow("folder cancelled") << QStringLiteral("cancel") << TransferJob::Stop::Cancelled << false;
        QTest::newRow("transport stops") << QStringLiteral("stop") << TransferJob::Stop::Stopped << false;
        // No one stopped this job, so the reason stays None and shortRead() alone explains why the
        // body ended.
        QTest::newRow("file got shorter") << QStringLiteral("truncate") << TransferJob::Stop::None << true;
    }

    void uploadBodyEnds()
    {
        QFETCH(QString, how);
        QFETCH(TransferJob::Stop, stoppedBy);
        QFETCH(bool, shortRead);
        const QString file = target(QStringLiteral("film.mp4"));
        // 4 MiB, so the file is far from read when the first block has gone out.
        QVERIFY(writeFile(file, QByteArray(4 * 1024 * 1024, 'f')));
        m_phone.setReply("POST", "/uploadfile", answer(200, "{}"));
        ReusedClient client;
        BatchProgress progress(4 * 1024 * 1024, 0);
        UploadJob job(*m_link, {kTaskId, ETT_Upload, file, QString(), 0, 0}, false, client);
        // Joined to a folder, the job obeys the folder's mark, so the cancel below is set on
        // kBatchId. The progress object is declared before the job and so outlives it.
        job.joinFolder(kBatchId, progress);
        QVERIFY(job.open());
        QVERIFY(job.resumeAt(0, QString()));
        int blocks = 0;
        const auto afterFirstBlock = [&] {
            if (++blocks > 1) {
                return;
            }
            if (how == QLatin1String("cancel")) {
                m_link->cancels().mark(kBatchId);
            } else if (how == QLatin1String("stop")) {
                job.stop();
            } else {
                // Shrinks the file while the job has it open: 4 MiB were announced, but reading
                // now ends at 300 KiB, so the body can no longer be completed.
                QFile(file).resize(300 * 1024);
            }
        };

        // No reply is expected although the phone's route would answer 200, because the job gives
        // up the body before its end.
        QVERIFY(!job.post(afterFirstBlock));
        // The callback is not called again after the interference, so no further block was sent.
        QCOMPARE(blocks, 1);
        QCOMPARE(job.stoppedBy(), stoppedBy);
        QCOMPARE(job.shortRead(), shortRead);
    }

private:
    // Started once for all tests. Its routes stay set from test to test, so a test that makes a
    // request first sets its own reply.
    FakePhone m_phone;
    std::unique_ptr<FakeJobLink> m_link;
};

QTEST_GUILESS_MAIN(TestTransferJobs)
#include "tst_transfer_jobs.moc"
