// CallerHoldings: what the daemon keeps for its bus callers between their calls (folder batches, copy batches,
// fast-transfer lists), by caller, and its release when the caller leaves the bus.
#pragma once

#include "buscallerwatch.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QSet>
#include <QString>

// A caller's holdings outlive its calls: one that left the bus would leave them kept until the daemon ends. A caller
// seen leaving keeps them for timers/batchCallerGoneMs more, as another caller may go on with them (a script may make
// each call from a connection of its own); then it is dropped once: whatever it still holds is released in one go,
// and its later calls are to be refused without further work. A unique bus name is never given again.
class CallerHoldings : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        FolderBatch,
        CopyBatch,
        FastTransList
    };

    CallerHoldings(const QDBusConnection& bus, QObject* parent);

    // caller holds the item now, taken from whoever held it; an empty caller is this process, which never leaves.
    // False, holding nothing, when caller was dropped already.
    bool hold(Kind kind, const QString& key, const QString& caller);
    // The item ended (complete, cancelled or dropped): nobody holds it any more.
    void release(Kind kind, const QString& key);
    // Whether caller left the bus and was dropped.
    bool isDropped(const QString& caller) const;

signals:
    // The item's caller left the bus and nobody went on with it.
    void abandoned(CallerHoldings::Kind kind, const QString& key);

private:
    using Item = QPair<Kind, QString>;

    void callerLeft(const QString& caller);
    void dropCaller(const QString& caller);
    // Takes the item from its holder's set, and ends the watch of a holder that holds nothing more.
    void unhold(const Item& item);
    void rememberDropped(const QString& caller);

    BusCallerWatch m_watch;
    QHash<Item, QString> m_holderOf;
    QHash<QString, QSet<Item>> m_itemsOf;
    // Callers seen leaving, whose grace runs.
    QSet<QString> m_leaving;
    // Dropped callers, oldest first; at most kDroppedCallersKept of them.
    QSet<QString> m_dropped;
    QQueue<QString> m_droppedOrder;
};

inline uint qHash(CallerHoldings::Kind kind, uint seed = 0)
{
    return ::qHash(int(kind), seed);
}
