// HistoryRecordIds: the rows that wait for the dock's record of an item from the phone, and the rows without one.
#include "historyrecordids.h"

#include "clientsettings.h"
#include "history/qnchatmessage.h"
#include "recordstorethread.h"
#include "transmissiondatainfo.h"
#include "utils.h"

#include <algorithm>

// Polls the record table until the waiting rows have an id or have waited too long. awaitReceived
// queues a row and starts the timer, lookUp sends copies of the search terms to the reader thread,
// and lookedUp takes the answer back on this object's thread, where settle hands out the ids. The
// timer is single-shot and is started again only after an answer, so look-ups do not overlap.
// recordOf answers from the same queue and set.
HistoryRecordIds::HistoryRecordIds(std::function<bool(const QString&)> isClaimed, RecordStoreThread* reader,
                                   QObject* parent)
    : QObject(parent), m_isClaimed(std::move(isClaimed)), m_reader(reader)
{
    m_lookupTimer.setSingleShot(true);
    m_lookupTimer.setInterval(ClientSettings::instance().historyRecordLookupMs());
    connect(&m_lookupTimer, &QTimer::timeout, this, &HistoryRecordIds::lookUp);
}

HistoryRecordIds::~HistoryRecordIds() = default;

void HistoryRecordIds::awaitReceived(QNChatMessage* row, quint64 phoneId, const QString& account, const QString& type,
                                     const QString& info)
{
    Waiting waiting{row, false, phoneId, account, type, info, {}};
    // The wait counts from the row's arrival, not from its first look-up.
    waiting.since.start();
    m_waiting.append(waiting);
    // During a look-up the timer is left to lookedUp. A running timer is not restarted, or a
    // steady flow of new rows would keep putting the look-up off.
    if (!m_lookingUp && !m_lookupTimer.isActive()) {
        m_lookupTimer.start();
    }
}

void HistoryRecordIds::markWithoutRecord(const QNChatMessage* row)
{
    // The set holds bare addresses, so a row must be taken out by rowDeleted, forget or clear
    // before another row can get the same address.
    m_withoutRecord.insert(row);
}

std::optional<quint64> HistoryRecordIds::recordOf(const QNChatMessage* row) const
{
    if (indexOf(row) >= 0 || m_withoutRecord.contains(row)) {
        return std::nullopt;
    }
    return row->m_taskId;
}

void HistoryRecordIds::rowDeleted(const QNChatMessage* row)
{
    m_withoutRecord.remove(row);
    const int index = indexOf(row);
    if (index >= 0) {
        // The entry keeps its place in the queue, so that its record goes to recordOfDeletedRow
        // and not to a later row with the same content. indexOf passes over deleted entries, so a
        // second call changes nothing.
        m_waiting[index].row = nullptr;
        m_waiting[index].deleted = true;
    }
}

const QNChatMessage* HistoryRecordIds::waitingRowSentAs(quint64 phoneId) const
{
    for (const Waiting& waiting : m_waiting) {
        if (!waiting.deleted && waiting.row && waiting.phoneId == phoneId) {
            return waiting.row;
        }
    }
    return nullptr;
}

void HistoryRecordIds::forget(const QNChatMessage* row)
{
    m_withoutRecord.remove(row);
    const int index = indexOf(row);
    if (index >= 0) {
        m_waiting.removeAt(index);
    }
}

void HistoryRecordIds::clear()
{
    m_waiting.clear();
    m_withoutRecord.clear();
    m_lookupTimer.stop();
    // m_lookingUp stays as it is: a job still out resets it in lookedUp, which then starts the
    // timer for rows that came after the clear.
    ++m_generation;
}

int HistoryRecordIds::indexOf(const QNChatMessage* row) const
{
    for (int i = 0; i < m_waiting.size(); ++i) {
        if (!m_waiting.at(i).deleted && m_waiting.at(i).row == row) {
            return i;
        }
    }
    return -1;
}

