// TransmissionRecordWidget: records into bubbles, time rows and sizes, live updates and the loading of older rows.
#include "transmissionrecordwidget.h"

#include "bubblelist.h"
#include "fittingsize.h"
#include "historyrecordids.h"
#include "keptphonetext.h"
#include "utils.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QListWidget>
#include <QScrollBar>

#include <optional>

namespace {

// Time rows have this fixed height; record rows get theirs from the bubble's fontRect in
// dealMessage.
constexpr int kTimeRowHeight = 40;
// A record this many seconds after the row above it gets a time row of its own.
constexpr qint64 kNewTimeRowSeconds = 61;
// Also the least number of list rows, time rows included, at which scrolling to the top loads
// older records.
constexpr int kChunkRows = OperateTransmissionRecordDBThread::kChunkRows;

// Every status not named here counts as failed, an empty one too; addRecordToListWidget therefore
// asks only when the record has a status.
QNChatMessage::Files_Type filesTypeOf(const QString& status)
{
    if (status == QLatin1String("WAIT")) {
        return QNChatMessage::Files_Waiting;
    }
    if (status == QLatin1String("SENDING")) {
        return QNChatMessage::Files_Sending;
    }
    if (status == QLatin1String("PAUSE")) {
        return QNChatMessage::Files_Paused;
    }
    if (status == QLatin1String("SUCCEED")) {
        return QNChatMessage::Files_Succeeded;
    }
    return QNChatMessage::Files_Failed;
}

QNChatMessage::Msg_Type filesKindOf(const QString& type)
{
    return type == QLatin1String("FILE") ? QNChatMessage::Msg_File : QNChatMessage::Msg_Batch;
}

qint64 secondsOf(const QString& time)
{
    // A text that is no number gives 0, so such a time counts as older than any real one.
    return time.toLongLong();
}

// The record's time; a record without one is shown at the current time.
QString timeOf(const TransmissionDataInfo& data)
{
    return data.Time.isEmpty() ? QString::number(QDateTime::currentSecsSinceEpoch()) : data.Time;
}

// No row gives no time, which needsTimeRow takes as "nothing above" and answers with a time row.
std::optional<QString> timeOfRow(const QNChatMessage* row)
{
    return row ? std::optional<QString>(row->m_time) : std::nullopt;
}

// A record this long after the row above it, or with none above, gets a time row of its own.
bool needsTimeRow(const QString& time, const std::optional<QString>& above)
{
    // With 1000 above, a record at 1060 joins that row's group and one at 1061 gets a time row. A
    // record older than the one above gives a negative difference and gets none.
    return !above || secondsOf(time) - secondsOf(*above) >= kNewTimeRowSeconds;
}

// The kind of row a record's Type makes; none for a Type of no record kind.
std::optional<QNChatMessage::Msg_Type> kindOf(const QString& type)
{
    if (type == QLatin1String("TEXT")) {
        return QNChatMessage::Msg_Text;
    }
    if (type == QLatin1String("IMAGE")) {
        return QNChatMessage::Msg_Picture;
    }
    if (type == QLatin1String("VIDEO")) {
        return QNChatMessage::Msg_Video;
    }
    if (type == QLatin1String("FILE") || type == QLatin1String("FILES")) {
        return filesKindOf(type);
    }
    return std::nullopt;
}

} // namespace

// The list's width beside its scroll bar, whether the bar shows or not: the rows keep their width as the list grows.
int TransmissionRecordWidget::bubbleWidth() const
{
    // The scroll bar's extent is taken off even while the bar is hidden; otherwise rows made
    // before and after it appears would differ in width.
    return qMax(QNChatMessage::kSmallestWidth, width() - scrollBarExtent(m_listWidget));
}

