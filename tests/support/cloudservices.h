// CloudServices: what a cloud session meets: the account daemon with its user, the account server and the broker.
#pragma once

#include "fakeaccountdaemon.h"
#include "fakeaccountserver.h"
#include "mosquittobroker.h"

struct CloudServices
{
    // Makes deviceId the desktop's id, signs user in and starts all three; false when one did not start.
    bool start(const QString& deviceId, const QString& user);

    FakeAccountDaemon account;
    FakeAccountServer server;
    MosquittoBroker broker;
};
