// LiveClients: a set of clients under one lock, stopped together.
#include "liveclients.h"

#include "phoneclient.h"

// Keeps a set of clients and a stopped flag under one mutex, so a client added while the flag is
// set is stopped on the spot, and none slips in between a stop and its own registration.
void LiveClients::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = false;
}

void LiveClients::stopAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    // The lock is held through the calls: a client that removes itself meanwhile waits here, so
    // its pointer stays good until its stop returns.
    for (PhoneClient* client : m_clients) {
        client->stop();
    }
}

void LiveClients::add(PhoneClient* client)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients.insert(client);
    if (m_stopped) {
        client->stop();
    }
}

void LiveClients::remove(PhoneClient* client)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients.erase(client);
}
