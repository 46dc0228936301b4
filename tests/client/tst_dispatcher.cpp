// DBUSControler: the signal vocabulary, the status and session signals through the fake daemon, the decoding of
// result codes, the reply slots, and what never reaches the logs.
#include "dbuscontroler.h"
#include "fakedaemon.h"
#include "logcapture.h"
#include "resultcodes.h"
#include "signalrecorder.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <functional>
#include <optional>

using DaemonEmit = std::function<bool(FakeDaemon&)>;
using ProxyCall = std::function<QDBusPendingCall(VerudaDovuzuzDBUSInterface&)>;
// Lets the callables be stored as test data columns; the declarations have to precede their first
// use there.
Q_DECLARE_METATYPE(DaemonEmit)
Q_DECLARE_METATYPE(ProxyCall)

namespace {

// Task and context differ on purpose: a slot that passes one id in place of the other shows up as
// 3 where 7 is expected, or the reverse.
constexpr quint64 kTask = 3;
constexpr quint64 kContext = 7;
const QString kPhone = QStringLiteral("Pixel 7");
// The recorded text of the signal that emitDevList("end of test") causes. It has to match that
// call's argument and the recorder's spelling exactly, or daemonSignals waits in vain.
const QString kSentinel = QStringLiteral("sigFastTransDevList(end of test)");

// Turns a DealData into one line of text for the recorder, which hands it over as an untyped
// pointer. A time cannot be predicted exactly, so it becomes "now" if it lies within a minute of
// the current time, "invalid" if unset, and the ISO text otherwise.
QString dealText(const void* value)
{
    const DealData& data = *static_cast<const DealData*>(value);
    QString time = data.time.toString(Qt::ISODate);
    // Tested first because secsTo() returns 0 for an invalid time, which the next branch would
    // take for "now".
    if (!data.time.isValid()) {
        time = QStringLiteral("invalid");
    } else if (qAbs(data.time.secsTo(QDateTime::currentDateTime())) < 60) {
        time = QStringLiteral("now");
    }
    return QStringLiteral("op=%1 task=%2 sender=%3 type=%4 info=%5 size=%6 time=%7 percent=%8")
        .arg(data.operation)
        .arg(data.taskId)
        .arg(data.sender, data.type, data.info)
        .arg(data.size)
        .arg(time)
        .arg(data.percent);
}

// The recorded line of a sigDealDBData; time is "now" or "invalid".
QString deal(int operation, quint64 task = 0, const QString& sender = {}, const QString& type = {},
             const QString& info = {}, quint64 size = 0, const QString& time = QStringLiteral("invalid"),
             int percent = 0)
{
    // Expected lines go through the same formatter as recorded ones, so both sides share one
    // spelling. The record's time stays unset and its text is swapped afterwards: deal(5) gives
    // "sigDealDBData(op=5 task=0 sender= type= info= size=0 time=invalid percent=0)".
    DealData data;
    data.operation = operation;
    data.taskId = task;
    data.sender = sender;
    data.type = type;
    data.info = info;
    data.size = size;
    data.percent = percent;
    return QStringLiteral("sigDealDBData(%1)")
        .arg(dealText(&data))
        .replace(QLatin1String("time=invalid"), QLatin1String("time=") + time);
}

// A received or queued item's record: stamped now.
QString itemDeal(int operation, const QString& sender, const QString& type, const QString& info, quint64 size)
{
    return deal(operation, kTask, sender, type, info, size, QStringLiteral("now"));
}

QString quickShare(const QString& name, quint64 count, bool autoSave, int fileType)
{
    // The 3 is kTask written out, so change both together. The two empty places before the file
    // type are the offer's pictures, absent in these rows.
    return QStringLiteral("sigQuciklyShareConfirm(3, %1, %2, %3, , , %4)")
        .arg(name)
        .arg(count)
        .arg(autoSave ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(fileType);
}

// Takes the code first, since it is what the tests vary, and puts the values into the struct's own
// order: type, info, code, size, task, progress. The task is always kTask.
TransferResult result(const QString& code, quint8 type = 0, const QString& info = {}, quint64 size = 0,
                      int progress = 0)
{
    return {type, info, code, size, kTask, progress};
}

// A controller, its proxy and a recorder of everything the controller emits.
struct Subscriber
{
    // Members are built in this order and destroyed in reverse. The recorder takes the
    // controller's address, so the controller must come first and outlive it.
    DBUSControler controler;
    VerudaDovuzuzDBUSInterface proxy{QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                                     QDBusConnection::sessionBus()};
    // Registers dealText for DealData arguments, so that records appear in the recorded lines in
    // the same form that deal() produces.
    SignalRecorder recorder{&controler, {{"DealData", &dealText}}};

    // Connects the daemon's signals to the controller's slots by name and stops at the first that
    // fails. Tests that call a slot directly do not need it. The sigDevList entry also carries the
    // sentinel that daemonSignals waits for.
    bool listenToDaemon()
    {
        const QList<QPair<QString, const char*>> subscriptions = {
            {"sigCurrentStatus", SLOT(currentStatusCallback(int, QString, QString, qulonglong))},
            {"SigInterrupt", SLOT(disconnectCallback(int, QString, qulonglong))},
            {"SigInterruptRequest", SLOT(disconnectBeginCallback(int, QString, qulonglong))},
            {"sigListCatalog", SLOT(listCatalogCallback(QStringList, qulonglong))},
            {"sigTransferResult", SLOT(downloadCallback(TransferResult, qulonglong))},
            {"sigDifferentTesselIdConnectionRequest", SLOT(differentTesselIdConnectionCallback(QString, QString))},
            {"sigFastTransShow", SLOT(fastTransCallback(QStringList, QString))},
            {"sigDevList", SLOT(fastTransDevListCallback(QString))},
            {"sigDevListUpdate", SLOT(fastTransDevListUpdateCallback(QString))},
        };
        for (const auto& subscription : subscriptions) {
            if (!proxy.listenSignal(subscription.first, &controler, subscription.second)) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

// All tests share one fake daemon, one log and one folder of fixtures, while each builds its own
// Subscriber. Since the log is not emptied between tests, those that count lines or look for a
// line's absence note its length first and look at what follows.
class TestDispatcher : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;
    std::optional<LogCapture> m_log; // made once the test framework has its own handler in place
    QTemporaryDir m_files;

    QString folderPath() const { return m_files.filePath(QStringLiteral("folder")); }
    QString threeBytePath() const { return m_files.filePath(QStringLiteral("three.bin")); }

    // The data tables use <dir> and <file3> in place of real paths, which differ from run to run.
    // The test functions replace them in the input and in the expected lines alike, so both name
    // the same path.
    QString withFixtures(QString text) const
    {
        return text.replace(QLatin1String("<dir>"), folderPath()).replace(QLatin1String("<file3>"), threeBytePath());
    }

    // The list is taken by value, so replacing its elements in place leaves the caller's table
    // untouched.
    QStringList withFixtures(QStringList texts) const
    {
        for (QString& text : texts) {
            text = withFixtures(text);
        }
        return texts;
    }

    void addResultColumns()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("info");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QStringList>("expected");
    }

    // Emits the fixture's result to one decoding slot of a fresh controller; what the controller emitted.
    QStringList decoded(void (DBUSControler::*slot)(const TransferResult&, qulonglong))
    {
        // QFETCH reads from the row being run, so it works in this helper too, as long as the
        // calling test's table was started with addResultColumns().
        QFETCH(QString, code);
        QFETCH(int, type);
        QFETCH(QString, info);
        QFETCH(qulonglong, size);
        QFETCH(int, progress);
        // The slot is called directly, without the bus. resultTravelsFromTheDaemon covers the way
        // through D-Bus.
        Subscriber subscriber;
        (subscriber.controler.*slot)(result(code, quint8(type), withFixtures(info), size, progress), kContext);
        return subscriber.recorder.events();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(QDir().mkpath(folderPath()));
        QFile three(threeBytePath());
        // Exactly three bytes, so that a size read from disk can be told from the size a result
        // reports.
        QVERIFY(three.open(QIODevice::WriteOnly) && three.write("abc", 3) == 3);
        QVERIFY(m_fake.start());
        m_log.emplace();
    }

    void init()
    {
        // The name is kept in a process-wide object and receivedItemNeverLooksSent empties it, so
        // it is set again before each row. The daemon's reset likewise drops what an earlier row
        // arranged, such as a failing method.
        Utils::instance()->setMobileName(kPhone);
        QVERIFY(m_fake.reset());
    }

    void everySignalIsSpelledAsDeclared_data()
    {
        QTest::addColumn<QString>("signature");
        // Signatures must be in Qt's normalised form, without spaces, const or references, because
        // indexOfSignal compares text. A connection made by name breaks only at run time when a
        // signal is respelled; this list turns that into a test failure.
        const char* signatures[] = {
            "sigQRcodeInfo(int,QString,qulonglong)",
            "sigConnecting()",
            "sigConnectFailed()",
            "sigConnectSucces(QString,QString,qulonglong)",
            "sigFolderNotUploadable()",
            "sigNetError()",
            "sig_value(QStringList,qulonglong)",
            "sig_downloadOK(QString,QString,qulonglong)",
            "sig_downloadFailed(qulonglong)",
            "sig_shareTextOK(QString,qulonglong,qulonglong)",
            "sigDisconnectBegin()",
            "sig_disconnectOK()",
            "sig_beginSendtoPhone(QString,QString,QString,qulonglong)",
            "sigSendtoPhonrProgress(QString,qulonglong,int)",
            "sig_sendtoPhoneOK(qulonglong)",
            "sigTransConnectFailed()",
            "sigConnectRetrySuccess(uchar)",
            "sigConnectRetryFailed()",
            "sigNoMatched()",
            "sigSaveFile()",
            "sigLoseHeartbeat()",
            "sigReplyError()",
            "sigChangeWidget(int,QString,qulonglong)",
            "sigUploadInsertData(QString,QString,QString,qulonglong,qulonglong)",
            "sig_phonePictureOK(QString,qulonglong,qulonglong)",
            "sig_phoneFilesOK(QString,qulonglong,qulonglong)",
            "sig_phoneVideoOK(QString,qulonglong,qulonglong)",
            "sig_sendShareTextToPhoneSuccess(qulonglong)",
            "sig_sendShareTextToPhoneFail(qulonglong)",
            "sigDealDBData(DealData)",
            "sigOpenFileId(qulonglong)",
            "sig_isHasTransmission(bool)",
            "sig_transmissionDetele(qulonglong)",
            "sigDifferentTesselIdConnection(QString,QString)",
            "sigComputerAccess(QString)",
            "sigComputerAccessAuth()",
            "sigNoCatalogAuth()",
            "sigNoUploadAuth()",
            "sig_closeMobileAccessInfo()",
            "sigSendFileToPhoneFail(qulonglong)",
            "sigShowFastTransDialog(QStringList,QString)",
            "sigFastTransDevList(QString)",
            "sigFastTransDevListUpdate(QString)",
            "sigFastTransReceiveWait(QString,qulonglong)",
            "sigFastTransReceiveAccept(qulonglong)",
            "sigFastTransReceiveRefuse(qulonglong)",
            "sigFastTransProgress(int,qulonglong)",
            "sigFastTransSuccess(qulonglong)",
            "sigFastTransFailed(qulonglong)",
            "sigFastTransCancel(qulonglong)",
            "sigQuciklyShareConfirm(qulonglong,QString,qulonglong,bool,QString,QString,int)",
            "sigQuciklyShareRecvResult(qulonglong,bool)",
            "sigQuciklyShareRecvStop(qulonglong)",
            "sigQuciklyShareRecvProgress(qulonglong,int)",
            "sigZidedurEdedeRecvConfirmTimeout(qulonglong)",
        };
        // Keeps the list in step with the count in noOtherSignal. With 55 names found on the class
        // and 55 signals declared there, neither side can have an extra one. Adding a signal means
        // changing the list and both numbers.
        QCOMPARE(int(std::size(signatures)), 55);
        for (const char* signature : signatures) {
            QTest::newRow(signature) << QString::fromLatin1(signature);
        }
    }

    void everySignalIsSpelledAsDeclared()
    {
        QFETCH(QString, signature);
        const QMetaObject& meta = DBUSControler::staticMetaObject;
        // indexOfSignal also searches base classes and returns -1 for an unknown name. Comparing
        // with methodOffset() rejects both cases, leaving signals that DBUSControler declares
        // itself.
        QVERIFY(meta.indexOfSignal(signature.toLatin1().constData()) >= meta.methodOffset());
    }

    void noOtherSignal()
    {
        const QMetaObject& meta = DBUSControler::staticMetaObject;
        int declared = 0;
        // Starting at methodOffset() leaves out inherited signals such as destroyed(). moc lists a
        // signal with a default argument once more in its shorter form, so adding such a default
        // would raise the count.
        for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
            declared += meta.method(index).methodType() == QMetaMethod::Signal;
        }
        QCOMPARE(declared, 55);
    }

    void daemonSignals_data()
    {
        QTest::addColumn<DaemonEmit>("emitSignal");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("logLine");

        const auto status = [](int value, const QString& info, const QString& account) {
            // Captures by value, because the callable runs in daemonSignals, long after the
            // arguments given here are gone.
            return DaemonEmit([=](FakeDaemon& f) { return f.emitCurrentStatus(value, info, account, kContext); });
        };
        // For each status the general sigChangeWidget comes first with the raw number, and the
        // signal specific to that status follows.
        QTest::newRow("status 1") << status(1, "pv=13&host=h", "")
                                  << QStringList{"sigChangeWidget(1, pv=13&host=h, 7)",
                                                 "sigQRcodeInfo(1, pv=13&host=h, 7)"}
                                  << "";
        QTest::newRow("status 2") << status(2, "phone-a", "")
                                  << QStringList{"sigChangeWidget(2, phone-a, 7)", "sigConnecting()"} << "";
        QTest::newRow("status 3") << status(3, "", "") << QStringList{"sigChangeWidget(3, , 7)", "sigConnectFailed()"}
                                  << "";
        // The record with operation 5 comes between the two signals, so it is out before listeners
        // hear of the connection. The account goes to the signal and the log, but not into
        // sigChangeWidget.
        QTest::newRow("status 4") << status(4, "phone-a", "acc")
                                  << QStringList{"sigChangeWidget(4, phone-a, 7)", deal(5),
                                                 "sigConnectSucces(phone-a, acc, 7)"}
                                  << "EFSS_Matched acc";
        QTest::newRow("status 7") << status(7, "", "") << QStringList{"sigChangeWidget(7, , 7)", "sigNetError()"} << "";
        // Statuses with no signal of their own still reach sigChangeWidget, so a listener there
        // sees each change.
        for (int other : {0, 5, 6}) {
            QTest::addRow("status %d", other)
                << status(other, "x", "y") << QStringList{QStringLiteral("sigChangeWidget(%1, x, 7)").arg(other)} << "";
        }
        // Losing the connection sends the same operation 5 record as gaining it in status 4, again
        // ahead of the signal.
        QTest::newRow("SigInterrupt") << DaemonEmit([](FakeDaemon& f) { return f.emitInterrupt(0, "", kContext); })
                                      << QStringList{deal(5), "sig_disconnectOK()"} << "disconnectCallback:";
        QTest::newRow("SigInterruptRequest")
            << DaemonEmit([](FakeDaemon& f) { return f.emitInterruptRequest(0, "", kContext); })
            << QStringList{"sigDisconnectBegin()"} << "";
        // An empty listing is logged and not passed on, so listeners of sig_value get no empty
        // list from here.
        QTest::newRow("empty listing") << DaemonEmit([](FakeDaemon& f) { return f.emitListCatalog({}, kContext); })
                                       << QStringList{} << "get no file!";
        QTest::newRow("listing") << DaemonEmit(
                                        [](FakeDaemon& f) { return f.emitListCatalog({"/DCIM/a.jpg"}, kContext); })
                                 << QStringList{"sig_value([/DCIM/a.jpg], 7)"} << "";
        QTest::newRow("other account") << DaemonEmit([](FakeDaemon& f) {
            return f.emitDifferentTesselIdConnectionRequest("phone-b", "acc-b");
        }) << QStringList{"sigDifferentTesselIdConnection(phone-b, acc-b)"}
                                       << "";
        QTest::newRow("fast transfer files") << DaemonEmit([](FakeDaemon& f) {
            return f.emitFastTransShow({"/h/a", "/h/b"}, "id-1");
        }) << QStringList{"sigShowFastTransDialog([/h/a, /h/b], id-1)"}
                                             << "";
        QTest::newRow("device list update") << DaemonEmit([](FakeDaemon& f) { return f.emitDevListUpdate("[]"); })
                                            << QStringList{"sigFastTransDevListUpdate([])"} << "";
    }

    void daemonSignals()
    {
        QFETCH(DaemonEmit, emitSignal);
        QFETCH(QStringList, expected);
        QFETCH(QString, logLine);
        Subscriber subscriber;
        QVERIFY(subscriber.listenToDaemon());

        QVERIFY(emitSignal(m_fake));
        // Signals of one sender arrive in order: the sentinel comes after everything the first one caused.
        QVERIFY(m_fake.emitDevList(QStringLiteral("end of test")));
        QVERIFY(subscriber.recorder.waitFor(kSentinel));
        // The complete list is compared, so an unexpected extra signal fails the row as surely as
        // a missing one. A row that expects nothing leaves just the sentinel.
        QCOMPARE(subscriber.recorder.events(), expected << kSentinel);
        if (!logLine.isEmpty()) {
            QVERIFY(m_log->contains(logLine));
        }
    }

    void resultTravelsFromTheDaemon()
    {
        Subscriber subscriber;
        QVERIFY(subscriber.listenToDaemon());
        QVERIFY(
            m_fake.emitTransferResult(0, QStringLiteral("/h/a.txt"), QStringLiteral("50005"), 9, kTask, 40, kContext));
        // The result reports 9 bytes and 40 percent, but a progress record carries just the task
        // and the percentage; its size stays 0 and its time unset.
        const QString record = deal(2, kTask, {}, {}, {}, 0, QStringLiteral("invalid"), 40);
        QVERIFY(subscriber.recorder.waitFor(record));
        QCOMPARE(subscriber.recorder.events(), (QStringList{"sigSendtoPhonrProgress(/h/a.txt, 3, 40)", record}));
    }

    void downloadCallback_data()
    {
        addResultColumns();
        const auto row = [](const char* name, const char* code, int type, const QString& info, qulonglong size,
                            int progress, const QStringList& expected) {
            QTest::newRow(name) << QString::fromLatin1(code) << type << info << size << progress << expected;
        };
        const QString jpg = QStringLiteral("/h/a.jpg");
        // The first seven rows share one signal that carries the code as its first argument, so
        // sig_downloadOK does not by itself mean success: 60001, 80001 and 90001 arrive through it
        // as well.
        row("60000", "60000", 0, jpg, 9, 0, {"sig_downloadOK(60000, /h/a.jpg, 7)"});
        row("60002", "60002", 0, jpg, 9, 0, {"sig_downloadOK(60002, /h/a.jpg, 7)"});
        row("90000", "90000", 0, jpg, 0, 0, {"sig_downloadOK(90000, /h/a.jpg, 7)"});
        row("80000", "80000", 0, "b.jpg", 0, 0, {"sig_downloadOK(80000, b.jpg, 7)"});
        row("60001", "60001", 0, jpg, 0, 0, {"sig_downloadOK(60001, /h/a.jpg, 7)"});
        row("80001", "80001", 0, jpg, 0, 0, {"sig_downloadOK(80001, /h/a.jpg, 7)"});
        row("90001", "90001", 0, jpg, 0, 0, {"sig_downloadOK(90001, /h/a.jpg, 7)"});
        // For 120000 the kind follows from the name: .jpg gives IMAGE and .mp4 gives VIDEO. The
        // insert signal comes first, then an operation 0 record with the current time and an empty
        // sender.
        row("120000 image", "120000", 0, jpg, 9, 0,
            {"sigUploadInsertData(3, IMAGE, /h/a.jpg, 9, 7)", itemDeal(0, {}, "IMAGE", jpg, 9)});
        row("120000 video", "120000", 0, "/h/b.mp4", 9, 0,
            {"sigUploadInsertData(3, VIDEO, /h/b.mp4, 9, 7)", itemDeal(0, {}, "VIDEO", "/h/b.mp4", 9)});
        // This needs a folder that exists on disk, hence the fixture. The next row sends the same
        // folder with type 5 and expects TEXT, so the type is decided ahead of the path.
        row("120000 folder", "120000", 0, "<dir>", 0, 0,
            {"sigUploadInsertData(3, FILES, <dir>, 0, 7)", itemDeal(0, {}, "FILES", "<dir>", 0)});
        row("120000 text", "120000", 5, "<dir>", 0, 0,
            {"sigUploadInsertData(3, TEXT, <dir>, 0, 7)", itemDeal(0, {}, "TEXT", "<dir>", 0)});
        // One upload's course through the records: operation 1 at 50003, 2 with a percentage at
        // 50005, 3 at 50000. Each carries the task id and leaves sender, type and info empty, so
        // the id is what ties it to the earlier row.
        row("50003", "50003", 0, "/h/c.txt", 9, 0, {"sig_beginSendtoPhone(3, FILE, /h/c.txt, 9)", deal(1, kTask)});
        row("50005", "50005", 0, jpg, 9, 40,
            {"sigSendtoPhonrProgress(/h/a.jpg, 3, 40)", deal(2, kTask, {}, {}, {}, 0, "invalid", 40)});
        row("50000", "50000", 0, jpg, 9, 100, {"sig_sendtoPhoneOK(3)", deal(3, kTask)});
        row("50006", "50006", 0, jpg, 0, 0, {"sig_transmissionDetele(3)", deal(7, kTask)});
        row("110000", "110000", 0, "hi", 0, 0, {"sig_sendShareTextToPhoneSuccess(3)", deal(3, kTask)});
        row("110002", "110002", 0, "hi", 0, 0, {"sig_sendShareTextToPhoneFail(3)", deal(4, kTask)});
        row("130000", "130000", 0, "", 0, 0, {"sig_isHasTransmission(true)"});
        row("130001", "130001", 0, "", 0, 0, {"sig_isHasTransmission(false)"});
        // The same signal as for 50006, but without the operation 7 record.
        row("140000", "140000", 0, "", 0, 0, {"sig_transmissionDetele(3)"});
        // 50001 and 50002 both record operation 4; the second also tells listeners through
        // sigSendFileToPhoneFail, after the record.
        row("50001", "50001", 0, jpg, 0, 0, {deal(4, kTask)});
        row("50002", "50002", 0, jpg, 0, 0, {deal(4, kTask), "sigSendFileToPhoneFail(3)"});
        // A batch dropped before it was queued: its failure is its first result, and makes its row.
        row("50002 of a dropped batch", "50002", 21, "<dir>", 9, 0,
            {"sigUploadInsertData(3, FILES, <dir>, 9, 7)", itemDeal(0, {}, "FILES", "<dir>", 9), deal(4, kTask),
             "sigSendFileToPhoneFail(3)"});
        row("50001 of a dropped batch", "50001", 21, "<dir>", 9, 0,
            {"sigUploadInsertData(3, FILES, <dir>, 9, 7)", itemDeal(0, {}, "FILES", "<dir>", 9), deal(4, kTask)});
        row("170000", "170000", 0, "", 0, 0, {"sig_closeMobileAccessInfo()"});
        // The offer's name and file type come from the JSON in info, while the count comes from
        // the result's size: 4 here.
        row("182001", "182001", 0, R"({"senderName":"pc-1","fileType":2})", 4, 0, {quickShare("pc-1", 4, false, 2)});
        // Missing keys, text that is not JSON and values of the wrong type all fall back to an
        // empty name and type 0. The offer is still announced, so the user can answer it. In the
        // mistyped row the string "2" is not converted to a number.
        row("182001 empty object", "182001", 0, "{}", 4, 0, {quickShare("", 4, false, 0)});
        row("182001 not json", "182001", 0, "not json", 4, 0, {quickShare("", 4, false, 0)});
        row("182001 mistyped", "182001", 0, R"({"senderName":5,"fileType":"2"})", 4, 0, {quickShare("", 4, false, 0)});
        // 182007 is announced like 182001, with the auto-save flag set to true.
        row("182007", "182007", 0, "{}", 4, 0, {quickShare("", 4, true, 0)});
        row("182002", "182002", 0, "", 0, 0, {"sigQuciklyShareRecvResult(3, false)"});
        row("182003", "182003", 0, "", 0, 55, {"sigQuciklyShareRecvProgress(3, 55)"});
        row("182004", "182004", 0, "", 0, 0, {"sigQuciklyShareRecvResult(3, true)"});
        row("182005", "182005", 0, "", 0, 0, {"sigQuciklyShareRecvStop(3)"});
        row("182006", "182006", 0, "", 0, 0, {"sigZidedurEdedeRecvConfirmTimeout(3)"});
        // With type 9 a result may add sig_downloadFailed, after the usual signal. It does so for
        // 60002 and 60001 but not for 60000. Code 40001 has no usual signal in this slot, so the
        // failure stands alone.
        row("open, 60002", "60002", 9, jpg, 0, 0, {"sig_downloadOK(60002, /h/a.jpg, 7)", "sig_downloadFailed(7)"});
        row("open, 60000", "60000", 9, jpg, 9, 0, {"sig_downloadOK(60000, /h/a.jpg, 7)"});
        row("open, 60001", "60001", 9, jpg, 0, 0, {"sig_downloadOK(60001, /h/a.jpg, 7)", "sig_downloadFailed(7)"});
        row("open, 40001", "40001", 9, jpg, 0, 0, {"sig_downloadFailed(7)"});
        // showRelayDialogCallback handles these three codes. Reacting here as well would announce
        // them twice, since one result can be given to both slots.
        row("1001", "1001", 0, "", 0, 0, {});
        row("00002", "00002", 2, "", 0, 0, {});
        row("181001", "181001", 0, "", 0, 0, {});
        // Codes are compared as text. As a number 050000 would equal 50000 and mark the task as
        // done.
        row("number-equal code", "050000", 0, jpg, 0, 0, {});
    }

    void downloadCallback()
    {
        QFETCH(QStringList, expected);
        QCOMPARE(decoded(&DBUSControler::downloadCallback), withFixtures(expected));
    }

    void showRelayDialogCallback_data()
    {
        addResultColumns();
        const auto row = [](const char* name, const char* code, int type, const QString& info, qulonglong size,
                            int progress, const QStringList& expected) {
            QTest::newRow(name) << QString::fromLatin1(code) << type << info << size << progress << expected;
        };
        row("1001", "1001", 0, "", 0, 0, {"sigSaveFile()"});
        row("181001", "181001", 0, "", 0, 0, {"sigFastTransReceiveAccept(3)"});
        // The retry signal passes on the result's type byte, 2 here, rather than its task or
        // context.
        row("00002", "00002", 2, "", 0, 0, {"sigConnectRetrySuccess(2)"});
        row("100002", "100002", 0, "", 0, 0, {"sigLoseHeartbeat()"});
        // A finished download counts as received only with both a size and a path; if either is
        // missing, the slot stays silent.
        row("60000 of size 0", "60000", 0, "<file3>", 0, 0, {});
        row("60000 without path", "60000", 0, "", 5, 0, {});
        // The result claims 100 bytes, but the record holds 3, the size of the file on disk.
        row("60000", "60000", 0, "<file3>", 100, 0,
            {"sig_phoneFilesOK(<file3>, 7, 3)", itemDeal(6, kPhone, "FILE", "<file3>", 3)});
        // The file is gone, so the size on disk is 0 and the reported 100 is not used. The signal
        // and the record are still sent, and the kind still follows from the name.
        row("60000 of a vanished file", "60000", 0, "/nowhere/a.jpg", 100, 0,
            {"sig_phonePictureOK(/nowhere/a.jpg, 7, 3)", itemDeal(6, kPhone, "IMAGE", "/nowhere/a.jpg", 0)});
        // For 30000 the record takes the size the result reports, 9, unlike 60000 above. The paths
        // in these rows need not exist.
        row("30000 image", "30000", 0, "/x/a.jpg", 9, 0,
            {"sig_phonePictureOK(/x/a.jpg, 7, 3)", itemDeal(6, kPhone, "IMAGE", "/x/a.jpg", 9)});
        row("30000 video", "30000", 0, "/x/b.mp4", 9, 0,
            {"sig_phoneVideoOK(/x/b.mp4, 7, 3)", itemDeal(6, kPhone, "VIDEO", "/x/b.mp4", 9)});
        row("30000 other", "30000", 0, "/x/c.pdf", 9, 0,
            {"sig_phoneFilesOK(/x/c.pdf, 7, 3)", itemDeal(6, kPhone, "FILE", "/x/c.pdf", 9)});
        // For text the record comes before the signal; for files it is the other way round. The
        // comparison is ordered, so swapping either shows up here.
        row("20000", "20000", 0, "hello", 5, 0,
            {itemDeal(6, kPhone, "TEXT", "hello", 5), "sig_shareTextOK(hello, 7, 3)"});
        row("40001", "40001", 0, "", 0, 0, {"sigTransConnectFailed()"});
        row("100001", "100001", 0, "", 0, 0, {"sigNoMatched()"});
        row("00003", "00003", 0, "", 0, 0, {"sigConnectRetryFailed()"});
        row("150000", "150000", 0, "", 0, 0, {"sigComputerAccessAuth()"});
        row("150001", "150001", 0, "/home/u/Documents", 0, 0, {"sigComputerAccess(/home/u/Documents)"});
        row("160000", "160000", 0, "", 0, 0, {"sigNoCatalogAuth()"});
        row("160001", "160001", 0, "", 0, 0, {"sigNoUploadAuth()"});
        row("181007", "181007", 0, "host-b", 0, 0, {"sigFastTransReceiveWait(host-b, 3)"});
        row("181002", "181002", 0, "", 0, 0, {"sigFastTransReceiveRefuse(3)"});
        row("181003", "181003", 0, "", 0, 60, {"sigFastTransProgress(60, 3)"});
        row("181004", "181004", 0, "", 0, 0, {"sigFastTransSuccess(3)"});
        row("181005", "181005", 0, "", 0, 0, {"sigFastTransFailed(3)"});
        row("181006", "181006", 0, "", 0, 0, {"sigFastTransCancel(3)"});
        // The counterpart of the ignored codes in downloadCallback_data: these two belong to that
        // slot and must do nothing here.
        row("50000", "50000", 0, "/x/a.jpg", 9, 0, {});
        row("182001", "182001", 0, "{}", 4, 0, {});
    }

    void showRelayDialogCallback()
    {
        QFETCH(QStringList, expected);
        QCOMPARE(decoded(&DBUSControler::showRelayDialogCallback), withFixtures(expected));
    }

    void otherResultSlots_data()
    {
        addResultColumns();
        // The columns are filled in the order they were added, so this one takes the last value of
        // each row. The sizes are written 0ull because a value must have exactly its column's
        // type.
        QTest::addColumn<bool>("upload");
        QTest::newRow("50004") << "50004" << 0 << "/h/folder" << 0ull << 0 << QStringList{"sigFolderNotUploadable()"}
                               << false;
        QTest::newRow("other code") << "50000" << 0 << "/h/a.jpg" << 0ull << 0 << QStringList{} << false;
        // uploadCallback must leave these codes to the other slots: 50004 to the folder slot,
        // 120000 to downloadCallback.
        QTest::newRow("upload slot ignores 50004") << "50004" << 0 << "" << 0ull << 0 << QStringList{} << true;
        QTest::newRow("upload slot ignores 120000")
            << "120000" << 0 << "/h/a.jpg" << 9ull << 0 << QStringList{} << true;
    }

    void otherResultSlots()
    {
        QFETCH(QStringList, expected);
        QFETCH(bool, upload);
        QCOMPARE(decoded(upload ? &DBUSControler::uploadCallback : &DBUSControler::foldeNotUploadableCallback),
                 expected);
        if (!upload && !expected.isEmpty()) {
            QVERIFY(m_log->contains(QStringLiteral("Does not support uploading folders")));
        }
    }

    void replySlots_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<ProxyCall>("call");
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("okLine");
        QTest::addColumn<QStringList>("expected");

        using P = VerudaDovuzuzDBUSInterface;
        // Makes an error row and a success row for each reply slot. An empty member stands for the
        // success row: nothing is set to fail. Slot and log name are separate values because they
        // can differ, as listCatalogFinish logs "listCatalogsFinish".
        const auto row = [](const char* member, const ProxyCall& call, const char* slot, const char* name,
                            const QString& okLine, const QStringList& onError, const QStringList& onSuccess) {
            for (bool failing : {true, false}) {
                QTest::addRow("%s %s", slot, failing ? "error" : "ok")
                    << (failing ? QString::fromLatin1(member) : QString()) << call << QByteArray(slot)
                    << QString::fromLatin1(name) << okLine << (failing ? onError : onSuccess);
            }
        };
        // Of the reply slots, this is the one that signals an error to listeners; the others just
        // log theirs.
        row("currentStatus", [](P& p) { return p.currentStatus(0); }, "currentStatusFinish", "currentStatusFinish",
            "currentStatusFinish ok", {"sigReplyError()"}, {});
        row("listCatalog", [](P& p) { return p.listCatalogs("/DCIM", 7); }, "listCatalogFinish", "listCatalogsFinish",
            QStringLiteral("listCatalogsFinish ok！！！"), {}, {});
        row("uploadFile", [](P& p) { return p.uploadFile("/h/a", 7); }, "uploadFinish", "uploadFinish",
            "uploadFinish ok", {}, {});
        row("downloadFile", [](P& p) { return p.downloadFile("/a", "/h/a", 7, true); }, "downloadFinish",
            "downloadFinish", "downloadFinish ok", {}, {});
        row("interrupt", [](P& p) { return p.interrupt(true, 7); }, "disconnectFinish", "disconnectFinish",
            "disconnectFinish ok", {}, {});
        row("cancelUpload", [](P& p) { return p.cancelUpload("3", 7); }, "cancleUploadFinish", "cancleUploadFinish",
            "cancleUploadFinish ok", {}, {});
        row("renameFile", [](P& p) { return p.renameFile("/a", "b", 7); }, "renameFileFinish", "renameFileFinish",
            "renameFileFinish ok", {}, {});
        row("deleteFile", [](P& p) { return p.deleteFile("/a", 7); }, "deleteFileFinish", "deleteFileFinish",
            "deleteFileFinish ok", {}, {});
        // The number is the reply set through setOpenFileReply in replySlots; on success it must
        // reach both the log and the signal. The two spaces in the log line count, since the line
        // is compared whole.
        row("openFile", [](P& p) { return p.openFile("/a", "", 7); }, "openFileFinish", "openFileFinish",
            "openFileFinish ok  4242", {}, {"sigOpenFileId(4242)"});
    }

    void replySlots()
    {
        QFETCH(QString, member);
        QFETCH(ProxyCall, call);
        QFETCH(QByteArray, slot);
        QFETCH(QString, name);
        QFETCH(QString, okLine);
        QFETCH(QStringList, expected);
        QVERIFY(m_fake.setOpenFileReply(4242));
        QVERIFY(m_fake.setFailing(member));
        const QString errorLine = name + QStringLiteral(" error");
        // Earlier rows have logged similar lines, so only lines added from here on are examined.
        const int logLinesBefore = m_log->lines().size();

        Subscriber subscriber;
        // The controller owns the watcher, but the slot is expected to release it once it has
        // handled the reply. The QPointer turns null at that moment, which is how the test knows
        // the slot has run.
        QPointer<QDBusPendingCallWatcher> watcher =
            new QDBusPendingCallWatcher(call(subscriber.proxy), &subscriber.controler);
        // The slot's name is known only at run time, so the SLOT() macro cannot be used. The "1"
        // in front is the mark that macro adds to tell a slot from a signal. Connecting right
        // after construction is early enough, as finished() comes through the event loop.
        QVERIFY(connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), &subscriber.controler,
                        ("1" + slot + "(QDBusPendingCallWatcher*)").constData()));
        QTRY_VERIFY(watcher.isNull());

