// Task production: the job each bus method hands out (transport service, id, type, arguments and their kinds,
// context, idle timer), its immediate answers, and the state kept between a call and its job.
#include "fixturefiles.h"
#include "phonelink/rotransservice.h"
#include "resultcodes.h"
#include "rofileservicetestaccess.h"
#include "servedfileservice.h"
#include "storage/batchfilemanager.h"
#include "utils/paths.h"
#include "utils/randomids.h"

#include <QtTest>

using Event = ServedFileService::Event;

namespace {

// kNone is an invalid variant, a slot that was not set, while kEmpty is a set slot holding an
// empty QString. sameArgument() compares kinds first, so a job that swaps one for the other fails
// its row.
const QVariant kNone;
const QVariant kEmpty = QVariant(QString());

QString home()
{
    return QDir::homePath();
}

// "<home>" and "<cache>" in a text or a text list stand for the test's HOME and the cache of opened files.
QVariant expanded(const QVariant& value, const QString& cache)
{
    // The text is taken by value because QString::replace() changes it in place, and the table's
    // value must stay as it is.
    const auto expand = [&cache](QString text) {
        return text.replace(QStringLiteral("<home>"), home()).replace(QStringLiteral("<cache>"), cache);
    };
    // The exact kind is asked for, not whether the value converts to text: a bool or a quint64 has
    // to reach the bus call with its own kind. Such values, and kNone, fall through to the end
    // unchanged.
    if (value.userType() == QMetaType::QString) {
        return expand(value.toString());
    }
    if (value.userType() == QMetaType::QStringList) {
        QStringList texts;
        for (const QString& text : value.toStringList()) {
            texts.append(expand(text));
        }
        return texts;
    }
    return value;
}

// Puts the kind before the content, since a mismatch may be one of kind alone. A single text
// becomes a list of one; a bool does not convert to a text list, so only its kind is shown.
QString described(const QVariant& value)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(value.typeName()), value.toStringList().join(QLatin1Char(',')));
}

// QVariant's own equality can convert between kinds, so that an int 1 equals a quint64 1.
// Comparing userType() first makes the kind of a job's argument part of what the table checks.
bool sameArgument(const QVariant& actual, const QVariant& expected)
{
    return actual.userType() == expected.userType() && actual == expected;
}

// The cache path depends on the host id held by the service, so it can be asked for only once the
// daemon under test exists.
QString cacheOf(ServedFileService& daemon)
{
    return cachePath(RoFileServiceTestAccess::hostId(daemon.service()));
}

} // namespace

