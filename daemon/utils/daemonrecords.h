// Value records the daemon's threads hand to each other through queued signals.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

// One job for a RoTransService queue.
struct FileTask
{
    quint64 taskId = 0;
    int type = 0;
    QVariant arg1;
    QVariant arg2;
    quint64 context = 0;
    QVariant arg3;
};

// Outcome of a task on a file the desktop opened from the phone.
struct CacheResult
{
    int type = 0;
    QString code;
    QString localFile;
    QString remoteFile;
    QString etag;
    quint64 context = 0;
    QString appName;
};

// The phone's grant request as the HTTPS handler hands it over.
struct ConnectReq
{
    QString hostId;
    QString key;
    QString hostName;
};

// Travels beside ConnectReq; always empty.
struct ConnectRes
{
    QString first;
    QString second;
};

// Outcome of the desktop's own grant request.
struct ConnectAck
{
    int code = 0;
    QString info;
};

// Outcome of an echo or an interrupt.
struct TaskResult
{
    int code = 0;
    QString info;
};

Q_DECLARE_METATYPE(FileTask)
Q_DECLARE_METATYPE(CacheResult)
Q_DECLARE_METATYPE(ConnectReq)
Q_DECLARE_METATYPE(ConnectRes)
Q_DECLARE_METATYPE(ConnectAck)
Q_DECLARE_METATYPE(TaskResult)

// Registers the records above and TransferResult under their names; repeating it is harmless.
void registerDaemonRecordTypes();
