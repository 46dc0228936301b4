// DBusService: the bus object "/daemon/fileservice2" that feeds commit tasks to the task factory. The daemon never
// makes one.
#pragma once

#include <QObject>

class DBusService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vorlen.daemon.fileservice")

public:
    // Takes the daemon's bus name and registers the object; a failure is logged and told by isRegistered().
    explicit DBusService(QObject* parent = nullptr);
    ~DBusService() override;

    bool isRegistered() const { return m_registered; }

public slots:
    // Queues one "fastTransCommit" task with the host id and path.
    void fastTransRequest(const QString& devHostId, const QString& filePath);

private:
    bool m_registered = false;
};
