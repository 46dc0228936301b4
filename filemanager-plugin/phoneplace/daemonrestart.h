// DaemonRestart: what the pairing page does when the daemon does not answer its own status request.
#pragma once

#include <QObject>
#include <QTimer>

#include <thread>

// Off the GUI thread, ends the owner of "com.vorlen.daemon" when it runs as "pairdesk-daemon" (a hung daemon; bus
// activation starts a new one), then asks for a new request after a pause that doubles each time. The attempts,
// the wait for the owner's end and the first pause are ClientSettings values.
class DaemonRestart : public QObject
{
    Q_OBJECT

public:
    explicit DaemonRestart(QObject* parent = nullptr);
    // Wakes a wait for the owner's end and joins the thread.
    ~DaemonRestart() override;

    // A new series of requests: earlier failures are forgotten and a retry still to come is dropped.
    void reset();
    // The status request failed: a restart and later retry(), or gaveUp() once every attempt has failed.
    void requestFailed();

signals:
    void retry();
    void gaveUp();

private:
    void ownerHandled();
    void joinWorker();

    QTimer m_pause;
    std::thread m_worker;
    int m_stopFd = -1;   // an eventfd that wakes the worker's wait
    int m_failures = 0;  // failed requests of the current series
    bool m_busy = false; // the worker runs
};
