// SqliteManagerTestAccess: replaces the transaction start of a SqliteManager in tests.
#pragma once

#include "storage/sqlitemanager.h"

#include <QSqlDatabase>

class SqliteManagerTestAccess
{
public:
    static void failBegin(SqliteManager& sqlite)
    {
        sqlite.m_beginTransaction = [](QSqlDatabase&) { return false; };
    }
};
