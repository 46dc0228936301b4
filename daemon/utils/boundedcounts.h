// BoundedCounts: a count for each key, taken only below a limit, the key dropped once its count is back to zero.
// Not locked: its owner's lock covers it.
#pragma once

#include <map>

template <typename Key>
class BoundedCounts
{
public:
    // Counts one more of key if it has fewer than limit.
    bool takeIfBelow(const Key& key, int limit)
    {
        const auto found = m_counts.find(key);
        const int count = found == m_counts.end() ? 0 : found->second;
        if (count >= limit) {
            return false;
        }
        m_counts[key] = count + 1;
        return true;
    }

    // Counts one of key less.
    void release(const Key& key)
    {
        const auto found = m_counts.find(key);
        if (found != m_counts.end() && --found->second <= 0) {
            m_counts.erase(found);
        }
    }

    int count(const Key& key) const
    {
        const auto found = m_counts.find(key);
        return found == m_counts.end() ? 0 : found->second;
    }

private:
    std::map<Key, int> m_counts;
};
