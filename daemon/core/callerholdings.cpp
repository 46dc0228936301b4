// CallerHoldings: the holder of each kept item, the items of each caller, and the drop of a caller that left.
#include "callerholdings.h"

#include "utils/daemonsettings.h"

#include <QDebug>
#include <QTimer>

namespace {

// Dropped callers kept for the refusal of their late calls: those of the newest ones are the calls still on the way.
constexpr int kDroppedCallersKept = 4096;

} // namespace

CallerHoldings::CallerHoldings(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_watch(bus, this)
{
    connect(&m_watch, &BusCallerWatch::left, this, &CallerHoldings::callerLeft);
}

bool CallerHoldings::hold(Kind kind, const QString& key, const QString& caller)
{
    if (m_dropped.contains(caller)) {
        return false;
    }
    const Item item{kind, key};
    const auto holder = m_holderOf.constFind(item);
    // A caller going on with its own item keeps its entry and its watch. Without this return, a
    // caller with one item would have its watch ended and begun again for each file.
    if (holder != m_holderOf.constEnd() && *holder == caller) {
        return true;
    }
    // This must come before the insert, because unhold finds the former holder through m_holderOf.
    // For an empty caller it is the whole work: the item then has no holder and can't be
    // abandoned.
    unhold(item);
    if (caller.isEmpty()) {
        return true;
    }
    m_holderOf.insert(item, caller);
    QSet<Item>& items = m_itemsOf[caller];
    items.insert(item);
    // The first item starts the watch, later ones share it. A caller in its grace is still
    // watched, as unhold leaves its watch alone, so going from one item to none and back to one
    // needs no second watch.
    if (items.size() == 1 && !m_leaving.contains(caller)) {
        m_watch.watch(caller);
    }
    return true;
}

void CallerHoldings::release(Kind kind, const QString& key)
{
    unhold({kind, key});
}

bool CallerHoldings::isDropped(const QString& caller) const
{
    return m_dropped.contains(caller);
}

void CallerHoldings::callerLeft(const QString& caller)
{
    // One grace per caller: a second notice of the same leaving starts no second timer.
    if (m_leaving.contains(caller) || m_dropped.contains(caller)) {
        return;
    }
    m_leaving.insert(caller);
    QTimer::singleShot(DaemonSettings::instance().batchCallerGoneMs(), this, [this, caller] { dropCaller(caller); });
}

void CallerHoldings::dropCaller(const QString& caller)
{
    m_leaving.remove(caller);
    rememberDropped(caller);
    m_watch.unwatch(caller);
    // Both maps are cleared before any signal goes out. A slot may call release for the same item,
    // as BatchSenders does while it drops a batch; it then finds no holder and returns.
    const QSet<Item> items = m_itemsOf.take(caller);
    for (const Item& item : items) {
        m_holderOf.remove(item);
    }
    if (!items.isEmpty()) {
        qInfo().noquote() << QStringLiteral("%1 left the bus; what it kept unfinished goes: %2 batches or lists")
                                 .arg(caller)
                                 .arg(items.size());
    }
    for (const Item& item : items) {
        emit abandoned(item.first, item.second);
    }
}

void CallerHoldings::unhold(const Item& item)
{
    const QString caller = m_holderOf.take(item);
    if (caller.isEmpty()) {
        return;
    }
    const auto items = m_itemsOf.find(caller);
    if (items == m_itemsOf.end()) {
        return;
    }
    items->remove(item);
    // A leaving caller keeps even an empty set until dropCaller takes it and ends the watch.
    if (items->isEmpty() && !m_leaving.contains(caller)) {
        m_itemsOf.erase(items);
        m_watch.unwatch(caller);
    }
}

void CallerHoldings::rememberDropped(const QString& caller)
{
    if (m_droppedOrder.size() >= kDroppedCallersKept) {
        m_dropped.remove(m_droppedOrder.dequeue());
    }
    m_dropped.insert(caller);
    m_droppedOrder.enqueue(caller);
}
