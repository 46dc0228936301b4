// DaemonSessionWatch: keeps the phone views' process-wide connected flag in step with the daemon: a status broadcast
// says whether a phone is connected, the end of a session or of the daemon that none is. It listens whether or not a
// view is open, so that a view closed while connected leaves no stale flag behind.
#pragma once

#include <QObject>

class VerudaDovuzuzDBUSInterface;

class DaemonSessionWatch : public QObject
{
    Q_OBJECT

public:
    // Starts the one watch of the process, which lasts as long as the application.
    static void start();

private slots:
    void currentStatusCallback(int status, const QString& info, const QString& tesselId, qulonglong context);
    void disconnectCallback(int code, const QString& info, qulonglong context);

private:
    explicit DaemonSessionWatch(QObject* parent);

    VerudaDovuzuzDBUSInterface* m_dbusInterface = nullptr;
};
