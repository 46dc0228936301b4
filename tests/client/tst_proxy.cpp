// Daemon proxy against the fake daemon: bus types of every call, replies, subscriptions and their sender check.
#include "clientsettings.h"
#include "fakedaemon.h"
#include "transferresult.h"
#include "verudadovuzuzdbusinterface.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>

using ProxyCall = std::function<void(VerudaDovuzuzDBUSInterface&)>;
// Test columns carry their values in a QVariant, so QTest::addColumn() and QFETCH need the
// function type declared as a metatype.
Q_DECLARE_METATYPE(ProxyCall)

namespace {

// QtDBus sends a qulonglong as bus type t, whereas a plain literal such as 7 would be an int and
// go out as i.
QVariant t(quint64 value)
{
    return QVariant::fromValue(qulonglong(value));
}

// "method openFile" -> "out:t in:s in:s in:t", for each method and signal of the interface in xml; a member
// declared twice (an overload) has two values.
QMultiMap<QString, QString> membersOf(const QString& xml, const QString& interface)
{
    QMultiMap<QString, QString> members;
    QXmlStreamReader reader(xml);
    // Tells whether the reader is inside the wanted interface. It is set anew at each interface
    // start element, so the standard interfaces in an introspection reply are skipped.
    bool inInterface = false;
    QString current;
    // atEnd() also turns true on a parse error, in which case the members read so far are
    // returned.
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringRef element = reader.name();
        if (reader.isStartElement() && element == QLatin1String("interface")) {
            inInterface = reader.attributes().value(QLatin1String("name")) == interface;
        } else if (inInterface && reader.isStartElement() &&
                   (element == QLatin1String("method") || element == QLatin1String("signal"))) {
            current = element + QLatin1Char(' ') + reader.attributes().value(QLatin1String("name"));
            // The entry starts without arguments, and the arg elements that follow fill it in. A
            // member that has none keeps the empty value.
            members.insert(current, QString());
        } else if (inInterface && reader.isStartElement() && element == QLatin1String("arg")) {
            const QString direction = reader.attributes().value(QLatin1String("direction")).toString();
            // An argument without a direction counts as out, so a signal compares equal whether or
            // not its XML spells the direction out.
            const QString argument = (direction.isEmpty() ? QStringLiteral("out") : direction) + QLatin1Char(':') +
                                     reader.attributes().value(QLatin1String("type"));
            // For a key with several values find() returns the one inserted last, so the arguments
            // of an overload go to the declaration being read and not to an earlier one.
            QString& arguments = members.find(current).value();
            arguments = arguments.isEmpty() ? argument : arguments + QLatin1Char(' ') + argument;
        }
    }
    return members;
}

} // namespace

// Target for subscriptions. Each slot records its delivery and then emits received(), which lets a
// QSignalSpy wait for a bus signal instead of sleeping for a fixed time.
class Receiver : public QObject
{
    Q_OBJECT

public:
    // Result and context of each delivery in order of arrival, so a test can tell a doubled
    // delivery from a wrong one.
    QList<QPair<TransferResult, qulonglong>> results;
    int statusCalls = 0;

public slots:
    void onResult(const TransferResult& result, qulonglong context)
    {
        results.append({result, context});
        emit received();
    }
    // The three status slots differ only in what follows the two strings: a 64-bit context,
    // nothing, or an int. They share one counter because a test subscribes a receiver to one of
    // them at a time.
    void onStatus(int, const QString&, const QString&, qulonglong) { countStatus(); }
    void onStatusWithoutContext(int, const QString&, const QString&) { countStatus(); }
    void onStatusWithIntContext(int, const QString&, const QString&, int) { countStatus(); }

signals:
    void received();

private:
    void countStatus()
    {
        ++statusCalls;
        emit received();
    }
};

