// FakeTransHost: the central object as the transport service sees it, with values a test sets.
#pragma once

#include "discovery/fasttransmanager.h"
#include "phonelink/cancelset.h"
#include "phonelink/phonesearch.h"
#include "phonelink/rotransservice.h"
#include "phonelink/shareanswers.h"
#include "phonelink/transportservices.h"
#include "phonelink/transservicehost.h"
#include "phonelink/userquestions.h"

#include <QObject>

#include <atomic>
#include <memory>

class FakeTransHost : public QObject, public TransServiceHost
{
public:
    QObject* transParent() override { return this; }
    bool checkMatched() override { return status == StatusMatched; }
    int sessionStatus() const override { return status; }
    bool isInterrupted() const override { return interrupted; }
    QString hostId() const override { return m_hostId.get(); }
    QString authKey() const override { return m_authKey.get(); }
    QString phoneKey() const override { return m_phoneKey.get(); }
    QString phoneHostId() const override { return m_phoneHostId.get(); }
    QString phoneUrl() const override { return m_phoneUrl.get(); }
    // No pin and nobody announced; pairing by check code only when a test allows it.
    QByteArray phonePin() const override { return QByteArray(); }
    QString getCheckCode() override { return m_checkCode.get(); }
    bool qrPairingAllowed() const override { return !m_checkCode.get().isEmpty(); }
    bool fastTransHistoryOpen() override { return true; }
    UserQuestions& userQuestions() { return m_questions; }
    // What a transport service made with this host is handed: nobody announces the phone.
    TransportServices services()
    {
        return {cancels, shareAnswers, m_questions, *FastTransManager::instance(), m_search};
    }

    // The offer is shown and the user answers it: accepted into saveFolder, or declined when it is "".
    void answerShare(quint64 taskId, const QString& saveFolder)
    {
        shareAnswers.show(taskId);
        shareAnswers.answer(taskId, !saveFolder.isEmpty(), saveFolder);
    }
    // Follows what the service reports as the central object does: the phone's new address and the tickets given
    // back. The tests own their queues, so the thumbnail jobs are left alone.
    void follow(RoTransService& service)
    {
        connect(
            &service, &RoTransService::sigPhoneMoved, this, [this](const QString& url) { setPhoneUrl(url); },
            Qt::DirectConnection);
        connect(
            &service, &RoTransService::sigN2nTicketReleased, this, [this] { ++releasedTickets; }, Qt::DirectConnection);
    }

    void setHostId(const QString& value) { m_hostId.set(value); }
    void setAuthKey(const QString& value) { m_authKey.set(value); }
    void setPhoneKey(const QString& value) { m_phoneKey.set(value); }
    void setPhoneHostId(const QString& value) { m_phoneHostId.set(value); }
    void setPhoneUrl(const QString& value) { m_phoneUrl.set(value); }
    // Allows pairing by this check code.
    void allowPairing(const QString& checkCode) { m_checkCode.set(checkCode); }

    std::atomic_int status{StatusWaiting};
    std::atomic_bool interrupted{false};
    std::atomic_int releasedTickets{0};
    // Handed to the transport services made with this host.
    CancelSet cancels;
    ShareAnswers shareAnswers;

private:
    class NoPhoneSearch : public PhoneSearch
    {
    public:
        QList<AnnouncedDevice> announcedDevices(int, const TransportStop&) override { return {}; }
    };

    // A text that the test or a server thread replaces while other threads read it.
    class Text
    {
    public:
        QString get() const { return *std::atomic_load(&m_value); }
        void set(const QString& value) { std::atomic_store(&m_value, std::make_shared<const QString>(value)); }

    private:
        std::shared_ptr<const QString> m_value = std::make_shared<const QString>();
    };

    Text m_hostId;
    Text m_authKey;
    Text m_phoneKey;
    Text m_phoneHostId;
    Text m_phoneUrl;
    Text m_checkCode;
    UserQuestions m_questions;
    NoPhoneSearch m_search;
};
