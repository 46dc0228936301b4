// CloudServices: started in the order the session needs them.
#include "cloudservices.h"

#include "utils/processvalues.h"

bool CloudServices::start(const QString& deviceId, const QString& user)
{
    setDeviceId(deviceId);
    account.setUser(user, true);
    return account.start() && server.start() && broker.start();
}
