// ThumbnailAsks: a count of the asks being served for each file, each released by its end.
#include "thumbnailasks.h"

std::unique_ptr<ThumbnailAsks::Place> ThumbnailAsks::take(const QString& file, int mostPerFile)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_served.takeIfBelow(file, mostPerFile)) {
            return nullptr;
        }
    }
    return std::make_unique<Place>(*this, file);
}

void ThumbnailAsks::release(const QString& file)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_served.release(file);
}
