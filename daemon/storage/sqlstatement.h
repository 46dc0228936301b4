// SqlStatement: one SQL statement and the values bound to its placeholders, in order.
#pragma once

#include <QString>
#include <QVariantList>

struct SqlStatement
{
    QString text;
    QVariantList values;
};
