// PendingTexts: room for the texts from the phone that wait to be handed to the bus.
#pragma once

#include <QMutex>
#include <QtGlobal>

// A text takes its room before its body is read and gives it back once the bus has it, so that a phone sending
// texts faster than they leave holds a bounded number of them, and bounded bytes.
class PendingTexts
{
public:
    PendingTexts(int maxTexts, qint64 maxBytes) : m_maxTexts(maxTexts), m_maxBytes(maxBytes) {}

    // Takes room for one text of at most bytes; false, with nothing taken, when the waiting texts leave none.
    bool take(qint64 bytes);
    // Gives back the room of a text that was handed on or dropped.
    void giveBack(qint64 bytes);

private:
    const int m_maxTexts;
    const qint64 m_maxBytes;
    QMutex m_mutex; // covers m_texts and m_bytes
    int m_texts = 0;
    qint64 m_bytes = 0;
};
