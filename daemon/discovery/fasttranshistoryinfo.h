// FastTransHistoryInfo: the peers this desktop has sent to by fast transfer, newest first.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class SqliteManager;

// One row per peer in "FastTransHistoryTable" of "pairdesk-daemon.db"; opened once, never reopened.
class FastTransHistoryInfo : public QObject
{
public:
    static FastTransHistoryInfo* instance();
    explicit FastTransHistoryInfo(QObject* parent = nullptr);
    ~FastTransHistoryInfo() override;

    bool isOpen() const;
    // Stores the peer with the current local time, replacing an earlier row of the same host id.
    bool addHost(const QString& hostId, const QString& devType, const QString& devName);
    // Every stored host id, most recently resolved first.
    QStringList hostIdList();

private:
    bool init();

    std::unique_ptr<SqliteManager> m_sqlite;
    bool m_isOpen = false;
};