void TransmissionRecordWidget::handleComputerSendToPhone(const TransmissionDataInfo& info)
{
    if (info.Status == QLatin1String("WAIT")) {
        addByType(info, QNChatMessage::User_Me, true);
    } else if (info.Status == QLatin1String("SENDING")) {
        updateListWidget(info.TaskId.toULongLong());
    }
}

void TransmissionRecordWidget::handleComputerSendToPhoneFromDB(const TransmissionDataInfo& info)
{
    // m_loadPage is 1 until the first load at the top raises it, which happens before that load's
    // rows are added. So the first read appends, and later chunks go in above.
    addByType(info, QNChatMessage::User_Me, m_loadPage == 1);
}

void TransmissionRecordWidget::handlePhoneSendToComputerFromDB(const TransmissionDataInfo& info)
{
    addByType(info, QNChatMessage::User_She, m_loadPage == 1);
}

QNChatMessage* TransmissionRecordWidget::addByType(const TransmissionDataInfo& info, QNChatMessage::User_Type type,
                                                   bool append)
{
    const std::optional<QNChatMessage::Msg_Type> kind = kindOf(info.Type);
    return kind ? addRecordToListWidget(info, *kind, type, append) : nullptr;
}

void TransmissionRecordWidget::addTextToListWidget(const TransmissionDataInfo& data, QNChatMessage::User_Type type,
                                                   bool append)
{
    addRecordToListWidget(data, QNChatMessage::Msg_Text, type, append);
}

void TransmissionRecordWidget::addPictureToListWidget(const TransmissionDataInfo& data, QNChatMessage::User_Type type,
                                                      bool append)
{
    addRecordToListWidget(data, QNChatMessage::Msg_Picture, type, append);
}

void TransmissionRecordWidget::addVideoToListWidget(const TransmissionDataInfo& data, QNChatMessage::User_Type type,
                                                    bool append)
{
    addRecordToListWidget(data, QNChatMessage::Msg_Video, type, append);
}

void TransmissionRecordWidget::addFilesToListWidget(const TransmissionDataInfo& data, QNChatMessage::User_Type type,
                                                    bool append)
{
    addRecordToListWidget(data, filesKindOf(data.Type), type, append);
}

// The one place where record rows are made, for live, received and stored records alike. The time
// row comes first because it heads the record: appended, it is the row above; at the top, it takes
// the insert position and moves it on by one for the record.
QNChatMessage* TransmissionRecordWidget::addRecordToListWidget(const TransmissionDataInfo& data,
                                                               QNChatMessage::Msg_Type kind,
                                                               QNChatMessage::User_Type type, bool append)
{
    const QString time = timeOf(data);
    if (append) {
        dealMessageTime(time);
    } else {
        dealMessageTimeTop(time);
    }

    auto* bubble = new QNChatMessage(m_listWidget);
    connect(bubble, &QNChatMessage::sig_deleteItem, this, &TransmissionRecordWidget::slot_handleDeleteItem);
    connect(bubble, &QNChatMessage::sig_pictureResized, this, [this, bubble] { resizeRowOf(bubble); });
    bubble->m_msgType = kind;
    if (kind == QNChatMessage::Msg_Batch) {
        bubble->m_batchSize = data.Size;
        // The folder of a batch is its name until a progress report names the file being sent.
        bubble->setBatchFileName(data.Info);
    }
    // Set before indexRow, which files the bubble under this id; live progress and results find
    // the row through that index.
    bubble->m_taskId = data.TaskId.toULongLong();
    indexRow(bubble);
    // The id must survive the way to a number and back. An empty TaskId becomes 0 and "007"
    // becomes 7; neither reads the same again, so the row is marked as having no record of that
    // id.
    if (QString::number(bubble->m_taskId) != data.TaskId) {
        m_recordIds->markWithoutRecord(bubble);
    }
    // Live received records come without a status and keep the bubble's initial state and progress
    // here.
    if (!data.Status.isEmpty()) {
        bubble->setFilesType(filesTypeOf(data.Status));
        bubble->setProgressBarValue(data.Percent);
    }
    // Comes after the status block so that it wins: a record from the phone is shown as succeeded
    // whatever its stored status says.
    if (type == QNChatMessage::User_She) {
        bubble->setFilesType(QNChatMessage::Files_Succeeded);
    }

    QListWidgetItem* item = append ? newBottomRow() : newTopRow();
    dealMessage(bubble, item, shownText(data, kind), time, type);
    // Only an appended row is scrolled to and laid out at once. Rows for the top are placed
    // together by insertOlderChunk, after the whole chunk is in.
    if (append) {
        m_listWidget->setCurrentRow(m_listWidget->count() - 1);
        m_listWidget->placeRows();
    }
    return bubble;
}

