// PendingTexts: a count and a byte total under one lock.
#include "pendingtexts.h"

#include <QMutexLocker>

bool PendingTexts::take(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    if (m_texts >= m_maxTexts || m_bytes + bytes > m_maxBytes) {
        return false;
    }
    ++m_texts;
    m_bytes += bytes;
    return true;
}

void PendingTexts::giveBack(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    --m_texts;
    m_bytes -= bytes;
}
