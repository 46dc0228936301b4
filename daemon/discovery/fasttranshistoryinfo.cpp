// FastTransHistoryInfo: the peer history table and its rows.
#include "fasttranshistoryinfo.h"

#include "storage/daemondatabase.h"

#include <QDateTime>

namespace {

// Keeps the peer history in one database table and reads it back as a list of host ids. The
// constructor opens the table once and stores the outcome in m_isOpen. Both addHost and hostIdList
// test that flag before touching m_sqlite, so after a failed open they give false and an empty
// list.
const QString kTable = QStringLiteral("FastTransHistoryTable");
const QString kHostId = QStringLiteral("HostId");
const QString kDevType = QStringLiteral("DevType");
const QString kDevName = QStringLiteral("DevName");
const QString kTime = QStringLiteral("time");

// Local time whose text order is time order.
QString timeStamp()
{
    // MM is the month, mm the minutes and hh the 24-hour clock; the fixed widths make 090702 sort
    // before 101500.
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
    DaemonTable opened =
        openDaemonTable(QStringLiteral("FastTransHistoryInfo"), QStringLiteral("pairdesk-daemon.fasttrans"), kTable,
                        {kHostId, kDevType, kDevName, kTime});
    // Kept even when ready is false, so m_isOpen and not the pointer tells whether the table can
    // be used.
    m_sqlite = std::move(opened.sqlite);
    return opened.ready;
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
