// DownloadHistoryInfo: resume records, their table, and the temporary names in the receive folder.
#include "downloadhistoryinfo.h"

#include "daemondatabase.h"
#include "utils/logtext.h"
#include "utils/paths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

// Remembers for each incoming file which temporary file its bytes go to, so that a broken transfer
// can go on. resumeInfo is the entry: it looks in the map of records in use, then in the table,
// and either answers with the size of the temporary file or has startAnew choose a new name.
// addOffset then counts the bytes and deleteRecord forgets the task. The map serves the running
// process and the table outlives it; m_mutex keeps choosing a name and entering it in the map one
// step.
const QString kTable = QStringLiteral("DownloadHistoryTable");
const QString kTaskId = QStringLiteral("taskID");
const QString kFileName = QStringLiteral("fileName");
const QString kOffset = QStringLiteral("offSet");
const QString kHash = QStringLiteral("hash");
const QString kTempFileName = QStringLiteral("tempFileName");

// Task ids are stored as signed decimal text, so they are read back the same way.
QString idText(quint64 id)
{
    // Ids above the signed range turn negative: 18446744073709551615 is stored as "-1", and
    // idFromText turns "-1" back into the same id.
    return QString::number(qint64(id));
}

quint64 idFromText(const QString& text)
{
    return quint64(text.toLongLong());
}

QVariantMap taskCondition(quint64 taskId)
{
    return {{kTaskId, idText(taskId)}};
}

QVariantMap rowOf(const DownloadHistoryRecord& record)
{
    return {{kTaskId, idText(record.taskId)},
            {kFileName, record.fileName},
            {kOffset, QString::number(record.offset)},
            {kHash, record.hash},
            {kTempFileName, record.tempFileName}};
}

DownloadHistoryRecord recordOf(const QVariantMap& row)
{
    // The order is that of the struct's fields, where offset comes last, and not that of the
    // table's columns.
    return {idFromText(row.value(kTaskId).toString()), row.value(kFileName).toString(), row.value(kHash).toString(),
            row.value(kTempFileName).toString(), row.value(kOffset).toString().toLongLong()};
}

// Empty when the stored name would lead out of the folder.
QString tempFilePath(const QString& folder, const QString& tempName)
{
    return isPlainFileName(tempName) ? folder + QLatin1Char('/') + tempName : QString();
}

} // namespace

DownloadHistoryInfo* DownloadHistoryInfo::instance()
{
    static DownloadHistoryInfo store;
    return &store;
}

DownloadHistoryInfo::DownloadHistoryInfo()
{
    m_initialised = init();
}

DownloadHistoryInfo::~DownloadHistoryInfo() = default;

bool DownloadHistoryInfo::init()
{
    DaemonTable opened = openDaemonTable(QStringLiteral("DownloadHistoryInfo"), QStringLiteral("pairdesk-daemon"),
                                         kTable, {kTaskId, kFileName, kOffset, kHash, kTempFileName});
    m_sqlite = std::move(opened.sqlite);
    // m_sqlite can be set while this is false, when the database is there but the table could not
    // be made. The other methods test m_sqlite for null, not this flag.
    return opened.ready;
}

bool DownloadHistoryInfo::isInit() const
{
    return m_initialised;
}

void DownloadHistoryInfo::uniqueTempName(const QString& folder, QString& name)
{
    name = freeTempName(folder, name, {});
}

QString DownloadHistoryInfo::freeTempName(const QString& folder, const QString& fileName, const QSet<QString>& held)
{
    const QString plain = plainFileName(fileName);
    const int dot = plain.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "a.tar.gz" gives the base "a.tar" and the name "a.tar.temp".
    const QString base = dot >= 0 ? plain.left(dot) : plain;
    const QString suffix = QStringLiteral(".temp");
    QString name = base + suffix;
    // Counts up until a name is neither held nor on disk: with "a.temp" and "a(1).temp" taken, the
    // result is "a(2).temp".
    for (int n = 1; held.contains(name) || entryExists(folder + QLatin1Char('/') + name); ++n) {
        name = base + QStringLiteral("(%1)").arg(n) + suffix;
    }
    return name;
}

// The name is not entered anywhere, so asking again before the file exists gives the same name.
QString DownloadHistoryInfo::newTempName(const QString& folder, const QString& fileName)
{
    QMutexLocker lock(&m_mutex);
    return freeTempName(folder, fileName, heldTempNames(0));
}

// Called with m_mutex held.
QSet<QString> DownloadHistoryInfo::heldTempNames(quint64 exceptTaskId) const
{
    QSet<QString> held;
    for (auto record = m_mapDownloadHistoryInfo.cbegin(); record != m_mapDownloadHistoryInfo.cend(); ++record) {
        // A task that starts anew may take its own old name again, so that one does not count as
        // held.
        if (record.key() != exceptTaskId) {
            held.insert(record->tempFileName);
        }
    }
    return held;
}

