// CatalogPaging: page numbers and collected items by context, under one lock.
#include "catalogpaging.h"

void CatalogPaging::start(quint64 context)
{
    QMutexLocker lock(&m_mutex);
    m_pages[context] = 1;
}

int CatalogPaging::page(quint64 context) const
{
    QMutexLocker lock(&m_mutex);
    return m_pages.value(context);
}

void CatalogPaging::addItems(quint64 context, const QStringList& items)
{
    QMutexLocker lock(&m_mutex);
    QStringList& collected = m_items[context];
    if (m_pages.value(context) == 1) {
        collected.clear();
    }
    collected += items;
}

QStringList CatalogPaging::finishPage(quint64 context, bool last)
{
    QMutexLocker lock(&m_mutex);
    if (last) {
        m_pages.remove(context);
    } else {
        ++m_pages[context];
    }
    return m_items.take(context);
}

void CatalogPaging::forget(quint64 context)
{
    QMutexLocker lock(&m_mutex);
    m_pages.remove(context);
    m_items.remove(context);
}
