// VideoThumbnailJob: finds or makes the large thumbnail of a video with the file manager's video thumbnail tool, and
// reads its picture by the bounded decoder, without blocking the thread that starts it.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

class BackgroundQueue;
class QProcess;
class QTimer;

class VideoThumbnailJob : public QObject
{
    Q_OBJECT

public:
    // video: the file whose thumbnail is made; the tool gets its absolute path.
    explicit VideoThumbnailJob(const QString& video, QObject* parent = nullptr);
    ~VideoThumbnailJob() override;

    // Looks for a current thumbnail on a worker; without one, runs the tool (ClientSettings::videoThumbnailTool),
    // killed after ClientSettings::thumbnailToolTimeoutMs, and reads and writes its picture on a worker. finished
    // follows once, from the event loop.
    void start();

signals:
    // The thumbnail's path, "" when none could be had (the reason is logged), and its picture fitted into the large
    // thumbnail's size by the bounded decoder: null when there is no path or the decoder refused the file.
    void finished(const QString& thumbnailPath, const QImage& picture);

private:
    struct Thumbnail
    {
        QString path;
        QImage picture;
    };

    void startTool();
    void onToolFinished();
    void fail(const QString& logLine);
    void finish(const Thumbnail& thumbnail);

    const QString m_video;
    const QString m_tool;
    BackgroundQueue* m_work;
    QProcess* m_process = nullptr;
    QTimer* m_timeout = nullptr;
    bool m_done = false;
};
