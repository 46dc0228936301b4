// HistoryRecordIds: which record of the record table each row of a history panel stands for.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QNChatMessage;
class RecordStoreThread;

// A row's m_taskId is its record's id, except for two kinds of rows kept here. An item from the phone is stored by
// the dock's writer, in another process, under the phone's id unless that is 0 or taken, else under a fresh id: its
// row waits until that record is found in the table (read off the GUI thread), then takes the record's id. A row
// whose record never comes, or whose stored id is no number, stands for no record.
class HistoryRecordIds : public QObject
{
    Q_OBJECT

public:
    // isClaimed: whether a row of the panel or a stored row already stands for the record of that id. reader: the
    // panel's reader thread, which looks the records up.
    HistoryRecordIds(std::function<bool(const QString&)> isClaimed, RecordStoreThread* reader, QObject* parent);
    ~HistoryRecordIds() override;

    // A live row of an item from the phone of the account, sent under phoneId (0: none).
    void awaitReceived(QNChatMessage* row, quint64 phoneId, const QString& account, const QString& type,
                       const QString& info);
    void markWithoutRecord(const QNChatMessage* row);
    // The record row stands for; nothing while it waits or when it has none.
    std::optional<quint64> recordOf(const QNChatMessage* row) const;
    // The user deleted row: a record found for it later is reported by recordOfDeletedRow.
    void rowDeleted(const QNChatMessage* row);
    // The first row that waits and came under phoneId, or nullptr.
    const QNChatMessage* waitingRowSentAs(quint64 phoneId) const;
    // row went with its record: nothing is looked for it any more.
    void forget(const QNChatMessage* row);
    // Every row went: nothing is looked for any more.
    void clear();

signals:
    // The record of a row that the user deleted while it waited.
    void recordOfDeletedRow(quint64 id);
    // The record of a waiting row was found: the row takes id as its m_taskId.
    void rowTookRecord(QNChatMessage* row, quint64 id);

private:
    struct Waiting
    {
        QPointer<QNChatMessage> row; // null once the row is gone
        bool deleted = false;
        quint64 phoneId = 0;
        QString account;
        QString type;
        QString info;
        QElapsedTimer since;
    };

    void lookUp();
    void lookedUp(const QList<QStringList>& ids, int generation);
    // ids[i]: the ids of the records that may be the one of m_waiting[i].
    void settle(const QList<QStringList>& ids);
    // taken: the ids that rows took in this settling.
    std::optional<QString> pick(const Waiting& waiting, const QStringList& ids, const QSet<QString>& taken) const;
    void found(const Waiting& waiting, const QString& id);
    int indexOf(const QNChatMessage* row) const;

    std::function<bool(const QString&)> m_isClaimed;
    RecordStoreThread* m_reader;
    QList<Waiting> m_waiting; // in arrival order, the order in which the dock writes them
    QSet<const QNChatMessage*> m_withoutRecord;
    QTimer m_lookupTimer;
    bool m_lookingUp = false;
    // Answers of a look-up that started before a clear are dropped.
    int m_generation = 0;
};
