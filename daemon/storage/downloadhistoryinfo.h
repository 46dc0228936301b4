// DownloadHistoryInfo: the files the phone is sending to the desktop, so that a transfer can resume.
#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class SqliteManager;

struct DownloadHistoryRecord
{
    quint64 taskId = 0;
    QString fileName;
    QString hash;
    QString tempFileName; // a name inside the receive folder
    qint64 offset = 0;
};

// Rows of "DownloadHistoryTable" in "pairdesk-daemon.db", and the records in use since the daemon started.
class DownloadHistoryInfo : public QObject
{
    Q_OBJECT
public:
    static DownloadHistoryInfo* instance();
    ~DownloadHistoryInfo() override;

    bool isInit() const;
    // name becomes a free "<base>.temp" or "<base>(n).temp" in folder; base is the last component of name
    // without its extension and control characters.
    static void uniqueTempName(const QString& folder, QString& name);
    // As uniqueTempName, also passing over the names that records in use hold; nothing is created.
    QString newTempName(const QString& folder, const QString& fileName);
    // The offset to resume the task's file from: the temporary file's size when it is known with that
    // hash, else 0 with a new temporary name that no other record holds (the file is made by the upload).
    qint64 resumeInfo(quint64 taskId, const QString& fileName, const QString& hash);
    // Empty when the task is not in use in this process.
    QString tempFileName(quint64 taskId);

    DownloadHistoryRecord record(quint64 taskId);
    bool insertRecord(const DownloadHistoryRecord& record);
    bool updateRecord(const DownloadHistoryRecord& record);
    // Forgets the task: its row and its record in use.
    bool deleteRecord(quint64 taskId);
    QVariantList queryRecords(const QVariantMap& conditions);
    void deleteRecords(const QVariantMap& conditions);
    bool removeTask(quint64 taskId);
    void addOffset(quint64 taskId, quint64 bytes);

private:
    DownloadHistoryInfo();
    bool init();
    std::optional<DownloadHistoryRecord> storedRecord(quint64 taskId);
    bool replaceRecord(const DownloadHistoryRecord& record);
    qint64 startAnew(quint64 taskId, const QString& fileName, const QString& hash);
    static QString freeTempName(const QString& folder, const QString& fileName, const QSet<QString>& held);
    // The temporary names of the records in use, but the one of exceptTaskId.
    QSet<QString> heldTempNames(quint64 exceptTaskId) const;

    std::unique_ptr<SqliteManager> m_sqlite;
    bool m_initialised = false;
    QMutex m_mutex; // covers m_mapDownloadHistoryInfo and the temporary names that resumeInfo reserves
    QMap<quint64, DownloadHistoryRecord> m_mapDownloadHistoryInfo;
};
