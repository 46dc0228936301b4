// PairdeskWidget: the record writer, the only producer of new rows of the transfer-record table.
#include "pairdeskwidget.h"

#include "clientsettings.h"
#include "handledbdatathread.h"
#include "utils.h"

#include <QDebug>

#include <utility>

namespace {

const QString kRecordTable = QStringLiteral("pairdesk_record");
const QString kTaskId = QStringLiteral("TaskId");
const QString kStatus = QStringLiteral("Status");
const QString kTesselId = QStringLiteral("TesselId");
const QString kPercent = QStringLiteral("Percent");
const QString kWait = QStringLiteral("WAIT");
const QString kSending = QStringLiteral("SENDING");
const QString kSucceed = QStringLiteral("SUCCEED");
const QString kFail = QStringLiteral("FAIL");

void appendUpdate(QList<SqlStatement>& statements, const QVariantMap& set, const QVariantMap& conditions)
{
    SqlStatement statement;
    if (Utils::instance()->updateData(statement, set, conditions)) {
        statements.append(statement);
    }
}

QVariantMap taskCondition(const QString& taskId)
{
    return {{kTaskId, taskId}};
}

} // namespace

void PairdeskWidget::slotDealDBData(const DealData& data)
{
    promptsOnRecordOperation(data);
    if (m_connected) {
        queueRecord(data);
    }
}

void PairdeskWidget::queueRecord(const DealData& data)
{
    QMutexLocker lock(&m_dbDataMutex);
    m_dbDataList.append(data);
    m_dbDataCondition.wakeOne();
}

void PairdeskWidget::queueUnfinishedFail()
{
    if (!m_connected) {
        return;
    }
    DealData data;
    data.operation = DealOperation::FailUnfinished;
    queueRecord(data);
}

void PairdeskWidget::setRecordAccount(const QString& tesselId)
{
    QMutexLocker lock(&m_dbDataMutex);
    m_tesselId = tesselId;
}

void PairdeskWidget::startRecordWriter()
{
    m_recordThread = new HandleDBDataThread(this);
    m_recordThread->start();
}

void PairdeskWidget::prepareRecordTable()
{
    Utils* utils = Utils::instance();
    if (!utils->getTableList().contains(kRecordTable)) {
        utils->createTable(kRecordTable);
        return;
    }
    utils->setTableName(kRecordTable);
    utils->checkColumnName();
}

// Before the queue, its mutex and its condition go: what is queued is written first, unless the file keeps it out
// past sql/writerStopMs; then the writer's wait for the file is cut short.
void PairdeskWidget::stopRecordWriter()
{
    m_recordThread->stop();
    if (!m_recordThread->wait(ClientSettings::instance().recordWriterStopMs())) {
        m_recordThread->requestInterruption();
        m_recordThread->wait();
    }
}

void PairdeskWidget::wakeRecordWriter()
{
    QMutexLocker lock(&m_dbDataMutex);
    m_dbDataCondition.wakeAll();
}

void PairdeskWidget::requestRecordStop()
{
    QMutexLocker lock(&m_dbDataMutex);
    m_stopRecording = true;
    m_dbDataCondition.wakeAll();
}

bool PairdeskWidget::recordStopRequested()
{
    QMutexLocker lock(&m_dbDataMutex);
    return m_stopRecording;
}

// The table is made or checked here, not on the GUI thread: another process may hold the file.
void PairdeskWidget::doDBWork()
{
    prepareRecordTable();
    settleEarlierRuns();
    QList<DealData> batch;
    while (takeRecordBatch(batch)) {
        writeRecordBatch(batch);
    }
}

// Nothing runs yet, so no row of this run is among them; a dock started while the daemon still sends sees a
// failed row succeed when the sending's result comes.
void PairdeskWidget::settleEarlierRuns()
{
    Utils::instance()->indexTaskIds();
    Utils::instance()->indexAccountTimes();
    Utils::RecordOperation failEnded{QStringLiteral("of earlier runs"), {}};
    for (const QString& status : {kSending, kWait}) {
        appendUpdate(failEnded.statements, {{kStatus, kFail}}, {{kStatus, status}});
    }
    if (writeRecordOperations({failEnded})) {
        qInfo() << "PairdeskWidget: rows that earlier runs left sending or waiting are failed";
    }
}

