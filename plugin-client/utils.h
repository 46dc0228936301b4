// Utils: the plug-ins' process-wide services: the transfer-record store and the connected phone's identity.
#pragma once

#include "sqlmanager.h"
#include "sqlstatement.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QVariantMap>

class Utils : public QObject
{
    Q_OBJECT

public:
    // Made on the first call, from any thread; the first call also creates the data folder.
    static Utils* instance();

    // Record store, on the table named by setTableName or createTable; safe from any thread.
    QStringList getTableList();
    void setTableName(const QString& name);
    bool createTable(const QString& name);
    // Drops and recreates the table when it lacks the account column; a table that cannot be read is kept.
    void checkColumnName();
    // Drops the table and creates it again, empty.
    void clearData();
    bool openDB();
    bool insertData(SqlStatement& out, const QString& taskId, const QString& tesselId, const QString& sender,
                    const QString& type, const QString& info, quint64 size, const QDateTime& time, int percent,
                    const QString& status);
    bool updateData(SqlStatement& out, const QVariantMap& set, const QVariantMap& conditions);
    // Deletes at once; on success out gets the statement too.
    bool deleteData(SqlStatement& out, const QVariantMap& conditions);
    // Rows of the current phone account only: the condition TesselId = the account id is always added.
    QList<QVariant> selectData(QVariantMap conditions, const QVariantMap& order);
    // One transaction; the first failure rolls the whole list back.
    bool dealDB(const QList<SqlStatement>& statements);

    // The connected phone: its name as reported, that name as a folder name, and its account id.
    void setMobileName(const QString& name);
    QString getRealMobileName() const;
    QString getFilterMobileName();
    void setMobileTesselId(const QString& id);
    QString getRealMobileTesselId() const;

private:
    Utils();
    QString tableName() const;

    mutable QMutex m_stateMutex; // covers m_name, m_mobileName, m_mobileTesselId and m_tableName
    QString m_name;
    QString m_mobileName;
    QString m_mobileTesselId;
    QString m_tableName;

    QString m_dbName;
    SQLManager m_recordSqlManager;
};
