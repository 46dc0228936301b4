// The session's status machine, one row per (status, event): the status after it, the signals the central object
// sent with their contexts, and the jobs it queued on the first transport service, which a recording runner keeps
// instead of running.
#include "core/rofileservice.h"
#include "phonelink/rotransservice.h"
#include "rofileservicetestaccess.h"
#include "sessionharness.h"
#include "signalrecorder.h"
#include "transferresult.h"
#include "utils/daemonrecords.h"
#include "utils/processvalues.h"

#include <QMutex>
#include <QtTest>

namespace {

// The id goes into the grant request made by happen() and comes back in the search job expected by
// transitions_data(), so both are built from this one constant.
const QString kPhoneHostId = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const QString kPhoneUrl = QStringLiteral("https://127.0.0.1:4433");

// The steps that bring a fresh daemon into a status.
enum class From
{
    // Nothing but init() has run, so the services are not started yet; the first event of such a
    // row has to start them.
    New,
    Waiting,
    Connecting,
    Matched,
    Ended, // matched, then interrupted at once
};

// The recorder looks this up by the type name "TransferResult" and passes the argument as an
// untyped pointer, so the cast holds only under that key. Printing just the code keeps the
// expected texts short, as in "sigTransferResult(100001, 0)".
QString transferCode(const void* value)
{
    return static_cast<const TransferResult*>(value)->code;
}

} // namespace

// QTest::addColumn and QFETCH store the value in a QVariant-like slot, which needs the type
// declared to Qt. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(From)

class TestSessionStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerDaemonRecordTypes();
        SessionHarness::loadSettings();
    }

    void init()
    {
        // These two values belong to the process and not to the service, and the cloud grant
        // events change them. Without the reset a later row would inherit them.
        setAccountPairing(false);
        setRemotePeerUrl(QString());
        m_service = std::make_unique<RoFileService>();
        // The runner has to be in place before init(), so that no job can reach the real one. Only
        // instance 1 is replaced, and its jobs are the ones the rows compare.
        RoFileServiceTestAccess::replaceTransServices(*m_service, [this](int instance, TransportServices& services) {
            if (instance == 1) {
                services.runTask = [this](const FileTask& task) {
                    // The lock is needed because the runner may be called outside the test's
                    // thread, while takeTasks() reads the same list.
                    QMutexLocker lock(&m_tasksMutex);
                    m_tasks.append(task);
                    return 0;
                };
            }
        });
        m_service->init();
        m_events = std::make_unique<SignalRecorder>(
            m_service.get(), QHash<QByteArray, SignalRecorder::Formatter>{{"TransferResult", &transferCode}});
    }

    void cleanup()
    {
        // The recorder refers to the service and so goes first. The task list is cleared last,
        // when the service whose runner appends to it is gone.
        m_events.reset();
        m_service->shutdown();
        m_service.reset();
        m_tasks.clear();
    }

    void transitions_data()
    {
        QTest::addColumn<From>("from");
        QTest::addColumn<QString>("event");
        // The status is 1 for waiting, 2 for connecting and 4 for matched. A 3 occurs only inside
        // signals: a failed connection reports sigCurrentStatus(3, ...) while the status itself
        // ends at 1.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<QStringList>("signalsSent");
        QTest::addColumn<QStringList>("tasks");

        // This signal goes out in the rows where running services are stopped or reset, which is
        // why rows starting from New do not list it.
        const QString released = QStringLiteral("sigRecvComputerAccessAuth()");
        // Jobs are written as "type context arg1 arg2". This one has type 8, context 0, the
        // phone's id and the address from the grant request.
        const QString search = QStringLiteral("8 0 %1 127.0.0.1").arg(kPhoneHostId);
        // The key is not known when the rows are built, so transitions() replaces <key> later, as
        // it does <pairing> in the signals. The trailing blank is the separator before an empty
        // arg2.
        const QString grant = QStringLiteral("1 0 <key> ");
        QTest::newRow("new, currentStatus") << From::New << "currentStatus" << 1 << true << false
                                            << QStringList{"sigCurrentStatus(1, <pairing>, , 5)"} << QStringList{};
        QTest::newRow("waiting, currentStatus: services restarted")
            << From::Waiting << "currentStatus" << 1 << true << false
            << QStringList{released, "sigCurrentStatus(1, <pairing>, , 5)"} << QStringList{};
        QTest::newRow("connecting, currentStatus") << From::Connecting << "currentStatus" << 2 << true << false
                                                   << QStringList{"sigCurrentStatus(2, Pixel, , 5)"} << QStringList{};
        QTest::newRow("matched, currentStatus") << From::Matched << "currentStatus" << 4 << true << false
                                                << QStringList{"sigCurrentStatus(4, Pixel, , 5)"} << QStringList{};
        QTest::newRow("waiting, grant over the local network")
            << From::Waiting << "lan grant" << 2 << true << false << QStringList{"sigCurrentStatus(2, , , 0)"}
            << QStringList{search};
        QTest::newRow("new, grant over the local network: services started first")
            << From::New << "lan grant" << 2 << true << false << QStringList{"sigCurrentStatus(2, , , 0)"}
            << QStringList{search};
        // The earlier interrupt left the services stopped and the interrupted flag set; this grant
        // has to undo both.
        QTest::newRow("ended, grant over the local network: services started again")
            << From::Ended << "lan grant" << 2 << true << false << QStringList{"sigCurrentStatus(2, , , 0)"}
            << QStringList{search};
        // Unlike a grant over the local network, this needs no search: the address is known, so
        // the grant job is queued at once. The status nevertheless stays at waiting.
        QTest::newRow("waiting, account grant through the cloud: grant queued, services reset")
            << From::Waiting << "cloud grant" << 1 << true << false << QStringList{released} << QStringList{grant};
        QTest::newRow("waiting, account grant through the cloud without its address")
            << From::Waiting << "cloud grant, no address" << 1 << true << false
            << QStringList{"sigCurrentStatus(3, connect error, , 0)", released} << QStringList{};
        QTest::newRow("connecting, phone found")
            << From::Connecting << "found" << 2 << true << false << QStringList{} << QStringList{grant};
        QTest::newRow("connecting, phone not found")
            << From::Connecting << "not found" << 1 << true << false
            << QStringList{"sigCurrentStatus(3, connect error, , 0)"} << QStringList{};
        // The two blanks at the end of "24 0  " are the separators around an empty arg1 and before
        // an empty arg2.
        QTest::newRow("connecting, grant accepted")
            << From::Connecting << "accepted" << 4 << true << false << QStringList{"sigCurrentStatus(4, Pixel, , 0)"}
            << QStringList{"24 0  "};
        QTest::newRow("connecting, grant failed")
            << From::Connecting << "failed" << 1 << true << false
            << QStringList{"sigCurrentStatus(3, Connection, , 0)", released} << QStringList{};
        // A search result may arrive after the session was interrupted. It must not queue a grant
        // or bring the session back, so started stays false and interrupted stays true.
        QTest::newRow("ended, phone found late: dropped")
            << From::Ended << "found" << 1 << false << true << QStringList{} << QStringList{};
        // The same event that moves a connecting session forward only queues a fresh grant here;
        // status and signals do not change.
        QTest::newRow("matched, found at a new address: stays matched")
            << From::Matched << "found" << 4 << true << false << QStringList{} << QStringList{grant};
        QTest::newRow("matched, interrupt now") << From::Matched << "interrupt now" << 1 << false << true
                                                << QStringList{released, "SigInterrupt(0, , 6)"} << QStringList{};
        QTest::newRow("waiting, interrupt now") << From::Waiting << "interrupt now" << 1 << false << true
                                                << QStringList{released, "SigInterrupt(0, , 6)"} << QStringList{};
        // The phone has to be told first, so the session stays matched with the interrupted flag
        // set, and a job of type 15 carries the reason 6 as its context. The end comes later with
        // "interrupt result".
        QTest::newRow("matched, interrupt through the phone")
            << From::Matched << "interrupt later" << 4 << true << true << QStringList{} << QStringList{"15 6  "};
        QTest::newRow("waiting, interrupt through the phone: refused, nothing stopped")
            << From::Waiting << "interrupt later" << 1 << true << false << QStringList{"sigTransferResult(100001, 0)"}
            << QStringList{};
        QTest::newRow("matched, the phone confirmed an interrupt")
            << From::Matched << "interrupt result 6" << 1 << false << true
            << QStringList{released, "SigInterrupt(0, , 6)"} << QStringList{};
        // Only reason 3 puts a SigInterruptRequest in front of the end; reasons 6 and 0 in the
        // neighbouring rows go straight to it.
        QTest::newRow("matched, the phone interrupted")
            << From::Matched << "interrupt result 3" << 1 << false << true
            << QStringList{"SigInterruptRequest(0, , 3)", released, "SigInterrupt(0, , 3)"} << QStringList{};
        QTest::newRow("matched, heartbeat lost") << From::Matched << "interrupt result 0" << 1 << false << true
                                                 << QStringList{released, "SigInterrupt(0, , 0)"} << QStringList{};
        // Idling takes the same path as an interrupt through the phone, but with reason 0. While
        // waiting it does nothing and, unlike that interrupt, does not report a refusal.
        QTest::newRow("matched, idle") << From::Matched << "idle" << 4 << true << true << QStringList{}
                                       << QStringList{"15 0  "};
        QTest::newRow("waiting, idle") << From::Waiting << "idle" << 1 << true << false << QStringList{}
                                       << QStringList{};
    }

    void transitions()
    {
        QFETCH(From, from);
        QFETCH(QString, event);
        QFETCH(int, status);
        QFETCH(bool, started);
        QFETCH(bool, interrupted);
        QFETCH(QStringList, signalsSent);
        QFETCH(QStringList, tasks);
        reach(from);
        RoTransService& transport = *RoFileServiceTestAccess::transServices(*m_service)[0];
        // Jobs queued by reach() may still be on their way to the runner. Clearing before they
        // have drained would let them show up among the jobs of the event under test.
        QVERIFY(QTest::qWaitFor([&transport] { return transport.queue().heldIds().isEmpty(); }));
        m_events->clear();
        takeTasks();

        happen(event);

        QCOMPARE(RoFileServiceTestAccess::status(*m_service), status);
        QCOMPARE(RoFileServiceTestAccess::isStarted(*m_service), started);
        QCOMPARE(m_service->isInterrupted(), interrupted);
        // Read after the event, since restarting the services may have made a new pairing text.
        // The same goes for the key below.
        const QString pairing = RoFileServiceTestAccess::pairingText(*m_service);
        QCOMPARE(m_events->events(), signalsSent.replaceInStrings(QStringLiteral("<pairing>"), pairing));
        const QString key = RoFileServiceTestAccess::authKey(*m_service);
        // The queue hands over jobs asynchronously, so the list is complete only when it holds no
        // more ids.
        QVERIFY(QTest::qWaitFor([&] { return transport.queue().heldIds().isEmpty(); }));
        QCOMPARE(takeTasks(), tasks.replaceInStrings(QStringLiteral("<key>"), key));
    }

    void idleTimerRunsFromTheGrant()
    {
        reach(From::Connecting);
        QVERIFY(!RoFileServiceTestAccess::idleTimer(*m_service)->isActive());
        happen(QStringLiteral("accepted"));
        QVERIFY(RoFileServiceTestAccess::idleTimer(*m_service)->isActive());
        // The timeout handler is called directly, not by letting the timer run out, so the last
        // check shows that the handling itself leaves the timer stopped.
        happen(QStringLiteral("idle"));
        QVERIFY(!RoFileServiceTestAccess::idleTimer(*m_service)->isActive());
    }

    void accessAnswerOnlyWhileMatched()
    {
        reach(From::Connecting);
        // Reaching the status sent signals of its own; they are dropped so that the empty list
        // speaks for the answer alone.
        m_events->clear();
        m_service->accessComputerAuth(true);
        QCOMPARE(m_events->events(), QStringList());
    }

