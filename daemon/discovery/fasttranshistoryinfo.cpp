// FastTransHistoryInfo: the peer history table and its rows.
#include "fasttranshistoryinfo.h"

#include "storage/sqlitemanager.h"
#include "utils/paths.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

namespace {

const QString kTable = QStringLiteral("FastTransHistoryTable");
const QString kHostId = QStringLiteral("HostId");
const QString kDevType = QStringLiteral("DevType");
const QString kDevName = QStringLiteral("DevName");
const QString kTime = QStringLiteral("time");

// Local time whose text order is time order.
QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd:hhmmss"));
}

} // namespace

FastTransHistoryInfo* FastTransHistoryInfo::instance()
{
    static FastTransHistoryInfo store;
    return &store;
}

FastTransHistoryInfo::FastTransHistoryInfo(QObject* parent) : QObject(parent)
{
    m_isOpen = init();
}

FastTransHistoryInfo::~FastTransHistoryInfo() = default;

bool FastTransHistoryInfo::init()
{
    const QString folder = dataFolderPath();
    if (!QFileInfo(folder).isDir()) {
        qInfo().noquote() << "FastTransHistoryInfo: no data folder" << folder;
        return false;
    }
    m_sqlite.reset(new SqliteManager);
    m_sqlite->setDatabase(folder + QStringLiteral("pairdesk-daemon.db"), QStringLiteral("pairdesk-daemon.fasttrans"));
    const QString text = QStringLiteral("TEXT");
    return m_sqlite->ensureTable(kTable, {SqliteManager::columnDescription(kHostId, text, true, true),
                                          SqliteManager::columnDescription(kDevType, text, false, true),
                                          SqliteManager::columnDescription(kDevName, text, false, true),
                                          SqliteManager::columnDescription(kTime, text, false, true)});
}

bool FastTransHistoryInfo::isOpen() const
{
    return m_isOpen;
}

bool FastTransHistoryInfo::addHost(const QString& hostId, const QString& devType, const QString& devName)
{
    return m_isOpen && m_sqlite->replace(
                           kTable, {{kHostId, hostId}, {kDevType, devType}, {kDevName, devName}, {kTime, timeStamp()}});
}

QStringList FastTransHistoryInfo::hostIdList()
{
    QStringList ids;
    if (!m_isOpen) {
        return ids;
    }
    for (const QVariant& row : m_sqlite->select(kTable, {}, kTime)) {
        ids << row.toMap().value(kHostId).toString();
    }
    return ids;
}
