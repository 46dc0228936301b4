// DealData: one operation on the transfer-record table, from the dispatcher to the dock's record writer.
#pragma once

#include <QDateTime>
#include <QString>

struct DealData
{
    quint64 taskId = 0;
    QString sender;    // empty: this computer sent the item
    int operation = 0; // 0 to 7; any other value changes nothing
    QString type;
    QString info;
    quint64 size = 0;
    QDateTime time;
    int percent = 0;
};
