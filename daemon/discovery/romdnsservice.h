// RoMdnsService: the thread of the mDNS responder.
#pragma once

#include "mdnsresponderhost.h"

#include <QMutex>
#include <QThread>

class RoMdnsService : public QThread
{
public:
    explicit RoMdnsService(MdnsResponderHost* owner);

    // Starts the thread when it does not run; returns 0 in every case.
    int start(int priority);
    // Clears the running flag; the caller waits for the thread.
    int stop();

    static bool mdnsIsStopped(void* context);
    static std::string mdnsUserName(void* context);
    static std::string mdnsLanMode(void* context);

protected:
    void run() override;

private:
    MdnsResponderHost* m_owner;
    QMutex m_mutex; // covers m_running
    bool m_running = false;
};
