// The history panel against the fake daemon and a record file made with sqlite3: the newest rows and the loading
// of older 9-row chunks, time rows, deleting rows in two panels with the daemon's echo (items from the phone among
// them, which the dock may store under ids of its own), "Clear history", the live states of transfers, sizes, the
// more menu, and the reads beside status updates.
#include "clientsettingsoverride.h"
#include "dbuscontroler.h"
#include "fakedaemon.h"
#include "fixturefiles.h"
#include "heldfile.h"
#include "nextmodal.h"
#include "utils.h"
#include "verudadovuzuzdbusinterface.h"

#include "history/bubbleareas.h"
#include "history/bubblelist.h"
#include "history/clearrecordtipdialog.h"
#include "history/operatetransmissionrecorddbthread.h"
#include "history/qnchatmessage.h"
#include "history/transmissionrecordwidget.h"
#include "qelu_file_manager/hosthooks.h"
#include "zarn/testhooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

constexpr qint64 kBaseTime = 1767261600; // 2026-01-01 10:00:00 UTC

// The path follows the home folder of the process, and seed() empties the table in this file, so
// whatever records lie under that home folder are lost when the tests run.
QString recordDatabase()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

// The text form in which the Time column is stored. It is in the time zone of the machine, so
// expected values have to go through this function rather than be written out. With the year first
// and fixed widths, comparing two texts orders them like their times, which the queries on Time
// rely on.
QString localTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Filled by position in the tests, so the order of the fields matters. Row{"1", kBaseTime} is a
// finished text "row1" of account acc1 with an empty sender and size 0.
struct Row
{
    QString taskId;
    qint64 time;
    QString type = QStringLiteral("TEXT");
    // Left empty, seed() stores "row" followed by the task id, which is what rowTexts() expects.
    QString info;
    // The default is the account that init() selects before each test; rows given "acc2" are there
    // to show that a panel leaves other accounts alone.
    QString account = QStringLiteral("acc1");
    // The tests put "Phone A" here for a record that came from the phone and leave it empty for
    // one that this computer sent.
    QString sender;
    quint64 size = 0;
};

// A record table holding rows. The file stays: a connection that the store opened goes on seeing it.
bool seed(const QList<Row>& rows)
{
    // A null output counts as failure, which is also how a table that does not exist yet shows
    // itself; the table is created only then. On later calls the DELETE succeeds and the same
    // table is used again.
    if (sqlite3Output(recordDatabase(), QStringLiteral("DELETE FROM pairdesk_record")).isNull() &&
        !createPairdeskRecordTable(recordDatabase())) {
        return false;
    }
    // An INSERT with nothing after VALUES is a syntax error, so an empty list stops at the emptied
    // table.
    if (rows.isEmpty()) {
        return true;
    }
    QStringList values;
    for (const Row& row : rows) {
        // The values go in by column position, with percent 100 and status SUCCEED for each row; a
        // test that needs another state writes its own INSERT. Texts are put between quotes as
        // they are, so a single quote in one would end the SQL string early and make the statement
        // fail.
        values.append(QStringLiteral("('%1','%2','%3','%4','%5',%6,'%7',100,'SUCCEED')")
                          .arg(row.taskId, row.account, row.sender, row.type,
                               row.info.isEmpty() ? QStringLiteral("row") + row.taskId : row.info)
                          .arg(row.size)
                          .arg(localTime(row.time)));
    }
    return !sqlite3Output(recordDatabase(),
                          QStringLiteral("INSERT INTO pairdesk_record VALUES ") + values.join(QLatin1Char(',')))
                .isNull();
}

// What the dock's record writer stores of an item from the phone: under phoneId unless that is 0 or taken.
bool storeAsTheDock(quint64 phoneId, const QString& type, const QString& info)
{
    // The statement is filled first and then run as a batch of one. Both steps have to succeed, so
    // a true result means that the record is committed and can be read back with storedIdOf() at
    // once.
    SqlStatement insert;
    return Utils::instance()->insertDataUnderFreshTaskId(
               insert, QString::number(phoneId), QStringLiteral("acc1"), QStringLiteral("Phone A"), type, info, 1,
               QDateTime::currentDateTime(), 100, QStringLiteral("SUCCEED")) &&
           Utils::instance()->dealOperations({RecordOperation{QString::number(phoneId), {insert}}}) ==
               SQLManager::BatchResult::Committed;
}

// Gives one line for each record with that text, in the order written. A text stored twice
// therefore gives two ids, as "hello" does in deleteOneRow(); no record gives an empty text, which
// converts to the number 0.
QString storedIdOf(const QString& info)
{
    return sqlite3Output(
        recordDatabase(),
        QStringLiteral("select TaskId from pairdesk_record where Info = '%1' order by rowid").arg(info));
}

// The inner select fixes the order before the texts are joined, since group_concat itself takes
// rows as they come. Two records give "row1 | row2", an empty table gives an empty text.
QString storedInfos()
{
    return sqlite3Output(recordDatabase(), QStringLiteral("select group_concat(Info, ' | ') from (select Info from "
                                                          "pairdesk_record order by rowid)"));
}

constexpr int kBusyTimeoutMs = 60000;
// The limit for steps that must not wait for a held file. A step that did wait would take the
// whole 60 s busy time, so 20 s separates the two cases clearly even on a slow machine.
constexpr qint64 kWellBelowTheBusyTimeMs = 20000;

// Whether a thread of the process has that name.
bool threadNamed(const QByteArray& name)
{
    // Linux lists the threads of a process here, one folder for each, with the name in "comm"
    // followed by a line break, hence the trim. A thread that ends between the listing and the
    // opening fails to open and is passed over. The kernel keeps 15 characters of a name;
    // "HistoryReader" has 13.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
            return true;
        }
    }
    return false;
}

// A short wait for records that never come.
const QVariantMap kShortRecordWait{{QStringLiteral("history/recordLookupMs"), 50},
                                   {QStringLiteral("history/recordWaitMs"), 300}};

// count text rows, 10 s apart, task ids 0 to count - 1.
QList<Row> textRows(int count)
{
    QList<Row> rows;
    for (int i = 0; i < count; ++i) {
        rows.append(Row{QString::number(i), kBaseTime + 10 * i});
    }
    return rows;
}

// Both ends are included: rowTexts(16, 24) is the nine texts row16 to row24.
QStringList rowTexts(int first, int last)
{
    QStringList texts;
    for (int i = first; i <= last; ++i) {
        texts.append(QStringLiteral("row%1").arg(i));
    }
    return texts;
}

// A panel fed as the phone view feeds it: its own receiver of the daemon's results, and reads of the records.
class FedPanel
{
public:
    FedPanel()
    {
        panel.resize(420, 500);
        // Two slots of the receiver hear the same daemon signal, and what they make of a result
        // reaches the panel through the typed signals connected below. A test can thus emit one
        // result on the bus and see its effect on the rows.
        proxy.listenSignal(QStringLiteral("sigTransferResult"), &receiver,
                           SLOT(downloadCallback(TransferResult, qulonglong)));
        proxy.listenSignal(QStringLiteral("sigTransferResult"), &receiver,
                           SLOT(showRelayDialogCallback(TransferResult, qulonglong)));
        auto* p = &panel;
        QObject::connect(&receiver, &DBUSControler::sig_shareTextOK, p,
                         &TransmissionRecordWidget::slot_handleShareTextOK);
        QObject::connect(&receiver, &DBUSControler::sig_phonePictureOK, p,
                         &TransmissionRecordWidget::slot_handlePhonePictureOK);
        QObject::connect(&receiver, &DBUSControler::sig_phoneFilesOK, p,
                         &TransmissionRecordWidget::slot_handlePhoneFilesOK);
        QObject::connect(&receiver, &DBUSControler::sig_phoneVideoOK, p,
                         &TransmissionRecordWidget::slot_handlePhoneVideoOK);
        QObject::connect(&receiver, &DBUSControler::sigSendtoPhonrProgress, p,
                         &TransmissionRecordWidget::slot_handleSendtoPhonrProgress);
        QObject::connect(&receiver, &DBUSControler::sig_sendShareTextToPhoneSuccess, p,
                         &TransmissionRecordWidget::slot_handleSendShareTextToPhoneSuccess);
        QObject::connect(&receiver, &DBUSControler::sig_sendShareTextToPhoneFail, p,
                         &TransmissionRecordWidget::slot_handleSendShareTextToPhoneFail);
        QObject::connect(&receiver, &DBUSControler::sig_transmissionDetele, p,
                         &TransmissionRecordWidget::slot_handleTransmissionDetele);
        QObject::connect(&receiver, &DBUSControler::sigSendFileToPhoneFail, p,
                         &TransmissionRecordWidget::slot_handleSendShareFileToPhoneFail);
        QObject::connect(&receiver, &DBUSControler::sig_sendtoPhoneOK, p,
                         &TransmissionRecordWidget::slot_handleSendShareFileToPhoneSuccess);
        // This lambda and the next have no context object, so they stay connected as long as the
        // receiver lives and use the panel through a plain pointer. The order of the members below
        // keeps that pointer valid.
        QObject::connect(&receiver, &DBUSControler::sigUploadInsertData,
                         [p](const QString& taskId, const QString& type, const QString& info, qulonglong size,
                             qulonglong) { p->handleComputerSendToPhone(live(taskId, type, info, size, "WAIT")); });
        // The start of a transfer goes through the same entry point as a queued item, with status
        // SENDING and no size. The panel takes it as an update of the rows that have the task id;
        // liveStates() shows that an id without a row adds none.
        QObject::connect(&receiver, &DBUSControler::sig_beginSendtoPhone,
                         [p](const QString& taskId, const QString& type, const QString& name, qulonglong) {
                             p->handleComputerSendToPhone(live(taskId, type, name, 0, "SENDING"));
                         });
    }

