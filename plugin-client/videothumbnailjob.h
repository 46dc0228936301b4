// VideoThumbnailJob: makes the large thumbnail of a video with the file manager's video thumbnail tool, without
// blocking the thread that starts it.
#pragma once

#include <QObject>
#include <QString>

class QProcess;
class QTimer;

class VideoThumbnailJob : public QObject
{
    Q_OBJECT

public:
    // video: the file whose thumbnail is made; the tool gets its absolute path.
    explicit VideoThumbnailJob(const QString& video, QObject* parent = nullptr);
    ~VideoThumbnailJob() override;

    // Runs the tool (ClientSettings::videoThumbnailTool), killed after ClientSettings::thumbnailToolTimeoutMs.
    // finished follows once, from the event loop, also when a current thumbnail is there already.
    void start();

signals:
    // The thumbnail's path, "" when none could be made (the reason is logged).
    void finished(const QString& thumbnailPath);

private:
    void onToolFinished();
    void fail(const QString& logLine);
    void finish(const QString& thumbnailPath);

    const QString m_video;
    const QString m_tool;
    QProcess* m_process = nullptr;
    QTimer* m_timeout = nullptr;
    bool m_done = false;
};
