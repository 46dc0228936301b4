// RoFileMonitor skeleton: records the calls in the log.
#include "rofilemonitor.h"

#include <QDebug>

RoFileMonitor::RoFileMonitor(QObject* parent) : QObject(parent) {}

int RoFileMonitor::start()
{
    qInfo() << "stand-in: RoFileMonitor::start";
    return 0;
}

int RoFileMonitor::stop()
{
    qInfo() << "stand-in: RoFileMonitor::stop";
    return 0;
}

int RoFileMonitor::addWatch(const QString& localPath, const QString&, const QString&)
{
    qInfo() << "stand-in: RoFileMonitor::addWatch" << localPath;
    return -1;
}

int RoFileMonitor::updateWatch(quint64 handle, const QString&)
{
    qInfo() << "stand-in: RoFileMonitor::updateWatch" << handle;
    return 0;
}

void RoFileMonitor::removeWatch(const QString& localPath)
{
    qInfo() << "stand-in: RoFileMonitor::removeWatch" << localPath;
}

bool RoFileMonitor::hasOccupiedFile()
{
    return false;
}
