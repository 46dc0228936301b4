// LiveClients: the clients of a transport service that may be in a request, so that its stop ends them.
#pragma once

#include <mutex>
#include <set>

class PhoneClient;

class LiveClients
{
public:
    // Clients added from now on run their requests: the service started (again).
    void open();
    // Stops every client added and every one added later until the next open: their requests end at once.
    void stopAll();

    // Called by a client for its lifetime; a client added after stopAll is stopped at once.
    void add(PhoneClient* client);
    void remove(PhoneClient* client);

private:
    std::mutex m_mutex; // covers m_clients and m_stopped
    std::set<PhoneClient*> m_clients;
    bool m_stopped = false;
};
