// ShareReceipts: receipts and top folder names by share id, under one lock.
#include "sharereceipts.h"

#include "utils/crypto.h"

void ShareReceipts::add(const QString& taskId, const QString& ticket, int fileCount)
{
    QMutexLocker lock(&m_mutex);
    // The new receipt starts without files, and the top folder's name is dropped too, so a
    // repeated offer does not write on into the earlier one's folder.
    m_receipts[taskId] = {QStringList(), ticket, fileCount};
    m_topFolders.remove(taskId);
}

void ShareReceipts::remove(const QString& taskId)
{
    QMutexLocker lock(&m_mutex);
    m_receipts.remove(taskId);
    m_topFolders.remove(taskId);
}

bool ShareReceipts::checkTicket(const QString& taskId, const QString& ticket) const
{
    QMutexLocker lock(&m_mutex);
    const auto receipt = m_receipts.constFind(taskId);
    // An empty ticket never matches, even when the offer itself came without one.
    return receipt != m_receipts.cend() && !ticket.isEmpty() &&
           constantTimeEquals(receipt->ticket.toUtf8(), ticket.toUtf8());
}

bool ShareReceipts::appendFile(const QString& taskId, const QString& path, bool lastByte)
{
    QMutexLocker lock(&m_mutex);
    const auto receipt = m_receipts.find(taskId);
    if (receipt == m_receipts.end()) {
        return false;
    }
    receipt->files.append(path);
    // Both conditions are needed: with 3 files announced, a last byte on the second file does not
    // complete the share.
    return lastByte && receipt->files.size() >= receipt->fileCount;
}

QString ShareReceipts::lastFile(const QString& taskId) const
{
    QMutexLocker lock(&m_mutex);
    const QStringList files = m_receipts.value(taskId).files;
    // Without files the index is -1, for which value() gives "".
    return files.value(files.size() - 1);
}

QString ShareReceipts::topFolder(const QString& taskId, const QString& senderName,
                                 const std::function<QString(const QString&)>& freeName)
{
    QMutexLocker lock(&m_mutex);
    QString top = m_topFolders.value(taskId).value(senderName);
    if (top.isEmpty()) {
        // Called with the lock held, so two files of a share cannot choose different names;
        // freeName must not call back into this object.
        top = freeName(senderName);
        // Replaces the share's whole entry: one sender name is remembered at a time.
        m_topFolders[taskId] = {{senderName, top}};
    }
    return top;
}

void ShareReceipts::forgetTopFolder(const QString& taskId)
{
    QMutexLocker lock(&m_mutex);
    m_topFolders.remove(taskId);
}