QString TransmissionRecordWidget::shownText(const TransmissionDataInfo& data, QNChatMessage::Msg_Type kind) const
{
    // Size is weighed against Info for texts only; other kinds show their Info unchanged whatever
    // Size holds.
    if (kind != QNChatMessage::Msg_Text || !isCutPhoneText(data.Info, data.Size)) {
        return data.Info;
    }
    return data.Info + QLatin1Char('\n') + tr("[Text cut: the history keeps only its beginning]");
}

void TransmissionRecordWidget::dealMessageTime(const QString& time)
{
    // Compares with the last row of the list. In an empty list that index is -1, there is no time
    // to compare with, and the first record gets a time row.
    if (needsTimeRow(time, timeOfRow(bubbleAt(m_listWidget->count() - 1)))) {
        insertTimeRow(time, newBottomRow());
    }
}

void TransmissionRecordWidget::dealMessageTimeTop(const QString& time)
{
    qInfo() << "dealMessageTimeTop m_topInsertRow" << m_topInsertRow;
    // The row above is the one this chunk put in last. The chunk's first record has none above it,
    // so every loaded chunk starts with a time row, whatever the time of the rows below.
    if (!needsTimeRow(time, timeOfRow(m_topInsertRow > 0 ? bubbleAt(m_topInsertRow - 1) : nullptr))) {
        return;
    }
    insertTimeRow(time, newTopRow());
}

void TransmissionRecordWidget::insertTimeRow(const QString& time, QListWidgetItem* item)
{
    auto* bubble = new QNChatMessage(m_listWidget);
    bubble->m_msgType = QNChatMessage::Msg_Time;
    const QSize size(bubbleWidth(), kTimeRowHeight);
    bubble->resize(size);
    m_listWidget->setRowSize(item, size);
    bubble->setText(time, time, size, QNChatMessage::User_Time);
    m_listWidget->setRowWidget(item, bubble);
}

QListWidgetItem* TransmissionRecordWidget::newBottomRow()
{
    auto* item = new QListWidgetItem;
    m_listWidget->addItem(item);
    return item;
}

// Moves m_topInsertRow on with each row, so a chunk's rows keep their order instead of being
// reversed. With three rows reserved, successive calls hand out the items at 0, 1 and 2; once the
// reserve is used up, rows are inserted singly.
QListWidgetItem* TransmissionRecordWidget::newTopRow()
{
    if (m_reservedTopRows > 0) {
        --m_reservedTopRows;
        return m_listWidget->item(m_topInsertRow++);
    }
    auto* item = new QListWidgetItem;
    m_listWidget->insertItem(m_topInsertRow++, item);
    return item;
}

