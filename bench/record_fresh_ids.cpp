// Times the record writer's inserts of received items that came without a task id, each of which gets a fresh id
// above the largest one: prints the time of every thousand items and the total. Flat thousands mean time that grows
// linearly with the items; "--no-index" runs the same without the index of the task ids, for comparison.
//   tests/support/isolate.sh build/bench/record_fresh_ids [items] [items-per-batch] [--no-index]
#include "utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>

namespace {

const QString kTable = QStringLiteral("pairdesk_record");

// One batch of the writer: each received item is its own operation, all in one transaction.
bool writeBatch(int first, int count)
{
    Utils* utils = Utils::instance();
    QList<RecordOperation> operations;
    for (int item = first; item < first + count; ++item) {
        RecordOperation operation{QStringLiteral("0"), {}};
        SqlStatement insert;
        if (!utils->insertDataUnderFreshTaskId(insert, QStringLiteral("0"), QStringLiteral("bench"),
                                               QStringLiteral("Phone"), QStringLiteral("FILE"),
                                               QStringLiteral("/home/user/Downloads/Phone/file-%1.jpg").arg(item), 4096,
                                               QDateTime::currentDateTime(), 100, QStringLiteral("SUCCEED"))) {
            return false;
        }
        operation.statements.append(insert);
        operations.append(operation);
    }
    return utils->dealOperations(operations) == SQLManager::BatchResult::Committed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool indexed = !arguments.contains(QStringLiteral("--no-index"));
    const int items = arguments.value(1, QStringLiteral("10000")).toInt();
    const int perBatch = qMax(1, arguments.value(2, QStringLiteral("100")).toInt());
    Utils* utils = Utils::instance();
    if (!utils->createTable(kTable) || (indexed && !utils->indexTaskIds())) {
        std::fprintf(stderr, "no record table\n");
        return 1;
    }
    std::printf("%d received items without an id, %d a batch, %s\n", items, perBatch,
                indexed ? "largest id from the index" : "largest id by a scan");
    QElapsedTimer total;
    QElapsedTimer thousand;
    total.start();
    thousand.start();
    for (int written = 0; written < items;) {
        const int count = qMin(perBatch, items - written);
        if (!writeBatch(written, count)) {
            std::fprintf(stderr, "a batch failed\n");
            return 1;
        }
        written += count;
        if (written % 1000 == 0 || written == items) {
            std::printf("items up to %5d: %6lld ms\n", written, static_cast<long long>(thousand.restart()));
        }
    }
    const QList<QVariant> rows = utils->selectAccountData(QStringLiteral("bench"), {}, {});
    std::printf("total: %lld ms, %d rows\n", static_cast<long long>(total.elapsed()), rows.size());
    return rows.size() == items ? 0 : 1;
}
