// What the responder thread needs of its owner: the loop is run by the owner, which knows the service values.
#pragma once

#include "mdnsresponder.h"

class QObject;

class MdnsResponderHost
{
public:
    virtual ~MdnsResponderHost() = default;
    virtual QObject* responderParent() = 0;
    virtual int startMdnsService(MdnsStopTest isStopped, MdnsTextCallback userName, MdnsTextCallback lanMode) = 0;
};