        QCOMPARE(subscriber.recorder.events(), expected);
        const QStringList lines = m_log->lines().mid(logLinesBefore);
        const bool failing = !member.isEmpty();
        // filter() matches part of a line, because an error line may go on with the error's
        // details; contains() below needs the exact line. The success line must also be absent
        // when the call failed.
        QCOMPARE(lines.filter(errorLine).size(), failing ? 1 : 0);
        QCOMPARE(lines.contains(okLine), !failing);
    }

    void pairingCodeStaysOutOfTheLog()
    {
        const QString pairing = QStringLiteral("pv=13&host=h&code=482913&ip=127.0.0.1");
        Subscriber subscriber;
        QVERIFY(subscriber.listenToDaemon());
        QVERIFY(m_fake.emitCurrentStatus(1, pairing, QString(), 0));
        // The signal must carry the pairing text unchanged, since the QR code is made from it.
        // Only the logged copy has the code masked, with the rest of the text left readable.
        QVERIFY(subscriber.recorder.waitFor(QStringLiteral("sigQRcodeInfo(1, %1, 0)").arg(pairing)));
        QVERIFY(m_log->contains(QStringLiteral("pv=13&host=h&code=****&ip=127.0.0.1")));
        // Goes through the complete log rather than the masked line alone, so a second message
        // that prints the raw text is caught too.
        for (const QString& line : m_log->lines()) {
            QVERIFY2(!line.contains(QLatin1String("482913")), qPrintable(line));
        }
    }

    // The working folder holds a file called "notes" with content of its own, while the result
    // names /else/notes. Looking up the bare file name would find the wrong file, so the kind must
    // come from the name alone: FILE without an extension, IMAGE for notes.png.
    void itemKindByNameOnly()
    {
        QTemporaryDir workingFolder;
        QFile notes(workingFolder.filePath(QStringLiteral("notes")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
        notes.close();
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workingFolder.path()));

        const QString info = QStringLiteral("/else/notes");
        const QString kind = DBUSControler::getInfoType(result(QStringLiteral("120000"), 0, info));
        Subscriber subscriber;
        subscriber.controler.showRelayDialogCallback(result(QStringLiteral("30000"), 0, info, 9), kContext);
        // Restored before the comparisons, because a failing one returns at once and would leave
        // the process in a folder about to be deleted.
        QVERIFY(QDir::setCurrent(previous));

        QCOMPARE(kind, QStringLiteral("FILE"));
        QCOMPARE(subscriber.recorder.events().value(0), QStringLiteral("sig_phoneFilesOK(/else/notes, 7, 3)"));
        QCOMPARE(DBUSControler::getInfoType(result(QStringLiteral("120000"), 0, QStringLiteral("/else/notes.png"))),
                 QStringLiteral("IMAGE"));
    }

    // Under a locale whose encoding is not UTF-8, the local 8-bit form of the name would hold "?".
    void quickShareNameSurvivesTheLocale()
    {
        QTextCodec* localeCodec = QTextCodec::codecForLocale();
        // The codec is process-wide, so it is put back before the first check that could return
        // early.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        const QString name = QStringLiteral("Büro 电脑");
        const QString offer = QStringLiteral(R"({"senderName":"%1","fileType":1})").arg(name);
        Subscriber subscriber;
        subscriber.controler.downloadCallback(result(QStringLiteral("182001"), 0, offer, 2), kContext);
        // Computed while the Latin-1 codec is still set. That encoding has the "ü" but not the two
        // Chinese characters, so this form differs from the name.
        const QString localForm = QString::fromLocal8Bit(name.toLocal8Bit());
        QTextCodec::setCodecForLocale(localeCodec);

        // Guards the test itself: if the local form kept the name whole, the comparison below
        // would pass even for a slot that converts through the locale.
        QVERIFY(localForm != name);
        QCOMPARE(subscriber.recorder.events(), QStringList{quickShare(name, 2, false, 1)});
    }

    void offerPicturesStayOutOfTheLog()
    {
        // Base64 turns 3 bytes into 4 characters, so 75 * 1024 = 76800 bytes give 102400
        // characters, exactly 100 * 1024 and without padding. The content is random so that a
        // match in the log cannot be a coincidence.
        QByteArray picture(75 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
        const QString top = QString::fromLatin1(picture.toBase64());
        QVERIFY(top.size() >= 100 * 1024);
        const QString offer = QStringLiteral(R"({"senderName":"pc-1","base64Top":"%1","fileType":1})").arg(top);
        const int logLinesBefore = m_log->lines().size();

        Subscriber subscriber;
        subscriber.controler.downloadCallback(result(QStringLiteral("182007"), 0, offer, 1), kContext);

        // The picture must reach the signal complete, whatever the log leaves out.
        QCOMPARE(subscriber.recorder.events(),
                 QStringList{QStringLiteral("sigQuciklyShareConfirm(3, pc-1, 1, true, %1, , 1)").arg(top)});
        const QStringList lines = m_log->lines().mid(logLinesBefore);
        // The log gives the picture's length in its place, "base64Top 102400". The loop below
        // looks for the first 32 characters, so a shortened copy of the picture is found as well.
        QVERIFY(lines.contains(QStringLiteral("base64Top %1").arg(top.size())));
        for (const QString& line : lines) {
            QVERIFY(!line.contains(top.left(32)));
        }
    }

    // Records of sent items have an empty sender, as in the 120000 rows. With no phone name known,
    // a received item would look the same, so its sender falls back to "Phone".
    void receivedItemNeverLooksSent()
    {
        Utils::instance()->setMobileName(QString());
        Subscriber subscriber;
        subscriber.controler.showRelayDialogCallback(result(QStringLiteral("20000"), 0, QStringLiteral("hello"), 5),
                                                     kContext);
        QCOMPARE(subscriber.recorder.events().value(0), itemDeal(6, QStringLiteral("Phone"), "TEXT", "hello", 5));
    }
};

QTEST_GUILESS_MAIN(TestDispatcher)
#include "tst_dispatcher.moc"
