// PhoneUploads on a background queue: files handed back to the queue's thread are sent there, and logged with their
// count when the queue stops before they arrive; a batch that the daemon refuses is never flagged as done, and every
// file of it is logged as not sent.
#include "backgroundqueue.h"
#include "fakedaemon.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "phoneuploads.h"

#include <QDir>
#include <QThreadPool>
#include <QtTest>

class TestClientUploads : public QObject
{
    Q_OBJECT

private slots:
    void handedBackFiles_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("delivered") << false;
        QTest::newRow("queue stopped before they arrive") << true;
    }

    void handedBackFiles()
    {
        QFETCH(bool, stopped);
        const QStringList files{QDir::homePath() + QStringLiteral("/a.txt"),
                                QDir::homePath() + QStringLiteral("/b.txt")};
        for (const QString& file : files) {
            QVERIFY(writeFile(file, "x"));
        }
        LogCapture log;
        QStringList sent;
        PhoneUploads::Senders senders;
        senders.nothingToSend = [&sent] { sent.append(QStringLiteral("nothing")); };
        senders.single = [&sent](const QString& file) { sent.append(file); };
        BackgroundQueue queue;
        PhoneUploads::send(queue, files, senders);
        // The files are listed and posted to this thread, which has not taken them yet.
        QThreadPool::globalInstance()->waitForDone();
        if (stopped) {
            queue.stop();
            QTRY_VERIFY(log.contains(QStringLiteral("2 files not sent")));
            QVERIFY(sent.isEmpty());
        } else {
            QTRY_COMPARE(sent, files);
            QVERIFY(!log.contains(QStringLiteral("files not sent")));
        }
    }

    // The fake daemon fails every uploadBatchFile call, as a daemon does that cannot take the batch: the batch stops
    // without a call flagged last, and the log counts all its files as not sent. The batch's last file goes once more,
    // unflagged, so that the daemon there drops the batch and reports it.
    void refusedBatch()
    {
        constexpr int kFiles = 200;
        QStringList files;
        for (int i = 0; i < kFiles; ++i) {
            files.append(QDir::homePath() + QStringLiteral("/batch/%1.txt").arg(i));
            QVERIFY(writeFile(files.last(), "x"));
        }
        FakeDaemon daemon;
        QVERIFY(daemon.start());
        QVERIFY(daemon.setFailing(QStringLiteral("uploadBatchFile")));
        LogCapture log;
        PhoneUploads::Senders senders;
        senders.nothingToSend = [] { QFAIL("a batch is not empty"); };
        senders.single = [](const QString&) { QFAIL("a batch goes as one"); };
        BackgroundQueue queue;
        PhoneUploads::send(queue, files, senders);

        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("%1 files not sent").arg(kFiles)), 30000);
        const QList<FakeDaemon::Call> calls = daemon.calls();
        QVERIFY(!calls.isEmpty());
        QVERIFY(calls.size() < kFiles);
        for (const FakeDaemon::Call& call : calls) {
            QCOMPARE(call.member, QStringLiteral("uploadBatchFile"));
            QCOMPARE(call.answer, QStringLiteral("failed"));
            QVERIFY(!call.arguments.value(3).toBool());
        }
        QCOMPARE(calls.last().arguments.value(1).toString(), files.last());
        QCOMPARE(calls.last().arguments.value(0), calls.first().arguments.value(0));
    }
};

QTEST_GUILESS_MAIN(TestClientUploads)
#include "tst_client_uploads.moc"
