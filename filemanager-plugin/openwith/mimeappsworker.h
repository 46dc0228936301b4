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
    // Made on the GUI thread, then moved to a thread of its own, where startWatch makes its watcher.
    explicit MimeAppsWorker(QObject* parent = nullptr);

public slots:
    // Watches the desktop entries and the applications folders; runs on the worker's thread as it starts.
    void startWatch();
    void handleDirectoryChanged(QString filePath);
    void handleFileChanged(QString filePath);
    void updateCache();
    void writeData(QString path, QByteArray content);
    QByteArray readData(QString path);
    // Drops a pending rebuild and the watch; runs on the worker's thread as that thread ends.
    void stopUpdates();

private:
    void initConnect();

    // Lives on the worker's thread, from startWatch to stopUpdates: its walk and its notifications stay off the GUI
    // thread.
    QFileSystemWatcher* m_fileSystemWatcher = nullptr;
    // Child of the worker: it moves with it and fires on the worker's thread.
    QTimer* m_updateTimer;
};
