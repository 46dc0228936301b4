// UploadProgress: the progress percents of one upload attempt, and the pause after a large body.
#pragma once

#include <QList>
#include <QtGlobal>

class UploadProgress
{
public:
    // Bytes sent between two progress checks.
    static constexpr qint64 kCheckBytes = 1024000;

    // length: the file's size; offset: the bytes the phone holds already, counted in every percent.
    UploadProgress(qint64 length, qint64 offset);

    // Counts bytes sent in this attempt; the percents to report, rising, for each check that the bytes passed: at
    // every kCheckBytes of the attempt and at the end of the body.
    QList<int> advance(qint64 bytes);
    qint64 remaining() const { return m_length - m_offset - m_sent; }

private:
    int percentOf(qint64 held) const;

    const qint64 m_length;
    const qint64 m_offset;
    qint64 m_sent = 0;
    int m_lastPercent = 0;
};

// Whole seconds that the phone may take to answer after the last byte of a body of this many bytes: none up to
// bytesPerSecond, above it one per full bytesPerSecond, at most 15.
int uploadEndPauseSeconds(qint64 bodyBytes, qint64 bytesPerSecond = 100000000);

// The percents of a folder upload: the bytes of the files delivered in the run or before it, plus the current
// attempt's resume offset and bytes, checked at every UploadProgress::kCheckBytes sent in the run.
class BatchProgress
{
public:
    // total: the bytes of all files; delivered: those of the files delivered before the run.
    BatchProgress(quint64 total, quint64 delivered);

    // Starts an attempt at a file the phone holds offset bytes of; a failed attempt's bytes no longer count.
    void startAttempt(quint64 offset);
    // Counts bytes sent; the percent to report when a check point was passed and the percent rose, else -1.
    int advance(quint64 bytes);
    // The current attempt delivered its file.
    void fileDelivered();

private:
    const quint64 m_total;
    quint64 m_delivered;
    quint64 m_attemptBytes = 0;
    quint64 m_runBytes = 0;
    int m_lastPercent = 0;
};
