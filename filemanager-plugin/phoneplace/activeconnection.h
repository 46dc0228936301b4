// The desktop's network daemon as the pairing dialog asks it: the active connection, without waiting for it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// GetActiveConnectionInfo of "com.vorlen.daemon.Network", one call a question.
class ActiveConnectionQuery : public QObject
{
    Q_OBJECT

public:
    // "null" when nothing is connected, otherwise a JSON text of the active connection; std::nullopt when the call
    // failed or did not answer within ClientSettings::networkQueryTimeoutMs, or the answer was not a string.
    using Answer = std::optional<QString>;

    explicit ActiveConnectionQuery(QObject* parent = nullptr);

    // Sends the call; handle runs with its answer on this object's thread, unless this object is gone by then.
    void ask(std::function<void(const Answer&)> handle);
    // Whether a question has not been answered yet.
    bool isWaiting() const { return m_waiting > 0; }

private:
    int m_waiting = 0;
};

// Whether the computer counts as online by an answer: not "null"; without an answer, whether the computer has an
// address.
bool isOnlineBy(const ActiveConnectionQuery::Answer& answer);

// The Wi-Fi network's name in such an answer: empty for "null", a wired connection, a text that is no JSON
// object and an absent or empty "Ssid".
QString wifiNameOf(const QString& connectionInfo);