// Drives the real proxy over the session bus while a fake daemon answers, records what arrived and
// emits signals on request. One fake and one proxy serve the whole run, and init() puts the fake
// back to a known state before each test and each data row. Tests that expect something not to
// arrive wait for a second, legitimate delivery first, so that the absence means more than a short
// wait.
class TestProxy : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;
    // Built together with the test object, so before init() has run. It addresses the daemon by
    // its bus name, which lets the same proxy go on working after the fake was stopped and started
    // again.
    VerudaDovuzuzDBUSInterface m_proxy{QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                                       QDBusConnection::sessionBus()};

    // Values that a wrong type on the way would damage: a size of 2^40 + 3 does not fit 32 bits, a
    // task id of 2^63 does not fit a signed 64-bit number, the progress is negative, and the text
    // has a space and a non-ASCII letter.
    static TransferResult sampleResult()
    {
        return {9, QStringLiteral("/x/ü b.txt"), QStringLiteral("60000"), (quint64(1) << 40) + 3, quint64(1) << 63, -5};
    }

    bool emitSample()
    {
        const TransferResult r = sampleResult();
        // The final 9 is the context, sent as a separate argument after the result; it equals the
        // sample's type only by value.
        return m_fake.emitTransferResult(r.type, r.info, r.code, r.size, r.taskId, r.progress, 9);
    }