qint64 DownloadHistoryInfo::resumeInfo(quint64 taskId, const QString& fileName, const QString& hash)
{
    QMutexLocker lock(&m_mutex);
    if (!m_mapDownloadHistoryInfo.contains(taskId)) {
        // After a restart the map is empty; the row is loaded here, and from then on tempFileName
        // and addOffset find the task too.
        if (const std::optional<DownloadHistoryRecord> stored = storedRecord(taskId)) {
            m_mapDownloadHistoryInfo.insert(taskId, *stored);
        }
    }
    const auto known = m_mapDownloadHistoryInfo.constFind(taskId);
    if (known == m_mapDownloadHistoryInfo.constEnd()) {
        qInfo() << "m_mapDownloadHistoryInfo size" << m_mapDownloadHistoryInfo.size() << "taskid" << taskId;
        return startAnew(taskId, fileName, hash);
    }
    const QString path = tempFilePath(downloadPath(), known->tempFileName);
    // A stored name that is not a plain file name must be dropped before the path is used, since
    // the code below may delete the file at that path.
    if (path.isEmpty()) {
        return startAnew(taskId, fileName, hash);
    }
    const QFileInfo temp(path);
    // The hash must match, or new bytes would be appended to the start of another content. A
    // symbolic link is refused because its size would be that of a file elsewhere.
    if (temp.isFile() && !temp.isSymLink() && known->hash == hash) {
        // The size on disk is the answer, not the record's offset, so the two may differ without
        // harm to the resume point.
        return temp.size();
    }
    // Frees the old name before startAnew looks for one. If the entry cannot be removed, as with a
    // folder, the search passes on to the next number.
    QFile::remove(path);
    return startAnew(taskId, fileName, hash);
}

// Called with m_mutex held.
qint64 DownloadHistoryInfo::startAnew(quint64 taskId, const QString& fileName, const QString& hash)
{
    // Only the name is taken: the upload creates the file.
    const DownloadHistoryRecord fresh{taskId, fileName, hash,
                                      freeTempName(downloadPath(), fileName, heldTempNames(taskId)), 0};
    // Goes into the map first: the transfer runs on with this record even when the row cannot be
    // saved.
    m_mapDownloadHistoryInfo.insert(taskId, fresh);
    // replaceRecord is also false without a database, and then there is no object to ask for an
    // error.
    if (!replaceRecord(fresh) && m_sqlite) {
        qCWarning(daemonLog).noquote() << m_sqlite->lastError();
    }
    return 0;
}

QString DownloadHistoryInfo::tempFileName(quint64 taskId)
{
    QMutexLocker lock(&m_mutex);
    return m_mapDownloadHistoryInfo.value(taskId).tempFileName;
}

// Does not lock m_mutex, so resumeInfo can call it while holding the mutex.
std::optional<DownloadHistoryRecord> DownloadHistoryInfo::storedRecord(quint64 taskId)
{
    const QVariantList rows = queryRecords(taskCondition(taskId));
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return recordOf(rows.first().toMap());
}

DownloadHistoryRecord DownloadHistoryInfo::record(quint64 taskId)
{
    return storedRecord(taskId).value_or(DownloadHistoryRecord());
}

// Fails when the task already has a row, as taskID is the primary key; replaceRecord overwrites
// that row.
bool DownloadHistoryInfo::insertRecord(const DownloadHistoryRecord& record)
{
    return m_sqlite && m_sqlite->insert(kTable, rowOf(record));
}

bool DownloadHistoryInfo::replaceRecord(const DownloadHistoryRecord& record)
{
    return m_sqlite && m_sqlite->replace(kTable, rowOf(record));
}

bool DownloadHistoryInfo::updateRecord(const DownloadHistoryRecord& record)
{
    QVariantMap values = rowOf(record);
    // The id selects the row in the condition and is therefore not among the values to set.
    values.remove(kTaskId);
    return m_sqlite && m_sqlite->update(kTable, values, taskCondition(record.taskId));
}

// The record in use goes even when the row cannot be deleted; the result speaks of the row alone.
bool DownloadHistoryInfo::deleteRecord(quint64 taskId)
{
    QMutexLocker lock(&m_mutex);
    m_mapDownloadHistoryInfo.remove(taskId);
    return m_sqlite && m_sqlite->remove(kTable, taskCondition(taskId));
}

QVariantList DownloadHistoryInfo::queryRecords(const QVariantMap& conditions)
{
    return m_sqlite ? m_sqlite->select(kTable, conditions) : QVariantList();
}

// Works on the table only, and the records in use stay. Empty conditions are refused by
// SqliteManager::remove, which leaves the rows in place and the reason in the log.
void DownloadHistoryInfo::deleteRecords(const QVariantMap& conditions)
{
    if (m_sqlite && !m_sqlite->remove(kTable, conditions)) {
        qCWarning(daemonLog).noquote() << m_sqlite->lastError();
    }
}

bool DownloadHistoryInfo::removeTask(quint64 taskId)
{
    return deleteRecord(taskId);
}

void DownloadHistoryInfo::addOffset(quint64 taskId, quint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    const auto known = m_mapDownloadHistoryInfo.find(taskId);
    if (known == m_mapDownloadHistoryInfo.end()) {
        qCWarning(daemonLog) << "update offset fail";
        return;
    }
    // bytes is an addition, not a position: calls with 100 and 50 on a new record leave 150 in the
    // map and "150" in the row.
    known->offset += qint64(bytes);
    if (m_sqlite && !m_sqlite->update(kTable, {{kOffset, QString::number(known->offset)}}, taskCondition(taskId))) {
        qCWarning(daemonLog) << "update download offset fail!";
    }
}
