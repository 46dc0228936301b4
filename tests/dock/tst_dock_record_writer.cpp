// The dock's record writer on the user's record file: the rows that earlier runs left unfinished, the operations fed
// to the applet after a connection from the fake daemon, the disconnects, stopping, a file that another process
// holds locked, and the bound of what it keeps of texts from the phone.
#include "clientsettingsoverride.h"
#include "dealdata.h"
#include "dockappletprobe.h"
#include "fakedaemon.h"
#include "fixturefiles.h"
#include "handledbdatathread.h"
#include "heldfile.h"
#include "keptphonetext.h"
#include "logcapture.h"
#include "pairdeskwidget.h"
#include "textrelaywidget.h"

#include "zarn/widget/yvdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(QList<DealData>)

namespace {

const QString kAccount = QStringLiteral("A");
const QString kInjection = QStringLiteral("'); DROP TABLE pairdesk_record;--");

QString databasePath()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

QString rows()
{
    return sqlite3Output(databasePath(), QStringLiteral("select TaskId,TesselId,Status,Percent,Info from "
                                                        "pairdesk_record order by TaskId"));
}

// Rows as (TaskId, TesselId, Status, Percent, Info), replacing every row of the table.
QString seed(const QStringList& values)
{
    QString sql = QStringLiteral("DELETE FROM pairdesk_record;");
    for (const QString& row : values) {
        sql += QStringLiteral("INSERT INTO pairdesk_record(TaskId,TesselId,Status,Percent,Info,Type,Time) VALUES(%1,"
                              "'FILE','2024-01-01 00:00:00');")
                   .arg(row);
    }
    return sql;
}

DealData operation(int code, quint64 taskId, const QString& info = QString(), int percent = 0)
{
    DealData data;
    data.operation = code;
    data.taskId = taskId;
    data.info = info;
    data.percent = percent;
    data.type = QStringLiteral("FILE");
    data.size = 10;
    data.time = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    if (code == DealOperation::ReceiveItem) {
        data.sender = QStringLiteral("Phone A");
    }
    return data;
}

// The record thread's voluntary context switches, -1 before it runs.
qint64 writerSleeps()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "HandleDBDataThr") {
            continue;
        }
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")) {
                return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return -1;
}

// Whether the record thread took a batch and waits for the file in SQLite's busy handler. Counted, not sampled: a
// look at the thread's state now and then can keep missing its short sleeps when the machine is loaded. A thread that
// waits for work or writes sleeps once or twice; the busy handler sleeps once a step.
class WriterWait
{
public:
    WriterWait() : m_sleepsBefore(writerSleeps()) {}
    bool waitsForTheFile() const { return m_sleepsBefore >= 0 && writerSleeps() - m_sleepsBefore >= kBusySteps; }

private:
    static constexpr qint64 kBusySteps = 5;
    qint64 m_sleepsBefore;
};

// sqlite3 holding the record file's exclusive lock from hold() to release().
class FileLock : public HeldFile
{
public:
    FileLock() : HeldFile(databasePath()) {}
};

// Short busy and retry times for one test.
const QVariantMap kShortLockTimes{{QStringLiteral("sql/busyTimeoutMs"), 100},
                                  {QStringLiteral("sql/lockedRetryMs"), 50}};
// A wait for the file far longer than any step of the test may take.
const QVariantMap kLongBusyTime{{QStringLiteral("sql/busyTimeoutMs"), 60000}};
constexpr qint64 kWellBelowTheBusyTimeMs = 20000;

// The text pop-up is shown and its label starts as text does.
bool textPopUpShows(const QString& text)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* popup = qobject_cast<TextRelayWidget*>(window);
        if (popup && popup->isVisible()) {
            const QString shown = popup->findChild<QLabel*>(QStringLiteral("textLabel"))->text();
            return !shown.isEmpty() && !text.isEmpty() && shown.at(0) == text.at(0);
        }
    }
    return false;
}

HandleDBDataThread* writerOf(const PairdeskWidget& applet)
{
    return applet.findChild<HandleDBDataThread*>();
}

} // namespace

