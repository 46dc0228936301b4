// transferResultOf: a TransferResult built from the fields a result uses; the others stay empty or 0.
#pragma once

#include "transferresult.h"

inline TransferResult transferResultOf(const QString& code, const QString& info = QString(), quint64 size = 0,
                                       quint64 taskId = 0, quint8 type = TransferType::Other)
{
    TransferResult result;
    result.type = type;
    result.info = info;
    result.code = code;
    result.size = size;
    result.taskId = taskId;
    return result;
}

// A progress result: the percent of taskId's transfer, with the file it is at.
inline TransferResult progressResultOf(const QString& code, const QString& info, quint64 taskId, int progress)
{
    TransferResult result = transferResultOf(code, info, 0, taskId);
    result.progress = progress;
    return result;
}
