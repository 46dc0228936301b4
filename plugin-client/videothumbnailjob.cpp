// VideoThumbnailJob: the tool as an asynchronous child process, its base64 output read as a PNG and written through
// LargeThumbnail.
#include "videothumbnailjob.h"

#include "clientsettings.h"
#include "largethumbnail.h"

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

QImage pngOf(const QByteArray& base64)
{
    return QImage::fromData(QByteArray::fromBase64(base64), "png");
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
    : QObject(parent), m_video(video), m_tool(ClientSettings::instance().videoThumbnailTool())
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
    const QString current = LargeThumbnail::currentPath(m_video);
    if (!current.isEmpty()) {
        QTimer::singleShot(0, this, [this, current] { finish(current); });
        return;
    }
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
    if (m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0) {
        fail(m_tool + QStringLiteral("create thumbnail failed!!!  error code: ") +
             QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed());
        return;
    }
    const std::optional<QImage> image = pictureOfOutput(m_tool, m_process->readAllStandardOutput());
    finish(image && LargeThumbnail::write(m_video, *image) ? LargeThumbnail::path(m_video) : QString());
}

void VideoThumbnailJob::fail(const QString& logLine)
{
    if (m_done) {
        return;
    }
    qInfo().noquote() << logLine;
    finish(QString());
}

void VideoThumbnailJob::finish(const QString& thumbnailPath)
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
    emit finished(thumbnailPath);
}
