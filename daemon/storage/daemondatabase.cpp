// The daemon's database file and the tables of its stores.
#include "daemondatabase.h"

#include "utils/paths.h"

#include <QDebug>
#include <QFileInfo>

// Opens the daemon's database for one store and makes its table, with two stages of failure:
// without the data folder sqlite stays null, while a table that cannot be made gives a usable
// sqlite with ready false.
DaemonTable openDaemonTable(const QString& owner, const QString& connectionName, const QString& table,
                            const QStringList& columns)
{
    DaemonTable opened;
    const QString folder = dataFolderPath();
    if (!QFileInfo(folder).isDir()) {
        qInfo().noquote() << owner + QStringLiteral(": no data folder") << folder;
        return opened;
    }
    opened.sqlite.reset(new SqliteManager);
    opened.sqlite->setDatabase(folder + QStringLiteral("pairdesk-daemon.db"), connectionName);
    QVariantList descriptions;
    for (const QString& column : columns) {
        // descriptions is empty only for the first column, which makes that one the primary key.
        descriptions << SqliteManager::columnDescription(column, QStringLiteral("TEXT"), descriptions.isEmpty(), true);
    }
    opened.ready = opened.sqlite->ensureTable(table, descriptions);
    return opened;
}
