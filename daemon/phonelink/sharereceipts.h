// ShareReceipts: the shares offered to this desktop whose files are arriving: the offer's ticket, the files received
// and the name each share's top folder got here.
#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

class ShareReceipts
{
public:
    // An offer arrived: its ticket and the number of files the sender announced; an earlier receipt of the id goes.
    void add(const QString& taskId, const QString& ticket, int fileCount);
    void remove(const QString& taskId);
    // Whether ticket is the one of the share's offer.
    bool checkTicket(const QString& taskId, const QString& ticket) const;
    // Appends the file; the share is complete when its last byte and its announced number of files arrived.
    bool appendFile(const QString& taskId, const QString& path, bool lastByte);
    // The last file received; "" when none.
    QString lastFile(const QString& taskId) const;
    // The name the share's top folder senderName has here: the one chosen for its first file, else
    // freeName(senderName), which is kept for the share's later files.
    QString topFolder(const QString& taskId, const QString& senderName,
                      const std::function<QString(const QString&)>& freeName);
    // The top folder's name is chosen again for the next file.
    void forgetTopFolder(const QString& taskId);

private:
    struct Receipt
    {
        QStringList files;
        QString ticket;
        int fileCount = 0; // the files the sender announced
    };

    mutable QMutex m_mutex; // covers m_receipts and m_topFolders
    QMap<QString, Receipt> m_receipts;
    // By share id: the name its top folder got here, by the sender's name.
    QMap<QString, QMap<QString, QString>> m_topFolders;
};
