// VideoThumbnail: the tool run as a child process, its base64 output read as a PNG by the bounded decoder, and the
// marked thumbnail's PNG file, whose marks are read without decoding it.
#include "videothumbnail.h"

#include "scaledpicture.h"
#include "thumbnailmarks.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"

#include "zarn/gui/yvthumbnailprovider.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

using Zarn::Gui::YvThumbnailProvider;

namespace {

// Finds or makes the large PNG thumbnail of a local file in the shared thumbnail cache. Both
// public ways end at the same target, largePath, and write it through savePng. markedThumbnail
// trusts a cached file only by its two text marks and otherwise asks its caller for a picture.
// createThumbnail takes whatever file is there, or runs the external tool through runTool, whose
// output pictureOfOutput turns into an image. A file saved by createThumbnail has no marks, so
// markedThumbnail makes it anew.
const QString kUriKey = QStringLiteral("Thumb::URI");
const QString kMTimeKey = QStringLiteral("Thumb::MTime");
// PNG is lossless, so this sets how hard the file is compressed and not how the picture looks.
constexpr int kPngQuality = 80;

// The tool's picture is the tool's reading of a file from outside: only the bounded decoder reads it.
QImage pngFromBase64(const QByteArray& text)
{
    QByteArray bytes = QByteArray::fromBase64(text);
    // The buffer reads bytes in place, so bytes has to live until the picture is read.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readScaledPicture(buffer, YvThumbnailProvider::Large, DaemonSettings::instance().pictureDecodeBytes()).image;
}

// The tool may print lines before its picture: then the last line holds it.
QImage pictureOfOutput(const QString& tool, const QByteArray& output)
{
    // fromBase64 skips characters outside its alphabet, so the result is empty only when the
    // output holds next to no base64 at all.
    if (QByteArray::fromBase64(output).isEmpty()) {
        qInfo() << "thumbnail data is null";
        return QImage();
    }
    // The whole output goes first, because base64 wrapped over several lines decodes only as a
    // whole; line breaks are skipped.
    QImage image = pngFromBase64(output);
    if (image.isNull()) {
        const QList<QByteArray> lines = output.split('\n');
        // Goes from the end to the last line that is not blank and tries only that one.
        // "note\nDATA\n" splits into "note", "DATA" and "": the empty part is passed over and DATA
        // is decoded.
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (!line->trimmed().isEmpty()) {
                image = pngFromBase64(line->trimmed());
                break;
            }
        }
    }
    if (image.isNull()) {
        qCWarning(daemonLog).noquote() << tool + " thumbnail data load failed";
    } else {
        qInfo() << "thumbnail data load correct";
    }
    return image;
}

QString mtimeText(const QFileInfo& info)
{
    return QString::number(info.lastModified().toSecsSinceEpoch());
}

bool savePng(QImage image, const QString& target)
{
    QSaveFile out(target);
    // The folder must exist before open. QSaveFile writes to a temporary file that commit renames,
    // so a failure at an earlier step leaves an existing thumbnail as it was.
    if (QDir().mkpath(QFileInfo(target).absolutePath()) && out.open(QIODevice::WriteOnly) &&
        image.save(&out, "png", kPngQuality) && out.commit()) {
        return true;
    }
    qInfo().noquote() << "Can not save image to " + target;
    return false;
}

QString largePath(const QFileInfo& info)
{
    return YvThumbnailProvider::thumbnailPath(info, YvThumbnailProvider::Large);
}

} // namespace

namespace VideoThumbnail {

QImage runTool(const QString& path)
{
    const DaemonSettings& settings = DaemonSettings::instance();
    const QString tool = settings.videoThumbnailTool();
    QProcess process;
    // The arguments go to the tool as a list without a shell, so spaces and quotes in the path
    // need no escaping.
    process.start(tool, {QStringLiteral("256"), QFileInfo(path).absoluteFilePath()});
    // False also when the tool could not be started, not just when it is late.
    if (!process.waitForFinished(settings.thumbnailToolTimeoutMs())) {
        qCWarning(daemonLog).noquote() << tool + "create thumbnail failed";
        process.kill();
        // Waits for the killed child to end before process is destroyed.
        process.waitForFinished();
        return QImage();
    }
    // The exit code means something only after a normal exit, so the status is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qCWarning(daemonLog).noquote() << tool + "create thumbnail failed!!!  error code: " +
                                              QString::fromLocal8Bit(process.readAllStandardError());
        return QImage();
    }
    return pictureOfOutput(tool, process.readAllStandardOutput());
}

} // namespace VideoThumbnail

QString markedThumbnail(const QString& path, const std::function<QImage()>& make)
{
    const QFileInfo info(path);
    const QString target = largePath(info);
    const QString uri = YvThumbnailProvider::thumbnailUri(info);
    // The cache is anybody's to write: its file is never decoded here.
    const QHash<QString, QString> marks = pngTextMarks(target, {kUriKey, kMTimeKey});
    // A missing or unmarked file gives empty marks, which do not equal the file's URI, and so
    // leads to a new picture.
    if (marks.value(kUriKey) == uri && marks.value(kMTimeKey) == mtimeText(info)) {
        return target;
    }
    QImage image = make();
    if (image.isNull()) {
        return QString();
    }
    // The PNG writer stores these texts in the file, where pngTextMarks finds them on the next
    // call.
    image.setText(kUriKey, uri);
    image.setText(kMTimeKey, mtimeText(info));
    return savePng(image, target) ? target : QString();
}

QString createThumbnail(const QString& path)
{
    const QString target = largePath(QFileInfo(path));
    if (QFileInfo::exists(target)) {
        return target;
    }
    const QImage image = VideoThumbnail::runTool(path);
    return !image.isNull() && savePng(image, target) ? target : QString();
}
