// ShareAnswers: the desktop user's answers to shares offered to this desktop, and the offers' waits for them.
#pragma once

#include "askerwatch.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class ShareAnswers
{
public:
    // The offer is shown to the user: it takes one answer.
    void show(quint64 taskId);
    // The user's answer, with the save folder of an accepted share; false, with nothing kept, when no offer of the
    // id waits for one or it was answered already.
    bool answer(quint64 taskId, bool accept, const QString& saveFolder);
    // The sender cancelled the share: it counts as answered, without a folder.
    void cancel(quint64 taskId);
    // Waits until the offer was answered, the time ran out, stopped() holds (asked again after each wake) or the
    // asker left; the save folder of an accepted share, "" otherwise.
    QString wait(quint64 taskId, std::chrono::milliseconds timeout, const std::function<bool()>& stopped,
                 const AskerWatch& asker = AskerWatch());
    // Wakes every wait to ask its stopped() again.
    void wakeAll();
    // Whether the offer was answered (or cancelled), and the folder chosen for an accepted one ("" otherwise).
    bool answered(quint64 taskId, QString& saveFolder) const;
    // An offer arrived or its share ended: an earlier offer and answer of the id no longer hold.
    void forget(quint64 taskId);

private:
    mutable std::mutex m_mutex; // covers m_waiting, m_answered and m_saveFolders
    std::condition_variable m_changed;
    // Offers shown to the user and not answered yet: only these take an answer.
    QSet<quint64> m_waiting;
    QSet<quint64> m_answered;
    QMap<quint64, QString> m_saveFolders;
};
