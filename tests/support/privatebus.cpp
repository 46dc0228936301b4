// PrivateBus: a session bus of the test's own, which the test can end; and the fake account services on it.
#include "privatebus.h"

// Runs a dbus-daemon as a child process and passes its address to other programs through
// DBUS_SESSION_BUS_ADDRESS. start() has to succeed before environment() or startAccountServices()
// is used, since only it reads the address.
bool PrivateBus::start()
{
    // With --nofork the daemon stays the very process m_process holds, so end() can terminate it;
    // --print-address makes it write the address read below.
    m_process.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_process.waitForReadyRead(5000)) {
        return false;
    }
    m_address = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return !m_address.isEmpty();
}

QProcessEnvironment PrivateBus::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return environment;
}

bool PrivateBus::end()
{
    m_process.terminate();
    return m_process.waitForFinished(5000);
}

bool startAccountServices(QProcess& account, const PrivateBus& bus, int replyDelayMs)
{
    account.setProcessEnvironment(bus.environment());
    account.start(QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
                      QStringLiteral("/tests/fakes/fake_account_services/fake_account_services"),
                  {QStringLiteral("--reply-delay-ms"), QString::number(replyDelayMs)});
    return account.waitForReadyRead(30000) && account.readAll().contains("ready");
}