private:
    void reach(From from)
    {
        if (from == From::New) {
            return;
        }
        // Each status builds on the one before: this call gives Waiting, the grant Connecting,
        // then found and accepted give Matched, and an interrupt gives Ended. The context 0
        // differs from the 5 used by the currentStatus event, so the two cannot be mixed up.
        m_service->currentStatus(0);
        if (from == From::Waiting) {
            return;
        }
        happen(QStringLiteral("lan grant"));
        if (from == From::Connecting) {
            return;
        }
        happen(QStringLiteral("found"));
        happen(QStringLiteral("accepted"));
        if (from == From::Ended) {
            happen(QStringLiteral("interrupt now"));
        }
    }

    void happen(const QString& event)
    {
        RoFileService& service = *m_service;
        // The cloud events below copy this request and change only viaLan, so the differences
        // between their rows and the local ones come from the route.
        const ConnectReq lan{kPhoneHostId, QStringLiteral("Ph0neKeyPh0neKey"), QStringLiteral("Pixel"), true,
                             QStringLiteral("127.0.0.1")};
        if (event == QLatin1String("currentStatus")) {
            service.currentStatus(5);
        } else if (event == QLatin1String("lan grant")) {
            RoFileServiceTestAccess::grantRequest(service, lan);
        } else if (event.startsWith(QLatin1String("cloud grant"))) {
            setAccountPairing(true);
            // In the cloud case the phone's address comes from this process-wide value, so an
            // empty one produces the row without an address.
            setRemotePeerUrl(event.endsWith(QLatin1String("no address")) ? QString() : kPhoneUrl);
            ConnectReq cloud = lan;
            cloud.viaLan = false;
            RoFileServiceTestAccess::grantRequest(service, cloud);
        } else if (event == QLatin1String("found")) {
            RoFileServiceTestAccess::mdnsQuery(service, kPhoneUrl);
        } else if (event == QLatin1String("not found")) {
            // An empty address is how a search reports that it found nothing.
            RoFileServiceTestAccess::mdnsQuery(service, QString());
        } else if (event == QLatin1String("accepted")) {
            RoFileServiceTestAccess::grantResult(service, ConnectAck{0, QString(), QByteArray(32, 'p')}, 0);
        } else if (event == QLatin1String("failed")) {
            // The text of the failed acknowledgement is what the status signal shows, as in
            // "sigCurrentStatus(3, Connection, , 0)".
            RoFileServiceTestAccess::grantResult(service, ConnectAck{3002, QStringLiteral("Connection"), {}}, 0);
        } else if (event == QLatin1String("interrupt now")) {
            service.interrupt(true, 6);
        } else if (event == QLatin1String("interrupt later")) {
            service.interrupt(false, 6);
        } else if (event.startsWith(QLatin1String("interrupt result"))) {
            // The reason is the third word of the event: "interrupt result 6" split at blanks has
            // "6" at index 2.
            RoFileServiceTestAccess::interruptResult(service, event.section(' ', 2).toULongLong());
        } else if (event == QLatin1String("idle")) {
            RoFileServiceTestAccess::idleTimeout(service);
        } else {
            // QFAIL returns only from this helper, but it marks the row as failed, so a misspelled
            // event name cannot pass as an event without effect.
            QFAIL(qPrintable("unknown event " + event));
        }
    }

    // The jobs handed to the runner so far, as "type context arg1 arg2", and forgets them.
    QStringList takeTasks()
    {
        QMutexLocker lock(&m_tasksMutex);
        QStringList lines;
        for (const FileTask& task : qAsConst(m_tasks)) {
            lines.append(QStringLiteral("%1 %2 %3 %4")
                             .arg(task.type)
                             .arg(task.context)
                             .arg(task.arg1.toString(), task.arg2.toString()));
        }
        m_tasks.clear();
        return lines;
    }

    // Members are destroyed in reverse order, so the task list and its mutex would go before the
    // service whose runner uses them. cleanup() therefore ends the service explicitly.
    std::unique_ptr<RoFileService> m_service;
    std::unique_ptr<SignalRecorder> m_events;
    QMutex m_tasksMutex; // covers m_tasks
    QList<FileTask> m_tasks;
};

QTEST_MAIN(TestSessionStates)
#include "tst_session_states.moc"
