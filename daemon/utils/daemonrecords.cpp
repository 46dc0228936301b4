// Registration of the daemon's records with Qt's type system.
#include "daemonrecords.h"

#include "transferresult.h"

void registerDaemonRecordTypes()
{
    qRegisterMetaType<ConnectReq>("ConnectReq");
    qRegisterMetaType<ConnectRes>("ConnectRes");
    qRegisterMetaType<ConnectAck>("ConnectAck");
    qRegisterMetaType<TaskResult>("TaskResult");
    qRegisterMetaType<FileTask>("FileTask");
    qRegisterMetaType<CacheResult>("CacheResult");
    registerTransferResultType();
}
