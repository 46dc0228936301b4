// RoTransService skeleton: records the calls in the log.
#include "rotransservice.h"

#include <QDebug>

RoTransService::RoTransService(TransServiceHost* owner) : QObject(owner->transParent()), m_fileService(owner) {}

int RoTransService::startService(const QString&, int& port)
{
    qInfo().noquote() << "stand-in: RoTransService::startService listener start" << port;
    return 0;
}

void RoTransService::stopService()
{
    qInfo() << "stand-in: RoTransService::stopService";
}

bool RoTransService::handoutTask(const FileTask& task)
{
    qInfo().noquote() << "stand-in: RoTransService::handoutTask" << task.type << task.taskId;
    return true;
}
