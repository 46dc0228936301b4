// FolderFileWatch: names the files of one folder that were written, made, moved or removed, as they change.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

class FolderFileWatch : public QObject
{
    Q_OBJECT

public:
    explicit FolderFileWatch(QObject* parent = nullptr);
    ~FolderFileWatch() override;

    // Watches folder in place of the folder watched before; false when it cannot be watched.
    bool watch(const QString& folder);

signals:
    // Paths of files of the folder that changed.
    void filesChanged(const QStringList& paths);
    // Changes were lost (the kernel's queue overflowed): any file of the folder may have changed.
    void changesLost();

private:
    void readChanges();
    void stop();

    QString m_folder;
    int m_inotify = -1;
    int m_watch = -1;
    QSocketNotifier* m_notifier = nullptr;
};
