// SqlStatement: one SQL statement and the values bound to its placeholders, built now and run later.
#pragma once

#include <QString>
#include <QVariantList>

struct SqlStatement
{
    QString text;        // one positional placeholder per value
    QVariantList values; // bound in placeholder order
};
