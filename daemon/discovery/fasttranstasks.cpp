// FastTransCommitTask: the commit step; the transfer itself goes through the daemon's main bus object.
#include "fasttranstasks.h"

#include "taskfactory.h"
#include "utils/daemonsettings.h"

#include <QDebug>

void FastTransCommitTask::run()
{
    qInfo().noquote() << "ssssssssssssssssssss33333333333333333"
                      << args().value(QStringLiteral("devHostId")).toString();
    if (!pause(std::chrono::milliseconds(DaemonSettings::instance().fastTransCommitDelayMs()))) {
        return;
    }
    TaskFactory::instance()->createTask(QStringLiteral("fastTrans"), QVariantMap());
}