class TestDockRecordWriter : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;
    std::optional<LogCapture> m_log;
    std::optional<DaemonSignalBarrier> m_barrier;

    // An applet whose writer has settled the rows of earlier runs.
    std::unique_ptr<PairdeskWidget> startedApplet()
    {
        const int linesBefore = m_log->lines().size();
        auto applet = std::make_unique<PairdeskWidget>();
        const auto settled = [&] {
            return !m_log->lines().mid(linesBefore).filter(QStringLiteral("earlier runs left sending")).isEmpty();
        };
        return QTest::qWaitFor(settled, 5000) ? std::move(applet) : nullptr;
    }

    // An applet connected to a phone of the account "A", over a table holding seeded.
    std::unique_ptr<PairdeskWidget> connectedApplet(const QStringList& seeded = {})
    {
        std::unique_ptr<PairdeskWidget> applet = startedApplet();
        if (!applet || sqlite3Output(databasePath(), seed(seeded)).isNull() ||
            !m_fake.emitCurrentStatus(4, QStringLiteral("Phone A"), kAccount, 0) || !m_barrier->pass(m_fake) ||
            !applet->isPhoneConnected()) {
            return nullptr;
        }
        return applet;
    }

    // The operations reach the writer while it waits for the file that lock holds, with an operation of its own, so
    // that they make one batch once lock is released.
    static bool feedWhileTheWriterWaits(PairdeskWidget& applet, FileLock& lock, const QList<DealData>& operations)
    {
        if (!lock.hold()) {
            return false;
        }
        const WriterWait wait;
        applet.slotDealDBData(operation(DealOperation::Progress, 0));
        if (!QTest::qWaitFor([&wait] { return wait.waitsForTheFile(); }, 5000)) {
            return false;
        }
        for (const DealData& data : operations) {
            applet.slotDealDBData(data);
        }
        return true;
    }

    static bool stopWriter(const PairdeskWidget& applet)
    {
        HandleDBDataThread* writer = writerOf(applet);
        writer->stop();
        return writer->wait(5000);
    }

    QStringList failureLines(int from) const { return m_log->lines().mid(from).filter(QStringLiteral("处理数据失败")); }

