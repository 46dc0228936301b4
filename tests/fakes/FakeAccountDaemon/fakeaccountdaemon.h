// FakeAccountDaemon: the desktop's account daemon on its own thread and bus connection.
#pragma once

#include "busfakeobject.h"

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>

// Owns "com.vorlen.vorlenid" and "com.vorlen.sync.Daemon" and answers
// Properties.Get("com.vorlen.vorlenid", "UserInfo") at "/com/vorlen/vorlenid" with {"Username", "IsLoggedIn"};
// a sign-in or sign-out goes out as "PropertiesChanged" from that path.
// The test thread may block on a call to it: it answers from its own thread.
class FakeAccountDaemon
{
public:
    FakeAccountDaemon();
    ~FakeAccountDaemon();

    // Connects and takes both names; false when the connection or a name failed.
    bool start();
    // Releases the names and ends the thread; answers still waiting for their delay are dropped.
    void stop();

    void setUser(const QString& userName, bool loggedIn);
    // The user signs in (or out, leaving no user name) and "PropertiesChanged" goes out with the changed
    // properties: "UserInfo" and the extra ones. False when it was not sent.
    bool signIn(const QString& userName, const QVariantMap& extra = {});
    bool signOut(const QVariantMap& extra = {});
    // Answers come this long after the call.
    void setReplyDelayMs(int delayMs);

    struct UserInfo
    {
        QString userName;
        bool loggedIn = false;
    };
    // The user that the service answers with; every call counts as one answer.
    UserInfo userInfo() const;
    int replyDelayMs() const;
    // How many UserInfo answers the service gave.
    int userInfoAnswers() const { return m_userInfoAnswers; }

private:
    bool sendUserInfoChanged(const QVariantMap& extra);

    BusFakeThread m_thread;

    mutable QMutex m_mutex; // covers m_user and m_replyDelayMs
    UserInfo m_user;
    int m_replyDelayMs = 0;
    mutable std::atomic_int m_userInfoAnswers{0};
};
