// HeldKeys: keys that one holder at a time may hold, such as a file being written or a peer whose offer waits for
// the user.
#pragma once

#include <QMutex>
#include <QSet>

#include <limits>

template <typename Key> class HeldKeys
{
public:
    // At most capacity keys are held at once.
    explicit HeldKeys(int capacity = std::numeric_limits<int>::max()) : m_capacity(capacity) {}

    // Holds the key for its own life when nobody else did and a key is free.
    class Hold
    {
    public:
        Hold(HeldKeys& keys, const Key& key) : m_keys(keys), m_key(key)
        {
            QMutexLocker lock(&keys.m_mutex);
            m_held = !keys.m_held.contains(key) && keys.m_held.size() < keys.m_capacity;
            if (m_held) {
                keys.m_held.insert(key);
            }
        }
        ~Hold()
        {
            if (m_held) {
                QMutexLocker lock(&m_keys.m_mutex);
                m_keys.m_held.remove(m_key);
            }
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        explicit operator bool() const { return m_held; }

    private:
        HeldKeys& m_keys;
        const Key m_key;
        bool m_held = false;
    };

private:
    const int m_capacity;
    QMutex m_mutex; // covers m_held
    QSet<Key> m_held;
};