    // Sets just the fields that a live row needs, so a test can hand rows to the panel directly,
    // without a round trip through the daemon. The row is then there as soon as the call returns.
    static TransmissionDataInfo live(const QString& taskId, const QString& type, const QString& info, quint64 size,
                                     const char* status)
    {
        TransmissionDataInfo row;
        row.TaskId = taskId;
        row.Type = type;
        row.Info = info;
        row.Size = size;
        row.Status = QLatin1String(status);
        return row;
    }

    // As on a connect: emptied, then the newest stored rows.
    bool read()
    {
        panel.clearListWidget();
        // The spy is made before the read starts so that the signal cannot slip by. wait() runs
        // the event loop, in which the result of the reader thread arrives, and gives false after
        // 5 s.
        QSignalSpy shown(&panel, &TransmissionRecordWidget::sig_storedRowsShown);
        panel.readStoredRecords();
        return shown.wait(5000);
    }

    BubbleList* list() const { return panel.findChild<BubbleList*>(); }
    // The cast gives null for a row widget of another class. records() and kinds() use the result
    // unchecked, so they rely on each row, time rows included, being a QNChatMessage, also when it
    // is far from the view.
    QNChatMessage* bubble(int row) const { return qobject_cast<QNChatMessage*>(list()->rowWidget(row)); }
    // Time rows are left out, so an index into this list is not a row number of the list widget:
    // with kinds "3 1 1", records().at(0) is bubble(1).
    QList<QNChatMessage*> records() const
    {
        QList<QNChatMessage*> found;
        for (int row = 0; row < list()->count(); ++row) {
            if (bubble(row)->m_userType != QNChatMessage::User_Time) {
                found.append(bubble(row));
            }
        }
        return found;
    }
    // Gives the first row with that id, or null. Two rows can share an id, as in liveStates(),
    // where a test has to use records() to reach the second.
    QNChatMessage* record(qulonglong taskId) const
    {
        for (QNChatMessage* found : records()) {
            if (found->m_taskId == taskId) {
                return found;
            }
        }
        return nullptr;
    }
    QStringList texts() const
    {
        QStringList found;
        for (const QNChatMessage* record : records()) {
            found.append(record->m_msg);
        }
        return found;
    }
    // User_Type of every row, 3 for time rows, as text such as "3 1 1".
    QString kinds() const
    {
        QStringList found;
        for (int row = 0; row < list()->count(); ++row) {
            found.append(QString::number(bubble(row)->m_userType));
        }
        return found.join(QLatin1Char(' '));
    }
    // What records() leaves out are the time rows, so the difference is their number.
    int timeRows() const { return list()->count() - records().size(); }
    // The user drags the scroll bar to the top; until the load that it starts, if any, has ended.
    void scrollToTop()
    {
        // Events still waiting and the layout are dealt with first, since the range of the scroll
        // bar is right only after that.
        QCoreApplication::processEvents();
        list()->doItemsLayout();
        QScrollBar* bar = list()->verticalScrollBar();
        // A bar that is already at the top would not change its value below, and without a change
        // it sends no signal that could start a load. One step down first makes the move to the
        // top a real one.
        if (bar->value() == bar->minimum() && bar->maximum() > bar->minimum()) {
            bar->setValue(bar->minimum() + 1);
        }
        // Made before the bar moves, so that a load which ends during setValue() is counted as
        // well.
        QSignalSpy loaded(&panel, &TransmissionRecordWidget::sig_olderRowsShown);
        const int pageBefore = panel.loadPage();
        bar->setValue(bar->minimum());
        // A higher page number tells that the move started a load. Without one, for example when a
        // few rows leave nothing to scroll, there is nothing to wait for. A load that has already
        // ended is not waited for either, as its signal would not come again.
        if (panel.loadPage() > pageBefore && loaded.isEmpty()) {
            // In a helper, QVERIFY leaves just this function after noting the failure; the calling
            // test runs on to its own checks.
            QVERIFY(loaded.wait(5000));
        }
    }

    // Members are destroyed in reverse order: the proxy first, then the receiver, the panel last.
    // The panel pointer held by the receiver's lambdas therefore outlives their use; moving the
    // panel below the receiver would break that.
    TransmissionRecordWidget panel;
    DBUSControler receiver;
    VerudaDovuzuzDBUSInterface proxy{QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                                     QDBusConnection::sessionBus()};
};

} // namespace

// Qt Test runs the private slots in the order written, and runs a function once for each row of
// the "_data" function of the same name. The tests share one fake daemon, the process-wide Utils
// and one record file, so those that look at records begin with seed() and do not depend on what
// an earlier test left.
class TestHistoryPanel : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;

    // Picks the calls of one method out of what the daemon noted since init() cleared it, in the
    // order received.
    QList<FakeDaemon::Call> callsOf(const QString& member)
    {
        QList<FakeDaemon::Call> found;
        for (const FakeDaemon::Call& call : m_daemon.calls()) {
            if (call.member == member) {
                found.append(call);
            }
        }
        return found;
    }

    // The task id is the first argument. A call without arguments would read as id 0, so
    // deletesOf(0) counts such a call too.
    int deletesOf(qulonglong taskId)
    {
        int count = 0;
        for (const FakeDaemon::Call& call : callsOf(QStringLiteral("transmissionDetele"))) {
            count += call.arguments.value(0).toULongLong() == taskId ? 1 : 0;
        }
        return count;
    }

    // Puts the arguments that the tests vary first and passes them on in the order of the signal.
    // The code picks what happens to the row; the type tells the kind of item, as in liveStates(),
    // where a queued item of type 0 becomes a file row and one of type 5 a text row.
    bool emitResult(const QString& code, quint64 taskId, const QString& info = QString(), int progress = 0,
                    quint8 type = 0)
    {
        return m_daemon.emitTransferResult(type, info, code, 1, taskId, progress, 0);
    }

