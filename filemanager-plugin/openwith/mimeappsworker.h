// MimeAppsWorker: rebuilds the MIME-type application index on its own thread after the applications change.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

class MimeAppsWorker : public QObject
{
    Q_OBJECT

public:
    // Made on the GUI thread, then moved to a thread of its own; its watcher stays on the GUI thread.
    explicit MimeAppsWorker(QObject* parent = nullptr);
    ~MimeAppsWorker() override;

public slots:
    void startWatch();
    void handleDirectoryChanged(QString filePath);
    void handleFileChanged(QString filePath);
    void updateCache();
    void writeData(QString path, QByteArray content);
    QByteArray readData(QString path);
    // Drops a pending rebuild; runs on the worker's thread as that thread ends.
    void stopUpdates();

private:
    void initConnect();

    // Without parent, so it stays on the thread that makes the worker while the worker moves.
    QFileSystemWatcher* m_fileSystemWatcher;
    // Child of the worker: it moves with it and fires on the worker's thread.
    QTimer* m_updateTimer;
};