// Waits for operations; false once a stop was asked for and nothing is left.
bool PairdeskWidget::takeRecordBatch(QList<DealData>& batch)
{
    QMutexLocker lock(&m_dbDataMutex);
    while (m_dbDataList.isEmpty() && !m_stopRecording) {
        m_dbDataCondition.wait(&m_dbDataMutex);
    }
    if (m_dbDataList.isEmpty()) {
        return false;
    }
    batch = std::exchange(m_dbDataList, {});
    m_batchTesselId = m_tesselId;
    return true;
}

// Each operation stands alone in the batch's transaction: one that fails is logged and the others are kept. A file
// that another process keeps locked holds the batch back, not lost, until a stop gives it up.
void PairdeskWidget::writeRecordBatch(const QList<DealData>& batch)
{
    QList<Utils::RecordOperation> operations;
    for (const DealData& data : batch) {
        Utils::RecordOperation operation{QString::number(data.taskId), {}};
        handleDBDatas(operation.statements, data);
        if (!operation.statements.isEmpty()) {
            operations.append(operation);
        }
    }
    if (!operations.isEmpty()) {
        writeRecordOperations(operations);
    }
}

bool PairdeskWidget::writeRecordOperations(const QList<Utils::RecordOperation>& operations)
{
    return Utils::instance()->writeOperations(
        operations, [this] { return recordStopRequested(); }, [this] { waitBeforeRecordRetry(); });
}

void PairdeskWidget::waitBeforeRecordRetry()
{
    QMutexLocker lock(&m_dbDataMutex);
    if (!m_stopRecording) {
        m_dbDataCondition.wait(&m_dbDataMutex, ClientSettings::instance().recordLockedRetryMs());
    }
}

void PairdeskWidget::handleDBDatas(QList<SqlStatement>& statements, const DealData& data)
{
    Utils* utils = Utils::instance();
    const QString taskId = QString::number(data.taskId);
    SqlStatement statement;
    switch (data.operation) {
    case DealOperation::QueueItem:
        if (utils->insertData(statement, taskId, m_batchTesselId, data.sender, data.type, data.info, data.size,
                              data.time, 0, kWait)) {
            statements.append(statement);
        }
        break;
    case DealOperation::BeginSending:
        appendUpdate(statements, {{kStatus, kSending}}, {{kTaskId, taskId}, {kStatus, kWait}});
        break;
    case DealOperation::Progress:
        appendUpdate(statements, {{kPercent, data.percent}}, taskCondition(taskId));
        break;
    case DealOperation::Succeed:
        appendUpdate(statements, {{kPercent, 100}, {kStatus, kSucceed}}, taskCondition(taskId));
        break;
    case DealOperation::Fail:
        appendUpdate(statements, {{kStatus, kFail}}, taskCondition(taskId));
        break;
    // One statement, run in the batch's order, so that it also fails rows an earlier operation of the batch inserts.
    case DealOperation::FailUnfinished:
        appendUpdate(statements, {{kStatus, kFail}}, {{kTesselId, m_batchTesselId}, {kStatus + "!=", kSucceed}});
        break;
    // The phone chooses the ids of what it sends, and parts of a batch have none: they never collide.
    case DealOperation::ReceiveItem:
        if (utils->insertDataUnderFreshTaskId(statement, taskId, m_batchTesselId, data.sender, data.type, data.info,
                                              data.size, data.time, 100, kSucceed)) {
            statements.append(statement);
        }
        break;
    // Deletes at once; the statement joins the batch for a row that an earlier operation of the batch inserts.
    case DealOperation::RemoveItem:
        if (utils->deleteData(statement, taskCondition(taskId))) {
            statements.append(statement);
        }
        break;
    default:
        break;
    }
}
