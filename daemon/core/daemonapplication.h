// DaemonApplication: the daemon's application object.
#pragma once

#include <QApplication>

// An event handler that raises (out of memory, a library error) ends the handling of that event alone: the
// daemon goes on. Events of every thread with an event loop pass here.
class DaemonApplication : public QApplication
{
public:
    DaemonApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    ~DaemonApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
};
