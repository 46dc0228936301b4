// PairdeskWidget: the record writer, the only producer of new rows of the transfer-record table.
#include "pairdeskwidget.h"

#include "clientsettings.h"
#include "handledbdatathread.h"
#include "utils.h"

#include <QDebug>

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
const QString kText = QStringLiteral("TEXT");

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

// The account is the one connected now: an operation keeps it however long the file holds its batch back.
void PairdeskWidget::queueRecord(const DealData& data)
{
    m_recordThread->queue([this, data, tesselId = m_tesselId](QList<RecordOperation>& batch) {
        RecordOperation operation{QString::number(data.taskId), {}};
        handleDBDatas(operation.statements, data, tesselId);
        if (!operation.statements.isEmpty()) {
            batch.append(operation);
        }
    });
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

void PairdeskWidget::startRecordWriter()
{
    m_recordThread = new HandleDBDataThread(this);
    m_recordThread->start();
}

// The table is made or checked on the record thread, not on the GUI thread: another process may hold the file.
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

// Before the queue goes: what is queued is written first, unless another process's write lock keeps it out past
// sql/writerStopMs, or its readers keep the commit out past sql/writerStopCommitMs.
void PairdeskWidget::stopRecordWriter()
{
    m_recordThread->stopAndWait();
}

// Nothing runs yet, so no row of this run is among them; a dock started while the daemon still sends sees a
// failed row succeed when the sending's result comes.
void PairdeskWidget::settleEarlierRuns(RecordWriter& writer)
{
    Utils::instance()->indexTaskIds();
    Utils::instance()->indexAccountTimes();
    RecordOperation failEnded{QStringLiteral("of earlier runs"), {}};
    for (const QString& status : {kSending, kWait}) {
        appendUpdate(failEnded.statements, {{kStatus, kFail}}, {{kStatus, status}});
    }
    if (writer.write({failEnded})) {
        qInfo() << "PairdeskWidget: rows that earlier runs left sending or waiting are failed";
    }
}

void PairdeskWidget::handleDBDatas(QList<SqlStatement>& statements, const DealData& data, const QString& tesselId)
{
    Utils* utils = Utils::instance();
    const QString taskId = QString::number(data.taskId);
    SqlStatement statement;
    switch (data.operation) {
    case DealOperation::QueueItem:
        if (utils->insertData(statement, taskId, tesselId, data.sender, data.type, data.info, data.size, data.time, 0,
                              kWait)) {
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
        appendUpdate(statements, {{kStatus, kFail}}, {{kTesselId, tesselId}, {kStatus + "!=", kSucceed}});
        break;
    // The phone chooses the ids of what it sends, and parts of a batch have none: they never collide.
    case DealOperation::ReceiveItem:
        if (utils->insertDataUnderFreshTaskId(statement, taskId, tesselId, data.sender, data.type, data.info, data.size,
                                              data.time, 100, kSucceed)) {
            statements.append(statement);
            // However many texts the phone sends, the record file grows by little more than the bound.
            if (data.type == kText) {
                statements.append(utils->cutOlderPhoneTexts(tesselId, ClientSettings::instance().phoneTextsBytes()));
            }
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
