// MqttThread: the cloud session's thread. Stand-in until the session lands: a real thread that idles.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class MqttThread : public QThread
{
    Q_OBJECT
public:
    explicit MqttThread(QObject* parent = nullptr);
    ~MqttThread() override;

    // Account access token, written on the main thread before startThread.
    static QString accessToken;

    void startThread();
    void stopThread();
    // Test hook: the session ends by itself, as a lost broker would end it.
    void endSession();
    // Test hook: the calls so far, oldest first: "start:<accessToken at that start>" and "stop".
    QStringList calls() const { return m_calls; }

signals:
    void sigStartN2N();
    void sigStopN2N();

protected:
    void run() override;

private:
    std::atomic_bool m_running{false};
    QStringList m_calls; // main thread only
};