// Every row that the chunk's records make goes into the list in one insertion: the list lays its rows out after each
// insertion, so row by row the chunk would cost as many layouts of every row shown.
void TransmissionRecordWidget::reserveTopRows(const QList<TransmissionDataInfo>& records)
{
    int rows = 0;
    std::optional<QString> above;
    for (const TransmissionDataInfo& record : records) {
        // A record of no known kind makes no row in addByType either. The count has to match what
        // the records later take from newTopRow: too many would leave empty rows in the list.
        if (!kindOf(record.Type)) {
            continue;
        }
        const QString time = timeOf(record);
        // Follows the same rule as dealMessageTimeTop, with the previous record as the row above.
        // Records at 1000, 1030 and 1100 need 2 + 1 + 2 = 5 rows: the second follows after 30
        // seconds, the third after 70.
        rows += needsTimeRow(time, above) ? 2 : 1;
        above = time;
    }
    m_listWidget->insertEmptyRows(0, rows);
    m_reservedTopRows = rows;
}

// Sizes and fills a row. It serves new rows and, through resizeRowOf, rows already shown, so it
// must be repeatable on the same bubble and item.
void TransmissionRecordWidget::dealMessage(QNChatMessage* bubble, QListWidgetItem* item, const QString& text,
                                           const QString& time, QNChatMessage::User_Type type)
{
    // The width comes first, so that the bubble already has its final width when fontRect works
    // out the row's size.
    bubble->setFixedWidth(bubbleWidth());
    const QSize size = bubble->fontRect(text);
    m_listWidget->setRowSize(item, size);
    bubble->setText(text, time, size, type);
    // On a resize the bubble is already the row's widget and is not set a second time; a new row
    // gets it here.
    if (m_listWidget->rowWidget(item) != bubble) {
        m_listWidget->setRowWidget(item, bubble);
    }
}

void TransmissionRecordWidget::resizeRowOf(QNChatMessage* bubble)
{
    // A bubble that is not a row of the list gives -1, and its signal is then ignored.
    const int row = rowOf(bubble);
    if (row >= 0) {
        dealMessage(bubble, m_listWidget->item(row), bubble->m_msg, bubble->m_time, bubble->m_userType);
    }
}

QList<QNChatMessage*> TransmissionRecordWidget::sentRowsOf(qulonglong taskId) const
{
    QList<QNChatMessage*> sent;
    for (QNChatMessage* bubble : m_rowsOfTask.values(taskId)) {
        // A row from the phone can carry the same number as a task of this computer, so the id
        // alone is not enough: progress and results of a sent transfer must not touch received
        // rows.
        if (bubble->m_userType == QNChatMessage::User_Me) {
            sent.append(bubble);
        }
    }
    return sent;
}

void TransmissionRecordWidget::setSentFilesType(qulonglong taskId, QNChatMessage::Files_Type type)
{
    for (QNChatMessage* bubble : sentRowsOf(taskId)) {
        bubble->setFilesType(type);
    }
}

void TransmissionRecordWidget::updateListWidget(qulonglong taskId)
{
    for (QNChatMessage* bubble : sentRowsOf(taskId)) {
        qInfo() << "updateListWidgetupdateListWidget taskId" << taskId;
        bubble->setFilesType(QNChatMessage::Files_Sending);
    }
}

// The dock stores the item under an id of its own when the phone's is 0 or taken: the row waits for that record.
void TransmissionRecordWidget::addReceived(const QString& info, const QString& type, qulonglong taskId, quint64 size)
{
    TransmissionDataInfo record;
    record.Info = info;
    record.Size = size;
    record.Type = type;
    record.TaskId = QString::number(taskId);
    QNChatMessage* bubble = addByType(record, QNChatMessage::User_She, true);
    if (bubble) {
        // The row is handed over with the account of this moment and with the type and info by
        // which its stored record can be recognised.
        m_recordIds->awaitReceived(bubble, taskId, Utils::instance()->getRealMobileTesselId(), type, info);
    }
}

// As the dock records it: the row finds its record by what the record keeps.
void TransmissionRecordWidget::slot_handleShareTextOK(const QString& info, qulonglong, qulonglong taskId)
{
    const KeptPhoneText kept = keptPhoneText(info);
    // Size is passed on only for a cut text, which then gets the line saying so; a whole text goes
    // with 0, like the other kinds.
    addReceived(kept.info, QStringLiteral("TEXT"), taskId, kept.cut ? kept.wholeBytes : 0);
}

