// Result relays: the transport services' results as they reach the bus, the quick-share offers and answers, and
// what happens to an opened phone file when its tasks end (application start, default application, conflict
// prompt).
#include "fakestartmanager.h"
#include "logcapture.h"
#include "phonelink/promptwidget.h"
#include "phonelink/rotransservice.h"
#include "resultcodes.h"
#include "rofileservicetestaccess.h"
#include "servedfileservice.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QUrl>
#include <QtTest>

using Event = ServedFileService::Event;

namespace {

const QString kLocalFile = QStringLiteral("/cache/DCIM/a.jpg");
const QString kRemoteFile = QStringLiteral("/DCIM/a.jpg");

TransferResult resultWith(const char* code, quint64 taskId = 0)
{
    TransferResult result;
    result.code = QLatin1String(code);
    result.taskId = taskId;
    return result;
}

// Paths, tag and the context 21 are fixed, and the expected watch calls and bus results below
// repeat them. An empty appName stands for opening with the default application.
CacheResult cacheResult(int type, const QString& code, const QString& appName = QString())
{
    return {type, code, kLocalFile, kRemoteFile, QStringLiteral("etag-1"), 21, appName};
}

// Hidden prompts are skipped, since an answered one can live on for a moment until it is deleted.
QList<PromptWidget*> shownPrompts()
{
    QList<PromptWidget*> prompts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* prompt = qobject_cast<PromptWidget*>(widget);
        if (prompt && prompt->isVisible()) {
            prompts.append(prompt);
        }
    }
    return prompts;
}

} // namespace