private slots:
    // The store's connections wait long for a held file: a GUI thread that waited on it would be seen.
    void initTestCase()
    {
        ClientSettings::load(writeClientSettings(QStringLiteral("[sql]\nbusyTimeoutMs=%1\n").arg(kBusyTimeoutMs)));
        Utils::addSharedFont();
        // Has to be the table that seed() fills by name; otherwise the panels would read a
        // different one from the one the tests prepare and check.
        Utils::instance()->setTableName(QStringLiteral("pairdesk_record"));
        QVERIFY(m_daemon.start());
    }

    void init()
    {
        // Runs before each test function and each of its data rows. The account matches the
        // default of Row, and the cleared call list lets the tests compare exact numbers of daemon
        // calls.
        Utils::instance()->setMobileTesselId(QStringLiteral("acc1"));
        QVERIFY(m_daemon.clear());
    }

    void chunks_data()
    {
        // The first list is what the first read shows, and each further one what is shown after
        // one more scroll to the top. For ten rows that is row1 to row9, then row0 as well; the
        // repeated last list shows that a further scroll adds nothing.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QList<QStringList>>("shownAfterEachTopLoad");
        QTest::newRow("none") << 0 << QList<QStringList>{{}, {}};
        QTest::newRow("five") << 5 << QList<QStringList>{rowTexts(0, 4), rowTexts(0, 4)};
        QTest::newRow("nine") << 9 << QList<QStringList>{rowTexts(0, 8), rowTexts(0, 8)};
        QTest::newRow("ten") << 10 << QList<QStringList>{rowTexts(1, 9), rowTexts(0, 9), rowTexts(0, 9)};
        QTest::newRow("twenty-five") << 25
                                     << QList<QStringList>{rowTexts(16, 24), rowTexts(7, 24), rowTexts(0, 24),
                                                           rowTexts(0, 24), rowTexts(0, 24)};
    }

    void chunks()
    {
        QFETCH(int, stored);
        QFETCH(QList<QStringList>, shownAfterEachTopLoad);
        QList<Row> rows = textRows(stored);
        // A record of another account in the same file, which appears in none of the expected
        // lists.
        rows.append(Row{QStringLiteral("900"), kBaseTime, QStringLiteral("TEXT"), QStringLiteral("other"),
                        QStringLiteral("acc2")});
        QVERIFY(seed(rows));

        FedPanel fed;
        fed.panel.show();
        QVERIFY(fed.read());
        QCOMPARE(fed.texts(), shownAfterEachTopLoad.first());
        for (int load = 1; load < shownAfterEachTopLoad.size(); ++load) {
            const int pageBefore = fed.panel.loadPage();
            fed.scrollToTop();
            QCOMPARE(fed.texts(), shownAfterEachTopLoad.at(load));
            // Above nine rows each scroll to the top counts as a page, also one that finds nothing
            // older: with ten rows the second scroll raises the number again though row0 is
            // already shown. For nine rows or fewer the number is not checked.
            if (stored > 9) {
                QCOMPARE(fed.panel.loadPage(), pageBefore + 1);
            }
        }
    }

    // Each chunk is one read with a limit, from where the last one ended, through the index of account and time that
    // the first read makes: rows of equal time are split between chunks in the order they were written, and other
    // accounts' rows are never read.
    void chunkReadWithLimit()
    {
        // Row i is written as the (i + 1)th record of an emptied table, so its rowid is i + 1. The
        // query below uses this.
        QList<Row> rows = textRows(20);
        for (int i = 10; i <= 12; ++i) {
            rows[i].time = rows[9].time; // rows 9 to 12 at the same second, across the newest chunk's edge
        }
        // Shares the second of rows 9 to 12, so that a read which went by time alone would pick it
        // up.
        rows.append(Row{QStringLiteral("900"), rows[9].time, QStringLiteral("TEXT"), QStringLiteral("other"),
                        QStringLiteral("acc2")});
        QVERIFY(seed(rows));
        FedPanel fed;
        fed.panel.show();
        QVERIFY(fed.read());
        QCOMPARE(fed.texts(), rowTexts(11, 19));
        QCOMPARE(
            sqlite3Output(recordDatabase(), QStringLiteral("select sql from sqlite_master where type = 'index' and "
                                                           "tbl_name = 'pairdesk_record' and sql like '%Time%'")),
            QStringLiteral("CREATE INDEX pairdesk_record_TesselId_Time ON pairdesk_record(TesselId, Time)"));
        // The query for the second chunk, written out with its values. The oldest row shown is
        // row11, at the shared second and with rowid 12. Rows 9 and 10 have the same time and pass
        // by their smaller rowid, while rows 11 and 12 do not come again. The limit is one more
        // than the nine rows of a chunk.
        const QString plan = sqlite3Output(
            recordDatabase(), QStringLiteral("explain query plan select rowid, * from pairdesk_record where TesselId = "
                                             "'acc1' and Time <= '%1' and (Time < '%1' or rowid < 12) order by Time "
                                             "desc, rowid desc limit 10")
                                  .arg(localTime(rows[9].time)));
        QVERIFY2(plan.contains(QStringLiteral("USING INDEX pairdesk_record_TesselId_Time")), qPrintable(plan));
        // A temporary B-tree would mean that SQLite sorts the matching rows itself. It need not:
        // index entries of equal account and time are ordered by rowid, so walking the index
        // backwards already gives time and rowid descending.
        QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));

        // An empty position starts at the newest record; each chunk's "oldest" is then the
        // position for the next call. Twenty rows come as 19 to 11, 10 to 2, and 1 to 0, and
        // olderLeft turns false with the last.
        const OperateTransmissionRecordDBThread::Chunk newest = OperateTransmissionRecordDBThread::readChunk({});
        QCOMPARE(newest.rows.size(), 9);
        QVERIFY(newest.olderLeft);
        const OperateTransmissionRecordDBThread::Chunk older =
            OperateTransmissionRecordDBThread::readChunk(newest.oldest);
        QStringList olderTexts;
        for (const TransmissionDataInfo& row : older.rows) {
            olderTexts.append(row.Info);
        }
        QCOMPARE(olderTexts, rowTexts(2, 10));
        QVERIFY(older.olderLeft);
        const OperateTransmissionRecordDBThread::Chunk oldest =
            OperateTransmissionRecordDBThread::readChunk(older.oldest);
        QCOMPARE(oldest.rows.size(), 2);
        QVERIFY(!oldest.olderLeft);

        // The panel has to split the rows at the same place as the direct reads above, with row10
        // neither lost nor shown twice.
        fed.scrollToTop();
        QCOMPARE(fed.texts(), rowTexts(2, 19));
    }

    // The panel goes while its reader waits for a file that another process holds: the reader is joined at once.
    void panelGoesWhileItsReaderWaits()
    {
        QVERIFY(seed(textRows(3)));
        HeldFile held(recordDatabase());
        QVERIFY(held.hold());
        // On the heap, so that the destruction of the panel can be started and timed at a chosen
        // moment.
        auto fed = std::make_unique<FedPanel>();
        // The steps of read() without its wait: no rows can come while the file is held.
        fed->panel.clearListWidget();
        fed->panel.readStoredRecords();
        // The panel must not go before its reader runs, or the test would pass without a reader to
        // join.
        QTRY_VERIFY(threadNamed("HistoryReader"));
        QElapsedTimer clock;
        clock.start();
        fed.reset();
        QVERIFY(clock.elapsed() < kWellBelowTheBusyTimeMs);
        // The file is still held here, so the reader ended without having got it, rather than
        // because it became free.
        QVERIFY(held.locked());
        QVERIFY(!threadNamed("HistoryReader"));
    }

    // A row deleted while another process holds the file goes at once; its record once the file is free.
    void deleteWhileTheFileIsHeld()
    {
        QVERIFY(seed({Row{QStringLiteral("1"), kBaseTime}, Row{QStringLiteral("2"), kBaseTime + 10}}));
        // The rows are read before the file is held, since they could not be shown afterwards.
        FedPanel fed;
        QVERIFY(fed.read());
        HeldFile held(recordDatabase());
        QVERIFY(held.hold());
        QElapsedTimer clock;
        clock.start();
        fed.record(2)->slot_deleteAction();
        QVERIFY(clock.elapsed() < kWellBelowTheBusyTimeMs);
        QCOMPARE(fed.texts(), QStringList{"row1"});
        QVERIFY(held.locked());
        // The daemon hears of the deletion while the file is still held: the call does not wait
        // for the record to be gone. The record itself follows after the release.
        QTRY_COMPARE(deletesOf(2), 1);
        held.release();
        QTRY_COMPARE(storedInfos(), QStringLiteral("row1"));
    }

    // A batch loaded at the top is the same row as among the newest nine; live rows do not shift the chunks.
    void topLoadedRows()
    {
        // With 25 rows the newest chunk is 16 to 24 and the next one 7 to 15, so row 7 comes in at
        // the top.
        QList<Row> rows = textRows(25);
        rows[7].type = QStringLiteral("FILES");
        rows[7].info = QStringLiteral("/tmp/batch-of-three");
        rows[7].size = 123456;
        QVERIFY(seed(rows));
        FedPanel fed;
        fed.panel.show();
        QVERIFY(fed.read());
        // This row is in the list but not in the file. If the next chunk were counted from the
        // rows shown, the extra row would move its start by one; the expected result is still row7
        // to row24 with the live text at the end.
        fed.panel.handleComputerSendToPhone(FedPanel::live("500", "TEXT", "live text", 0, "WAIT"));
        fed.scrollToTop();
        QStringList shown = rowTexts(7, 24) << QStringLiteral("live text");
        shown[0] = rows[7].info;
        QCOMPARE(fed.texts(), shown);
        const QNChatMessage* loaded = fed.record(7);
        QVERIFY(loaded);

        // Leaves rows 7 to 15 in the file, so that row 7 is now among the newest nine. The first
        // panel is not read again and keeps its bubble, which is compared with the one in the new
        // panel.
        QVERIFY(seed(rows.mid(7, 9)));
        FedPanel newest;
        newest.panel.show();
        QVERIFY(newest.read());
        const QNChatMessage* amongNewest = newest.record(7);
        QVERIFY(amongNewest);
        QCOMPARE(loaded->m_msgType, QNChatMessage::Msg_Batch);
        QCOMPARE(loaded->m_batchSize, quint64(123456));
        QCOMPARE(loaded->m_batchSize, amongNewest->m_batchSize);
        QCOMPARE(loaded->size(), amongNewest->size());
        QCOMPARE(loaded->m_batchFileName, amongNewest->m_batchFileName);
    }

    void timeRows_data()
    {
        // The limit lies between the two: records 60 s apart share one time row, records 61 s
        // apart get one each.
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("timeRowsOfPair");
        QTest::newRow("60 s") << 60 << 1;
        QTest::newRow("61 s") << 61 << 2;
    }

    void timeRows()
    {
        QFETCH(int, gap);
        QFETCH(int, timeRowsOfPair);
        QVERIFY(seed({Row{QStringLiteral("1"), kBaseTime}, Row{QStringLiteral("2"), kBaseTime + gap}}));
        FedPanel appended;
        QVERIFY(appended.read());
        QCOMPARE(appended.timeRows(), timeRowsOfPair);

        // The pair is the oldest chunk: nine later records in one group of their own, then the pair at the top.
        QList<Row> rows{Row{QStringLiteral("1"), kBaseTime}, Row{QStringLiteral("2"), kBaseTime + gap}};
        // These nine are one second apart and far later than the pair, so they fill the newest
        // chunk under a single time row and leave the pair for the load at the top. That gives 11
        // records and one time row more than the pair has by itself.
        for (int i = 0; i < 9; ++i) {
            rows.append(Row{QString::number(10 + i), kBaseTime + 5000 + i});
        }
        QVERIFY(seed(rows));
        FedPanel inserted;
        inserted.panel.show();
        QVERIFY(inserted.read());
        QCOMPARE(inserted.timeRows(), 1);
        inserted.scrollToTop();
        QCOMPARE(inserted.records().size(), 11);
        QCOMPARE(inserted.timeRows(), 1 + timeRowsOfPair);
        QCOMPARE(inserted.bubble(0)->m_userType, QNChatMessage::User_Time);
    }

    void deleteInTwoPanels()
    {
        QVERIFY(seed({Row{QStringLiteral("7"), kBaseTime}, Row{QStringLiteral("8"), kBaseTime + 5}}));
        FedPanel first;
        FedPanel second;
        QVERIFY(first.read());
        QVERIFY(second.read());
        QCOMPARE(second.texts(), QStringList({"row7", "row8"}));

        // The panel in which the user deletes drops its row at once, so it is compared directly.
        // The other learns of it from the daemon's echo and needs the event loop to run.
        first.record(7)->slot_deleteAction();
        QCOMPARE(first.texts(), QStringList{"row8"});
        QTRY_COMPARE(second.texts(), QStringList{"row8"});
        QTRY_COMPARE(sqlite3Output(recordDatabase(), "select count(*) from pairdesk_record where TaskId='7'"),
                     QStringLiteral("0"));
        QTRY_COMPARE(deletesOf(7), 2);
        // Two calls are expected with two panels open, and the number has to stay there. A panel
        // that answered each echo with another call would keep the two going without end, which
        // the pause would show.
        QTest::qWait(300);
        QCOMPARE(deletesOf(7), 2);
        QCOMPARE(callsOf(QStringLiteral("transmissionDetele")).size(), 2);
    }

    // Items from the phone beside stored rows, in two panels: the phone sent "hello" under an id that a stored record
    // has, and two files without an id, so the dock stored those three under fresh ids.
    void deleteOneRow_data()
    {
        // "live" tells apart the two rows with the text "hello": the stored one is the first in
        // the list, the one just sent by the phone the later. The folder of b.txt is known only at
        // run time, so the data holds the bare name.
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("live");
        QTest::newRow("id 0 among several") << "b.txt" << true;
        QTest::newRow("a phone's id that a stored record has") << "hello" << true;
        QTest::newRow("the stored record of that id") << "hello" << false;
        QTest::newRow("an ordinary id") << "ordinary" << true;
        QTest::newRow("sent by this computer") << "sent" << false;
    }

    void deleteOneRow()
    {
        QFETCH(QString, clicked);
        QFETCH(bool, live);
        QTemporaryDir folder;
        const QString a = folder.filePath(QStringLiteral("a.txt"));
        const QString b = folder.filePath(QStringLiteral("b.txt"));
        QVERIFY(writeFile(a, "a") && writeFile(b, "b"));
        QVERIFY(seed({Row{QStringLiteral("31"), kBaseTime, QStringLiteral("TEXT"), QStringLiteral("hello"),
                          QStringLiteral("acc1"), QStringLiteral("Phone A")},
                      Row{QStringLiteral("5"), kBaseTime + 1, QStringLiteral("TEXT"), QStringLiteral("sent")}}));
        FedPanel first;
        FedPanel second;
        QVERIFY(first.read());
        QVERIFY(second.read());

        QVERIFY(emitResult("20000", 31, QStringLiteral("hello")));
        QVERIFY(emitResult("30000", 0, a));
        QVERIFY(emitResult("30000", 0, b));
        QVERIFY(emitResult("20000", 77, QStringLiteral("ordinary")));
        // The stored records come first and the live rows after them in the order emitted. The
        // dock's records are written in the same order below, so one index fits both the shown
        // rows and the stored ones.
        const QStringList shown{"hello", "sent", "hello", a, b, "ordinary"};
        QTRY_COMPARE(first.texts(), shown);
        QTRY_COMPARE(second.texts(), shown);
        // Id 31 is taken and 0 is no id, so the first three records get fresh ids; 77 is free and
        // is kept.
        QVERIFY(storeAsTheDock(31, QStringLiteral("TEXT"), QStringLiteral("hello")));
        QVERIFY(storeAsTheDock(0, QStringLiteral("FILE"), a));
        QVERIFY(storeAsTheDock(0, QStringLiteral("FILE"), b));
        QVERIFY(storeAsTheDock(77, QStringLiteral("TEXT"), QStringLiteral("ordinary")));
        QStringList stored = QStringList{"hello", "sent", "hello", a, b, "ordinary"};
        QCOMPARE(storedInfos(), stored.join(QStringLiteral(" | ")));
        // The live rows take the ids of their records.
        const QString helloIds = storedIdOf(QStringLiteral("hello"));
        // The ids of "hello" come as two lines, 31 first because it was written first; section()
        // from field 1 on leaves the fresh one.
        const QList<qulonglong> liveIds{helloIds.section('\n', 1).toULongLong(), storedIdOf(a).toULongLong(),
                                        storedIdOf(b).toULongLong(), 77};
        for (FedPanel* panel : {&first, &second}) {
            // The panels find the records by themselves after a while, hence the repeated checks.
            // Until then the rows still have the ids that the phone gave.
            QTRY_COMPARE(panel->records().at(2)->m_taskId, liveIds.at(0));
            QTRY_COMPARE(panel->records().at(3)->m_taskId, liveIds.at(1));
            QTRY_COMPARE(panel->records().at(4)->m_taskId, liveIds.at(2));
            QCOMPARE(panel->records().at(5)->m_taskId, liveIds.at(3));
        }
        // Once no live row has id 31 or 0, deleting one cannot hit the older "hello" or send the
        // id 0.
        QVERIFY(!liveIds.contains(31) && !liveIds.contains(0));

        // With the rows hello, sent, hello, a, b, ordinary, a live "hello" is index 2, the stored
        // one index 0 and b.txt index 4.
        const int index = live ? shown.lastIndexOf(clicked == "b.txt" ? b : clicked) : shown.indexOf(clicked);
        // Read before the deletion, as the row leaves the list with it.
        const qulonglong id = first.records().at(index)->m_taskId;
        first.records().at(index)->slot_deleteAction();

        QStringList left = shown;
        left.removeAt(index);
        stored.removeAt(index);
        QCOMPARE(first.texts(), left);
        QTRY_COMPARE(second.texts(), left);
        QTRY_COMPARE(storedInfos(), stored.join(QStringLiteral(" | ")));
        QTRY_COMPARE(deletesOf(id), 2);
        QTest::qWait(300);
        QCOMPARE(second.texts(), left);
        QCOMPARE(callsOf(QStringLiteral("transmissionDetele")).size(), 2);
        QCOMPARE(deletesOf(0), 0);
    }

    // The user deletes an item from the phone before the dock wrote its record: the record goes once it comes.
    void deleteBeforeTheRecordIsWritten()
    {
        QVERIFY(seed({}));
        FedPanel fed;
        QVERIFY(fed.read());
        // Both texts come with id 0, so the panel can tell them apart only by what they contain
        // when their records appear.
        QVERIFY(emitResult("20000", 0, QStringLiteral("first")));
        QVERIFY(emitResult("20000", 0, QStringLiteral("second")));
        QTRY_COMPARE(fed.texts(), QStringList({"first", "second"}));

        fed.records().first()->slot_deleteAction();
        QCOMPARE(fed.texts(), QStringList{"second"});
        // The row has no record yet and so no id that the daemon could be told; no call may go out
        // in the meantime.
        QTest::qWait(300);
        QCOMPARE(callsOf(QStringLiteral("transmissionDetele")).size(), 0);
        QVERIFY(storeAsTheDock(0, QStringLiteral("TEXT"), QStringLiteral("first")));
        QVERIFY(storeAsTheDock(0, QStringLiteral("TEXT"), QStringLiteral("second")));
        const qulonglong secondId = storedIdOf(QStringLiteral("second")).toULongLong();
        // Has to be read before the record goes; afterwards the lookup would find nothing and give
        // 0, and the check of the delete call below would look for the wrong id.
        const qulonglong firstId = storedIdOf(QStringLiteral("first")).toULongLong();
        QTRY_COMPARE(storedInfos(), QStringLiteral("second"));
        QTRY_COMPARE(deletesOf(firstId), 1);
        QCOMPARE(fed.records().first()->m_taskId, secondId);
        QCOMPARE(fed.texts(), QStringList{"second"});
    }

    // Another panel deleted a record before this panel found the one of its row: the row of the phone's id goes
    // unless a stored record has that id, which is then the record deleted.
    void deletedElsewhereBeforeTheRecordIsFound()
    {
        QVERIFY(seed({Row{QStringLiteral("31"), kBaseTime, QStringLiteral("TEXT"), QStringLiteral("older"),
                          QStringLiteral("acc1"), QStringLiteral("Phone A")}}));
        FedPanel fed;
        QVERIFY(fed.read());
        QVERIFY(emitResult("20000", 31, QStringLiteral("again")));
        QVERIFY(emitResult("20000", 40, QStringLiteral("new")));
        QTRY_COMPARE(fed.texts(), QStringList({"older", "again", "new"}));

        // No stored record has id 40, so the live row that came under it is the one meant and
        // goes.
        QVERIFY(emitResult("140000", 40));
        QTRY_COMPARE(fed.texts(), QStringList({"older", "again"}));
        // Here the stored "older" has id 31 and is the one meant, though "again" came from the
        // phone under the same number and has not found its record yet.
        QVERIFY(emitResult("140000", 31));
        QTRY_COMPARE(fed.texts(), QStringList{"again"});
        // The record of "again" gets an id other than 31, and the row, which stayed, still finds
        // it and takes that id over.
        QVERIFY(storeAsTheDock(31, QStringLiteral("TEXT"), QStringLiteral("again")));
        const qulonglong again = storedIdOf(QStringLiteral("again")).toULongLong();
        QVERIFY(again != 31);
        QTRY_COMPARE(fed.records().first()->m_taskId, again);
    }

    // No record comes (no dock runs): the row goes alone, and nothing of another record is deleted.
    void rowWithoutRecord()
    {
        const ClientSettingsOverride shortWait(kShortRecordWait);
        // The stored record has the task id "0", the same number as the live row that follows, so
        // a deletion by id alone would take this record instead.
        QVERIFY(seed({Row{QStringLiteral("0"), kBaseTime, QStringLiteral("TEXT"), QStringLiteral("older"),
                          QStringLiteral("acc1"), QStringLiteral("Phone A")}}));
        FedPanel fed;
        QVERIFY(fed.read());
        QVERIFY(emitResult("20000", 0, QStringLiteral("lost")));
        QTRY_COMPARE(fed.texts(), QStringList({"older", "lost"}));
        // Twice the 300 ms that the override allows for a record, so the panel has given up
        // looking when the row is deleted.
        QTest::qWait(600);

        fed.records().last()->slot_deleteAction();
        QCOMPARE(fed.texts(), QStringList{"older"});
        QTest::qWait(300);
        QTRY_COMPARE(storedInfos(), QStringLiteral("older"));
        QCOMPARE(callsOf(QStringLiteral("transmissionDetele")).size(), 0);

        // The stored row with id 0 is deleted properly, but the daemon is not told. A delete call
        // with id 0 is what "Clear history" sends, as clearHistory() shows, and it empties the
        // other panels.
        fed.records().first()->slot_deleteAction();
        QTRY_COMPARE(storedInfos(), QString());
        QCOMPARE(callsOf(QStringLiteral("transmissionDetele")).size(), 0);
    }

    // A record that keeps only the beginning of a text from the phone says so below it, stored or live; the live row
    // shows what the record keeps and finds the record that the dock writes of it.
    void cutTextsSayItInTheHistory()
    {
        const ClientSettingsOverride bound(
            {{QStringLiteral("sql/busyTimeoutMs"), kBusyTimeoutMs}, {QStringLiteral("records/phoneTextBytes"), 64}});
        const QString notice = QStringLiteral("\n[Text cut: the history keeps only its beginning]");
        // Exactly as long as the bound of 64 bytes, with a recorded size of 500, so the record
        // holds less than was sent and gets the notice. The second record is short, has size 0 and
        // gets none.
        const QString storedHead(64, QLatin1Char('s'));
        QVERIFY(seed({Row{QStringLiteral("1"), kBaseTime, QStringLiteral("TEXT"), storedHead, QStringLiteral("acc1"),
                          QStringLiteral("Phone A"), 500},
                      Row{QStringLiteral("2"), kBaseTime + 1, QStringLiteral("TEXT"), QStringLiteral("whole"),
                          QStringLiteral("acc1"), QStringLiteral("Phone A"), 0}}));
        FedPanel fed;
        QVERIFY(fed.read());
        QCOMPARE(fed.texts(), QStringList({storedHead + notice, QStringLiteral("whole")}));

        const QString sent(300, QLatin1Char('l'));
        QVERIFY(emitResult("20000", 0, sent));
        QTRY_COMPARE(fed.texts().size(), 3);
        QCOMPARE(fed.texts().last(), sent.left(64) + notice);
        // The dock stores the first 64 characters without the notice. The row has to be matched by
        // the kept text, not by what it displays or by the 300 characters sent.
        QVERIFY(storeAsTheDock(0, QStringLiteral("TEXT"), sent.left(64)));
        const qulonglong stored = storedIdOf(sent.left(64)).toULongLong();
        // The live row has id 0 until it finds its record. A failed lookup here would also give 0
        // and the comparison below would pass without a match.
        QVERIFY(stored != 0);
        QTRY_COMPARE(fed.records().last()->m_taskId, stored);
    }

    // A dock that ended before the result left its row sending at 100 %: the next start of a dock fails it, and the
    // panel shows it failed with its resend action; "Pause" is not offered. A paused row stays paused.
    void rowOfAnEndedDock()
    {
        QTemporaryDir folder;
        const QString report = folder.filePath(QStringLiteral("report.pdf"));
        QVERIFY(writeFile(report, "pdf"));
        QVERIFY(seed({}));
        // Written directly, because seed() stores finished rows at 100 percent and this test needs
        // one left sending and one paused.
        QVERIFY(!sqlite3Output(recordDatabase(),
                               QStringLiteral("INSERT INTO pairdesk_record VALUES('9','acc1','','FILE','%1',3,'%2',100,"
                                              "'SENDING'),('10','acc1','','FILE','%1',3,'%2',40,'PAUSE')")
                                   .arg(report, localTime(kBaseTime)))
                     .isNull());
        // A separate process loads the built dock plugins, found through PAIRDESK_BUILD_DIR, so
        // this test needs that variable and a finished build of both.
        QProcess dock;
        dock.start(QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
                       QStringLiteral("/tests/fakes/FakeDockHost/fake_dock_host"),
                   {QStringLiteral("--plugins"),
                    QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/plugins/dock")});
        QVERIFY(dock.waitForStarted());
        const auto statuses = [] {
            return sqlite3Output(recordDatabase(),
                                 QStringLiteral("select group_concat(Status) from pairdesk_record order by TaskId"));
        };
        QTRY_COMPARE_WITH_TIMEOUT(statuses(), QStringLiteral("FAIL,PAUSE"), 10000);
        // The dock is ended before the panel reads, so that the rows shown are what its start left
        // in the file.
        dock.terminate();
        QVERIFY(dock.waitForFinished(10000));

        FedPanel fed;
        fed.panel.show();
        QVERIFY(fed.read());
        QNChatMessage* failed = fed.record(9);
        QVERIFY(failed);
        QCOMPARE(failed->m_filesType, QNChatMessage::Files_Failed);
        QCOMPARE(fed.record(10)->m_filesType, QNChatMessage::Files_Paused);
        failed->grab();
        QVERIFY(failed->m_statusIconLabel->isVisible());
        QSignalSpy pause(failed, &QNChatMessage::sig_btnClicked);
        QSignalSpy resend(failed, &QNChatMessage::sig_reUploadFile);
        // A click where the button of a running transfer would be must do nothing on the failed
        // row; the click on the status icon after it has to ask for the resend.
        QTest::mouseClick(failed, Qt::LeftButton, {}, BubbleAreas::buttonHit(*failed).center());
        QCOMPARE(pause.count(), 0);
        QTest::mouseClick(failed, Qt::LeftButton, {}, BubbleAreas::statusIcon(*failed).center());
        QCOMPARE(resend.count(), 1);
        QTRY_COMPARE(callsOf(QStringLiteral("reUploadFile")).size(), 1);
        // The resend goes out under the row's own task id 9, so its results come back to this row.
        QCOMPARE(callsOf(QStringLiteral("reUploadFile")).first().arguments,
                 (QVariantList{report, quint64(0), quint64(9)}));
        QCOMPARE(callsOf(QStringLiteral("pauseUploadFile")).size(), 0);
    }

    // Only the rows near the view carry their bubbles on the list; a bubble far from view keeps its row's state,
    // takes live updates, keeps its menu open and comes back on its row when the user scrolls to it.
    void bubblesNearTheViewOnly()
    {
        QVERIFY(seed({}));
        FedPanel fed;
        fed.panel.show();
        QVERIFY(fed.read());
        // Far more rows than a panel 500 pixels high can show, so most of them lie outside the
        // view.
        constexpr int kRows = 120;
        for (int id = 1; id <= kRows; ++id) {
            fed.panel.handleComputerSendToPhone(
                FedPanel::live(QString::number(id), "FILE", QStringLiteral("/tmp/file-%1.txt").arg(id), 10, "WAIT"));
        }
        QCOMPARE(fed.records().size(), kRows);
        QCoreApplication::processEvents();
        // Counts the bubbles that are visible and placed on the viewport; the others still exist
        // but are not on the list.
        const auto onList = [&] {
            int shown = 0;
            for (const QNChatMessage* row : fed.records()) {
                shown += row->isVisible() && row->parentWidget() == fed.list()->viewport() ? 1 : 0;
            }
            return shown;
        };
        // The rows that fit, rounded up. The limit below allows about one view of rows above and
        // one below. With a viewport of 450 and bubbles of 60 pixels, for example, that is 450 /
        // 60 + 1 = 8 rows, so at most 26 bubbles out of 120.
        const int rowsPerView = fed.list()->viewport()->height() / fed.record(1)->height() + 1;
        QVERIFY(onList() >= 1);
        QVERIFY2(onList() <= 3 * rowsPerView + 2, qPrintable(QString::number(onList())));

        // The list rests at its newest row, so the first one is out of view and its bubble is not
        // shown.
        QNChatMessage* first = fed.record(1);
        QVERIFY(!first->isVisible());
        // The same task id with SENDING changes the existing row instead of adding one; the later
        // comparison of fed.record(1) with this pointer checks that the bubble was not replaced.
        fed.panel.handleComputerSendToPhone(FedPanel::live("1", "FILE", "/tmp/file-1.txt", 10, "SENDING"));
        fed.panel.slot_handleSendtoPhonrProgress(QString(), 1, 40);
        first->slot_menuBtnClicked();
        auto* menu = first->findChild<QMenu*>();
        QVERIFY(menu && menu->isVisible());

        fed.list()->scrollToTop();
        QTRY_VERIFY(first->isVisible());
        QCOMPARE(fed.record(1), first);
        // The bubble has to come back on the place of its own list item; a geometry kept from
        // before would put it on top of another row.
        QCOMPARE(first->geometry(), fed.list()->visualItemRect(fed.list()->itemOf(first)));
        QCOMPARE(first->m_filesType, QNChatMessage::Files_Sending);
        QCOMPARE(first->m_progressValue, 40);
        QVERIFY(!fed.record(kRows)->isVisible());

        fed.list()->scrollToBottom();
        QTRY_VERIFY(!first->isVisible());
        QVERIFY(menu->isVisible());
        fed.list()->scrollToTop();
        QTRY_VERIFY(first->isVisible());
        QCOMPARE(first->geometry(), fed.list()->visualItemRect(fed.list()->itemOf(first)));
        QVERIFY(menu->isVisible());
        // An open popup would take the mouse input of the tests that follow.
        menu->close();
    }

    // A drag from a row goes on while the list moves the row far from the view (a live row scrolls the list): the
    // drop still takes the file. A row taken out of the list during its drag pastes nothing.
    void dragFromARowThatLeavesTheView_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<int>("pastes");
        QTest::newRow("scrolled away") << false << 1;
        QTest::newRow("deleted") << true << 0;
    }

    void dragFromARowThatLeavesTheView()
    {
        QFETCH(bool, deleted);
        QFETCH(int, pastes);
        QVERIFY(seed({}));
        FedPanel fed;
        fed.panel.show();
        QVERIFY(fed.read());
        const QTemporaryDir files;
        const QString dragged = files.filePath(QStringLiteral("dragged.txt"));
        QVERIFY(writeFile(dragged, "x"));
        constexpr int kRows = 60;
        for (int id = 1; id <= kRows; ++id) {
            // The rows can share one file, since just the newest of them is dragged.
            fed.panel.handleComputerSendToPhone(FedPanel::live(QString::number(id), "FILE", dragged, 1, "WAIT"));
        }
        QNChatMessage* row = fed.record(kRows);
        QVERIFY(row);
        QTRY_VERIFY(row->isVisible());
        bool leftTheView = false;
        // Runs in the middle of the scripted drag, while the mouse handler of the row is still on
        // the stack.
        const auto whileDragging = [&] {
            if (deleted) {
                row->slot_deleteAction();
            }
            fed.list()->scrollToTop();
            QCoreApplication::processEvents();
            // After a deletion the row pointer may no longer be used, as events have run since;
            // "deleted" is therefore tested first and ends the expression before the pointer is
            // touched.
            leftTheView = deleted || (!row->isVisible() && row->parentWidget() != fed.list()->viewport());
        };
        // The calls are kept for the whole process, so those of earlier tests are dropped before
        // counting.
        qelu_file_manager::HostHooks::clearPasteCalls();
        Zarn::TestHooks::scriptFileDrag(
            Zarn::TestHooks::ScriptedDrag{QUrl::fromLocalFile(files.path()), Qt::CopyAction, whileDragging});
        const QPoint inside = BubbleAreas::body(*row).center();
        QTest::mousePress(row, Qt::LeftButton, {}, inside);
        // Built by hand because the move has to report the left button as held. It is sent
        // directly, so sendEvent() returns only when the drag that it starts has ended, and the
        // results can be checked right after it.
        QMouseEvent move(QEvent::MouseMove, inside + QPoint(1, 0), row->mapToGlobal(inside), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &move);
        // The script refers to local variables of this test and must not be left for a later drag.
        Zarn::TestHooks::scriptFileDrag(std::nullopt);

        QVERIFY(leftTheView);
        QCOMPARE(qelu_file_manager::HostHooks::pasteCalls().size(), pastes);
    }

    // Kept as it is meant: the first record of a group takes the group's time row along.
    void deleteUnderTimeRow()
    {
        QVERIFY(seed({Row{QStringLiteral("1"), kBaseTime}, Row{QStringLiteral("2"), kBaseTime + 10},
                      Row{QStringLiteral("3"), kBaseTime + 20}}));
        FedPanel fed;
        QVERIFY(fed.read());
        QCOMPARE(fed.kinds(), QStringLiteral("3 1 1 1"));
        fed.record(1)->slot_deleteAction();
        // Four rows become two: the record and the time row above it. The remaining records stay
        // without a time row.
        QCOMPARE(fed.kinds(), QStringLiteral("1 1"));
        QCOMPARE(fed.texts(), QStringList({"row2", "row3"}));
        // This record does not open the group, so it goes alone and row2 stays.
        fed.record(3)->slot_deleteAction();
        QCOMPARE(fed.texts(), QStringList{"row2"});
    }

    void clearHistory_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Delete") << int(QDialog::Accepted);
        QTest::newRow("Cancel") << int(QDialog::Rejected);
    }

    void clearHistory()
    {
        QFETCH(int, answer);
        // Of twelve rows the second panel shows the newest nine, 3 to 11; the first also loads 0
        // to 2 at the top. After "Cancel" both must still show exactly that.
        QList<Row> rows = textRows(12);
        rows.append(Row{QStringLiteral("900"), kBaseTime, QStringLiteral("TEXT"), QStringLiteral("kept"),
                        QStringLiteral("acc2")});
        QVERIFY(seed(rows));
        FedPanel first;
        FedPanel second;
        first.panel.show();
        QVERIFY(first.read());
        QVERIFY(second.read());
        first.scrollToTop();
        QCOMPARE(first.panel.loadPage(), 2);

        // The slot blocks in the dialog, so the answer is given from the second function, which
        // runs while the dialog is open.
        QVERIFY(whileNextModal<ClearRecordTipDialog>([&] { first.panel.slot_clearRecordsAction(); },
                                                     [&](ClearRecordTipDialog* dialog) { dialog->done(answer); }));
        const bool accepted = answer == QDialog::Accepted;
        QTRY_COMPARE(sqlite3Output(recordDatabase(), "select TesselId, count(*) from pairdesk_record "
                                                     "group by TesselId order by TesselId"),
                     accepted ? QStringLiteral("acc2|1") : QStringLiteral("acc1|12\nacc2|1"));
        if (!accepted) {
            QTest::qWait(200);
            QCOMPARE(first.texts(), rowTexts(0, 11));
            QCOMPARE(second.texts(), rowTexts(3, 11));
            QCOMPARE(callsOf(QStringLiteral("transmissionDetele")).size(), 0);
            return;
        }
        // The panel that cleared is empty when the slot returns, while the other one waits for the
        // daemon's signal.
        QCOMPARE(first.list()->count(), 0);
        QTRY_COMPARE(second.list()->count(), 0);
        // The page number starts over, and the scroll after it must not bring back any of the
        // cleared rows.
        QCOMPARE(first.panel.loadPage(), 1);
        first.scrollToTop();
        QCOMPARE(first.list()->count(), 0);
        // One call with id 0 stands for the whole history. The second panel empties itself on the
        // echo without sending a call of its own.
        QTRY_COMPARE(deletesOf(0), 1);
        QTest::qWait(200);
        QCOMPARE(callsOf(QStringLiteral("transmissionDetele")).size(), 1);
    }

    void liveStates()
    {
        QVERIFY(seed({}));
        QTemporaryDir folder;
        FedPanel fed;
        QVERIFY(fed.read());
        const QString report = folder.filePath(QStringLiteral("report.pdf"));

        QVERIFY(emitResult("120000", 31, report));
        // The same item queued again gives a second row with the same task id, not an update of
        // the first.
        QVERIFY(emitResult("120000", 31, report));
        QTRY_COMPARE(fed.records().size(), 2);
        QCOMPARE(fed.records().first()->m_msgType, QNChatMessage::Msg_File);
        QCOMPARE(fed.records().first()->m_filesType, QNChatMessage::Files_Waiting);

        // No row has id 99. It is sent before the result for 31, so once that one has taken effect
        // the first has been dealt with too and has added no row.
        QVERIFY(emitResult("50003", 99, report));
        QVERIFY(emitResult("50003", 31, report));
        QTRY_COMPARE(fed.records().last()->m_filesType, QNChatMessage::Files_Sending);
        QCOMPARE(fed.records().size(), 2);
        QCOMPARE(fed.records().first()->m_filesType, QNChatMessage::Files_Sending);

        // A progress of 100 does not finish a transfer; the row stays sending until the result
        // itself comes, and that settles both rows of the id.
        QVERIFY(emitResult("50005", 31, QStringLiteral("report.pdf"), 100));
        QTRY_COMPARE(fed.records().first()->m_progressValue, 100);
        QTest::qWait(100);
        QCOMPARE(fed.records().first()->m_filesType, QNChatMessage::Files_Sending);
        QVERIFY(emitResult("50000", 31));
        QTRY_COMPARE(fed.records().first()->m_filesType, QNChatMessage::Files_Succeeded);
        QCOMPARE(fed.records().last()->m_filesType, QNChatMessage::Files_Succeeded);

        QVERIFY(emitResult("120000", 32, report));
        QTRY_VERIFY(fed.record(32));
        QVERIFY(emitResult("50002", 32));
        QTRY_COMPARE(fed.record(32)->m_filesType, QNChatMessage::Files_Failed);

        QVERIFY(emitResult("120000", 33, QStringLiteral("hello"), 0, 5));
        QTRY_VERIFY(fed.record(33));
        QCOMPARE(fed.record(33)->m_msgType, QNChatMessage::Msg_Text);
        QVERIFY(emitResult("110002", 33));
        QTRY_COMPARE(fed.record(33)->m_filesType, QNChatMessage::Files_Failed);

        QVERIFY(emitResult("20000", 40, QStringLiteral("from the phone")));
        QTRY_VERIFY(fed.record(40));
        // Progress and failure of a transfer to the phone must not touch a row that came from the
        // phone, even when the ids match.
        QVERIFY(emitResult("50005", 40, QStringLiteral("x"), 50));
        QVERIFY(emitResult("50002", 40));
        QVERIFY(emitResult("50005", 31, QStringLiteral("report.pdf"), 100)); // after both: a barrier
        QTest::qWait(200);
        QCOMPARE(fed.record(40)->m_userType, QNChatMessage::User_She);
        QCOMPARE(fed.record(40)->m_progressValue, 0);
        QCOMPARE(fed.record(40)->m_filesType, QNChatMessage::Files_Succeeded);

        // A batch is first named after its folder; a progress then puts the file being sent in its
        // place.
        fed.panel.handleComputerSendToPhone(FedPanel::live("50", "FILES", folder.path(), 3000, "WAIT"));
        QNChatMessage* batch = fed.record(50);
        QVERIFY(batch);
        QCOMPARE(batch->m_batchSize, quint64(3000));
        QCOMPARE(batch->m_batchFileName, QStringLiteral("(%1)").arg(QFileInfo(folder.path()).fileName()));
        QVERIFY(emitResult("50005", 50, QStringLiteral("a.txt"), 10));
        QTRY_COMPARE(batch->m_batchFileName, QStringLiteral("(a.txt)"));
    }

    // The rows a batch of a folder leaves when the daemon restarts in the middle of it, as the dock's record writer
    // writes them: queued, sending, a progress, and failed at the dock's next start. Its card names the folder,
    // whether it is still there or not.
    void batchOfARestart_data()
    {
        // "settled" adds the update that a dock makes at its next start; "folderKept" tells
        // whether the folder still exists when the panel reads the record.
        QTest::addColumn<bool>("settled");
        QTest::addColumn<bool>("folderKept");
        QTest::addColumn<QString>("state");

        QTest::newRow("left sending") << false << true << QNChatMessage::tr("Transferring");
        QTest::newRow("failed at the next start") << true << true << QNChatMessage::tr("Transfer failed");
        QTest::newRow("failed, the folder since removed") << true << false << QNChatMessage::tr("Transfer failed");
    }

    void batchOfARestart()
    {
        QFETCH(bool, settled);
        QFETCH(bool, folderKept);
        QFETCH(QString, state);

        QVERIFY(seed({}));
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("Holiday photos"));
        QVERIFY(QDir().mkpath(folder));
        // Too large for 32 bits, so the id has to be carried as a 64-bit number all the way to the
        // card.
        const QString taskId = QStringLiteral("1767261600123");
        const QVariantMap task{{QStringLiteral("TaskId"), taskId}};
        Utils* utils = Utils::instance();
        SqlStatement queued;
        SqlStatement sending;
        SqlStatement progress;
        // insertData() and updateData() fill statements; dealOperations() below runs them together
        // in list order. The order counts, as each update needs the row that the insert made.
        QVERIFY(utils->insertData(queued, taskId, QStringLiteral("acc1"), QString(), QStringLiteral("FILES"), folder,
                                  3000, QDateTime::fromSecsSinceEpoch(kBaseTime), 0, QStringLiteral("WAIT")));
        QVERIFY(utils->updateData(sending, {{QStringLiteral("Status"), QStringLiteral("SENDING")}}, task));
        QVERIFY(utils->updateData(progress, {{QStringLiteral("Percent"), 40}}, task));
        QList<SqlStatement> rows{queued, sending, progress};
        if (settled) {
            SqlStatement failed;
            // Chosen by status rather than by task id, so it has an effect only after the
            // statement that set SENDING.
            QVERIFY(utils->updateData(failed, {{QStringLiteral("Status"), QStringLiteral("FAIL")}},
                                      {{QStringLiteral("Status"), QStringLiteral("SENDING")}}));
            rows.append(failed);
        }
        QCOMPARE(utils->dealOperations({RecordOperation{taskId, rows}}), SQLManager::BatchResult::Committed);
        if (!folderKept) {
            // Removed before the panel reads, so the name on the card has to come from the stored
            // path.
            QVERIFY(QDir(folder).removeRecursively());
        }

        FedPanel fed;
        fed.panel.show();
        QVERIFY(fed.read());
        QNChatMessage* card = fed.record(taskId.toULongLong());
        QVERIFY(card);
        QCOMPARE(card->m_msgType, QNChatMessage::Msg_Batch);
        QCOMPARE(card->m_filesType, settled ? QNChatMessage::Files_Failed : QNChatMessage::Files_Sending);
        QCOMPARE(card->caption(), state + QStringLiteral("(Holiday photos)"));
    }

    void widths()
    {
        QVERIFY(seed(textRows(3)));
        FedPanel fed;
        fed.panel.show();
        QVERIFY(fed.read());
        // Below its smallest width the panel stays at it; the bubbles take the list's width beside its scroll bar
        // and never more than the list shows.
        fed.panel.resize(300, 600);
        QCoreApplication::processEvents();
        QCOMPARE(fed.panel.width(), fed.panel.minimumWidth());
        // Asked of the style, since the width of a scroll bar differs from style to style.
        const int scrollBar = fed.list()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fed.list());
        QCOMPARE(fed.panel.minimumWidth(), qMax(220, QNChatMessage::kSmallestWidth + scrollBar));
        for (int row = 0; row < fed.list()->count(); ++row) {
            QCOMPARE(fed.bubble(row)->width(), fed.panel.width() - scrollBar);
            QVERIFY(fed.bubble(row)->width() <= fed.list()->viewport()->width());
        }
        QCOMPARE(fed.list()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The first row is the time row above the three texts.
        QCOMPARE(fed.bubble(0)->height(), 40);
        fed.panel.resize(640, 600);
        QCoreApplication::processEvents();
        for (int row = 0; row < fed.list()->count(); ++row) {
            QCOMPARE(fed.bubble(row)->width(), 640 - scrollBar);
        }
    }

    // The list scrolls by pixels: at its end the newest row sits on the viewport's bottom, also after rows grew or
    // came, and a wheel step moves a few lines of text rather than whole rows.
    void restsOnTheNewestRow()
    {
        QList<Row> rows = textRows(9);
        for (Row& row : rows) {
            // Texts that wrap make the heights depend on the width, so the change of width below
            // really changes the length of the list.
            row.info = QStringLiteral("a text long enough to take more than one line of its bubble ") + row.taskId;
        }
        QVERIFY(seed(rows));
        FedPanel fed;
        fed.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fed.panel));
        QVERIFY(fed.read());
        QScrollBar* bar = fed.list()->verticalScrollBar();
        // The rows are placed first so that the rectangle is current. QRect::bottom() is the last
        // pixel inside, so a viewport 460 high with a newest row ending at 459 gives 460 - 1 - 459
        // = 0, meaning no gap; a negative result would mean that the row is cut off.
        const auto blankUnderNewest = [&fed] {
            fed.list()->placeRows();
            const QRect newest = fed.list()->visualItemRect(fed.list()->item(fed.list()->count() - 1));
            return fed.list()->viewport()->height() - 1 - newest.bottom();
        };
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(blankUnderNewest(), 0);

        // Narrower, every bubble takes more lines.
        fed.panel.resize(QNChatMessage::kSmallestWidth + 40, 500);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QCOMPARE(blankUnderNewest(), 0);
        fed.panel.handleComputerSendToPhone(FedPanel::live("77", "TEXT", QStringLiteral("live\ntext\nrow"), 0, "WAIT"));
        QCOMPARE(blankUnderNewest(), 0);

        const int before = bar->value();
        const QPoint inside = fed.list()->viewport()->rect().center();
        // An angle of 120 is one notch of a usual wheel, and a positive one scrolls up, so the
        // bar's value falls and "moved" is positive. With 3 lines for a notch and a line height of
        // 17, for example, at most 51 pixels are allowed.
        QWheelEvent wheel(inside, fed.list()->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(fed.list()->viewport(), &wheel);
        const int moved = before - bar->value();
        QVERIFY2(moved > 0 && moved <= QApplication::wheelScrollLines() * QFontMetrics(BubbleAreas::font14()).height(),
                 qPrintable(QString::number(moved)));
    }

    void moreMenu()
    {
        // The slash must not make a folder level of its own: the folder opened below is "MyPhone".
        Utils::instance()->setMobileName(QStringLiteral("My/Phone"));
        Zarn::TestHooks::clearShownFolders();
        FedPanel fed;
        fed.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fed.panel));
        QStringList texts;
        QPoint menuAt;
        QAbstractButton* more = fed.panel.findChild<QAbstractButton*>();
        QVERIFY(more);
        QCOMPARE(more->size(), QSize(30, 30));
        // The click blocks while the menu is open, so its position and texts are copied in the
        // second function. It also triggers "Recent" and closes the menu to let the click return.
        whileNextModal<QMenu>([&] { more->click(); },
                              [&](QMenu* menu) {
                                  menuAt = menu->pos();
                                  for (QAction* action : menu->actions()) {
                                      texts.append(action->text());
                                  }
                                  menu->actions().first()->trigger();
                                  menu->close();
                              });
        QCOMPARE(texts, QStringList({"Recent", "Clear history"}));
        // The menu opens directly under the button, which is 30 high, and 130 pixels to the left
        // of its left edge.
        QCOMPARE(menuAt, more->mapToGlobal(QPoint(0, 0)) + QPoint(-130, 30));
        QCOMPARE(Zarn::TestHooks::shownFolders().size(), 1);
        QCOMPARE(Zarn::TestHooks::shownFolders().first().path,
                 QDir::homePath() + QStringLiteral("/Downloads/MyPhone/"));
    }

    // Reads of the newest rows beside 1,000 status updates on the GUI thread: no crash, every update kept.
    void readerBesideUpdates()
    {
        QVERIFY(seed(textRows(10)));
        // The reads run on a thread of their own while the loop below writes from this one, so
        // both use the record store at the same time.
        std::unique_ptr<QThread> reads(QThread::create([] {
            for (int i = 0; i < 200; ++i) {
                OperateTransmissionRecordDBThread::readChunk({});
            }
        }));
        reads->start();
        for (int i = 0; i < 1000; ++i) {
            SqlStatement statement;
            QVERIFY(Utils::instance()->updateData(statement, {{QStringLiteral("Percent"), i % 100}},
                                                  {{QStringLiteral("TaskId"), QString::number(i % 10)}}));
            QVERIFY(Utils::instance()->dealDB({statement}));
        }
        QVERIFY(reads->wait(60000));
        // Update i writes percent i % 100 to task i % 10. The last update of task t is i = 990 +
        // t, so tasks 0 to 9 must end at 90 to 99; a lost late update would leave a lower number.
        // The ids are stored as text, hence the cast for the order.
        QCOMPARE(sqlite3Output(recordDatabase(), "select group_concat(Percent) from (select Percent from "
                                                 "pairdesk_record order by cast(TaskId as int))"),
                 QStringLiteral("90,91,92,93,94,95,96,97,98,99"));
    }
};

// The test class is defined in this source file, so the code that moc generates for it has to be
// included after it.
QTEST_MAIN(TestHistoryPanel)
#include "tst_history_panel.moc"