void TransmissionRecordWidget::slot_handlePhonePictureOK(const QString& info, qulonglong, qulonglong taskId)
{
    addReceived(info, QStringLiteral("IMAGE"), taskId);
}

void TransmissionRecordWidget::slot_handlePhoneFilesOK(const QString& info, qulonglong, qulonglong taskId)
{
    addReceived(info, QStringLiteral("FILE"), taskId);
}

void TransmissionRecordWidget::slot_handlePhoneVideoOK(const QString& info, qulonglong, qulonglong taskId)
{
    addReceived(info, QStringLiteral("VIDEO"), taskId);
}

// Updates bar and name only. The state is changed elsewhere: to sending by updateListWidget, to
// its end by the success and failure slots. The name takes the place of the folder that a batch
// row showed at first.
void TransmissionRecordWidget::slot_handleSendtoPhonrProgress(const QString& name, qulonglong id, int value)
{
    for (QNChatMessage* bubble : sentRowsOf(id)) {
        bubble->setProgressBarValue(value);
        bubble->setBatchFileName(name);
    }
}

void TransmissionRecordWidget::slot_handleSendShareTextToPhoneSuccess(qulonglong taskId)
{
    setSentFilesType(taskId, QNChatMessage::Files_Succeeded);
}

void TransmissionRecordWidget::slot_handleSendShareTextToPhoneFail(qulonglong taskId)
{
    setSentFilesType(taskId, QNChatMessage::Files_Failed);
}

void TransmissionRecordWidget::slot_handleSendShareFileToPhoneSuccess(qulonglong taskId)
{
    setSentFilesType(taskId, QNChatMessage::Files_Succeeded);
}

void TransmissionRecordWidget::slot_handleSendShareFileToPhoneFail(qulonglong taskId)
{
    setSentFilesType(taskId, QNChatMessage::Files_Failed);
}

// The way of a read: the posted function runs on the reader, fetches the newest chunk and all
// stored ids, and hands both back to storedRecordsRead on the GUI thread. The flag keeps a second
// call from adding the same rows twice.
void TransmissionRecordWidget::readStoredRecords()
{
    if (m_firstReadUnderWay) {
        return;
    }
    m_firstReadUnderWay = true;
    // Copied now and carried along, so that the result can be recognised as outdated if the list
    // is emptied while the read is under way.
    const int generation = m_generation;
    m_reader->post([this, generation] {
        Utils::instance()->indexAccountTimes();
        // No position given means that the chunk starts at the newest record.
        const OperateTransmissionRecordDBThread::Chunk newest = OperateTransmissionRecordDBThread::readChunk({});
        const QVector<quint64> storedIds = OperateTransmissionRecordDBThread::readStoredIds();
        // Queued, because the result fills widgets, which may be touched on the GUI thread only.
        QMetaObject::invokeMethod(
            this, [this, generation, newest, storedIds] { storedRecordsRead(generation, newest, storedIds); },
            Qt::QueuedConnection);
    });
}

// Records without Info or Type are left out of the newest rows.
void TransmissionRecordWidget::storedRecordsRead(int generation, const OperateTransmissionRecordDBThread::Chunk& newest,
                                                 const QVector<quint64>& storedIds)
{
    // Returns before anything is changed, the flag included, so a late result cannot disturb the
    // state of a newer read.
    if (generation != m_generation) {
        return;
    }
    m_firstReadUnderWay = false;
    m_storedIds = storedIds;
    // OneChunk turns loading at the top off, as everything is shown already. None does not: live
    // rows may still fill the list, and a scroll to its top then runs an empty load.
    m_storedRows = newest.rows.isEmpty() ? StoredRows::None
                   : newest.olderLeft    ? StoredRows::More
                                         : StoredRows::OneChunk;
    // Marks where the next older chunk begins; slotMsgListWidgetScrollBarValChanged hands it to
    // the reader.
    m_olderThan = newest.oldest;
    m_olderRowsLeft = newest.olderLeft;
    for (const TransmissionDataInfo& row : newest.rows) {
        if (!row.Info.isEmpty() && !row.Type.isEmpty()) {
            addStored(row);
        }
    }
    emit sig_storedRowsShown();
}

