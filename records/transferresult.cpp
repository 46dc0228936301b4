// TransferResult marshalling and registration.
#include "transferresult.h"

#include <QDBusMetaType>

// Compares transfer results and carries them over D-Bus, where fields are matched by position, so
// both stream operators must keep the same six fields in the same order.
bool TransferResult::operator==(const TransferResult& other) const
{
    return type == other.type && info == other.info && code == other.code && size == other.size &&
           taskId == other.taskId && progress == other.progress;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TransferResult& result)
{
    argument.beginStructure();
    // The casts choose the overloads that write t, t and i of the signature.
    argument << result.type << result.info << result.code << qulonglong(result.size) << qulonglong(result.taskId)
             << qint32(result.progress);
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TransferResult& result)
{
    // The reader needs variables of the exact wire types, so the numbers pass through these
    // locals.
    qulonglong size = 0;
    qulonglong taskId = 0;
    qint32 progress = 0;
    argument.beginStructure();
    argument >> result.type >> result.info >> result.code >> size >> taskId >> progress;
    argument.endStructure();
    result.size = size;
    result.taskId = taskId;
    result.progress = progress;
    return argument;
}

void registerTransferResultType()
{
    qRegisterMetaType<TransferResult>("TransferResult");
    qDBusRegisterMetaType<TransferResult>();
}
