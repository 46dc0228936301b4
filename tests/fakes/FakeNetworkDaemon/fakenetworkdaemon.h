// FakeNetworkDaemon: the desktop's network daemon on its own thread and bus connection, so that a caller on the
// test's thread may block on it.
#pragma once

#include "busfakeobject.h"

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <optional>

// Owns "com.vorlen.daemon.Network" and serves "/com/vorlen/daemon/Network": sends "PropertiesChanged" and answers
// GetActiveConnectionInfo() with a set text, or never.
class FakeNetworkDaemon
{
public:
    FakeNetworkDaemon();
    // Releases the name and ends the thread.
    ~FakeNetworkDaemon();

    // Connects and takes the name; false when that failed.
    bool start();
    // Releases the name and ends the thread: the network daemon is absent until the next start.
    void stop();
    // Sends PropertiesChanged of the network interface with the changed properties; false when it was not sent.
    bool sendPropertiesChanged(const QVariantMap& changed = {});

    // The answer to GetActiveConnectionInfo; std::nullopt leaves every later call unanswered. "null" at start.
    void setConnectionInfo(const std::optional<QString>& info);
    // GetActiveConnectionInfo calls so far.
    int connectionInfoCalls() const;
    void clearConnectionInfoCalls();

    // Called by the service on its thread: counts the call and returns the answer to give.
    std::optional<QString> answerConnectionInfo();

private:
    BusFakeThread m_thread;

    mutable QMutex m_mutex; // covers m_info and m_calls
    std::optional<QString> m_info = QStringLiteral("null");
    int m_calls = 0;
};
