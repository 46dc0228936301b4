// FakeEdge: listens like the n2n edge service and writes one JSON line per event on standard output.
#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class QTcpServer;
class QTcpSocket;

struct EdgeOptions
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 20000;
    // On a start record give the tunnel interface the record's virtual IP; remove it on a stop record.
    bool tap = false;
    int tapDelayMs = 0;
    // Close each connection after this many records; 0 keeps it open.
    int closeAfter = 0;
    // Listen with a full backlog and never accept, so connecting hangs.
    bool neverAccept = false;
};

class FakeEdge : public QObject
{
    Q_OBJECT

public:
    explicit FakeEdge(const EdgeOptions& options, QObject* parent = nullptr);

    bool listen();

private:
    bool listenWithoutAccepting();
    void acceptConnections();
    void readRecords(QTcpSocket* socket, int connection, int& records);
    void handleRecord(int connection, const QByteArray& record);
    void scheduleInterface(const QString& address);
    void raiseInterface();
    void removeInterface();
    static void log(QJsonObject event);

    EdgeOptions m_options;
    QTcpServer* m_server = nullptr;
    int m_lastConnection = 0;
    QVector<int> m_heldSockets; // listener and backlog fillers of the never-accepting mode
    QTimer m_interfaceDelay;
    QString m_pendingAddress;
    QString m_appliedAddress;
    bool m_createdLink = false;
};
