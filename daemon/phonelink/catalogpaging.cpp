// CatalogPaging: page numbers and collected items by context, under one lock.
#include "catalogpaging.h"

// Keeps, for each context, the next page to ask, the items not yet handed over and the bytes
// received. Every method takes the one lock, so calls from several threads do not mix.
void CatalogPaging::start(quint64 context)
{
    QMutexLocker lock(&m_mutex);
    m_pages[context] = 1;
}

int CatalogPaging::page(quint64 context) const
{
    QMutexLocker lock(&m_mutex);
    // An unknown context reads as 0, which no running listing has, and gets no entry.
    return m_pages.value(context);
}

qint64 CatalogPaging::addItems(quint64 context, const QStringList& items, qint64 replyBytes)
{
    QMutexLocker lock(&m_mutex);
    QStringList& collected = m_items[context];
    qint64& bytes = m_bytes[context];
    // Page 1 begins a new listing, so leftovers of an earlier one under this context are dropped.
    if (m_pages.value(context) == 1) {
        collected.clear();
        bytes = 0;
    }
    collected += items;
    bytes += replyBytes;
    return bytes;
}

QStringList CatalogPaging::finishPage(quint64 context, bool last)
{
    QMutexLocker lock(&m_mutex);
    if (last) {
        m_pages.remove(context);
        m_bytes.remove(context);
    } else {
        ++m_pages[context];
    }
    // take also removes the items, so each page is handed over once while the byte total runs on.
    return m_items.take(context);
}

void CatalogPaging::forget(quint64 context)
{
    QMutexLocker lock(&m_mutex);
    m_pages.remove(context);
    m_items.remove(context);
    m_bytes.remove(context);
}
