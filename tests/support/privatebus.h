// PrivateBus: a session bus of the test's own, which the test can end; and the fake account services on it.
#pragma once

#include <QProcess>
#include <QString>

class PrivateBus
{
public:
    bool start();
    QString address() const { return m_address; }
    // The system environment with this bus as the session bus.
    QProcessEnvironment environment() const;
    // Ends the bus; true once it has exited.
    bool end();

private:
    QProcess m_process;
    QString m_address;
};

// Starts fake_account_services on bus, its account daemon answering replyDelayMs after a call; true once ready.
bool startAccountServices(QProcess& account, const PrivateBus& bus, int replyDelayMs);
