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

quint16 freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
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

bool MosquittoBroker::start()
{
    if (m_tlsPort == 0) {
        m_tlsPort = freePort();
        m_plainPort = freePort();
    }
    const QString config = m_folder.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(config);
    if (!m_folder.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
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
        return false;
    }
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            return false;
        }
        if (takesConnections(m_tlsPort) && takesConnections(m_plainPort)) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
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