class TestResultRelays : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ServedFileService::loadSettings(); }

    // Only the two codes that end a session bring the extra OpenFilesInUse, and only while a file
    // is in use. UploadDone with a file in use shows that the code matters as well as the file.
    void sessionEndWithAnOpenedFileInUse_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("heartbeat lost, in use") << QString(ResultCode::HeartbeatLost) << true
                                                << QStringList{ResultCode::OpenFilesInUse, ResultCode::HeartbeatLost};
        QTest::newRow("reconnect failed, in use")
            << QString(ResultCode::ReconnectFailed) << true
            << QStringList{ResultCode::OpenFilesInUse, ResultCode::ReconnectFailed};
        QTest::newRow("heartbeat lost, free")
            << QString(ResultCode::HeartbeatLost) << false << QStringList{ResultCode::HeartbeatLost};
        QTest::newRow("upload done, in use")
            << QString(ResultCode::UploadDone) << true << QStringList{ResultCode::UploadDone};
    }

    void sessionEndWithAnOpenedFileInUse()
    {
        QFETCH(QString, code);
        QFETCH(bool, occupied);
        QFETCH(QStringList, codes);
        ServedFileService daemon;
        daemon.monitor().occupied = occupied;
        TransferResult result;
        result.code = code;
        emit daemon.transport(1).sigTransferResult(result, 6);

        QTRY_COMPARE(daemon.resultCodes(), codes);
        // With two results the first is the added warning, which belongs to no call and so has
        // context 0. With one result it is the relayed one and keeps the 6, also in the "upload
        // done" row, where occupied is true but nothing is added.
        QCOMPARE(daemon.results().first().context, occupied && codes.size() == 2 ? 0ULL : 6ULL);
        QCOMPARE(daemon.results().last().context, 6ULL);
    }

    void textFromThePhone()
    {
        ServedFileService daemon;
        QTimer* idleTimer = RoFileServiceTestAccess::idleTimer(daemon.service());
        // Stopped first, so that finding it active at the end proves that the text started it
        // again.
        idleTimer->stop();
        emit daemon.transport(1).sigShareText(12, QStringLiteral("hello"), 4);

        // value(0) gives a default event when nothing was recorded, so the comparisons fail in the
        // ordinary way where first() would assert.
        const Event answer = daemon.results().value(0);
        QCOMPARE(answer.result.code, QString(ResultCode::TextReceived));
        QCOMPARE(answer.result.info, QStringLiteral("hello"));
        QCOMPARE(answer.result.taskId, 12ULL);
        // The 4 sent along with the text does not become the context on the bus.
        QCOMPARE(answer.context, 0ULL);
        QVERIFY(idleTimer->isActive());
    }

    // The spies are read straight after the emits without running the event loop, so these relays
    // have to deliver directly. A queued connection would leave the spies empty here.
    void listsAndDevices()
    {
        ServedFileService daemon;
        QSignalSpy catalog(&daemon.service(), &RoFileService::sigListCatalog);
        QSignalSpy devices(&daemon.service(), &RoFileService::sigDevList);
        QSignalSpy updates(&daemon.service(), &RoFileService::sigDevListUpdate);
        emit daemon.transport(3).sigFileCatalog({QStringLiteral("a.txt")}, 8);
        emit daemon.transport(1).sigDevList(QStringLiteral("[1]"));
        emit daemon.transport(1).sigDevListUpdate(QStringLiteral("[2]"));
        QCOMPARE(catalog.value(0), QVariantList({QStringList{"a.txt"}, 8ULL}));
        QCOMPARE(devices.value(0), QVariantList{"[1]"});
        QCOMPARE(updates.value(0), QVariantList{"[2]"});
    }

    // The count arrives as text. One that is no number or is negative becomes size 0 and the offer
    // is still announced; "3" becomes 3. The auto save flag alone picks the code.
    void offerFromAPeer_data()
    {
        QTest::addColumn<QString>("sendCount");
        QTest::addColumn<bool>("autoSave");
        QTest::addColumn<QString>("code");
        QTest::addColumn<quint64>("size");
        QTest::newRow("not a number") << "x" << false << QString(ResultCode::ShareOfferArrived) << quint64(0);
        QTest::newRow("negative") << "-2" << false << QString(ResultCode::ShareOfferArrived) << quint64(0);
        QTest::newRow("auto save") << "3" << true << QString(ResultCode::ShareOfferAutoSave) << quint64(3);
    }

    void offerFromAPeer()
    {
        QFETCH(QString, sendCount);
        QFETCH(bool, autoSave);
        QFETCH(QString, code);
        QFETCH(quint64, size);
        ServedFileService daemon;
        // A quote and a line feed in the name would break JSON put together from plain strings;
        // the info must parse and give back the same name.
        const QString sender = QStringLiteral("a\"b\n");
        emit daemon.transport(1).sigQuiklyShareCommitRequest(55, sender, sendCount, autoSave, 2, "VG9w", "Qm90");

        const Event offer = daemon.results().value(0);
        QCOMPARE(offer.result.code, code);
        QCOMPARE(offer.result.size, size);
        QCOMPARE(offer.result.taskId, 55ULL);
        QCOMPARE(offer.context, 0ULL);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(offer.result.info.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Compared as objects, so the order of the keys in the text does not matter. Both base64
        // parts pass through undecoded.
        QCOMPARE(
            document.object(),
            QJsonObject({{"fileType", 2}, {"base64Top", "VG9w"}, {"base64Bottom", "Qm90"}, {"senderName", sender}}));
    }

    // Offers 55 and 57 exist, 56 does not. answered() tells whether an answer was given, not
    // whether it was yes: a refusal also returns true, but with an empty folder.
    void answersToOffers()
    {
        ServedFileService daemon;
        RoFileService& service = daemon.service();
        emit daemon.transport(1).sigQuiklyShareCommitRequest(55, "peer", "1", false, 0, "", "");
        emit daemon.transport(1).sigQuiklyShareCommitRequest(57, "peer", "1", false, 0, "", "");
        const QString folder = QDir::homePath() + QStringLiteral("/in");
        ShareAnswers& answers = RoFileServiceTestAccess::shareAnswers(service);
        QString saveFolder;

        // An answer to an offer that never arrived is dropped: 56 stays unanswered, and so do the
        // two real offers.
        daemon.call(QStringLiteral("zidedurEdedeConfirm"), {true, busUint64(56), folder});
        for (const quint64 id : {55, 56, 57}) {
            QVERIFY(!answers.answered(id, saveFolder));
        }
        daemon.call(QStringLiteral("zidedurEdedeConfirm"), {true, busUint64(55), folder});
        // The first answer counts. This refusal comes after the acceptance of 55 and leaves its
        // folder in place.
        daemon.call(QStringLiteral("zidedurEdedeConfirm"), {false, busUint64(55), QString()});
        // The folder sent with a refusal is discarded, so 57 is answered with an empty one.
        daemon.call(QStringLiteral("zidedurEdedeConfirm"), {false, busUint64(57), folder});
        QVERIFY(answers.answered(55, saveFolder));
        QCOMPARE(saveFolder, folder);
        QVERIFY(answers.answered(57, saveFolder));
        QCOMPARE(saveFolder, QString());

        // A result that ends the offer removes its answer, whether the files were received or the
        // offer just ended. A later question about either id finds nothing.
        emit daemon.transport(1).sigTransferResult(resultWith(ResultCode::ShareReceived, 55));
        emit daemon.transport(1).sigTransferResult(resultWith(ResultCode::ShareOfferEnded, 57));
        for (const quint64 id : {55, 57}) {
            QVERIFY(!answers.answered(id, saveFolder));
            QCOMPARE(saveFolder, QString());
        }
    }

    void endedOfferForgetsItsPeer()
    {
        ServedFileService daemon;
        daemon.call(QStringLiteral("zidedurEdede"), {QStringList{"/a"}, "peer-host"});
        // The service picks the id itself, so the test reads it from the task the call produced.
        // The end result must carry the same id to find the peer's entry.
        const quint64 taskId = daemon.tasks().first().task.taskId;
        emit daemon.transport(1).sigTransferResult(resultWith(ResultCode::ShareSent, taskId));
        QVERIFY(RoFileServiceTestAccess::sharePeers(daemon.service()).isEmpty());
    }

    // Both answers are reported under the offer's id, but only an acceptance leads to a send task.
    void peerAnswersAnOffer_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("code");
        QTest::newRow("accepted") << true << QString(ResultCode::ShareAccepted);
        QTest::newRow("refused") << false << QString(ResultCode::ShareRefused);
    }

    void peerAnswersAnOffer()
    {
        QFETCH(bool, accepted);
        QFETCH(QString, code);
        ServedFileService daemon;
        emit daemon.transport(1).sigQuiklyShareCommitResult(accepted, 66, {"/a"}, 5, "https://127.0.0.1:9");

        QCOMPARE(daemon.resultCodes(), QStringList{code});
        QCOMPARE(daemon.results().first().result.taskId, 66ULL);
        // The 5 sent with the answer goes into the job's context below; the result on the bus has
        // 0.
        QCOMPARE(daemon.results().first().context, 0ULL);
        if (!accepted) {
            QVERIFY(daemon.tasks().isEmpty());
            return;
        }
        // Taken from all events and not from tasks(), so the job has to be the very first thing
        // recorded, ahead of the result.
        QCOMPARE(daemon.events.first().instance, 1);
        const FileTask job = daemon.events.first().task;
        QCOMPARE(job.taskId, 66ULL);
        QCOMPARE(job.type, int(ETT_ZidedurEdedeSend));
        QCOMPARE(job.arg1, QVariant(QStringList{"/a"}));
        QCOMPARE(job.arg2, QVariant(QString()));
        QCOMPARE(job.context, 5ULL);
        // The address the peer sent with its answer becomes the third argument, next to the file
        // list in the first.
        QCOMPARE(job.arg3, QVariant(QStringLiteral("https://127.0.0.1:9")));
    }

    // A task from the file monitor is handed on with each of its six fields unchanged, and it goes
    // to instance 3.
    void watcherTasksGoToTheThirdService()
    {
        ServedFileService daemon;
        const FileTask rename{31, ETT_RenameCache, QStringLiteral("/DCIM/a.jpg"), QStringLiteral("b.jpg"),
                              21, QString()};
        emit daemon.monitor().sigCacheTask(rename);
        QCOMPARE(daemon.tasks().size(), 1);
        QCOMPARE(daemon.tasks().first().instance, 3);
        const FileTask job = daemon.tasks().first().task;
        QVERIFY(job.taskId == 31 && job.type == ETT_RenameCache && job.arg1 == rename.arg1 && job.arg2 == rename.arg2 &&
                job.context == 21 && job.arg3 == rename.arg3);
    }

    // The answer of the start manager changes only the log line. Both rows share the remaining
    // checks, so the file is watched and reported as opened even when the launch fails.
    void openedWithAnApplication_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("logged");
        QTest::newRow("success") << int(FakeStartManager::Answer::Success) << "LaunchApp success";
        QTest::newRow("error") << int(FakeStartManager::Answer::Error) << "LaunchApp failure";
    }

    void openedWithAnApplication()
    {
        QFETCH(int, answer);
        QFETCH(QString, logged);
        FakeStartManager startManager;
        QVERIFY(startManager.start());
        startManager.setAnswer(FakeStartManager::Answer(answer));
        ServedFileService daemon;
        LogCapture log;
        const QString application = QStringLiteral("/usr/share/applications/x.desktop");
        emit daemon.transport(3).sigCacheResult(cacheResult(ETT_OpenFile, ResultCode::DownloadDone, application));

        // The answer comes back asynchronously, and the log line marks its arrival. The launch
        // list is read only after that.
        QTRY_VERIFY(log.contains(logged));
        const QList<FakeStartManager::Launch> launches = startManager.launches();
        QCOMPARE(launches.size(), 1);
        QCOMPARE(launches.first().appName, application);
        // The time is in whole seconds since the epoch; five seconds of slack cover a slow run.
        QVERIFY(qAbs(qint64(launches.first().time) - QDateTime::currentSecsSinceEpoch()) <= 5);
        QCOMPARE(launches.first().files, QStringList{kLocalFile});
        // The watch gets both paths and the tag that came with the download, so the monitor can
        // later relate an edited copy to its phone file.
        QCOMPARE(daemon.monitor().calls,
                 QStringList{QStringLiteral("addWatch(%1, %2, etag-1)").arg(kLocalFile, kRemoteFile)});
        const Event opened = daemon.results().value(0);
        QCOMPARE(opened.result.type, TransferType::OpenedFile);
        QCOMPARE(opened.result.info, kLocalFile);
        QCOMPARE(opened.result.code, QString(ResultCode::DownloadDone));
        QCOMPARE(opened.context, 21ULL);
    }

    // The start manager holds its answer back for 3000 ms. If the service waited for it, the next
    // bus call could not be served within 200 ms.
    void slowStartManagerBlocksNothing()
    {
        FakeStartManager startManager;
        QVERIFY(startManager.start());
        startManager.setAnswer(FakeStartManager::Answer::Late, 3000);
        ServedFileService daemon;
        daemon.setMatched(true);
        QElapsedTimer clock;
        // Started before the emit, so the time covers the launch request itself and not only the
        // call that follows.
        clock.start();
        emit daemon.transport(3).sigCacheResult(
            cacheResult(ETT_OpenFile, ResultCode::DownloadDone, QStringLiteral("x.desktop")));
        const QDBusMessage reply = daemon.call(QStringLiteral("checkMatched"));
        QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(reply.arguments(), QVariantList{true});
        // The launch is polled for, since the service may have returned before the start manager
        // saw the request.
        QTRY_COMPARE(startManager.launches().size(), 1);
    }

    void openedWithTheDefaultApplication_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("opened");
        QTest::newRow("downloaded") << QString(ResultCode::DownloadDone) << true;
        QTest::newRow("refused") << QString(ResultCode::DownloadRefused) << false;
    }

    void openedWithTheDefaultApplication()
    {
        QFETCH(QString, code);
        QFETCH(bool, opened);
        FakeStartManager startManager;
        QVERIFY(startManager.start());
        ServedFileService daemon;
        QList<QUrl> openedUrls;
        // Replaces the real opener, so no desktop application starts; returning true plays a
        // successful opening.
        RoFileServiceTestAccess::setUrlOpener(daemon.service(), [&openedUrls](const QUrl& url) {
            openedUrls.append(url);
            return true;
        });
        emit daemon.transport(3).sigCacheResult(cacheResult(ETT_OpenFile, code));

        QCOMPARE(daemon.results().value(0).result.type, TransferType::OpenedFile);
        QCOMPARE(daemon.results().value(0).result.code, code);
        QCOMPARE(openedUrls, opened ? QList<QUrl>{QUrl::fromLocalFile(kLocalFile)} : QList<QUrl>());
        QCOMPARE(daemon.monitor().calls,
                 opened ? QStringList{QStringLiteral("addWatch(%1, %2, etag-1)").arg(kLocalFile, kRemoteFile)}
                        : QStringList());
        // Without an application name the start manager is not asked at all.
        QCOMPARE(startManager.launches().size(), 0);
    }

    // An upload or a rename of the edited copy updates the watch with context 21 and the tag, even
    // when the upload was refused. A deletion and type 17 leave the monitor alone.
    void editedCopyResults_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("calls");
        const QStringList update{QStringLiteral("updateWatch(21, etag-1)")};
        QTest::newRow("uploaded back") << int(ETT_UploadCache) << QString(ResultCode::DownloadDone) << update;
        QTest::newRow("upload refused") << int(ETT_UploadCache) << QString(ResultCode::DownloadRefused) << update;
        QTest::newRow("renamed") << int(ETT_RenameCache) << QString(ResultCode::RenameDone) << update;
        QTest::newRow("deleted") << int(ETT_DeleteCache) << QString(ResultCode::DeleteDone) << QStringList();
        QTest::newRow("type 17") << int(ETT_OpenFileDownload) << QString(ResultCode::DownloadDone) << QStringList();
    }

    void editedCopyResults()
    {
        QFETCH(int, type);
        QFETCH(QString, code);
        QFETCH(QStringList, calls);
        ServedFileService daemon;
        emit daemon.transport(3).sigCacheResult(cacheResult(type, code));
        QCOMPARE(daemon.monitor().calls, calls);
        // These results stay inside the daemon: no event is recorded, so no bus result and no new
        // task, and no prompt appears.
        QVERIFY(daemon.events.isEmpty());
        QVERIFY(shownPrompts().isEmpty());
    }

    // Replace uploads over the phone's file through instance 3 and leaves the watch untouched.
    // Keep makes an ordinary upload through instance 1 with an empty second argument and clears
    // the watch's tag. Cancel starts no task, shown by instance 0, and stores the new tag.
    void conflictPrompt_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("instance");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("arg2");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("replace") << "sigReplace" << 3 << int(ETT_UploadCache) << QVariant(kRemoteFile) << QStringList();
        QTest::newRow("keep") << "sigKeep" << 1 << int(ETT_Upload) << QVariant(QString())
                              << QStringList{QStringLiteral("updateWatch(21, )")};
        QTest::newRow("cancel") << "sigCancel" << 0 << 0 << QVariant()
                                << QStringList{QStringLiteral("updateWatch(21, etag-1)")};
    }

    void conflictPrompt()
    {
        QFETCH(QString, answer);
        QFETCH(int, instance);
        QFETCH(int, type);
        QFETCH(QVariant, arg2);
        QFETCH(QStringList, calls);
        ServedFileService daemon;
        daemon.setMatched(true);
        // The conflict code turns an upload result, which otherwise just updates the watch, into a
        // question for the user.
        emit daemon.transport(3).sigCacheResult(cacheResult(ETT_UploadCache, kCacheFileConflict));

        const QList<PromptWidget*> prompts = shownPrompts();
        QCOMPARE(prompts.size(), 1);
        // A QPointer because the prompt is deleted after its answer; a plain pointer would dangle
        // in the last check.
        QPointer<PromptWidget> prompt = prompts.first();
        QVERIFY(prompt->isWindow() && !prompt->parentWidget());
        // 380 wide, and as tall as its content needs, at least 130.
        QCOMPARE(prompt->width(), 380);
        QVERIFY(prompt->height() >= qMax(130, prompt->layout()->totalMinimumSize().height()));
        // A modal prompt would block the other windows until the question is answered.
        QVERIFY(!prompt->isModal());
        QCOMPARE(prompt->windowModality(), Qt::NonModal);
        const QList<QLabel*> labels = prompt->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text() == QLatin1String("Replace that file with the current one?");
        }));
        // Until the user answers, neither a task nor a change to the watch may happen.
        QVERIFY(daemon.events.isEmpty() && daemon.monitor().calls.isEmpty());

        // The signal is emitted by the name from the row, in place of a click. The call returns
        // false for an unknown name, hence the check. The effects are read right after it, so they
        // must happen during the emit.
        QVERIFY(QMetaObject::invokeMethod(prompt, answer.toLatin1().constData()));
        QCOMPARE(daemon.monitor().calls, calls);
        // In the cancel row first() must not be reached, as the task list is empty there.
        QCOMPARE(daemon.tasks().size(), instance == 0 ? 0 : 1);
        if (instance != 0) {
            const Event job = daemon.tasks().first();
            QCOMPARE(job.instance, instance);
            QVERIFY(job.queued);
            QCOMPARE(job.task.type, type);
            QCOMPARE(job.task.arg1, QVariant(kLocalFile));
            // For replace this is the phone path to overwrite; for keep it is empty, so no
            // existing phone file is named as the target.
            QCOMPARE(job.task.arg2, arg2);
            QCOMPARE(job.task.context, 21ULL);
            QCOMPARE(job.task.arg3, QVariant(QString()));
        }
        // Polled, since the deletion may need a turn of the event loop after the answer.
        QTRY_VERIFY(prompt.isNull());
    }
};

// The prompts are widgets and need the QApplication this macro creates when Qt Widgets is in use;
// the guiless variant would create only a QCoreApplication.
QTEST_MAIN(TestResultRelays)
#include "tst_result_relays.moc"
