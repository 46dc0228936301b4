// FakeNetworkDaemon: the thread, the chosen answer and the count of calls.
#include "fakenetworkdaemon.h"

#include "fakenetworkdaemonservice.h"

#include <QDBusMessage>

// Runs the faked bus service on a thread of its own while a test steers it from another. The test
// sets the answer and reads the count, and the service calls answerConnectionInfo for each request
// it accepts. The answer and the count live here and not in the service, so they outlast a stop
// and still apply after the next start.
FakeNetworkDaemon::FakeNetworkDaemon() = default;

FakeNetworkDaemon::~FakeNetworkDaemon()
{
    // Members are destroyed in reverse order, so m_thread would go last, after the mutex and the
    // answer that its service uses.
    stop();
}

void FakeNetworkDaemon::stop()
{
    m_thread.stop();
}

bool FakeNetworkDaemon::start()
{
    return m_thread.start(new FakeNetworkDaemonService(*this));
}

bool FakeNetworkDaemon::sendPropertiesChanged(const QVariantMap& changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(FakeNetworkDaemonService::objectPath(),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The standard signal carries the interface name, the changed values and the names of
    // invalidated properties, in this order.
    signal << FakeNetworkDaemonService::serviceName() << changed << QStringList();
    return m_thread.send(signal);
}

void FakeNetworkDaemon::setConnectionInfo(const std::optional<QString>& info)
{
    QMutexLocker lock(&m_mutex);
    m_info = info;
}

int FakeNetworkDaemon::connectionInfoCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void FakeNetworkDaemon::clearConnectionInfoCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls = 0;
}

std::optional<QString> FakeNetworkDaemon::answerConnectionInfo()
{
    QMutexLocker lock(&m_mutex);
    // Counted even when m_info is empty, so a call left without a reply still shows in
    // connectionInfoCalls.
    ++m_calls;
    return m_info;
}
