// PageUploads: the local files and folders dropped or pasted on a page of the phone place or on its history panel,
// listed off the GUI thread and sent to the phone. A page or panel released while a folder is still being listed
// (another album, the root, the session's end, the view closed) leaves them to the application, which sends them
// whole and then lets them go. When the application quits, listing and sending stop and what is not sent is logged.
#pragma once

#include <QObject>
#include <QStringList>

class BackgroundQueue;
class VerudaDovuzuzDBUSInterface;

class PageUploads : public QObject
{
    Q_OBJECT

public:
    explicit PageUploads(QObject* owner);

    // Folders give every file below them; fewer than three files go one by one with singleContext, more as one
    // batch with context 0; no file at all tells the daemon the folders were empty.
    void send(const QStringList& paths, qulonglong singleContext);
    // For the owner's destructor: what is still being listed goes on to the phone all the same.
    void outlivePage();

private:
    void stopAtQuit();
    void upload(const QString& file, qulonglong context);

    BackgroundQueue* m_queue = nullptr;
    VerudaDovuzuzDBUSInterface* m_daemon = nullptr;
};