private slots:
    void init()
    {
        // The row of checkMyPhoneAuth() without a daemon stops the fake, so the test after it
        // needs a new start.
        if (!m_fake.isRunning()) {
            QVERIFY(m_fake.start());
        }
        // Answers, delays and recorded calls must not carry over: callsCarryTheDaemonsTypes()
        // expects exactly one recorded call in each row.
        QVERIFY(m_fake.reset());
    }

    void fakeMirrorsDaemonInterface()
    {
        // Asks the bus object directly, not through the proxy, so the XML describes what the fake
        // really exports.
        QDBusMessage introspect = QDBusMessage::createMethodCall(
            QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(introspect);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The environment variable must name the source tree. Without it the path starts at
        // /tests/golden and the open check below fails.
        QFile golden(qEnvironmentVariable("PAIRDESK_SOURCE_DIR") + QStringLiteral("/tests/golden/fileservice.xml"));
        QVERIFY(golden.open(QIODevice::ReadOnly));

        const QString interface = QStringLiteral("com.vorlen.daemon.fileservice");
        const QMultiMap<QString, QString> fake = membersOf(reply.arguments().constFirst().toString(), interface);
        // The wrapper gives the golden text a single root element, so interface elements standing
        // side by side in it still parse.
        const QMultiMap<QString, QString> daemon =
            membersOf(QStringLiteral("<node>%1</node>").arg(QString::fromUtf8(golden.readAll())), interface);
        // keys() repeats a key for each of its values, so overloads are counted one by one. The
        // fixed counts also keep the loop below from passing on an empty map.
        QCOMPARE(fake.keys().filter(QRegularExpression(QStringLiteral("^method "))).size(), 31);
        QCOMPARE(fake.keys().filter(QRegularExpression(QStringLiteral("^signal "))).size(), 9);
        // Compares in one direction: what the fake offers must exist in the golden interface with
        // the same arguments, while the golden file may hold more. For an overloaded name one
        // matching value is enough.
        for (auto it = fake.cbegin(); it != fake.cend(); ++it) {
            QVERIFY2(daemon.values(it.key()).contains(it.value()),
                     qPrintable(it.key() + QLatin1Char(' ') + it.value()));
        }
    }

    void callsCarryTheDaemonsTypes_data()
    {
        // Each row pairs a proxy call with the bus member, signature and arguments that the fake
        // must have seen.
        QTest::addColumn<ProxyCall>("call");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QVariantList>("arguments");

        using P = VerudaDovuzuzDBUSInterface;
        // All 64 bits set, 18446744073709551615, which would not survive a detour through a signed
        // or a 32-bit type.
        const quint64 maxContext = ~quint64(0);
        QTest::newRow("currentStatus") << ProxyCall([](P& p) { p.currentStatus(0); }) << "currentStatus"
                                       << "t" << QVariantList{t(0)};
        // The method of the proxy is plural, the member on the bus is not.
        QTest::newRow("listCatalogs") << ProxyCall([](P& p) { p.listCatalogs("/DCIM", 7); }) << "listCatalog"
                                      << "st" << QVariantList{"/DCIM", t(7)};
        QTest::newRow("listCatalogs, largest context")
            << ProxyCall([=](P& p) { p.listCatalogs("/", maxContext); }) << "listCatalog"
            << "st" << QVariantList{"/", t(maxContext)};
        QTest::newRow("thumbnail") << ProxyCall([](P& p) { p.thumbnail("/DCIM/a.jpg", "/tmp/a.png", 7); })
                                   << "thumbnail"
                                   << "sst" << QVariantList{"/DCIM/a.jpg", "/tmp/a.png", t(7)};
        // The bool comes after the context and has its own bus type b; sent as a number it would
        // change the signature.
        QTest::newRow("downloadFile") << ProxyCall([](P& p) { p.downloadFile("/DCIM/a.jpg", "/d/a.jpg", 7, true); })
                                      << "downloadFile"
                                      << "sstb" << QVariantList{"/DCIM/a.jpg", "/d/a.jpg", t(7), true};
        QTest::newRow("cancelDownload") << ProxyCall([](P& p) { p.cancelDownload("d1", 7); }) << "cancelDownload"
                                        << "st" << QVariantList{"d1", t(7)};
        QTest::newRow("downloadCopyFile")
            << ProxyCall([](P& p) { p.downloadCopyFile("u1", "/DCIM/a.jpg", "/d/a.jpg", 7, false); })
            << "downloadCopyFile"
            << "ssstb" << QVariantList{"u1", "/DCIM/a.jpg", "/d/a.jpg", t(7), false};
        QTest::newRow("cancelDownloadCopyFile")
            << ProxyCall([](P& p) { p.cancelDownloadCopyFile("u1", 7); }) << "cancelDownloadCopyFile"
            << "st" << QVariantList{"u1", t(7)};
        // Both numbers travel as t, also the 0 at the end, hence "stt".
        QTest::newRow("shareText") << ProxyCall([](P& p) { p.shareText("hi ü", 7, 0); }) << "shareText"
                                   << "stt" << QVariantList{"hi ü", t(7), t(0)};
        QTest::newRow("folderNotUploadable")
            << ProxyCall([](P& p) { p.folderNotUploadable(7); }) << "folderNotUploadable"
            << "t" << QVariantList{t(7)};
        QTest::newRow("uploadFile") << ProxyCall([](P& p) { p.uploadFile("/a", 7); }) << "uploadFile"
                                    << "st" << QVariantList{"/a", t(7)};
        QTest::newRow("pauseUploadFile") << ProxyCall([](P& p) { p.pauseUploadFile("/a", 7, 3); }) << "pauseUploadFile"
                                         << "stt" << QVariantList{"/a", t(7), t(3)};
        QTest::newRow("reUploadFile") << ProxyCall([](P& p) { p.reUploadFile("/a", 7, 3); }) << "reUploadFile"
                                      << "stt" << QVariantList{"/a", t(7), t(3)};
        QTest::newRow("uploadBatchFile") << ProxyCall([](P& p) { p.uploadBatchFile("u2", "/a", 7, true); })
                                         << "uploadBatchFile"
                                         << "sstb" << QVariantList{"u2", "/a", t(7), true};
        // Unlike uploadBatchFile, a number comes first here and the path sits between two of them,
        // so the signature is "tst".
        QTest::newRow("reUploadBatchFile")
            << ProxyCall([](P& p) { p.reUploadBatchFile(9, "/a", 3); }) << "reUploadBatchFile"
            << "tst" << QVariantList{t(9), "/a", t(3)};
        QTest::newRow("interrupt") << ProxyCall([](P& p) { p.interrupt(false, 7); }) << "interrupt"
                                   << "bt" << QVariantList{false, t(7)};
        QTest::newRow("renameFile") << ProxyCall([](P& p) { p.renameFile("/DCIM/a.jpg", "b.jpg", 7); }) << "renameFile"
                                    << "sst" << QVariantList{"/DCIM/a.jpg", "b.jpg", t(7)};
        QTest::newRow("deleteFile") << ProxyCall([](P& p) { p.deleteFile("/DCIM/a.jpg", 7); }) << "deleteFile"
                                    << "st" << QVariantList{"/DCIM/a.jpg", t(7)};
        QTest::newRow("cancelUpload") << ProxyCall([](P& p) { p.cancelUpload("up1", 7); }) << "cancelUpload"
                                      << "st" << QVariantList{"up1", t(7)};
        // An empty string is still sent as an argument and keeps its s in the signature.
        QTest::newRow("openFile") << ProxyCall([](P& p) { p.openFile("/DCIM/a.jpg", "", 5); }) << "openFile"
                                  << "sst" << QVariantList{"/DCIM/a.jpg", "", t(5)};
        QTest::newRow("transWidgetOpt") << ProxyCall([](P& p) { p.transWidgetOpt(true); }) << "transWidgetOpt"
                                        << "b" << QVariantList{true};
        QTest::newRow("transmissionDetele") << ProxyCall([](P& p) { p.transmissionDetele(12); }) << "transmissionDetele"
                                            << "t" << QVariantList{t(12)};
        QTest::newRow("differentTesselIdConnectionResponce")
            << ProxyCall([](P& p) { p.differentTesselIdConnectionResponce(true); })
            << "differentTesselIdConnectionResponce"
            << "b" << QVariantList{true};
        QTest::newRow("accessComputerAuth")
            << ProxyCall([](P& p) { p.accessComputerAuth(false); }) << "accessComputerAuth"
            << "b" << QVariantList{false};
        // Both values are plain ints on the bus, not the 64-bit numbers used for contexts and task
        // ids.
        QTest::newRow("setConnectionAuthority")
            << ProxyCall([](P& p) { p.setConnectionAuthority(2, 1); }) << "setConnectionAuthority"
            << "ii" << QVariantList{2, 1};
        // A call without arguments has an empty signature and an empty argument list.
        QTest::newRow("checkMyPhoneAuth") << ProxyCall([](P& p) { p.checkMyPhoneAuth(); }) << "checkMyPhoneAuth"
                                          << "" << QVariantList{};
        // The last number is an int, so it is i here, although most trailing numbers in this table
        // are t.
        QTest::newRow("fastTrans") << ProxyCall([](P& p) { p.fastTrans("/a", "id1", 2); }) << "fastTrans"
                                   << "ssi" << QVariantList{"/a", "id1", 2};
        // A string list is "as" on the bus; with the plain string after it the signature reads
        // "ass".
        QTest::newRow("zidedurEdede") << ProxyCall([](P& p) {
            p.zidedurEdede({"/a", "/b"}, "h1");
        }) << "zidedurEdede"
                                      << "ass" << QVariantList{QStringList{"/a", "/b"}, "h1"};
        // The number in the middle is a t, the same type that zidedurEdedeCancel sends for its 44.
        QTest::newRow("zidedurEdedeConfirm")
            << ProxyCall([](P& p) { p.zidedurEdedeConfirm(true, 44, "/d"); }) << "zidedurEdedeConfirm"
            << "bts" << QVariantList{true, t(44), "/d"};
        QTest::newRow("zidedurEdedeCancel") << ProxyCall([](P& p) { p.zidedurEdedeCancel(44); }) << "zidedurEdedeCancel"
                                            << "t" << QVariantList{t(44)};
        QTest::newRow("zidedurEdedeQuick") << ProxyCall([](P& p) { p.zidedurEdedeQuick(); }) << "zidedurEdedeQuick"
                                           << "" << QVariantList{};
        QTest::newRow("refuseQRConnect") << ProxyCall([](P& p) { p.refuseQRConnect(); }) << "refuseQRConnect"
                                         << "" << QVariantList{};
    }

    void callsCarryTheDaemonsTypes()
    {
        QFETCH(ProxyCall, call);
        QFETCH(QString, member);
        QFETCH(QString, signature);
        QFETCH(QVariantList, arguments);

        // The pending reply is dropped inside the lambda. The message is on its way all the same,
        // and the fake's record shows what arrived.
        call(m_proxy);
        QList<FakeDaemon::Call> calls;
        // The macro evaluates its expression again and again, so the assignment inside fetches a
        // fresh list each time and leaves the first non-empty one for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(!(calls = m_fake.calls()).isEmpty(), 5000);
        // One proxy call must be one bus call, with nothing sent before or after it.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).member, member);
        // The signature is compared on its own because QVariant compares numbers of different
        // types by value: an int 7 equals a 64-bit 7, so the argument check alone would let an i
        // pass for a t.
        QCOMPARE(calls.at(0).signature, signature);
        QCOMPARE(calls.at(0).arguments, arguments);
        // The fake notes how it answered; an error instead of a reply fails the row even when the
        // types were right.
        QCOMPARE(calls.at(0).answer, QStringLiteral("reply"));
    }

    void callsReturnAtOnce()
    {
        // The delay is longer than the 2000 ms allowed below, so a proxy that blocked until the
        // reply could not pass by being quick.
        QVERIFY(m_fake.setReplyDelay(3000));
        QElapsedTimer clock;
        clock.start();
        QDBusPendingReply<> reply = m_proxy.listCatalogs(QStringLiteral("/DCIM"), 7);
        QVERIFY(clock.elapsed() < 2000);
        // Still unfinished here, which shows that the delay took effect and the short time above
        // means something.
        QVERIFY(!reply.isFinished());
        // Waiting the reply out also keeps it from arriving during the next test.
        reply.waitForFinished();
        QVERIFY(reply.isValid());
    }

    void openFileRepliesWithTheTaskId()
    {
        // An arbitrary value set beforehand, so the id read below can only have come through the
        // reply.
        QVERIFY(m_fake.setOpenFileReply(4242));
        QDBusPendingReply<qulonglong> reply = m_proxy.openFile(QStringLiteral("/DCIM/a.jpg"), QString(), 5);
        reply.waitForFinished();
        QVERIFY(reply.isValid());
        QCOMPARE(reply.value(), qulonglong(4242));
    }

    void checkMyPhoneAuth_data()
    {
        QTest::addColumn<QString>("daemon");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("expected");
        // The two limits form a window: the answer must be there before withinMs and not earlier
        // than notBeforeMs.
        QTest::addColumn<int>("withinMs");
        QTest::addColumn<int>("notBeforeMs");

        QTest::newRow("allowed") << "allowed"
                                 << "" << true << 2500 << 0;
        QTest::newRow("refused") << "refused"
                                 << "" << false << 2500 << 0;
        QTest::newRow("failing") << "failing"
                                 << "" << false << 2500 << 0;
        QTest::newRow("no daemon") << "absent"
                                   << "" << false << 2500 << 0;
        // With empty settings the built-in wait applies. The window asks that it end no sooner
        // than 2500 ms and before 6000 ms.
        QTest::newRow("silent daemon") << "silent"
                                       << "" << false << 6000 << 2500;
        // The upper limit of 2500 ms is where the window of the row above begins, so this row
        // cannot pass with the built-in wait. The proxy exists before these settings are loaded,
        // hence the timeout has to be looked up later than in its constructor.
        QTest::newRow("silent daemon, shorter wait") << "silent"
                                                     << "[bus]\nauthCheckTimeoutMs=300\n"
                                                     << false << 2500 << 200;
    }

    void checkMyPhoneAuth()
    {
        QFETCH(QString, daemon);
        QFETCH(QString, settings);
        QFETCH(bool, expected);
        QFETCH(int, withinMs);
        QFETCH(int, notBeforeMs);

        const QString settingsPath = QDir::temp().filePath(QStringLiteral("client.conf"));
        QFile settingsFile(settingsPath);
        // Truncating removes what the previous row wrote, so a row with empty settings really gets
        // the defaults.
        QVERIFY(settingsFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settingsFile.write(settings.toUtf8());
        settingsFile.close();
        // Loaded after close(), when the text has reached the file.
        ClientSettings::load(settingsPath);

        // Set while the fake is still running; the branches below may make it fail, keep silent or
        // stop.
        QVERIFY(m_fake.setCheckMyPhoneAuth(daemon != QLatin1String("refused")));
        if (daemon == QLatin1String("failing")) {
            QVERIFY(m_fake.setFailing(QStringLiteral("checkMyPhoneAuth")));
        } else if (daemon == QLatin1String("silent")) {
            QVERIFY(m_fake.setSilent(QStringLiteral("checkMyPhoneAuth")));
        } else if (daemon == QLatin1String("absent")) {
            m_fake.stop();
        }

        // Started before the call, so time spent inside the proxy method counts as well.
        QElapsedTimer clock;
        clock.start();
        QDBusPendingCallWatcher watcher(m_proxy.checkMyPhoneAuth());
        // The caller's thread goes on at once, also while the daemon keeps silent.
        QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        // The spy is attached after the call went out, and wait() counts only a signal that
        // arrives during the wait. A call that has already finished, for example because no daemon
        // is there, is therefore asked for first.
        QVERIFY(watcher.isFinished() || finished.wait(withinMs));
        // An error and an expired wait both come out as false, the same as a refusal.
        QCOMPARE(VerudaDovuzuzDBUSInterface::sameAccount(watcher), expected);
        QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
        // The lower limit shows that a silent daemon was waited for and the call did not simply
        // fail at once.
        QVERIFY2(clock.elapsed() >= notBeforeMs, qPrintable(QString::number(clock.elapsed())));
    }

    void listenSignalDeliversTheResult_data()
    {
        QTest::addColumn<QByteArray>("slot");
        // SLOT() puts a digit in front of the signature text, the bare forms below have none;
        // listenSignal() has to accept both.
        QTest::newRow("SLOT() form") << QByteArray(SLOT(onResult(TransferResult, qulonglong)));
        QTest::newRow("bare form") << QByteArray("onResult(TransferResult,qulonglong)");
        // The same slot with const, reference and spaces, which matches only after Qt's
        // normalisation of signatures.
        QTest::newRow("bare, not normalised") << QByteArray("onResult(const TransferResult &, qulonglong)");
    }

    void listenSignalDeliversTheResult()
    {
        QFETCH(QByteArray, slot);
        Receiver receiver;
        // The probe stays subscribed during the whole test. Once it has received a signal, a count
        // that has not grown on the other receiver says something about the subscription.
        Receiver probe;
        QSignalSpy probed(&probe, &Receiver::received);
        const QString name = QStringLiteral("sigTransferResult");
        QVERIFY(m_proxy.listenSignal(name, &receiver, slot.constData()));
        // The same receiver and slot a second time is refused, so one signal cannot be delivered
        // twice.
        QVERIFY(!m_proxy.listenSignal(name, &receiver, slot.constData()));
        QVERIFY(m_proxy.listenSignal(name, &probe, SLOT(onResult(TransferResult, qulonglong))));

        QVERIFY(emitSample());
        QVERIFY(probed.wait(5000));
        QCOMPARE(receiver.results.size(), 1);
        QVERIFY(receiver.results.at(0).first == sampleResult());
        // The context travels outside the result and has to arrive with it.
        QCOMPARE(receiver.results.at(0).second, qulonglong(9));

        // After this only the probe gets the second sample, so the receiver's count stays at 1.
        QVERIFY(m_proxy.ignoreSignal(name, &receiver, slot.constData()));
        QVERIFY(emitSample());
        QVERIFY(probed.wait(5000));
        QCOMPARE(receiver.results.size(), 1);
        // The proxy outlives both local receivers, so their subscriptions are taken back before
        // they go.
        QVERIFY(m_proxy.ignoreSignal(name, &probe, SLOT(onResult(TransferResult, qulonglong))));
    }

    void onlyAMatchingSlotIsCalled_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<int>("calls");
        // sigCurrentStatus carries an int, two strings and a 64-bit number, so this is the one
        // slot of the three whose parameters match.
        QTest::newRow("four arguments") << QByteArray(SLOT(onStatus(int, QString, QString, qulonglong))) << 1;
        // Subscribing succeeds for the slots that do not match as well; the difference shows only
        // in the number of deliveries.
        QTest::newRow("three arguments") << QByteArray(SLOT(onStatusWithoutContext(int, QString, QString))) << 0;
        QTest::newRow("int context") << QByteArray(SLOT(onStatusWithIntContext(int, QString, QString, int))) << 0;
    }

    void onlyAMatchingSlotIsCalled()
    {
        QFETCH(QByteArray, slot);
        QFETCH(int, calls);
        const QString name = QStringLiteral("sigCurrentStatus");
        Receiver receiver;
        Receiver probe;
        QSignalSpy probed(&probe, &Receiver::received);
        QVERIFY(m_proxy.listenSignal(name, &receiver, slot.constData()));
        // The probe uses the matching slot in each row, so its delivery proves that the signal
        // went out, also where the expected count is 0.
        QVERIFY(m_proxy.listenSignal(name, &probe, SLOT(onStatus(int, QString, QString, qulonglong))));

        QVERIFY(m_fake.emitCurrentStatus(4, QStringLiteral("phone-a"), QStringLiteral("acc"), 7));
        QVERIFY(probed.wait(5000));
        QCOMPARE(receiver.statusCalls, calls);
        QVERIFY(m_proxy.ignoreSignal(name, &receiver, slot.constData()));
        QVERIFY(m_proxy.ignoreSignal(name, &probe, SLOT(onStatus(int, QString, QString, qulonglong))));
    }

    void listenSignalRefusesWhatItCannotCheck_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QByteArray>("slot");
        // Without a service name there is no owner to hold a sender against.
        QTest::newRow("no service") << QString() << QByteArray(SLOT(onResult(TransferResult, qulonglong)));
        // SLOT() only turns its argument into text, so a slot that Receiver lacks compiles and has
        // to be found out when subscribing.
        QTest::newRow("no such slot") << QStringLiteral("com.vorlen.daemon") << QByteArray(SLOT(onNothing(int)));
    }

    void listenSignalRefusesWhatItCannotCheck()
    {
        QFETCH(QString, service);
        QFETCH(QByteArray, slot);
        // Needs its own proxy, because the shared one has a fixed service name.
        VerudaDovuzuzDBUSInterface proxy(service, QStringLiteral("/daemon/fileservice"), QDBusConnection::sessionBus());
        Receiver receiver;
        QVERIFY(!proxy.listenSignal(QStringLiteral("sigTransferResult"), &receiver, slot.constData()));
    }

    void signalFromAnotherSenderIsIgnored()
    {
        Receiver receiver;
        QSignalSpy received(&receiver, &Receiver::received);
        QVERIFY(m_proxy.listenSignal(QStringLiteral("sigTransferResult"), &receiver,
                                     SLOT(onResult(TransferResult, qulonglong))));

        // A second connection of the same process gets its own unique name on the bus, which makes
        // it a different sender.
        QDBusConnection forger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
        QVERIFY(forger.isConnected());
        // Path, interface and member equal those of the daemon, so the sender is the only thing
        // left to tell the two signals apart.
        QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/daemon/fileservice"),
                                                         QStringLiteral("com.vorlen.daemon.fileservice"),
                                                         QStringLiteral("sigTransferResult"));
        // Differs from sampleResult() in each field, so the comparison at the end shows which of
        // the two was delivered.
        const TransferResult offer{0, QStringLiteral("{}"), QStringLiteral("182007"), 1, 66, 0};
        // The context must be a 64-bit number here too; with another type the signal could be
        // dropped for its signature and the sender would not be tested.
        forged << QVariant::fromValue(offer) << t(0);
        QVERIFY(forger.send(forged));
        // The bus handles one sender's messages in order: once it answered, the forged signal has been routed.
        QVERIFY(forger.interface()->isServiceRegistered(QStringLiteral("com.vorlen.daemon")));

        // Sent after the forged signal has been routed. Had that one been accepted, it would be
        // the first result and the sample the second.
        QVERIFY(emitSample());
        QVERIFY(received.wait(5000));
        QCOMPARE(receiver.results.size(), 1);
        QVERIFY(receiver.results.at(0).first == sampleResult());
        // The named connection stays open in the process until it is closed by its name.
        QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
        QVERIFY(m_proxy.ignoreSignal(QStringLiteral("sigTransferResult"), &receiver,
                                     SLOT(onResult(TransferResult, qulonglong))));
    }
};

// A QCoreApplication is enough: bus signals and pending calls need an event loop but no display.
QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
