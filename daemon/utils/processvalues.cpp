// Process-wide values under one mutex.
#include "processvalues.h"

#include <QMutex>

namespace {

struct Values
{
    QMutex mutex; // covers every member
    QString deviceId = QStringLiteral("nexo");
    N2nConfig n2nConfig;
};

Values& values()
{
    static Values instance;
    return instance;
}

} // namespace

void setDeviceId(const QString& id)
{
    QMutexLocker lock(&values().mutex);
    values().deviceId = id;
}

QString deviceId()
{
    QMutexLocker lock(&values().mutex);
    return values().deviceId;
}

void setN2nConfig(const N2nConfig& config)
{
    QMutexLocker lock(&values().mutex);
    values().n2nConfig = config;
}

N2nConfig n2nConfig()
{
    QMutexLocker lock(&values().mutex);
    return values().n2nConfig;
}
