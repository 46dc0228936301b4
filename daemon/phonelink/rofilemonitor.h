// RoFileMonitor: watcher of opened phone files. Skeleton until the watcher lands.
#pragma once

#include "utils/daemonrecords.h"

#include <QObject>

class RoFileMonitor : public QObject
{
    Q_OBJECT
public:
    explicit RoFileMonitor(QObject* parent = nullptr);

    int start();
    int stop();

    // Watches the local copy of a phone file; 0 when it is watched, -1 on failure.
    virtual int addWatch(const QString& localPath, const QString& remotePath, const QString& etag);
    // Hands the result of a task on a watched copy back to its watch; an unknown handle is ignored.
    virtual int updateWatch(quint64 handle, const QString& etag);
    // Stops watching the copy at localPath.
    virtual void removeWatch(const QString& localPath);
    // Whether another program holds a watched copy open.
    virtual bool hasOccupiedFile();

signals:
    void sigCacheTask(const FileTask& task);
};
