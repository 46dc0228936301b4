// Turns SIGINT, SIGTERM and SIGHUP into a quit of the event loop through a self-pipe.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject
{
public:
    // Installs the handlers; each signal quits the application's event loop.
    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default handlers.
    ~TerminationSignals() override;

private:
    QSocketNotifier* m_notifier = nullptr;
};
