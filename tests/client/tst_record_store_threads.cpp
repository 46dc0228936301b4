// The record store used from the dock's writer thread and the GUI thread at once.
#include "logcapture.h"
#include "utils.h"

#include <QSqlDatabase>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

constexpr int kBatches = 1000;
const QString kWriterAccount = QStringLiteral("W");

// One batch as the dock's writer makes it for a queued item and its progress, after reading the unfinished
// rows as it does at a disconnection.
bool writeBatch(Utils* utils, int index)
{
    utils->selectData({{"Status!=", "SUCCEED"}}, {});
    const QString taskId = QString::number(index);
    SqlStatement insert;
    SqlStatement update;
    return utils->insertData(insert, taskId, kWriterAccount, QStringLiteral(""), QStringLiteral("FILE"),
                             QStringLiteral("/f%1").arg(index), quint64(index), QDateTime::currentDateTime(), 0,
                             QStringLiteral("WAIT")) &&
           utils->updateData(update, {{"Percent", 100}, {"Status", "SUCCEED"}}, {{"TaskId", taskId}}) &&
           utils->dealDB({insert, update});
}

} // namespace

class TestRecordStoreThreads : public QObject
{
    Q_OBJECT

private slots:
    void writerAndGuiThreadShareTheStore()
    {
        LogCapture log;
        log.failOn(QStringLiteral("does not belong to the calling thread"));
        log.failOn(QStringLiteral("is still in use"));
        Utils* utils = Utils::instance();
        QVERIFY(utils->createTable(QStringLiteral("pairdesk_record")));

        QStringList committed;
        std::atomic<bool> writing{true};
        // A plain thread, so that the thread sanitizer sees the join (Qt's own waits are not instrumented).
        std::thread writer([&] {
            for (int i = 0; i < kBatches; ++i) {
                if (writeBatch(utils, i)) {
                    committed.append(QString::number(i));
                }
            }
            writing = false;
        });
        for (int round = 0; writing; ++round) {
            utils->setMobileTesselId(round % 2 ? kWriterAccount : QStringLiteral("A"));
            utils->selectData({{"Status!=", "SUCCEED"}}, {{"order", "order by Time asc"}});
            SqlStatement remove;
            utils->deleteData(remove, {{"TesselId", "A"}});
        }
        writer.join();

        QCOMPARE(QSqlDatabase::connectionNames().size(), 1); // the writer's went with its thread
        QCOMPARE(committed.size(), kBatches);
        utils->setMobileTesselId(kWriterAccount);
        const QList<QVariant> rows = utils->selectData({{"Status", "SUCCEED"}, {"Percent", 100}}, {});
        QStringList stored;
        for (const QVariant& row : rows) {
            stored.append(row.toMap().value(QStringLiteral("TaskId")).toString());
        }
        stored.sort();
        committed.sort();
        QCOMPARE(stored, committed);
    }
};

QTEST_GUILESS_MAIN(TestRecordStoreThreads)
#include "tst_record_store_threads.moc"
