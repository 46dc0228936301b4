// LiveClients: the clients of a transport service that may be in a request, so that its stop ends them. A client
// belongs to them for its lifetime (PhoneClient adds and removes itself).
#pragma once

#include "liveset.h"
#include "phoneclient.h"

class LiveClients : public LiveSet<PhoneClient>
{
};
