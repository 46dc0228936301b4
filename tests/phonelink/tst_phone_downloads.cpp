// Downloads from the fake phone: unique names, refusals, lost replies, cancels, cached copies of opened files, copy
// batches, and the clean-up of the phone's stale temporary files.
#include "core/rofileservice.h"
#include "fixturefiles.h"
#include "phonelink/rotransservice.h"
#include "resultcodes.h"
#include "rofileservicetestaccess.h"
#include "sessionharness.h"
#include "signalrecorder.h"
#include "storage/downloadhistoryinfo.h"
#include "utils/crypto.h"
#include "utils/paths.h"
#include "utils/processvalues.h"

#include <QtTest>

// The metatype lets a QList<FakeReply> be a column of a data table and be read back with QFETCH.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// Only the silent phone waits for a request to time out; others must not time out when load holds the phone back.
constexpr int kRequestTimeoutMs = 120000;
// With this limit a download that is never answered fails in seconds: one first attempt and ten
// retries wait 11 * 300 = 3300 ms in all.
constexpr int kSilentPhoneTimeoutMs = 300;
// The number goes in with each request and must come back with its final result; a different one
// would show as another text in the transfer line.
constexpr quint64 kContext = 8;
// This is 5242880 bytes. The tests take a cached copy of exactly this size and one a byte larger,
// because the way an opened file is checked changes between the two.
constexpr qint64 kFiveMiB = 5 * 1024 * 1024;
// Filters the recorded events down to the transfer results, so other signals of the session do not
// disturb an exact comparison.
const QStringList kResults{QStringLiteral("sigTransferResult")};
// The text under which the recorder lists the interrupt signal. It is compared as a whole, so a
// change in any argument makes the count zero.
const QString kInterrupted = QStringLiteral("SigInterrupt(0, , 0)");

// A reply that ends before its announced length.
FakeReply cutShort()
{
    // The body has 7 bytes and 1000 are announced, so the transfer breaks off 993 bytes short
    // although the status is 200.
    return phoneReply(200, "partial", {{"Content-Length", "1000"}});
}

// Lists plain files only, sorted by name. Comparing the whole list finds a missing file as well as
// a leftover ".part" or an unwanted "(1)" copy.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Printer for the recorder, which passes the signal argument as an untyped pointer. The cast is
// unchecked, so this may only be registered for CacheResult. It keeps just the file name of the
// local path, as the folder differs from row to row, and gives for example "60000 [get-tag]
// cached.doc".
QString cacheResultText(const void* value)
{
    const auto* cached = static_cast<const CacheResult*>(value);
    return QStringLiteral("%1 [%2] %3").arg(cached->code, cached->etag, QFileInfo(cached->localFile).fileName());
}

} // namespace

