// PhoneUploads on a background queue: files handed back to the queue's thread are sent there, and logged with their
// count when the queue stops before they arrive.
#include "backgroundqueue.h"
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
};

QTEST_GUILESS_MAIN(TestClientUploads)
#include "tst_client_uploads.moc"
