// MosquittoBroker: a mosquitto process on loopback with a TLS listener that requires a client certificate of the
// fake account server's test CA, and a plain listener for the test's own clients.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class MosquittoBroker
{
public:
    MosquittoBroker();
    ~MosquittoBroker();

    // Starts the broker on free ports (the same ones again after a stop); false when it did not come up.
    bool start();
    void stop();

    // "ssl://127.0.0.1:<port>"
    QString tlsAddress() const;
    // "tcp://127.0.0.1:<port>"
    QString plainAddress() const;

private:
    // Ended: the broker left while starting, most often because a port was taken meanwhile.
    enum class Started { Yes, Ended, No };
    Started startOnce();

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_tlsPort = 0;
    quint16 m_plainPort = 0;
};
