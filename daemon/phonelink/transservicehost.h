// What the transport service's threads need of the daemon's central object.
#pragma once

class QObject;

class TransServiceHost
{
public:
    virtual ~TransServiceHost() = default;
    virtual QObject* transParent() = 0;
    // True while a phone is matched.
    virtual bool checkMatched() = 0;
};
