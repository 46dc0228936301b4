// DealData: one operation on the transfer-record table, from the dispatcher to the dock's record writer.
#pragma once

#include <QDateTime>
#include <QString>

// Values of DealData.operation, as the record writer applies them to the row of the task id.
namespace DealOperation {
enum : int
{
    QueueItem = 0,      // insert the row: Status "WAIT"
    BeginSending = 1,   // "WAIT" becomes "SENDING"
    Progress = 2,       // Percent = percent
    Succeed = 3,        // Percent 100, Status "SUCCEED"
    Fail = 4,           // Status "FAIL"
    FailUnfinished = 5, // every row not "SUCCEED" fails; reads no field
    ReceiveItem = 6,    // insert the row: Percent 100, Status "SUCCEED"
    RemoveItem = 7,     // delete the row
};
} // namespace DealOperation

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
