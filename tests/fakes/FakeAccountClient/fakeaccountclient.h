// FakeAccountClient: the desktop's account client on its own thread and bus connection.
#pragma once

#include "busfakeobject.h"

#include <QDBusMessage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantList>

// Owns "com.vorlen.home.sync.Client" at "/com/vorlen/home/sync/Client" (interface of the same name), or the
// fallback "com.vorlen.vorlenid.Client" at "/com/vorlen/vorlenid/Client". Records each "Register" and "Authorize",
// answers both at once, and calls OnAuthorized(code, state) or OnCancel back where the last "Register" pointed.
class FakeAccountClient
{
public:
    enum class Name
    {
        HomeSync,
        VorlenId,
    };
    // What every later "Authorize" gets besides its reply.
    enum class Answer
    {
        Nothing,
        Authorized, // OnAuthorized with the set code and the call's state
        Cancel,     // OnCancel
    };

    struct Call
    {
        QString member;
        QVariantList arguments;
    };

    explicit FakeAccountClient(Name name);
    ~FakeAccountClient();

    // Connects and takes the name; false when that failed.
    bool start();
    // Releases the name and ends the thread.
    void stop();

    void setAnswer(Answer answer, const QString& code = QString());
    // The calls so far, oldest first, and the calls of one member.
    QList<Call> calls() const;
    QList<Call> calls(const QString& member) const;
    // The state of the last "Authorize"; "" before the first.
    QString lastState() const;

    // Calls back from the client's own connection, where the last "Register" pointed, without awaiting the reply;
    // false when no "Register" came or the call was not sent.
    bool sendOnAuthorized(const QString& code, const QString& state);
    bool sendOnCancel();

    // Called by the service on its thread: records the call; for "Authorize" returns the callback to send, if any.
    QDBusMessage record(const Call& call);

private:
    bool sendCallback(const QString& member, const QVariantList& arguments);
    // The call to member where the last "Register" pointed; an invalid message before it. Under m_mutex.
    QDBusMessage callback(const QString& member, const QVariantList& arguments) const;

    const Name m_name;
    BusFakeThread m_thread;

    mutable QMutex m_mutex; // covers m_answer, m_code, m_calls and m_target
    Answer m_answer = Answer::Nothing;
    QString m_code;
    QList<Call> m_calls;
    // Service, path and interface of the last "Register".
    QStringList m_target;
};