// Each row gets its own paired session and its own target folder. The results are watched in two
// ways: the harness's events give them as text lines in their order, and m_sent keeps the
// TransferResult values for fields the checks read directly. Work runs on the transports' own
// queues, so a test has to wait until the transport is idle before it looks at files or results.
class TestPhoneDownloads : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every row. The timeout is loaded before the harness starts, which also undoes
    // the short one that the silent row of downloadTable leaves behind.
    void init()
    {
        loadRequestTimeout(kRequestTimeoutMs);
        m_harness = std::make_unique<SessionHarness>();
        QVERIFY(m_harness->startPaired());
        // The counter gives each row a fresh folder, "target 1", "target 2" and so on, so files of
        // one row cannot change the names chosen in the next. The space takes part in every local
        // path.
        m_folder = QDir::home().filePath(QStringLiteral("target ") + QString::number(++m_run));
        QVERIFY(QDir().mkpath(m_folder));
        // Attached only after pairing and made anew for each row, so last() is the last result of
        // this row.
        m_sent = std::make_unique<SignalRecorder>(&m_harness->transport(1), &RoTransService::sigTransferResult);
    }

    void cleanup()
    {
        // The recorder listens to a transport of the harness and must go before it.
        m_sent.reset();
        m_harness.reset();
    }

    void downloadTable_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<FakeReply>>("replies");
        QTest::addColumn<bool>("realDownload");
        QTest::addColumn<QString>("written"); // empty: nothing new in the folder
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QByteArray>("category");

        const QList<FakeReply> file{phoneReply(200, "phone bytes")};
        const QStringList done{transferLine(ResultCode::DownloadDone, kContext)};
        // Both "a.txt" and "a(1).txt" are taken, so the next free number is 2. It goes before the
        // extension.
        QTest::newRow("unique name") << QStringList{"a.txt", "a(1).txt"} << "a.txt" << file << true << "a(2).txt"
                                     << done << QByteArray("document");
        // Without an extension the number goes to the end of the name.
        QTest::newRow("name without a dot")
            << QStringList{"notes"} << "notes" << file << true << "notes(1)" << done << QByteArray("document");
        // This row is the one with realDownload false. The file is written just the same, but the
        // size in the result must then be 0.
        QTest::newRow("image") << QStringList() << "b.png" << file << false << "b.png" << done << QByteArray("image");
        // The 404 comes with a body, and the error page must not end up in the folder as the file.
        QTest::newRow("refused") << QStringList() << "a.txt" << QList<FakeReply>{phoneReply(404, "<html>gone</html>")}
                                 << true << QString()
                                 << QStringList{transferLine(ResultCode::DownloadRefused, kContext)}
                                 << QByteArray("document");
        // The retry must write the file from the start and under its plain name: neither the 7
        // bytes of the first reply nor a "c(1).mp3" may remain. The notice of the reconnect comes
        // before the final result and does not carry the context.
        QTest::newRow("cut short, then delivered")
            << QStringList() << "c.mp3" << QList<FakeReply>{cutShort(), phoneReply(200, "phone bytes")} << true
            << "c.mp3"
            << QStringList{transferLine(ResultCode::Reconnected), transferLine(ResultCode::DownloadDone, kContext)}
            << QByteArray("audio");
        // No attempt gets a reply, so the session is given up and nothing may be left in the
        // folder.
        QTest::newRow("silence") << QStringList() << "d.mp4" << QList<FakeReply>{FakeReply::silence()} << true
                                 << QString() << givenUpLines() << QByteArray("video");
    }

    void downloadTable()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        QFETCH(QList<FakeReply>, replies);
        QFETCH(bool, realDownload);
        QFETCH(QString, written);
        QFETCH(QStringList, results);
        QFETCH(QByteArray, category);
        for (const QString& existing : present) {
            QVERIFY(writeFile(m_folder + QLatin1Char('/') + existing, "kept"));
        }
        m_harness->phone().setRoute({"GET", "/downloadfile", replies, QString()});
        // Shortened only now, after pairing is done and before the download starts, so that the
        // short limit applies to this download alone.
        if (replies.constFirst().action == FakeReply::Action::Silence) {
            loadRequestTimeout(kSilentPhoneTimeoutMs);
        }

        // The path holds an accented letter and a space to show how it is encoded for the request
        // header.
        m_harness->service().downloadFile(QStringLiteral("/sd/é f"), m_folder + QLatin1Char('/') + name, kContext,
                                          realDownload);

        // The bound covers eleven timeouts of 300 ms plus 30 seconds of reserve, 33300 ms in all.
        // It is a limit and not a delay, as the wait ends when the transport is idle.
        QVERIFY(m_harness->waitIdle(1, 11 * kSilentPhoneTimeoutMs + 30000));
        QCOMPARE(m_harness->events().eventsOf(kResults), results);
        // The files that were there before must all survive, so the expected list starts with
        // them.
        QStringList expected = present;
        if (!written.isEmpty()) {
            expected << written;
            QCOMPARE(readFileBytes(m_folder + QLatin1Char('/') + written), QByteArray("phone bytes"));
            // In the row that was cut short this is the second result, as the reconnect notice
            // came first.
            const TransferResult done = m_sent->last().at(0).value<TransferResult>();
            QCOMPARE(done.info, m_folder + QLatin1Char('/') + written);
            // The field is 1 for a real download and 0 otherwise. It is not the byte count, which
            // would be 11 here.
            QCOMPARE(done.size, quint64(realDownload));
            QVERIFY(done.taskId != 0);
        } else if (results.size() == 1) {
            // A lone result without a written file is the refusal, and it must not name a local
            // path.
            QCOMPARE(m_sent->last().at(0).value<TransferResult>().info, QString());
        }
        expected.sort();
        QCOMPARE(entries(m_folder), expected);
        // The first request is checked, which also holds for rows where retries follow.
        const FakeRequest request = m_harness->phone().requests().first();
        // The slashes are encoded too, the letter goes out as its UTF-8 bytes C3 A9, and the space
        // as %20 and not as a plus sign.
        QCOMPARE(request.header("name"), QByteArray("%2Fsd%2F%C3%A9%20f"));
        QCOMPARE(request.header("type"), category);
        // The header must repeat the second colon-separated field of the ticket, so both have to
        // come from one value; reading the clock twice could give two different ones.
        QCOMPARE(request.header("downloadtime"), request.header("X-KESH-Ticket").split(':').value(1));
    }

    void changeUnderTheBody_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("no phone matched") << false;
    }

    // Changes the state while the body is still arriving. In both rows the target and its ".part"
    // file must be gone afterwards; the difference is that a cancel is silent while a lost match
    // is reported as refused.
    void changeUnderTheBody()
    {
        QFETCH(bool, cancel);
        m_harness->phone().setReply("GET", "/downloadfile", FakeReply::slowBody(50 * 1024));
        const QString target = m_folder + QStringLiteral("/slow.bin");
        // The download's id is then the only one the transport holds.
        QVERIFY(m_harness->waitIdle(1));

        m_harness->service().downloadFile(QStringLiteral("/sd/slow.bin"), target, kContext, true);
        // The body takes about a second.
        QVERIFY(m_harness->phone().waitForRequests(1));
        // Once the request has reached the phone the task is running, and its id is read from the
        // queue because downloadFile hands none back here.
        const QList<quint64> running = m_harness->transport(1).queue().heldIds();
        QCOMPARE(running.size(), 1);
        const quint64 taskId = running.first();
        // While the body arrives the bytes are in "slow.bin.part". Finding it here shows that the
        // change below falls into the middle of the transfer.
        QVERIFY(QFile::exists(target + QStringLiteral(".part")));
        if (cancel) {
            m_harness->service().cancelDownload(QString::number(taskId), kContext);
        } else {
            // Sets the status directly and leaves the phone alone, so the body keeps coming and
            // only the service's state has changed.
            RoFileServiceTestAccess::setStatus(m_harness->service(), TransServiceHost::StatusWaiting);
        }

        // Both transports have to be idle before the results are read, otherwise a late signal or
        // a file not yet removed would be missed.
        QVERIFY(m_harness->waitIdle(1));
        QVERIFY(m_harness->waitIdle(3));
        const QStringList results =
            cancel ? QStringList() : QStringList{transferLine(ResultCode::DownloadRefused, kContext)};
        QCOMPARE(m_harness->events().eventsOf(kResults), results);
        QCOMPARE(entries(m_folder), QStringList());
        // No cancel mark may outlive its download, or the set would keep ids of finished tasks.
        QVERIFY(!RoFileServiceTestAccess::cancels(m_harness->service()).contains(taskId));
    }

    void openedFileCache_data()
    {
        QTest::addColumn<qint64>("cachedSize");
        QTest::addColumn<bool>("fetched");

        QTest::newRow("5 MiB is fetched again") << kFiveMiB << true;
        QTest::newRow("above 5 MiB and unchanged") << kFiveMiB + 1 << false;
    }

    // Up to 5 MiB the file is fetched without asking for its hash. Above that the phone's MD5 is
    // compared with the local copy, and an equal one saves the download. Both routes are set in
    // both rows, so the request counts show which way was taken.
    void openedFileCache()
    {
        QFETCH(qint64, cachedSize);
        QFETCH(bool, fetched);
        const QString cached = m_folder + QStringLiteral("/cached.doc");
        QVERIFY(writeFile(cached, QByteArray(int(cachedSize), 'c')));
        // Computed from the file just written, so the phone's answer always matches the local
        // copy; the phone gives it in upper case.
        const QByteArray md5 = fileMd5Hex(cached).toUpper().toLatin1();
        m_harness->phone().setReply("POST", "/hashtab",
                                    phoneReply(200, R"({"MD5": ")" + md5 + R"(", "ETag": "hash-tag"})"));
        m_harness->phone().setReply("GET", "/downloadfile", phoneReply(200, "fresh", {{"ETag", "get-tag"}}));
        // Stands in for opening the file on the desktop and reports success, so no program is
        // started by the test.
        RoFileServiceTestAccess::setUrlOpener(m_harness->service(), [](const QUrl&) { return true; });
        SignalRecorder results(&m_harness->transport(3), {{"CacheResult", &cacheResultText}});

        // The task enters through the monitor's signal, with the remote path first and the local
        // copy after it.
        emit m_harness->monitor().sigCacheTask(
            {0, ETT_OpenFile, QStringLiteral("/sd/cached.doc"), cached, kContext, QString()});

        QVERIFY(m_harness->waitIdle(3));
        // The two replies carry different tags, so the tag in the result tells which reply it came
        // from.
        const QString tag = fetched ? QStringLiteral("get-tag") : QStringLiteral("hash-tag");
        QCOMPARE(results.eventsOf({QStringLiteral("sigCacheResult")}),
                 QStringList{QStringLiteral("sigCacheResult(60000 [%1] cached.doc)").arg(tag)});
        QCOMPARE(requestsTo(m_harness->phone(), "/downloadfile"), int(fetched));
        QCOMPARE(requestsTo(m_harness->phone(), "/hashtab"), int(!fetched));
        // A fetched file is replaced by the 5 bytes of "fresh"; an unchanged one keeps its full
        // size.
        QCOMPARE(QFileInfo(cached).size(), fetched ? qint64(5) : cachedSize);
    }

    void copyBatch_data()
    {
        QTest::addColumn<QList<FakeReply>>("replies");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QByteArray>("second"); // the second target's content afterwards

        const QString refused = transferLine(ResultCode::DownloadRefused, kContext);
        // Two files give a single result, so success is reported for the batch and not for each
        // file.
        QTest::newRow("both delivered") << QList<FakeReply>{phoneReply(200, "one"), phoneReply(200, "two")}
                                        << QStringList{transferLine(ResultCode::DownloadDone, kContext)}
                                        << QByteArray("two");
        // The refusal is the only result. The first file stays delivered, and the second target
        // keeps its old content.
        QTest::newRow("second refused") << QList<FakeReply>{phoneReply(200, "one"), phoneReply(404)}
                                        << QStringList{refused} << QByteArray("old");
        // One dropped connection is retried without a word; only the refusal that follows is
        // reported.
        QTest::newRow("second dropped, then refused")
            << QList<FakeReply>{phoneReply(200, "one"), FakeReply::dropped(), phoneReply(404)} << QStringList{refused}
            << QByteArray("old");
        // The first five failures are silent and the sixth is reported. The seventh attempt for
        // the second file gets a reply, which brings the reconnect notice and then the result for
        // the batch.
        QTest::newRow("reconnected after six failures")
            << QList<FakeReply>{phoneReply(200, "one"), FakeReply::dropped(),     FakeReply::dropped(),
                                FakeReply::dropped(),   FakeReply::dropped(),     FakeReply::dropped(),
                                FakeReply::dropped(),   FakeReply::slowBody(3000)}
            << QStringList{transferLine(ResultCode::TransferConnectFailed), transferLine(ResultCode::Reconnected),
                           transferLine(ResultCode::DownloadDone, kContext)}
            << QByteArray(3000, 'x');
    }

    // Both calls share the name "batch", which ties them together; the last argument is true only
    // for the closing file. Unlike downloadFile, a copy replaces an existing target instead of
    // choosing a new name.
    void copyBatch()
    {
        QFETCH(QList<FakeReply>, replies);
        QFETCH(QStringList, results);
        QFETCH(QByteArray, second);
        const QString first = m_folder + QStringLiteral("/one.txt");
        const QString existing = m_folder + QStringLiteral("/two.txt");
        QVERIFY(writeFile(existing, "old"));
        m_harness->phone().setRoute({"GET", "/downloadfile", replies, QString()});

        m_harness->service().downloadCopyFile(QStringLiteral("batch"), QStringLiteral("/sd/one.txt"), first, kContext,
                                              false);
        m_harness->service().downloadCopyFile(QStringLiteral("batch"), QStringLiteral("/sd/two.txt"), existing,
                                              kContext, true);

        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(m_harness->events().eventsOf(kResults), results);
        QCOMPARE(readFileBytes(first), QByteArray("one"));
        QCOMPARE(readFileBytes(existing), second);
        // Neither a temporary file nor a "two(1).txt" may be left, whatever the outcome.
        QCOMPARE(entries(m_folder), (QStringList{"one.txt", "two.txt"}));
    }

    void unreachableBatch()
    {
        // Gone from the network: no answer to the phone, none to the search for it.
        m_harness->phone().stop();
        // Without this the search would still find the phone's announcement.
        m_harness->mdns().setDevices({});

        m_harness->service().downloadCopyFile(QStringLiteral("lost"), QStringLiteral("/sd/a.txt"),
                                              m_folder + QStringLiteral("/a.txt"), kContext, true);

        QVERIFY(m_harness->waitIdle(1));
        QCOMPARE(m_harness->events().eventsOf(kResults), givenUpLines());
        // However many attempts failed, the end of the session is announced once.
        QCOMPARE(m_harness->events().count(kInterrupted), 1);
        QCOMPARE(entries(m_folder), QStringList());
    }

    // A temporary file goes once it is seven days old, and its history record goes with it. A
    // record whose file is already missing is removed as well.
    void staleTemporaries()
    {
        const QString folder = downloadPath();
        QVERIFY(QDir().mkpath(folder));
        // 604800 seconds are 7 * 86400. A file changed exactly then is already old enough, as the
        // clean-up runs at this moment or later.
        const qint64 limit = QDateTime::currentSecsSinceEpoch() - 604800;
        struct Temporary
        {
            quint64 taskId;
            const char* name;
            qint64 modified; // 0: no file
        };
        // The newer file stays a second newer than the limit for up to a second after it is written.
        const QList<Temporary> temporaries{
            {101, "old.temp", limit}, {102, "newer.temp", limit + 2}, {103, "gone.temp", 0}};
        for (const Temporary& temporary : temporaries) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(temporary.name);
            if (temporary.modified != 0) {
                // The time can only be set while the file is open. The object closes it at the end
                // of the block.
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(temporary.modified),
                                         QFileDevice::FileModificationTime));
            }
            QVERIFY(DownloadHistoryInfo::instance()->insertRecord(
                {temporary.taskId, QStringLiteral("x"), QStringLiteral("h"), QLatin1String(temporary.name), 0}));
        }

        // Given straight to the transport, so the test does not depend on when the service would
        // start a clean-up itself.
        QVERIFY(m_harness->transport(1).handoutTask({1, ETT_CleanDownloadCache, QString(), QString(), 0, {}}));

        QVERIFY(m_harness->waitIdle(1));
        // Reads the table with the sqlite3 program, so the check sees what is stored in the
        // database and not what the daemon holds in memory. The test fails where that program is
        // not installed.
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {dataFolderPath() + QStringLiteral("pairdesk-daemon.db"),
                                                 QStringLiteral("select taskID from DownloadHistoryTable")});
        QVERIFY(sqlite.waitForFinished(5000));
        QCOMPARE(sqlite.readAllStandardOutput().trimmed(), QByteArray("102"));
        // The filter leaves out other files that may lie in the download folder.
        QCOMPARE(entries(folder).filter(QStringLiteral(".temp")), QStringList{"newer.temp"});
    }

private:
    static void loadRequestTimeout(int timeoutMs)
    {
        SessionHarness::loadSettings(QStringLiteral("[timers]\nphoneRequestTimeoutMs=%1\n").arg(timeoutMs));
    }

    std::unique_ptr<SessionHarness> m_harness;
    std::unique_ptr<SignalRecorder> m_sent;
    QString m_folder;
    // Never reset. QTest runs all rows on one object, so a number is not used twice in a run.
    int m_run = 0;
};

QTEST_MAIN(TestPhoneDownloads)
#include "tst_phone_downloads.moc"
