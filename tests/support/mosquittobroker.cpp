// MosquittoBroker: writes the configuration, starts mosquitto and waits until both ports take connections.
#include "mosquittobroker.h"

#include "fakeaccountserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace {

// Two different ports: both listeners are held until both are known, or the system may hand out one twice.
bool takeFreePorts(quint16* first, quint16* second)
{
    QTcpServer one;
    QTcpServer two;
    if (!one.listen(QHostAddress::LocalHost) || !two.listen(QHostAddress::LocalHost)) {
        return false;
    }
    *first = one.serverPort();
    *second = two.serverPort();
    return true;
}

bool takesConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

MosquittoBroker::MosquittoBroker() = default;

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

// A port taken by another process between choosing it and the broker's start ends the broker: new ports are
// chosen then, unless the broker runs again after a stop, where the clients know the old ones.
bool MosquittoBroker::start()
{
    const bool choosePorts = m_tlsPort == 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (choosePorts && !takeFreePorts(&m_tlsPort, &m_plainPort)) {
            return false;
        }
        const Started started = startOnce();
        if (started != Started::Ended || !choosePorts) {
            return started == Started::Yes;
        }
    }
    return false;
}

MosquittoBroker::Started MosquittoBroker::startOnce()
{
    const QString config = m_folder.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(config);
    if (!m_folder.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return Started::No;
    }
    QByteArray text = "per_listener_settings false\nallow_anonymous true\npersistence false\n";
    if (::geteuid() == 0) {
        text += "user root\n";
    }
    text += QStringLiteral("listener %1 127.0.0.1\ncafile %2\ncertfile %3\nkeyfile %4\nrequire_certificate true\n"
                           "listener %5 127.0.0.1\n")
                .arg(m_tlsPort)
                .arg(FakeAccountServer::caFile(), FakeAccountServer::certificateFile(), FakeAccountServer::keyFile())
                .arg(m_plainPort)
                .toUtf8();
    file.write(text);
    file.close();
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config});
    if (!m_process.waitForStarted(5000)) {
        return Started::No;
    }
    // The broker opens its listeners one after the other and leaves when one cannot be opened: the ports answer
    // only for the broker once it still runs after both did.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            return Started::Ended;
        }
        if (takesConnections(m_tlsPort) && takesConnections(m_plainPort)) {
            return m_process.waitForFinished(100) ? Started::Ended : Started::Yes;
        }
        QThread::msleep(20);
    }
    stop();
    return Started::No;
}

void MosquittoBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString MosquittoBroker::tlsAddress() const
{
    return QStringLiteral("ssl://127.0.0.1:%1").arg(m_tlsPort);
}

QString MosquittoBroker::plainAddress() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(m_plainPort);
}