void TransmissionRecordWidget::addStored(const TransmissionDataInfo& row)
{
    // An empty Sender marks a record sent by this computer; any other value one from the phone.
    if (row.Sender.isEmpty()) {
        handleComputerSendToPhoneFromDB(row);
    } else {
        handlePhoneSendToComputerFromDB(row);
    }
}

// With every stored row shown, a load still counts and moves the current row, as one that finds rows does.
void TransmissionRecordWidget::slotMsgListWidgetScrollBarValChanged(int v)
{
    // Loads only at the very top, one chunk at a time. m_loadingChunk also holds back the scroll
    // changes that inserting the rows itself causes.
    if (m_loadingChunk || v != m_listWidget->verticalScrollBar()->minimum() || m_listWidget->count() < kChunkRows ||
        m_storedRows == StoredRows::OneChunk) {
        return;
    }
    m_loadingChunk = true;
    // Raised before the rows arrive: from page 2 on, addStored puts records above the shown rows
    // instead of appending them.
    ++m_loadPage;
    qInfo() << "!!!!!!!!!!!!!!!!!!!   " << m_loadPage;
    if (m_storedRows != StoredRows::More || !m_olderRowsLeft) {
        insertOlderChunk({});
        return;
    }
    const int generation = m_generation;
    // A copy for the reader, so that the member itself is used on the GUI thread alone.
    const std::optional<SQLManager::PagePosition> after = m_olderThan;
    m_reader->post([this, generation, after] {
        const OperateTransmissionRecordDBThread::Chunk chunk = OperateTransmissionRecordDBThread::readChunk(after);
        QMetaObject::invokeMethod(
            this, [this, generation, chunk] { olderChunkRead(generation, chunk); }, Qt::QueuedConnection);
    });
}

void TransmissionRecordWidget::olderChunkRead(int generation, const OperateTransmissionRecordDBThread::Chunk& chunk)
{
    if (generation != m_generation) {
        return;
    }
    // A chunk without a position leaves the last one standing; overwriting it with nothing would
    // make a later read start again at the newest record.
    if (chunk.oldest) {
        m_olderThan = chunk.oldest;
    }
    m_olderRowsLeft = chunk.olderLeft;
    insertOlderChunk(chunk.rows);
}

// Each row goes above the rows shown, in the chunk's order; then the list leaves its top, so that the next load waits
// for the user to scroll up again.
void TransmissionRecordWidget::insertOlderChunk(const QList<TransmissionDataInfo>& rows)
{
    // Comes before the first addStored, whose newTopRow calls then fill the reserved rows instead
    // of inserting their own.
    reserveTopRows(rows);
    for (const TransmissionDataInfo& row : rows) {
        qInfo() << row.Time;
        addStored(row);
    }
    // m_topInsertRow now equals the number of rows added. With 5 new rows above 12 old ones, row 6
    // becomes current, the second of the old ones; in a list too short for that, the last row
    // does.
    const int next = m_topInsertRow + 1;
    m_listWidget->setCurrentRow(next < m_listWidget->count() ? next : m_listWidget->count() - 1);
    qInfo() << "listwidget current row: " << m_listWidget->currentRow();
    m_listWidget->placeRows();
    // Back to 0 so that the next chunk goes in above this one.
    m_topInsertRow = 0;
    // Released only after the current row is set and the rows are placed, since both can move the
    // scroll bar and would otherwise start another load.
    m_loadingChunk = false;
    emit sig_olderRowsShown();
}
