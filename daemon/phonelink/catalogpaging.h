// CatalogPaging: the phone listings in progress, by the context of their view: the page each asks next, the items of
// the page being handled and the bytes of the replies so far.
#pragma once

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class CatalogPaging
{
public:
    // A listing of the context starts at page 1.
    void start(quint64 context);
    // The page the context's listing asks next; 0 when no listing runs.
    int page(quint64 context) const;
    // Appends the items of a reply of replyBytes to the page being handled; page 1 starts from none. The bytes of
    // the listing's replies so far.
    qint64 addItems(quint64 context, const QStringList& items, qint64 replyBytes);
    // Takes the collected items of the page out and moves to the next page, or, after the last, ends the listing.
    QStringList finishPage(quint64 context, bool last);
    void forget(quint64 context);

private:
    mutable QMutex m_mutex; // covers m_pages, m_items and m_bytes
    QHash<quint64, int> m_pages;
    QHash<quint64, QStringList> m_items;
    QHash<quint64, qint64> m_bytes;
};
