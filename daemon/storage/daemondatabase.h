// The daemon's own database "pairdesk-daemon.db" in the data folder.
#pragma once

#include "sqlitemanager.h"

#include <QStringList>

#include <memory>

struct DaemonTable
{
    std::unique_ptr<SqliteManager> sqlite; // null without the data folder
    bool ready = false;                    // the table is in the file
};

// Opens the file on connectionName and makes table unless present: TEXT columns, all required, the first one the
// primary key. owner names the store in the log.
DaemonTable openDaemonTable(const QString& owner, const QString& connectionName, const QString& table,
                            const QStringList& columns);
