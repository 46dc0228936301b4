// N2NControl stand-in: records each call in the log.
#include "n2ncontrol.h"

#include <QDebug>

N2NControl* N2NControl::instance()
{
    static N2NControl control;
    return &control;
}

void N2NControl::setParameters(const char* community, const char* deviceName, const char* supernodeIp,
                               int supernodePort, const char*, const char* virtualIp, const char* uid, const char* gid)
{
    qInfo().noquote() << "stand-in: N2NControl::setParameters" << community << deviceName << supernodeIp
                      << supernodePort << virtualIp << uid << gid;
}

int N2NControl::startN2n()
{
    qInfo() << "stand-in: N2NControl::startN2n";
    return 0;
}

void N2NControl::stopN2n()
{
    qInfo() << "stand-in: N2NControl::stopN2n";
}
