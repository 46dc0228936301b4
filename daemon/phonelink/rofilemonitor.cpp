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
