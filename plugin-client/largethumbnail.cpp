// LargeThumbnail: names from the toolkit's thumbnail provider, bounded reads with QImageReader, QSaveFile writes.
#include "largethumbnail.h"

#include "clientlog.h"
#include "zarn/gui/yvthumbnailprovider.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSaveFile>

using Zarn::Gui::YvThumbnailProvider;

namespace LargeThumbnail {

namespace {

const QString kImagePrefix = QStringLiteral("image/");

// The reader's format: the type that the content alone tells, without "image/".
QByteArray formatByContent(const QString& file)
{
    return QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchContent).name().remove(kImagePrefix).toLatin1();
}

const QString kMTimeKey = QStringLiteral("Thumb::MTime");

QString mtimeText(const QFileInfo& info)
{
    return QString::number(info.lastModified().toSecsSinceEpoch());
}

bool fitsTheEdge(const QSize& size)
{
    return size.width() <= kEdge && size.height() <= kEdge;
}

} // namespace

QString path(const QString& file)
{
    return YvThumbnailProvider::thumbnailPath(QFileInfo(file), YvThumbnailProvider::Large);
}

QString currentPath(const QString& file)
{
    const QString thumbnail = path(file);
    const QFileInfo source(file);
    if (!QFileInfo::exists(thumbnail) || !source.exists()) {
        return QString();
    }
    // QImageReader::text cuts keys at their first ':', so the thumbnail (at most 256 x 256) is read whole.
    return QImage(thumbnail, "png").text(kMTimeKey) == mtimeText(source) ? thumbnail : QString();
}

QImage readFitting(QImageReader& reader, const QSize& size, bool fit)
{
    if (fit || !fitsTheEdge(size)) {
        reader.setScaledSize(size.scaled(kEdge, kEdge, Qt::KeepAspectRatio));
    }
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // A handler that ignores the scaled size.
    return fitsTheEdge(image.size()) ? image : image.scaled(kEdge, kEdge, Qt::KeepAspectRatio);
}

QImage readPicture(const QString& file)
{
    const QString type = QMimeDatabase().mimeTypeForFile(file).name();
    if (!type.startsWith(kImagePrefix)) {
        return QImage();
    }
    const QString absolutePath = QFileInfo(file).absoluteFilePath();
    QImageReader reader(absolutePath, formatByContent(absolutePath));
    if (!reader.canRead()) {
        qCWarning(clientLog).noquote() << "create thumbnail failed " + reader.errorString();
        return QImage();
    }
    const QSize size = reader.size();
    if (size.width() < 0 || size.height() < 0) {
        qCWarning(clientLog).noquote() << "Fail to read image file attribute data:" + absolutePath;
        return QImage();
    }
    const QImage image = readFitting(reader, size, type == QLatin1String("image/svg+xml"));
    if (image.isNull()) {
        qCWarning(clientLog).noquote() << "create thumbnail failed " + reader.errorString();
    }
    return image;
}

bool write(const QString& file, QImage image)
{
    const QString target = path(file);
    qInfo().noquote() << "thumbnailFileName" + target;
    if (!image.isNull()) {
        const QFileInfo info(file);
        image.setText(QStringLiteral("Thumb::URI"), YvThumbnailProvider::thumbnailUri(info));
        image.setText(kMTimeKey, mtimeText(info));
        QSaveFile out(target);
        if (out.open(QIODevice::WriteOnly) && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
            image.save(&out, "png", 80) && out.commit()) {
            return true;
        }
    }
    qInfo().noquote() << "Can not save image to " + target;
    return false;
}

QString pictureThumbnail(const QString& file)
{
    if (!QFileInfo::exists(file)) {
        qInfo() << "ImageRelayWidget picture not exist";
        return QString();
    }
    const QString current = currentPath(file);
    if (!current.isEmpty()) {
        return current;
    }
    // A file that is no readable picture fails at the write, which logs it.
    return write(file, readPicture(file)) ? path(file) : QString();
}

} // namespace LargeThumbnail
