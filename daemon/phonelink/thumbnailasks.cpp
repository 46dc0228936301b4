// ThumbnailAsks: a count of the asks being served for each file, each released by its end.
#include "thumbnailasks.h"

std::unique_ptr<ThumbnailAsks::Place> ThumbnailAsks::take(const QString& file, int mostPerFile)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const int served = m_served.value(file);
        if (served >= mostPerFile) {
            return nullptr;
        }
        m_served.insert(file, served + 1);
    }
    return std::make_unique<Place>(*this, file);
}

void ThumbnailAsks::release(const QString& file)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_served.find(file);
    if (found != m_served.end() && --*found <= 0) {
        m_served.erase(found);
    }
}