// Each test builds its own ServedFileService, calls bus methods on it by name and then reads what
// it recorded: tasks() for the jobs, results() and resultCodes() for the answers, and events for
// both in their order. State inside the service that no event shows is read through
// RoFileServiceTestAccess. The files under HOME are shared by all tests, so a test that writes
// there needs names of its own.
class TestTaskProduction : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the first test, and a failure here keeps the others from
    // running. The settings are loaded before any test builds a daemon.
    void initTestCase()
    {
        ServedFileService::loadSettings();
        // The length matters: uploadFileAnswers() expects the size 5 for this file.
        QVERIFY(writeFile(home() + QStringLiteral("/files/f.txt"), "12345"));
        QVERIFY(writeFile(home() + QStringLiteral("/t/dir/f.txt"), "123"));
    }

    // One row for each call and the job expected from it. The context 7 is given to the methods
    // that take one and expected back in the job; those that take none expect 0.
    void productionTable_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<int>("instance"); // 0: no job
        QTest::addColumn<int>("type");
        QTest::addColumn<quint64>("givenId"); // 0: a new id
        QTest::addColumn<QVariant>("arg1");
        QTest::addColumn<QVariant>("arg2");
        QTest::addColumn<quint64>("context");
        QTest::addColumn<QVariant>("arg3");
        QTest::addColumn<bool>("idle");

        const QVariant ctx = busUint64(7);
        const QString file = QStringLiteral("<home>/files/f.txt");
        const QString batchFile = QStringLiteral("<home>/t/dir/f.txt");
        // The typed parameters do the conversion that the columns need, because QTestData checks
        // that each streamed value has exactly its column's type. A plain 0 becomes a quint64 id
        // here, and a literal such as "/DCIM" becomes a QVariant holding a QString.
        const auto row = [](const char* name, const char* method, const QVariantList& arguments, int instance, int type,
                            quint64 givenId, const QVariant& arg1, const QVariant& arg2, quint64 context,
                            const QVariant& arg3, bool idle) {
            QTest::newRow(name) << QString::fromLatin1(method) << arguments << instance << type << givenId << arg1
                                << arg2 << context << arg3 << idle;
        };
        row("echo", "echo", {ctx}, 1, ETT_Echo, 0, kEmpty, kEmpty, 7, kNone, false);
        // With instance 0 the remaining job columns are only fillers: productionTable() returns
        // before it reads them. The idle column is still checked.
        row("transferHistory", "transferHistory", {ctx}, 0, 0, 0, kNone, kNone, 0, kNone, false);
        row("listCatalog", "listCatalog", {"/DCIM", ctx}, 3, ETT_ListCatalog, 0, "/DCIM", kEmpty, 7, kNone, true);
        row("thumbnail", "thumbnail", {"/DCIM/a.jpg", "/tmp/a.png", ctx}, 2, ETT_Thumbnail, 0, "/DCIM/a.jpg",
            "/tmp/a.png", 7, kNone, true);
        row("renameFile", "renameFile", {"/a.txt", "b.txt", ctx}, 3, ETT_Rename, 0, "/a.txt", "b.txt", 7, kNone, true);
        // The id of the transfer to cancel goes into arg2, and arg1 stays an empty text;
        // cancelDownload does the same.
        row("cancelUpload", "cancelUpload", {"up-1", ctx}, 3, ETT_CancelUpload, 0, kEmpty, "up-1", 7, kNone, true);
        row("uploadFile", "uploadFile", {file, ctx}, 1, ETT_Upload, 0, file, kEmpty, 7, kNone, true);
        // The last argument, 77, becomes the id of the new job, so the repeated upload keeps the
        // id its caller knows.
        row("reUploadFile", "reUploadFile", {file, ctx, busUint64(77)}, 1, ETT_Upload, 77, file, kEmpty, 7, kNone,
            true);
        row("deleteFile", "deleteFile", {"/a.txt", ctx}, 3, ETT_Delete, 0, "/a.txt", kEmpty, 7, kNone, true);
        // The fourth argument ends up in arg3 as a bool. The next row leaves it out and expects
        // true, so the false here shows that a given value is not replaced by the default.
        row("downloadFile 4", "downloadFile", {"/a.txt", "/tmp/a.txt", ctx, false}, 1, ETT_Download, 0, "/a.txt",
            "/tmp/a.txt", 7, false, true);
        row("downloadFile 3", "downloadFile", {"/a.txt", "/tmp/a.txt", ctx}, 1, ETT_Download, 0, "/a.txt", "/tmp/a.txt",
            7, true, true);
        // An id of 0 asks for a new one, while the 9 of the next row is kept as the job's id.
        row("shareText new", "shareText", {"hi", ctx, busUint64(0)}, 1, ETT_ShareText, 0, "hi", kEmpty, 7, kNone, true);
        row("shareText given", "shareText", {"hi", ctx, busUint64(9)}, 1, ETT_ShareText, 9, "hi", kEmpty, 7, kNone,
            true);
        // The job's target is the phone's path appended to the cache folder, and the chosen
        // application travels in arg3.
        row("openFile", "openFile", {"/DCIM/a.jpg", "app.desktop", ctx}, 3, ETT_OpenFile, 0, "/DCIM/a.jpg",
            "<cache>/DCIM/a.jpg", 7, "app.desktop", true);
        // The true marks the batch's last file, so this single call completes the batch. The job
        // names the folder, "<home>/t/dir", not the file in it. Its arg3 is an empty text, whereas
        // the repeated upload below leaves arg3 unset.
        row("uploadBatchFile", "uploadBatchFile", {"batch-1", batchFile, ctx, true}, 1, ETT_UploadBatch, 0,
            "<home>/t/dir", kEmpty, 7, kEmpty, true);
        row("reUploadBatchFile", "reUploadBatchFile", {busUint64(88), "<home>/t/dir", ctx}, 1, ETT_UploadBatch, 88,
            "<home>/t/dir", kEmpty, 7, kNone, true);
        // Source and target follow each other in one flat list, so a batch of n files gives 2n
        // texts; copyBatch() shows it with two files.
        row("downloadCopyFile", "downloadCopyFile", {"copy-1", "/a.txt", "/tmp/a.txt", ctx, true}, 1, ETT_DownloadBatch,
            0, "copy-1", QStringList{"/a.txt", "/tmp/a.txt"}, 7, kEmpty, true);
        row("cancelDownload", "cancelDownload", {"down-1", ctx}, 3, ETT_CancelDownload, 0, kEmpty, "down-1", 7, kNone,
            true);
        // The announced count is 1, so the first file is also the last and the job comes at once.
        // It carries neither the path nor the name of the transfer.
        row("fastTrans", "fastTrans", {"/f.txt", "fast-1", 1}, 1, ETT_FastTrans, 0, kEmpty, kEmpty, 0, kNone, false);
        // For the two offered paths arg2 is "2" as a text; a number 2 would fail the comparison of
        // kinds.
        row("zidedurEdede", "zidedurEdede", {QStringList{"/a", "/b"}, "peer-host"}, 1, ETT_ZidedurEdedeCommit, 0,
            QStringList{"/a", "/b"}, "2", 0, "peer-host", false);
        // No share was offered under 99, so there is no peer to name and arg3 is an empty text.
        // shareOfferAnnouncesThePeer() covers the cancel of a known share.
        row("zidedurEdedeCancel", "zidedurEdedeCancel", {busUint64(99)}, 1, ETT_ZidedurEdedeCancel, 99, kEmpty, kEmpty,
            0, kEmpty, false);
    }

    // Runs one row against a fresh daemon: the placeholders are filled in with that daemon's
    // cache, the method is called, and the recorded job is compared slot by slot.
    void productionTable()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, arguments);
        QFETCH(int, instance);
        QFETCH(int, type);
        QFETCH(quint64, givenId);
        QFETCH(QVariant, arg1);
        QFETCH(QVariant, arg2);
        QFETCH(quint64, context);
        QFETCH(QVariant, arg3);
        QFETCH(bool, idle);

        ServedFileService daemon;
        daemon.setMatched(true);
        QTimer* idleTimer = RoFileServiceTestAccess::idleTimer(daemon.service());
        // The timer is stopped first, so that finding it active after the call can only mean that
        // the call started it.
        idleTimer->stop();
        const QString cache = cacheOf(daemon);
        for (QVariant& argument : arguments) {
            argument = expanded(argument, cache);
        }
        // Taken before the call, so that an id made during the call has to be greater. This tells
        // a new id from a leftover or zero one without knowing its value.
        const quint64 before = uniqueTimestampMs();
        QCOMPARE(daemon.call(method, arguments).type(), QDBusMessage::ReplyMessage);

        // Checked ahead of the return for rows without a job, so that it holds for them too.
        QCOMPARE(idleTimer->isActive(), idle);
        const QList<Event> tasks = daemon.tasks();
        if (instance == 0) {
            QVERIFY(tasks.isEmpty());
            return;
        }
        QCOMPARE(tasks.size(), 1);
        const Event& job = tasks.first();
        QCOMPARE(job.instance, instance);
        QVERIFY(job.queued);
        QCOMPARE(job.task.type, type);
        if (givenId != 0) {
            QCOMPARE(job.task.taskId, givenId);
        } else {
            QVERIFY(job.task.taskId > before);
        }
        const QList<QPair<QVariant, QVariant>> pairs = {
            {job.task.arg1, arg1}, {job.task.arg2, arg2}, {job.task.arg3, arg3}};
        // The placeholders in the expected values are filled in only here; the job's own values
        // came from arguments that were already expanded.
        for (const auto& pair : pairs) {
            const QVariant expected = expanded(pair.second, cache);
            QVERIFY2(sameArgument(pair.first, expected),
                     qPrintable(described(pair.first) + QStringLiteral(" != ") + described(expected)));
        }
        QCOMPARE(job.task.context, context);
    }

    void uploadFileAnswers_data()
    {
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("matched") << true << home() + QStringLiteral("/files/f.txt")
                                 << QStringList{ResultCode::TransferQueued};
        QTest::newRow("unmatched") << false << home() + QStringLiteral("/files/f.txt")
                                   << QStringList{ResultCode::NoPhoneMatched};
        // A missing file is dropped without any result, even with a phone matched, so the list of
        // codes is empty.
        QTest::newRow("missing") << true << home() + QStringLiteral("/files/none.txt") << QStringList();
    }

    void uploadFileAnswers()
    {
        QFETCH(bool, matched);
        QFETCH(QString, file);
        QFETCH(QStringList, codes);
        ServedFileService daemon;
        daemon.setMatched(matched);
        daemon.call(QStringLiteral("uploadFile"), {file, busUint64(7)});

        QCOMPARE(daemon.resultCodes(), codes);
        // In the refused cases a result carries context 0, not the caller's 7. For the missing
        // file there is no result and the loop checks nothing.
        if (codes != QStringList{ResultCode::TransferQueued}) {
            for (const Event& event : daemon.results()) {
                QCOMPARE(event.context, 0ULL);
            }
            // A refused upload may still show up as a task, as long as it was not queued.
            QVERIFY(daemon.tasks().isEmpty() || !daemon.tasks().first().queued);
            return;
        }
        // The job is handed out first and the answer follows; shareTextAnswers() expects the
        // opposite order. The answer carries the job's id, by which a caller can match later
        // results to this upload.
        QCOMPARE(daemon.events.size(), 2);
        const Event& job = daemon.events.at(0);
        QVERIFY(job.instance == 1 && job.queued);
        const Event& answer = daemon.events.at(1);
        QCOMPARE(answer.result.type, TransferType::Other);
        QCOMPARE(answer.result.info, file);
        QCOMPARE(answer.result.size, 5ULL);
        QCOMPARE(answer.result.taskId, job.task.taskId);
        QCOMPARE(answer.result.progress, 0);
        QCOMPARE(answer.context, 7ULL);
    }

    void shareTextAnswers_data()
    {
        QTest::addColumn<quint64>("taskId");
        QTest::newRow("new") << quint64(0);
        QTest::newRow("again") << quint64(7);
    }

    void shareTextAnswers()
    {
        QFETCH(quint64, taskId);
        ServedFileService daemon;
        daemon.setMatched(true);
        // The context 9 differs from both task ids, 0 and 7, so mixing up the two numbers would
        // show.
        daemon.call(QStringLiteral("shareText"), {QStringLiteral("some text"), busUint64(9), busUint64(taskId)});

        // A text sent again under a known id gives only its job; the answer that it is queued is
        // not repeated.
        if (taskId != 0) {
            QCOMPARE(daemon.events.size(), 1);
            QCOMPARE(daemon.events.first().task.taskId, taskId);
            return;
        }
        QCOMPARE(daemon.events.size(), 2);
        // Here the answer comes before the job, yet already names the job's id, so the id is
        // settled before the job is handed out.
        const Event& answer = daemon.events.at(0);
        const Event& job = daemon.events.at(1);
        QCOMPARE(answer.result.type, TransferType::SharedText);
        QCOMPARE(answer.result.code, QString(ResultCode::TransferQueued));
        QCOMPARE(answer.result.info, QStringLiteral("some text"));
        // The size stays 0 although the text has nine characters.
        QCOMPARE(answer.result.size, 0ULL);
        QCOMPARE(answer.context, 9ULL);
        QVERIFY(job.instance == 1 && job.queued);
        QCOMPARE(answer.result.taskId, job.task.taskId);
    }

    void uploadBatchFileAnswers_data()
    {
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QList<quint64>>("contexts");
        // Without a phone the batch is dropped at its first file, and its later files are refused; the failed upload
        // of its folder is told once a phone is matched.
        QTest::newRow("unmatched") << false << QStringList{"u1.txt", "u2.txt"} << QStringList()
                                   << QStringList{ResultCode::NoPhoneMatched} << QList<quint64>{0};
        // After sorting, the missing b.txt lies between the two present files, so neither the
        // first nor the last call of the batch is the one that fails. The upload goes on with the
        // other two.
        QTest::newRow("one of three missing") << true << QStringList{"a.txt", "c.txt"} << QStringList{"b.txt"}
                                              << QStringList{ResultCode::TransferQueued} << QList<quint64>{4};
        // With no file left there is nothing to upload, and the one answer carries the caller's
        // context 4, unlike the 0 of the unmatched row.
        QTest::newRow("all missing") << true << QStringList() << QStringList{"x.txt", "y.txt"}
                                     << QStringList{ResultCode::FolderNotUploadable} << QList<quint64>{4};
    }

    // Sends a folder's files one call at a time, as a caller of the bus would, and checks that the
    // whole batch gives one answer and at most one job.
    void uploadBatchFileAnswers()
    {
        QFETCH(bool, matched);
        QFETCH(QStringList, present);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, codes);
        QFETCH(QList<quint64>, contexts);
        // The row's name keeps the folders apart, because HOME is shared and a file left by one
        // row could otherwise stand in for a missing one of another.
        const QString folder = home() + QStringLiteral("/batch-") + QTest::currentDataTag();
        QStringList paths;
        qint64 size = 0;
        for (const QString& name : present) {
            // Each file holds its own name, so its size is the length of that name: a.txt and
            // c.txt give 5 + 5 = 10 bytes for the batch. This holds for plain ASCII names.
            QVERIFY(writeFile(folder + QLatin1Char('/') + name, name.toUtf8()));
            size += name.size();
        }
        for (const QString& name : present + missing) {
            paths.append(folder + QLatin1Char('/') + name);
        }
        // Sorting mixes the missing files in among the present ones; without it they would all
        // come last.
        paths.sort();
        ServedFileService daemon;
        daemon.setMatched(matched);
        const QString uuid = QString::fromLatin1(QTest::currentDataTag());
        // Only the call for the last path passes true. With three paths the flags are false,
        // false, true, and the same uuid ties the calls together.
        for (int index = 0; index < paths.size(); ++index) {
            daemon.call(QStringLiteral("uploadBatchFile"),
                        {uuid, paths.at(index), busUint64(4), index == paths.size() - 1});
        }

        const QList<Event> results = daemon.results();
        QCOMPARE(daemon.resultCodes(), codes);
        QList<quint64> resultContexts;
        for (const Event& event : results) {
            resultContexts.append(event.context);
        }
        QCOMPARE(resultContexts, contexts);
        if (codes.constFirst() != QLatin1String(ResultCode::TransferQueued)) {
            QVERIFY(daemon.tasks().isEmpty());
            if (codes.contains(ResultCode::UploadTransferError)) {
                const TransferResult failed = results.at(1).result;
                QCOMPARE(failed.type, TransferType::DroppedBatch);
                QCOMPARE(failed.info, folder);
                QVERIFY(failed.taskId != 0);
            }
            return;
        }
        QCOMPARE(daemon.tasks().size(), 1);
        const quint64 taskId = daemon.tasks().first().task.taskId;
        QCOMPARE(results.first().result.info, folder);
        QCOMPARE(results.first().result.size, quint64(size));
        QCOMPARE(results.first().result.taskId, taskId);
        // The batch's files are kept under the job's id in a manager shared by the process. Only
        // present files are recorded, so the row with one of three missing finds two.
        QList<BatchSubFileRecord> rows;
        BatchFileManager::instance()->subFiles(taskId, rows);
        QCOMPARE(rows.size(), present.size());
    }

    // Five calls give three results. With the number of open panels running 1, 2, 1, 0, 0, that
    // fits one opening told at 1 and a closing told at each 0, also for the surplus close. Only
    // the order of the results is checked, not which call gave them.
    void historyPanelCount()
    {
        ServedFileService daemon;
        for (bool opened : {true, true, false, false, false}) {
            daemon.call(QStringLiteral("transWidgetOpt"), {opened});
        }
        QCOMPARE(daemon.resultCodes(), QStringList({ResultCode::HistoryPanelOpened, ResultCode::HistoryPanelsClosed,
                                                    ResultCode::HistoryPanelsClosed}));
        for (const Event& event : daemon.results()) {
            QCOMPARE(event.context, 0ULL);
        }
    }

    // The announced count is 3, so the calls with indexes 0 and 1 only collect. Index 2 completes
    // the set and gives both the signal and the job; the fourth file adds neither and is not in
    // the signal's list.
    void fastTransferStartsWithTheLastFile()
    {
        ServedFileService daemon;
        // The spy has to be connected before the calls, since it records only what is emitted
        // after its creation.
        QSignalSpy shown(&daemon.service(), &RoFileService::sigFastTransShow);
        const QStringList files = {"/a", "/b", "/c", "/d"};
        for (int index = 0; index < files.size(); ++index) {
            daemon.call(QStringLiteral("fastTrans"), {files.at(index), "fast-1", 3});
            QCOMPARE(shown.size(), index < 2 ? 0 : 1);
            QCOMPARE(daemon.tasks().size(), index < 2 ? 0 : 1);
        }
        QCOMPARE(shown.first(), QVariantList({QStringList{"/a", "/b", "/c"}, "fast-1"}));
        QCOMPARE(daemon.tasks().first().task.type, int(ETT_FastTrans));
    }

    void shareOfferAnnouncesThePeer()
    {
        ServedFileService daemon;
        daemon.call(QStringLiteral("zidedurEdede"), {QStringList{"/a"}, "peer-host"});
        const quint64 taskId = daemon.tasks().first().task.taskId;
        const QList<Event> results = daemon.results();
        QCOMPARE(daemon.resultCodes(), QStringList{ResultCode::ShareOffered});
        QCOMPARE(results.first().result.info, QStringLiteral("peer-host"));
        QCOMPARE(results.first().result.taskId, taskId);
        QCOMPARE(results.first().context, 0ULL);
        QCOMPARE(RoFileServiceTestAccess::sharePeers(daemon.service()),
                 (QMap<quint64, QString>{{taskId, "peer-host"}}));

        // The peer is looked up by the share's id: the known id gives "peer-host", the next number
        // gives an empty text. Both cancels still hand out a job, read with last() because the
        // offer's job stays first in the list.
        daemon.call(QStringLiteral("zidedurEdedeCancel"), {busUint64(taskId)});
        QCOMPARE(daemon.tasks().last().task.arg3, QVariant(QStringLiteral("peer-host")));
        daemon.call(QStringLiteral("zidedurEdedeCancel"), {busUint64(taskId + 1)});
        QCOMPARE(daemon.tasks().last().task.arg3, kEmpty);
        // Handing out a cancel does not remove the share from the map, so its peer can still be
        // found afterwards.
        QCOMPARE(RoFileServiceTestAccess::sharePeers(daemon.service()),
                 (QMap<quint64, QString>{{taskId, "peer-host"}}));
    }

    void openFileInTheCache()
    {
        ServedFileService daemon;
        daemon.setMatched(true);
        const QString cache = cacheOf(daemon);
        const QDBusMessage reply =
            daemon.call(QStringLiteral("openFile"), {QStringLiteral("/DCIM/a.jpg"), QString(), busUint64(5)});

        QCOMPARE(daemon.tasks().size(), 1);
        // The reply itself is the job's id, by which the caller can follow the download; a refused
        // call replies 0, as openFileOutsideTheCache() shows.
        QCOMPARE(reply.arguments(), QVariantList{busUint64(daemon.tasks().first().task.taskId)});
        // The target's folder exists although no download has run, so the call itself makes it.
        QVERIFY(QFileInfo(cache + QStringLiteral("/DCIM")).isDir());
        // The whole list is compared: the call takes the watch off this one file and does nothing
        // else to the monitor.
        QCOMPARE(daemon.monitor().calls, QStringList{QStringLiteral("removeWatch(%1/DCIM/a.jpg)").arg(cache)});
    }

    // Each path would put the target outside the cache or onto the cache folder itself. The first
    // three show it in their text; the last two look like paths inside the cache and leave it only
    // through links made by the test.
    void openFileOutsideTheCache_data()
    {
        QTest::addColumn<QString>("phonePath");
        QTest::newRow("up to the configuration") << QStringLiteral("/../../.config/autostart/x.desktop");
        QTest::newRow("relative") << QStringLiteral("../x");
        QTest::newRow("the cache itself") << QStringLiteral("/");
        QTest::newRow("through a folder link") << QStringLiteral("/link/sub/x.jpg");
        QTest::newRow("onto a file link") << QStringLiteral("/filelink");
    }

    void openFileOutsideTheCache()
    {
        QFETCH(QString, phonePath);
        const QString outside = home() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        ServedFileService daemon;
        daemon.setMatched(true);
        const QString cache = cacheOf(daemon);
        // QFile::link() takes the target first and the link's name second. The target of filelink
        // is never created, so that link points at nothing and an existence check that follows
        // links reports it as absent.
        QFile::link(outside, cache + QStringLiteral("/link"));
        QFile::link(outside + QStringLiteral("/target"), cache + QStringLiteral("/filelink"));
        // Listed before the call and compared after it, so that a visible entry added two levels
        // above the cache would show.
        const QStringList cacheParents = QDir(QDir::cleanPath(cache + QStringLiteral("/../.."))).entryList();

        const QDBusMessage reply = daemon.call(QStringLiteral("openFile"), {phonePath, QString(), busUint64(5)});

        QCOMPARE(reply.arguments(), QVariantList{busUint64(0)});
        QVERIFY(daemon.tasks().isEmpty());
        const QList<Event> results = daemon.results();
        QCOMPARE(daemon.resultCodes(), QStringList{ResultCode::DownloadTargetUnwritable});
        QCOMPARE(results.first().result.type, TransferType::OpenedFile);
        // The refusal goes to the caller's context 5, unlike the refused upload of a single file,
        // which is told with context 0.
        QCOMPARE(results.first().context, 5ULL);
        // Still empty, so neither the folder "sub" nor the file "target" was made through the
        // links.
        QCOMPARE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(QDir(QDir::cleanPath(cache + QStringLiteral("/../.."))).entryList(), cacheParents);
        QVERIFY(!QFileInfo::exists(QDir::cleanPath(cache + QStringLiteral("/../x"))));
    }

    // A pause hands out no job. It only puts the id, the third argument, into the same set of
    // cancelled tasks that cancelDownloadCopyFile fills.
    void pauseMarksTheTask()
    {
        ServedFileService daemon;
        daemon.call(QStringLiteral("pauseUploadFile"), {QStringLiteral("/p"), busUint64(0), busUint64(42)});
        QVERIFY(RoFileServiceTestAccess::cancels(daemon.service()).contains(42));
        QVERIFY(daemon.tasks().isEmpty());
    }

    // Follows a copy batch from its collection to its cancel. The first call passes false and only
    // collects; the second passes true and gives the one job with both pairs in the order of the
    // calls.
    void copyBatch()
    {
        ServedFileService daemon;
        daemon.setMatched(true);
        daemon.call(QStringLiteral("downloadCopyFile"), {"copy-1", "/a.txt", "/tmp/a.txt", busUint64(3), false});
        daemon.call(QStringLiteral("downloadCopyFile"), {"copy-1", "/b.txt", "/tmp/b.txt", busUint64(3), true});
        QCOMPARE(daemon.tasks().size(), 1);
        const quint64 batchId = daemon.tasks().first().task.taskId;
        QCOMPARE(RoFileServiceTestAccess::copyBatches(daemon.service()), (QMap<QString, quint64>{{"copy-1", batchId}}));
        QCOMPARE(daemon.tasks().first().task.arg2.toStringList(),
                 (QStringList{"/a.txt", "/tmp/a.txt", "/b.txt", "/tmp/b.txt"}));
        // The job has taken the collected files out of the transport, so nothing is left under
        // this name for a later batch to pick up.
        QVERIFY(daemon.transport(1).downloads().takeCopyBatch(QStringLiteral("copy-1")).isEmpty());

        // An unknown name changes nothing: the running batch is neither marked as cancelled nor
        // forgotten. The known name below does both, translating "copy-1" into the job's id
        // through the map.
        daemon.call(QStringLiteral("cancelDownloadCopyFile"), {"copy-2", busUint64(3)});
        QVERIFY(!RoFileServiceTestAccess::cancels(daemon.service()).contains(batchId));
        QCOMPARE(RoFileServiceTestAccess::copyBatches(daemon.service()).size(), 1);
        daemon.call(QStringLiteral("cancelDownloadCopyFile"), {"copy-1", busUint64(3)});
        QVERIFY(RoFileServiceTestAccess::cancels(daemon.service()).contains(batchId));
        QVERIFY(RoFileServiceTestAccess::copyBatches(daemon.service()).isEmpty());
    }

    void finishedCopyBatchIsForgotten()
    {
        ServedFileService daemon;
        daemon.setMatched(true);
        daemon.call(QStringLiteral("downloadCopyFile"), {"copy-1", "/a.txt", "/tmp/a.txt", busUint64(3), true});
        // The result names no copy batch, only the job's id, so the entry to remove has to be
        // found by the id stored in the map.
        TransferResult finished;
        finished.code = QLatin1String(ResultCode::DownloadDone);
        finished.taskId = daemon.tasks().first().task.taskId;
        emit daemon.transport(1).sigTransferResult(finished, 3);
        // Retried while events are processed, because the result may reach the service only after
        // the emit has returned.
        QTRY_VERIFY(RoFileServiceTestAccess::copyBatches(daemon.service()).isEmpty());
    }

    // Without a matched phone the call leaves no trace: no job, no result, and no collected file
    // that would slip into a later batch of the same name.
    void copyBatchNeedsAPhone()
    {
        ServedFileService daemon;
        daemon.call(QStringLiteral("downloadCopyFile"), {"copy-1", "/a.txt", "/tmp/a.txt", busUint64(3), true});
        QVERIFY(daemon.events.isEmpty());
        QVERIFY(daemon.transport(1).downloads().takeCopyBatch(QStringLiteral("copy-1")).isEmpty());
    }
};

QTEST_MAIN(TestTaskProduction)
#include "tst_task_production.moc"
