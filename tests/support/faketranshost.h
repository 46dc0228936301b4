// FakeTransHost: the central object as the transport service sees it, with values a test sets.
#pragma once

#include "discovery/fasttransmanager.h"
#include "phonelink/shareanswers.h"
#include "phonelink/transservicehost.h"
#include "phonelink/userquestions.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>

#include <atomic>

class FakeTransHost : public QObject, public TransServiceHost
{
public:
    QObject* transParent() override { return this; }
    bool checkMatched() override { return status == StatusMatched; }
    int sessionStatus() const override { return status; }
    bool isInterrupted() const override { return interrupted; }
    QString hostId() const override { return text(m_hostId); }
    QString authKey() const override { return text(m_authKey); }
    QString phoneKey() const override { return text(m_phoneKey); }
    QString phoneHostId() const override { return text(m_phoneHostId); }
    QString phoneUrl() const override { return text(m_phoneUrl); }
    // The transport tests pair no phone: no pin, no check code, nobody announced.
    QByteArray phonePin() const override { return QByteArray(); }
    QString getCheckCode() override { return QString(); }
    bool qrPairingAllowed() const override { return false; }
    UserQuestions& userQuestions() override { return m_questions; }
    QList<AnnouncedDevice> queryAnnouncedDevices(int) override { return {}; }
    bool fastTransHistoryOpen() override { return true; }
    bool isCancelled(quint64 taskId) const override
    {
        QMutexLocker lock(&m_mutex);
        return m_cancelFlags.contains(taskId);
    }
    void setCancelFlag(bool add, quint64 taskId) override
    {
        QMutexLocker lock(&m_mutex);
        if (add) {
            m_cancelFlags.insert(taskId);
        } else {
            m_cancelFlags.remove(taskId);
        }
    }
    // The tests own their queues.
    void cancelThumbnailTasks(quint64) override {}
    PeerDirectory& peerDirectory() override { return *FastTransManager::instance(); }
    void n2nTicketReleased() override { ++releasedTickets; }
    // The offer is shown and the user answers it: accepted into saveFolder, or declined when it is "".
    void answerShare(quint64 taskId, const QString& saveFolder)
    {
        shareAnswers.show(taskId);
        shareAnswers.answer(taskId, !saveFolder.isEmpty(), saveFolder);
    }

    void setHostId(const QString& value) { setText(m_hostId, value); }
    void setAuthKey(const QString& value) { setText(m_authKey, value); }
    void setPhoneKey(const QString& value) { setText(m_phoneKey, value); }
    void setPhoneHostId(const QString& value) { setText(m_phoneHostId, value); }
    void setPhoneUrl(const QString& value) override { setText(m_phoneUrl, value); }

    std::atomic_int status{StatusWaiting};
    std::atomic_bool interrupted{false};
    std::atomic_int releasedTickets{0};
    // Handed to the transport services made with this host.
    ShareAnswers shareAnswers;

private:
    QString text(const QString& value) const
    {
        QMutexLocker lock(&m_mutex);
        return value;
    }
    void setText(QString& target, const QString& value)
    {
        QMutexLocker lock(&m_mutex);
        target = value;
    }

    mutable QMutex m_mutex; // covers the texts and the cancel set below
    QString m_hostId;
    QString m_authKey;
    QString m_phoneKey;
    QString m_phoneHostId;
    QString m_phoneUrl;
    QSet<quint64> m_cancelFlags;
    UserQuestions m_questions;
};
