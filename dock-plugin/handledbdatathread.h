// HandleDBDataThread: the dock's record thread, which runs the applet's record writer loop.
#pragma once

#include <QThread>

class PairdeskWidget;

class HandleDBDataThread : public QThread
{
    Q_OBJECT

public:
    // parent: the applet whose writer loop the thread runs and whose queue it drains.
    explicit HandleDBDataThread(QObject* parent);

    // Asks the loop to write what is queued and return; from any thread.
    void stop();

protected:
    void run() override;

private:
    PairdeskWidget* m_owner;
};
