// RecordOperation: statements on the record table that take effect together, and the task id that logs name them.
#pragma once

#include "sqlstatement.h"

#include <QList>
#include <QString>

struct RecordOperation
{
    QString taskId;
    QList<SqlStatement> statements;
};
