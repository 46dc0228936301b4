// LiveSet: the members of a transport service that may be running (clients in a request, jobs), so that its stop
// reaches each of them; a member added after the stop is stopped at once.
#pragma once

#include <mutex>
#include <set>

template <typename Member> class LiveSet
{
public:
    // Members added from now on run: the service started (again).
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = false;
    }
    // Stops every member added and every one added later until the next open.
    void stopAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        for (Member* member : m_members) {
            member->stop();
        }
    }
    void add(Member* member)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_members.insert(member);
        if (m_stopped) {
            member->stop();
        }
    }
    void remove(Member* member)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_members.erase(member);
    }

private:
    std::mutex m_mutex; // covers m_members and m_stopped
    std::set<Member*> m_members;
    bool m_stopped = false;
};
