// topLevelIniValues: one pass over the lines, sections switching top level off and on.
#include "inivalues.h"

#include <QTextStream>

QHash<QString, QString> topLevelIniValues(QIODevice& file)
{
    QHash<QString, QString> values;
    bool topLevel = true;
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            topLevel = line == QLatin1String("[General]");
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // The first "=" splits the line, so a value may hold more of them; above 0 also drops
        // lines without "=" (-1) or without a key (0). Trimming precedes the quote removal, so
        // blanks inside quotes stay.
        if (topLevel && equals > 0) {
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed().remove(QLatin1Char('"')));
        }
    }
    return values;
}
