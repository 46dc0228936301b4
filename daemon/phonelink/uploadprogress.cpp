// UploadProgress: percents by check point, counted from the file's start.
#include "uploadprogress.h"

namespace {

constexpr int kMaxPauseSeconds = 15;

} // namespace

UploadProgress::UploadProgress(qint64 length, qint64 offset) : m_length(length), m_offset(offset) {}

QList<int> UploadProgress::advance(qint64 bytes)
{
    QList<int> percents;
    // Lets only a risen percent through, so checks of a large file that fall within the same
    // percent report it once.
    const auto report = [this, &percents](qint64 held) {
        const int percent = percentOf(held);
        if (percent > m_lastPercent) {
            m_lastPercent = percent;
            percents.append(percent);
        }
    };
    const qint64 before = m_sent;
    m_sent += bytes;
    // Check points count from the attempt's first byte, not the file's: going from 786432 to
    // 1048576 sent passes the one at 1024000. The block that ends the body skips them and reports
    // just the end.
    for (qint64 check = (before / kCheckBytes + 1) * kCheckBytes; check <= m_sent && remaining() > 0;
         check += kCheckBytes) {
        report(m_offset + check);
    }
    // Asking for bytes keeps an empty file away from percentOf, which divides by the length.
    if (bytes > 0 && remaining() == 0) {
        report(m_length);
    }
    return percents;
}

// With 1024000 of 3000000 bytes held, 34.1 becomes 35.
int UploadProgress::percentOf(qint64 held) const
{
    // Rounded up: a started percent counts.
    return int((100 * held + m_length - 1) / m_length);
}

int uploadEndPauseSeconds(qint64 bodyBytes, qint64 bytesPerSecond)
{
    if (bodyBytes <= bytesPerSecond) {
        return 0;
    }
    // At 100000000 bytes per second, 250000000 bytes give 2 seconds and 2000000000 give 15, not
    // 20.
    return int(qMin<qint64>(bodyBytes / bytesPerSecond, kMaxPauseSeconds));
}

BatchProgress::BatchProgress(quint64 total, quint64 delivered) : m_total(total), m_delivered(delivered) {}

void BatchProgress::startAttempt(quint64 offset)
{
    m_attemptBytes = offset;
}

int BatchProgress::advance(quint64 bytes)
{
    const quint64 check = UploadProgress::kCheckBytes;
    // m_runBytes runs on across files and attempts, so two files of 600000 bytes together pass a
    // check point.
    const bool checkPassed = (m_runBytes + bytes) / check > m_runBytes / check;
    m_runBytes += bytes;
    m_attemptBytes += bytes;
    if (!checkPassed || m_total == 0) {
        return -1;
    }
    const quint64 sent = m_delivered + m_attemptBytes;
    // Capped because the bytes counted can exceed m_total.
    const int percent = int(qMin<quint64>(100, (sent * 100 + m_total - 1) / m_total));
    if (percent <= m_lastPercent) {
        return -1;
    }
    m_lastPercent = percent;
    return percent;
}

void BatchProgress::fileDelivered()
{
    // Includes the resume offset, so the whole file counts as delivered.
    m_delivered += m_attemptBytes;
    m_attemptBytes = 0;
}