private slots:
    void initTestCase()
    {
        m_log.emplace();
        m_log->failOn(QStringLiteral("does not belong to the calling thread"));
        m_log->failOn(QStringLiteral("is still in use"));
        m_barrier.emplace();
    }

    void init()
    {
        if (!m_fake.isRunning()) {
            QVERIFY(m_fake.start());
        }
    }

    void operations_data()
    {
        QTest::addColumn<QStringList>("seeded");
        QTest::addColumn<QList<DealData>>("batch");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("failedTasks");

        using namespace DealOperation;
        QTest::newRow("insert keeps Info as it came")
            << QStringList() << QList<DealData>{operation(QueueItem, 1, kInjection)}
            << QStringLiteral("1|A|WAIT|0|") + kInjection << QStringList();
        QTest::newRow("sending starts only for a waiting row")
            << QStringList{"'1','A','WAIT',0,'a'", "'2','A','SENDING',10,'b'", "'3','A','PAUSE',20,'c'",
                           "'4','A','FAIL',30,'d'"}
            << QList<DealData>{operation(BeginSending, 1), operation(BeginSending, 2), operation(BeginSending, 3),
                               operation(BeginSending, 4)}
            << QStringLiteral("1|A|SENDING|0|a\n2|A|SENDING|10|b\n3|A|PAUSE|20|c\n4|A|FAIL|30|d") << QStringList();
        QTest::newRow("progress of a missing row keeps the insert")
            << QStringList() << QList<DealData>{operation(QueueItem, 1, "f"), operation(Progress, 9, QString(), 50)}
            << QStringLiteral("1|A|WAIT|0|f") << QStringList();
        QTest::newRow("insert, progress, success")
            << QStringList()
            << QList<DealData>{operation(QueueItem, 1, "f"), operation(Progress, 1, QString(), 40),
                               operation(Succeed, 1)}
            << QStringLiteral("1|A|SUCCEED|100|f") << QStringList();
        QTest::newRow("failure") << QStringList{"'1','A','SENDING',40,'f'"} << QList<DealData>{operation(Fail, 1)}
                                 << QStringLiteral("1|A|FAIL|40|f") << QStringList();
        QTest::newRow("insert, then remove")
            << QStringList() << QList<DealData>{operation(QueueItem, 1, "f"), operation(RemoveItem, 1)} << QString()
            << QStringList();
        QTest::newRow("unfinished rows of the account fail")
            << QStringList{"'1','A','WAIT',0,'a'",      "'2','A','PAUSE',20,'b'", "'3','A','SENDING',30,'c'",
                           "'4','A','SUCCEED',100,'d'", "'5','B','WAIT',0,'e'",   "'6','B','SENDING',50,'f'"}
            << QList<DealData>{operation(FailUnfinished, 0)}
            << QStringLiteral("1|A|FAIL|0|a\n2|A|FAIL|20|b\n3|A|FAIL|30|c\n4|A|SUCCEED|100|d\n5|B|WAIT|0|e\n"
                              "6|B|SENDING|50|f")
            << QStringList();
        QTest::newRow("no unfinished rows of the account")
            << QStringList{"'4','A','SUCCEED',100,'d'", "'5','B','WAIT',0,'e'"}
            << QList<DealData>{operation(FailUnfinished, 0)} << QStringLiteral("4|A|SUCCEED|100|d\n5|B|WAIT|0|e")
            << QStringList();
        QTest::newRow("a second insert of an id fails alone")
            << QStringList()
            << QList<DealData>{operation(QueueItem, 5, "first"), operation(QueueItem, 5, "second"),
                               operation(QueueItem, 6, "third")}
            << QStringLiteral("5|A|WAIT|0|first\n6|A|WAIT|0|third") << QStringList{"5"};
        QTest::newRow("received items without an id or with a taken one get fresh ids")
            << QStringList{"'7','A','SUCCEED',100,'old'", "'9000000000000','B','SUCCEED',100,'large'"}
            << QList<DealData>{operation(ReceiveItem, 0, "t1"), operation(ReceiveItem, 0, "t2"),
                               operation(ReceiveItem, 7, "t3")}
            << QStringLiteral("7|A|SUCCEED|100|old\n9000000000000|B|SUCCEED|100|large\n"
                              "9000000000001|A|SUCCEED|100|t1\n9000000000002|A|SUCCEED|100|t2\n"
                              "9000000000003|A|SUCCEED|100|t3")
            << QStringList();
        QTest::newRow("unknown operation")
            << QStringList{"'1','A','WAIT',0,'a'"} << QList<DealData>{operation(8, 1), operation(-1, 1)}
            << QStringLiteral("1|A|WAIT|0|a") << QStringList();
    }

    void operations()
    {
        QFETCH(QStringList, seeded);
        QFETCH(QList<DealData>, batch);
        QFETCH(QString, expected);
        QFETCH(QStringList, failedTasks);

        std::unique_ptr<PairdeskWidget> applet = connectedApplet(seeded);
        QVERIFY(applet);
        const int linesBefore = m_log->lines().size();
        FileLock lock;
        QVERIFY(feedWhileTheWriterWaits(*applet, lock, batch));
        lock.release();
        QVERIFY(stopWriter(*applet));

        QCOMPARE(rows(), expected);
        QStringList failed;
        for (const QString& line : failureLines(linesBefore)) {
            failed.append(line.section(QLatin1Char(' '), -1));
        }
        QCOMPARE(failed, failedTasks);
    }

    // A dock or daemon that ended left its rows as they were: the next start fails the sending and waiting ones of
    // every account, once, and leaves paused and finished rows alone.
    void earlierRunsLeftRowsUnfinished()
    {
        std::unique_ptr<PairdeskWidget> first = startedApplet();
        QVERIFY(first);
        first.reset();
        QVERIFY(!sqlite3Output(databasePath(),
                               seed({"'1','A','SENDING',100,'a'", "'2','A','WAIT',0,'b'", "'3','B','SENDING',40,'c'",
                                     "'4','A','PAUSE',40,'d'", "'5','A','SUCCEED',100,'e'", "'6','A','FAIL',10,'f'"}))
                     .isNull());

        std::unique_ptr<PairdeskWidget> next = startedApplet();
        QVERIFY(next);
        QVERIFY(stopWriter(*next));

        QCOMPARE(rows(), QStringLiteral("1|A|FAIL|100|a\n2|A|FAIL|0|b\n3|B|FAIL|40|c\n4|A|PAUSE|40|d\n"
                                        "5|A|SUCCEED|100|e\n6|A|FAIL|10|f"));
    }

    // The largest task id comes from an index of the ids as numbers, which the writer makes at its start.
    void freshIdsComeFromAnIndex()
    {
        std::unique_ptr<PairdeskWidget> applet = startedApplet();
        QVERIFY(applet);
        QCOMPARE(sqlite3Output(databasePath(), QStringLiteral("select count(*) from sqlite_master where type='index' "
                                                              "and sql like '%CAST(TaskId AS INTEGER)%'")),
                 QStringLiteral("1"));
        const QString plan = sqlite3Output(databasePath(), QStringLiteral("explain query plan select max(CAST(TaskId "
                                                                          "AS INTEGER)) from pairdesk_record"));
        QVERIFY2(plan.contains(QStringLiteral("USING INDEX")) || plan.contains(QStringLiteral("USING COVERING INDEX")),
                 qPrintable(plan));
    }

    // Dropped before the connection and after its end; the daemon's end of the connection fails the waiting row.
    void dropsOperationsWhileNotConnected()
    {
        std::unique_ptr<PairdeskWidget> started = startedApplet();
        QVERIFY(started);
        PairdeskWidget& applet = *started;
        QVERIFY(!sqlite3Output(databasePath(), seed({})).isNull());
        applet.slotDealDBData(operation(DealOperation::QueueItem, 1, "before"));
        QVERIFY(m_fake.emitCurrentStatus(4, QStringLiteral("Phone A"), kAccount, 0));
        QVERIFY(m_barrier->pass(m_fake));
        applet.slotDealDBData(operation(DealOperation::QueueItem, 2, "during"));
        QVERIFY(m_fake.emitInterrupt(0, QString(), 0));
        QVERIFY(m_barrier->pass(m_fake));
        applet.slotDealDBData(operation(DealOperation::QueueItem, 3, "after"));
        QVERIFY(stopWriter(applet));

        QCOMPARE(rows(), QStringLiteral("2|A|FAIL|0|during"));
    }

    void disconnectFailsUnfinished_data()
    {
        QTest::addColumn<bool>("userDisconnects");
        QTest::newRow("user disconnect in the phone dialog") << true;
        QTest::newRow("the daemon ends") << false;
    }

    // The daemon reports neither end with SigInterrupt before the applet counts the phone gone.
    void disconnectFailsUnfinished()
    {
        QFETCH(bool, userDisconnects);
        std::unique_ptr<PairdeskWidget> applet =
            connectedApplet({"'1','A','WAIT',0,'a'", "'2','A','SENDING',30,'b'", "'3','B','WAIT',0,'c'"});
        QVERIFY(applet);
        if (userDisconnects) {
            const QList<QAction*> rowActions = DockAppletProbe::menuOf(*applet)->actions();
            QCOMPARE(rowActions.size(), 3);
            rowActions.last()->trigger();
            const QList<Zarn::Widget::YvDialog*> dialogs = DockAppletProbe::yvDialogs();
            QCOMPARE(dialogs.size(), 1);
            for (QPushButton* button : dialogs.constFirst()->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("Disconnect")) {
                    button->click();
                }
            }
        } else {
            m_fake.stop();
        }
        QTRY_VERIFY(!applet->isPhoneConnected());
        QVERIFY(stopWriter(*applet));

        QCOMPARE(rows(), QStringLiteral("1|A|FAIL|0|a\n2|A|FAIL|30|b\n3|B|WAIT|0|c"));
    }

    // A row queued in the same batch as the end of the connection is failed with the others.
    void disconnectFailsARowOfTheSameBatch()
    {
        std::unique_ptr<PairdeskWidget> applet = connectedApplet({"'1','A','WAIT',0,'a'"});
        QVERIFY(applet);
        FileLock lock;
        QVERIFY(feedWhileTheWriterWaits(
            *applet, lock, {operation(DealOperation::QueueItem, 2, "b"), operation(DealOperation::FailUnfinished, 0)}));
        lock.release();
        QVERIFY(stopWriter(*applet));

        QCOMPARE(rows(), QStringLiteral("1|A|FAIL|0|a\n2|A|FAIL|0|b"));
    }

    void stopWritesWhatIsQueued()
    {
        std::unique_ptr<PairdeskWidget> applet = connectedApplet();
        QVERIFY(applet);
        QList<DealData> batch;
        for (quint64 id = 1; id <= 200; ++id) {
            batch.append(operation(DealOperation::QueueItem, id, QStringLiteral("f%1").arg(id)));
        }
        FileLock lock;
        QVERIFY(feedWhileTheWriterWaits(*applet, lock, batch));
        HandleDBDataThread* writer = writerOf(*applet);
        writer->stop();
        lock.release();
        QVERIFY(writer->wait(10000));

        QCOMPARE(sqlite3Output(databasePath(), QStringLiteral("select count(*), min(Info), max(Status) from "
                                                              "pairdesk_record")),
                 QStringLiteral("200|f1|WAIT"));
    }

    void stopOnAnEmptyQueue()
    {
        std::unique_ptr<PairdeskWidget> applet = connectedApplet();
        QVERIFY(applet);
        QVERIFY(stopWriter(*applet));
    }

    // The batch waits inside SQLite's busy time while the GUI thread goes on.
    void lockedFileHoldsTheBatchBack()
    {
        // The writer stays in the busy wait for the whole test, however slowly the machine runs it.
        const ClientSettingsOverride longWait(kLongBusyTime);
        std::unique_ptr<PairdeskWidget> applet = connectedApplet();
        QVERIFY(applet);
        FileLock lock;
        QVERIFY(lock.hold());
        int ticks = 0;
        QTimer timer;
        timer.setInterval(50);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();

        const WriterWait wait;
        applet->slotDealDBData(operation(DealOperation::QueueItem, 1, "f"));
        applet->slotDealDBData(operation(DealOperation::Succeed, 1));
        QTRY_VERIFY_WITH_TIMEOUT(wait.waitsForTheFile(), kWellBelowTheBusyTimeMs);
        const int ticksWhenWaiting = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(ticks - ticksWhenWaiting >= 5, 10000);
        lock.release();
        QVERIFY(stopWriter(*applet));

        QCOMPARE(rows(), QStringLiteral("1|A|SUCCEED|100|f"));
    }

    // Past the busy time the batch is tried again, not lost.
    void lockOutlastsTheBusyTime()
    {
        const ClientSettingsOverride shortTimes(kShortLockTimes);
        std::unique_ptr<PairdeskWidget> applet = connectedApplet();
        QVERIFY(applet);
        FileLock lock;
        QVERIFY(lock.hold());
        const int linesBefore = m_log->lines().size();
        applet->slotDealDBData(operation(DealOperation::QueueItem, 1, "f"));
        QTRY_VERIFY(m_log->lines().mid(linesBefore).filter(QStringLiteral("the batch waits")).size() >= 3);
        lock.release();
        QVERIFY(stopWriter(*applet));

        QCOMPARE(rows(), QStringLiteral("1|A|WAIT|0|f"));
        QCOMPARE(failureLines(linesBefore), QStringList());
    }

    // The applet is made while another process holds the file, without the table: the GUI thread goes on at once,
    // and the writer makes the table once the file is free.
    void madeWhileTheFileIsHeld()
    {
        const ClientSettingsOverride longWait(kLongBusyTime);
        QVERIFY(QDir().mkpath(QFileInfo(databasePath()).path()));
        QVERIFY(QFile::remove(databasePath()) || !QFile::exists(databasePath()));
        FileLock lock;
        QVERIFY(lock.hold());
        const int linesBefore = m_log->lines().size();
        QElapsedTimer clock;
        clock.start();
        auto applet = std::make_unique<PairdeskWidget>();
        QVERIFY(clock.elapsed() < kWellBelowTheBusyTimeMs);
        QVERIFY(lock.locked());

        lock.release();
        QTRY_VERIFY(!m_log->lines().mid(linesBefore).filter(QStringLiteral("earlier runs left sending")).isEmpty());
        QCOMPARE(sqlite3Output(databasePath(),
                               QStringLiteral("select count(*) from sqlite_master where name = 'pairdesk_record'")),
                 QStringLiteral("1"));
        QVERIFY(stopWriter(*applet));
    }

    // The applet goes while the file stays held and a batch waits for it: the wait is cut short after
    // sql/writerStopMs, and the batch is given up.
    void destroyedWhileTheFileIsHeld()
    {
        const ClientSettingsOverride longWait(kLongBusyTime);
        std::unique_ptr<PairdeskWidget> applet = connectedApplet();
        QVERIFY(applet);
        FileLock lock;
        QVERIFY(lock.hold());
        const WriterWait wait;
        applet->slotDealDBData(operation(DealOperation::QueueItem, 1, "f"));
        QTRY_VERIFY(wait.waitsForTheFile());
        QElapsedTimer clock;
        clock.start();
        applet.reset();
        QVERIFY(clock.elapsed() < kWellBelowTheBusyTimeMs);
        QVERIFY(lock.locked());
        QVERIFY(m_log->contains(QStringLiteral("record operations are not written")));
    }

    // The applet goes on the GUI thread while another process holds the write lock, its writer waiting for the file
    // to begin a batch: the quit takes sql/writerStopMs and a moment, not the busy time, and the batch given up is
    // logged with its count.
    void quitWhileAnotherProcessHoldsTheFile()
    {
        constexpr int kStopMs = 300;
        constexpr qint64 kMomentMs = 700;
        const ClientSettingsOverride times(
            {{QStringLiteral("sql/busyTimeoutMs"), 60000}, {QStringLiteral("sql/writerStopMs"), kStopMs}});
        std::unique_ptr<PairdeskWidget> applet = connectedApplet();
        QVERIFY(applet);
        HeldFile other(databasePath(), HeldFile::Lock::Exclusive);
        QVERIFY(other.hold());
        const WriterWait wait;
        applet->slotDealDBData(operation(DealOperation::QueueItem, 1, "f"));
        QTRY_VERIFY(wait.waitsForTheFile());

        QElapsedTimer clock;
        clock.start();
        applet.reset();
        const qint64 quitMs = clock.elapsed();
        QVERIFY2(quitMs < kStopMs + kMomentMs, qPrintable(QStringLiteral("the quit took %1 ms").arg(quitMs)));
        QVERIFY(m_log->contains(QStringLiteral("1 record operations are not written")));
        other.release();
        QCOMPARE(rows(), QString());
    }

    // The applet goes while a reader of another process (the file manager reading the history) holds the file for
    // 200 ms more, the writer's commit waiting for it: the quit waits for the reader, within
    // sql/writerStopCommitMs, and every record queued before it is written.
    void quitWhileAReaderHoldsTheFile()
    {
        constexpr int kRecords = 200;
        constexpr int kReaderMs = 200;
        constexpr qint64 kMomentMs = 700;
        const ClientSettingsOverride times({{QStringLiteral("sql/busyTimeoutMs"), 60000}});
        std::unique_ptr<PairdeskWidget> applet = connectedApplet();
        QVERIFY(applet);
        HeldFile reader(databasePath(), HeldFile::Lock::Shared);
        QVERIFY(reader.hold());
        const WriterWait wait;
        for (quint64 id = 1; id <= kRecords; ++id) {
            applet->slotDealDBData(operation(DealOperation::QueueItem, id, QStringLiteral("f%1").arg(id)));
        }
        QTRY_VERIFY(wait.waitsForTheFile());
        // A commit that waits for the reader holds the lock that keeps new readers out.
        QVERIFY(reader.locked());

        QVERIFY(reader.releaseAfter(kReaderMs));
        QElapsedTimer clock;
        clock.start();
        applet.reset();
        const qint64 quitMs = clock.elapsed();
        const qint64 boundMs = ClientSettings::instance().recordWriterStopCommitMs() + kMomentMs;
        QVERIFY2(quitMs < boundMs, qPrintable(QStringLiteral("the quit took %1 ms").arg(quitMs)));
        reader.release();
        QVERIFY(!m_log->contains(QStringLiteral("not written")));
        QCOMPARE(sqlite3Output(databasePath(), QStringLiteral("select count(*), max(Status) from pairdesk_record")),
                 QStringLiteral("%1|WAIT").arg(kRecords));
    }

    // A stop gives a batch up that the file still keeps out, so that the applet can go.
    void stopGivesUpALockedBatch()
    {
        const ClientSettingsOverride shortTimes(kShortLockTimes);
        std::unique_ptr<PairdeskWidget> applet = connectedApplet();
        QVERIFY(applet);
        FileLock lock;
        QVERIFY(lock.hold());
        const int linesBefore = m_log->lines().size();
        applet->slotDealDBData(operation(DealOperation::QueueItem, 1, "f"));
        // The batch met the lock: SQLite may report it at once, without a busy wait to observe.
        QTRY_VERIFY(!m_log->lines().mid(linesBefore).filter(QStringLiteral("the batch waits")).isEmpty());
        QVERIFY(stopWriter(*applet));
        QVERIFY(m_log->contains(QStringLiteral("record operations are not written")));
    }

    // A phone sending texts far over the bound, one after another (bounds shortened: 16 KiB for 1 MiB, texts of
    // 128 KiB for 8 MiB): each is shown and put on the clipboard whole, each record keeps its first part and the
    // whole size, and the record file grows by little more than the bound of one phone's texts.
    void phoneTextsKeptWithinTheBound()
    {
        constexpr int kTexts = 100;
        constexpr qint64 kTextBytes = 16 * 1024;
        constexpr qint64 kTextsBytes = 64 * 1024;
        constexpr int kSentCharacters = 128 * 1024;
        const ClientSettingsOverride bounds({{QStringLiteral("records/phoneTextBytes"), kTextBytes},
                                             {QStringLiteral("records/phoneTextsBytes"), kTextsBytes}});
        std::unique_ptr<PairdeskWidget> applet = connectedApplet();
        QVERIFY(applet);
        const qint64 fileBefore = QFileInfo(databasePath()).size();

        QString text;
        for (int i = 0; i < kTexts; ++i) {
            text = QString(kSentCharacters, QLatin1Char('a' + i % 26));
            QVERIFY(m_fake.emitTransferResult(0, text, QStringLiteral("20000"), 0, quint64(1000 + i), 0, 0));
            QVERIFY(m_barrier->pass(m_fake));
            QCOMPARE(QApplication::clipboard()->text(), text);
            QVERIFY(textPopUpShows(text));
        }
        const auto texts = [] {
            return sqlite3Output(databasePath(), QStringLiteral("select count(*) from pairdesk_record where Type = "
                                                                "'TEXT'"));
        };
        QTRY_COMPARE(texts(), QString::number(kTexts));
        QVERIFY(stopWriter(*applet));

        QCOMPARE(sqlite3Output(databasePath(), QStringLiteral("select Info = '%1', Size from pairdesk_record where "
                                                              "TaskId = '%2'")
                                                   .arg(text.left(int(kTextBytes)))
                                                   .arg(1000 + kTexts - 1)),
                 QStringLiteral("1|%1").arg(kSentCharacters));
        const qint64 keptBytes = kTextsBytes + kTexts * kOlderPhoneTextCharacters;
        QVERIFY(sqlite3Output(databasePath(), QStringLiteral("select sum(length(Info)) from pairdesk_record"))
                    .toLongLong() <= keptBytes);
        // Pages hold the rows with room to spare: twice what the rows keep.
        const qint64 growth = QFileInfo(databasePath()).size() - fileBefore;
        QVERIFY2(growth <= 2 * keptBytes, qPrintable(QString::number(growth)));
    }
};

QTEST_MAIN(TestDockRecordWriter)
#include "tst_dock_record_writer.moc"
