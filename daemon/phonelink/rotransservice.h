// RoTransService: the transport to the phone and to peer computers. Skeleton until the transport lands.
#pragma once

#include "transservicehost.h"
#include "utils/daemonrecords.h"

#include <QObject>

class RoTransService : public QObject
{
    Q_OBJECT
public:
    explicit RoTransService(TransServiceHost* owner);

    // Starts the workers and, with a port other than 0, the HTTPS listener; the bound port goes back in port.
    int startService(const QString& localAddress, int& port);
    void stopService();
    // Queues the task; false when it was dropped or refused.
    bool handoutTask(const FileTask& task);

private:
    TransServiceHost* m_fileService;
};
