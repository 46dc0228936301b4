// OperateTransmissionRecordDBThread: reads the stored transfer records of the current phone account for the
// history panel, off the GUI thread.
#pragma once

#include "transmissiondatainfo.h"

#include <QList>
#include <QThread>
#include <QVariantList>

class OperateTransmissionRecordDBThread : public QThread
{
    Q_OBJECT

public:
    explicit OperateTransmissionRecordDBThread(QObject* parent = nullptr);

    // One read: sig_DBData with every row, then sig_checkDBData with the newest ones when there is any.
    void checkDataFromDB();

signals:
    // Every row of the record table, oldest first; also when there is none.
    void sig_DBData(const QVariantList& rows);
    // The newest rows (at most 9), oldest first, and their number; only when there is at least one.
    void sig_checkDBData(const QList<TransmissionDataInfo>& list, int count);

protected:
    void run() override;
};
