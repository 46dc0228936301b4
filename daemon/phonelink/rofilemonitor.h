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

signals:
    void sigCacheTask(const FileTask& task);
};
