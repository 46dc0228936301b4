// VideoThumbnailJob: the tool as an asynchronous child process; the cache's marks, the tool's base64 output read as a
// PNG by the bounded decoder and the write through LargeThumbnail on a worker.
#include "videothumbnailjob.h"

#include "backgroundqueue.h"
#include "boundedpicture.h"
#include "clientsettings.h"
#include "largethumbnail.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <optional>

namespace {

// A 256-pixel PNG in base64 is far smaller; more output is no thumbnail.
constexpr qint64 kMaxOutputBytes = 16 * 1024 * 1024;

// The tool read a file from outside: its picture goes to the bounded decoder like any other.
QImage pngOf(const QByteArray& base64)
{
    QByteArray bytes = QByteArray::fromBase64(base64);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return BoundedPicture::read(buffer, LargeThumbnail::kEdge).image;
}

// The picture of the tool's output: the whole output, or, when other lines precede it, the last line.
// std::nullopt when there is nothing to save (an empty output is logged); a null image when the last line holds no
// PNG, which is logged and then fails to save.
std::optional<QImage> pictureOfOutput(const QString& tool, const QByteArray& output)
{
    if (QByteArray::fromBase64(output).isEmpty()) {
        qInfo() << "thumbnail data is null";
        return std::nullopt;
    }
    QImage image = pngOf(output);
    if (image.isNull()) {
        const int end = output.indexOf('\0');
        const QString text = QString::fromLocal8Bit(end < 0 ? output : output.left(end));
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\n]")), Qt::SkipEmptyParts);
        const QByteArray lastLine = lines.isEmpty() ? QByteArray() : lines.last().toLocal8Bit();
        if (QByteArray::fromBase64(lastLine).isEmpty()) {
            return std::nullopt;
        }
        image = pngOf(lastLine);
        if (image.isNull()) {
            qInfo().noquote() << QStringLiteral("load png image failed from the \"%1\" application").arg(tool);
            return image;
        }
    }
    qInfo() << "thumbnail data load correct";
    return image;
}

} // namespace

VideoThumbnailJob::VideoThumbnailJob(const QString& video, QObject* parent)
    : QObject(parent), m_video(video), m_tool(ClientSettings::instance().videoThumbnailTool()),
      m_work(new BackgroundQueue(this))
{
}

VideoThumbnailJob::~VideoThumbnailJob()
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void VideoThumbnailJob::start()
{
    m_work->run(
        [video = m_video](const std::atomic<bool>&) {
            const QString current = LargeThumbnail::currentPath(video);
            return Thumbnail{current,
                             current.isEmpty() ? QImage() : BoundedPicture::read(current, LargeThumbnail::kEdge).image};
        },
        [this](const Thumbnail& current) {
            if (current.path.isEmpty()) {
                startTool();
            } else {
                finish(current);
            }
        });
}

void VideoThumbnailJob::startTool()
{
    m_process = new QProcess(this);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] { fail(m_tool + QStringLiteral("create thumbnail failed")); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(m_tool + QStringLiteral("create thumbnail failed"));
        }
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        if (m_process->bytesAvailable() > kMaxOutputBytes) {
            fail(m_tool + QStringLiteral("create thumbnail failed"));
        }
    });
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &VideoThumbnailJob::onToolFinished);
    m_timeout->start(ClientSettings::instance().thumbnailToolTimeoutMs());
    m_process->start(m_tool, {QStringLiteral("256"), QFileInfo(m_video).absoluteFilePath()}, QIODevice::ReadOnly);
}

void VideoThumbnailJob::onToolFinished()
{
    if (m_done) {
        return;
    }
    m_timeout->stop();
    if (m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0) {
        fail(m_tool + QStringLiteral("create thumbnail failed!!!  error code: ") +
             QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed());
        return;
    }
    m_work->run(
        [video = m_video, tool = m_tool, output = m_process->readAllStandardOutput()](const std::atomic<bool>&) {
            const std::optional<QImage> image = pictureOfOutput(tool, output);
            return image && LargeThumbnail::write(video, *image) ? Thumbnail{LargeThumbnail::path(video), *image}
                                                                 : Thumbnail();
        },
        [this](const Thumbnail& made) { finish(made); });
}

void VideoThumbnailJob::fail(const QString& logLine)
{
    if (m_done) {
        return;
    }
    qInfo().noquote() << logLine;
    finish(Thumbnail());
}

void VideoThumbnailJob::finish(const Thumbnail& thumbnail)
{
    if (m_done) {
        return;
    }
    m_done = true;
    if (m_timeout) {
        m_timeout->stop();
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
    }
    emit finished(thumbnail.path, thumbnail.picture);
}