// The rows' candidates are read on the panel's reader thread; the answer comes back queued.
void HistoryRecordIds::lookUp()
{
    if (m_waiting.isEmpty()) {
        return;
    }
    struct Query
    {
        QString account;
        QString type;
        QString info;
    };
    QList<Query> queries;
    for (const Waiting& waiting : qAsConst(m_waiting)) {
        queries.append(Query{waiting.account, waiting.type, waiting.info});
    }
    m_lookingUp = true;
    const int generation = m_generation;
    m_reader->post([this, queries, generation] {
        QList<QStringList> ids;
        for (const Query& query : queries) {
            QStringList found;
            const QVariantMap conditions{{QStringLiteral("Type"), query.type},
                                         {QStringLiteral("Info"), query.info},
                                         {QStringLiteral("Sender!="), QString()}};
            for (const QVariant& row : Utils::instance()->selectAccountData(query.account, conditions, {})) {
                found.append(row.toMap().value(QStringLiteral("TaskId")).toString());
            }
            // An empty result is appended too, so that ids[i] answers queries[i].
            ids.append(found);
        }
        QMetaObject::invokeMethod(
            this, [this, ids, generation] { lookedUp(ids, generation); }, Qt::QueuedConnection);
    });
}

void HistoryRecordIds::lookedUp(const QList<QStringList>& ids, int generation)
{
    m_lookingUp = false;
    if (generation == m_generation) {
        settle(ids);
    }
    // Also reached after a dropped answer. Polling ends when no row is left, and awaitReceived
    // starts it again.
    if (!m_waiting.isEmpty()) {
        m_lookupTimer.start();
    }
}

// In arrival order: a row whose record is not written yet holds the later ones back, so that each takes the record
// written for it; past its wait it stands for no record and the others go on.
void HistoryRecordIds::settle(const QList<QStringList>& ids)
{
    // Rows with the same type and info get the same candidates. With 7 and 9 free and no phone id
    // among them, the first row takes 7, and this set leaves 9 to the second.
    QSet<QString> taken;
    const qint64 waitMs = ClientSettings::instance().historyRecordWaitMs();
    QList<Waiting> still;
    bool heldBack = false;
    for (int i = 0; i < m_waiting.size(); ++i) {
        const Waiting& waiting = m_waiting.at(i);
        // Rows that arrived during the look-up lie past the end of ids and stay for the next
        // round. If rows 0, 1 and 2 wait, and only row 1 has a candidate, row 0 holds both others
        // back until its own wait is over.
        const std::optional<QString> id = heldBack || i >= ids.size() ? std::nullopt : pick(waiting, ids.at(i), taken);
        if (id) {
            taken.insert(*id);
            found(waiting, *id);
        } else if (!heldBack && i < ids.size() && waiting.since.elapsed() >= waitMs) {
            if (waiting.row) {
                m_withoutRecord.insert(waiting.row);
            }
        } else {
            heldBack = true;
            still.append(waiting);
        }
    }
    // Slots connected directly have run inside the loop, so they must not change m_waiting; until
    // this line recordOf still answers nothing for a row that just took its id.
    m_waiting = still;
}

// The phone's id when the record kept it, else the oldest of the fresh ids: the writer raises each above the last.
std::optional<QString> HistoryRecordIds::pick(const Waiting& waiting, const QStringList& ids,
                                              const QSet<QString>& taken) const
{
    QStringList free;
    for (const QString& id : ids) {
        if (recordIdOf(id) && !taken.contains(id) && !m_isClaimed(id)) {
            free.append(id);
        }
    }
    if (free.isEmpty()) {
        return std::nullopt;
    }
    const QString phoneId = QString::number(waiting.phoneId);
    if (waiting.phoneId != 0 && free.contains(phoneId)) {
        return phoneId;
    }
    // Compared as numbers, since as text "10" would come before "9". The list is not empty here,
    // so the result can be dereferenced.
    return *std::min_element(free.cbegin(), free.cend(), [](const QString& left, const QString& right) {
        return left.toULongLong() < right.toULongLong();
    });
}

// A row destroyed without rowDeleted matches neither case: its id is used up for this round and no
// signal is sent.
void HistoryRecordIds::found(const Waiting& waiting, const QString& id)
{
    if (waiting.deleted) {
        emit recordOfDeletedRow(id.toULongLong());
    } else if (waiting.row) {
        emit rowTookRecord(waiting.row, id.toULongLong());
    }
}
