// FakeEdgeProcess: runs fake_n2n_edge as a child and reads the JSON events it prints.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

class FakeEdgeProcess
{
public:
    // options: command-line options of fake_n2n_edge ("--tap", "--close-after", "1", ...).
    explicit FakeEdgeProcess(const QStringList& options = {});
    ~FakeEdgeProcess();

    // Starts the fake and waits until it listens.
    bool start();
    // The events printed so far, all or those whose "event" is kind ("accept", "record", "interface", ...).
    QList<QJsonObject> events(const QString& kind = {});
    // Waits for count events of kind by reading the child's output only: the caller's event loop does not run.
    bool waitForEventsBlocking(const QString& kind, int count, int timeoutMs = 5000);

    static QString programPath();

private:
    void readEvents();

    QProcess m_process;
    QStringList m_options;
    QByteArray m_partialLine;
    QList<QJsonObject> m_events;
};
