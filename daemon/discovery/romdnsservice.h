// RoMdnsService: the thread of the mDNS responder.
#pragma once

#include "mdnsresponderhost.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <functional>

class RoMdnsService : public QThread
{
public:
    explicit RoMdnsService(MdnsResponderHost* owner);

    // Starts the thread when it does not run; returns 0 in every case.
    int start(int priority);
    // Clears the running flag; the caller waits for the thread.
    int stop();

    static bool mdnsIsStopped(void* context);
    // The account user name and the LAN discoverability, each read at most once per mdnsValueHoldMs: the readers
    // block on the bus and the disk, and questions may come in quick succession.
    static std::string mdnsUserName(void* context);
    static std::string mdnsLanMode(void* context);

protected:
    void run() override;

private:
    struct HeldText
    {
        std::string text;
        QElapsedTimer readAt; // invalid until the first read
    };
    static std::string held(HeldText& value, const std::function<std::string()>& read);

    MdnsResponderHost* m_owner;
    QMutex m_mutex; // covers m_running
    bool m_running = false;
    // Used by the responder thread only.
    HeldText m_userName;
    HeldText m_lanMode;
};
