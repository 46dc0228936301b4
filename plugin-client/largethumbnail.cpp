// LargeThumbnail: names from the toolkit's thumbnail provider, marks read from the PNG's chunks, reads by the bounded
// decoder, vector pictures vetted and fitted to the thumbnail's size, QSaveFile writes.
#include "largethumbnail.h"

#include "boundedpicture.h"
#include "clientlog.h"
#include "thumbnailmarks.h"
#include "zarn/gui/yvthumbnailprovider.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QXmlStreamReader>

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

// The vector renderer decodes whole any raster picture that a document embeds or names, and entities could hide one:
// only documents without either are rendered.
bool rendersWithinTheThumbnail(const QString& file)
{
    QFile document(file);
    if (!document.open(QIODevice::ReadOnly)) {
        return false;
    }
    QXmlStreamReader xml(&document);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if ((token == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty()) ||
            (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("image"))) {
            return false;
        }
    }
    return !xml.hasError();
}

QImage readRaster(const QString& file)
{
    const ScaledPicture picture = BoundedPicture::read(file, kEdge);
    if (picture.image.isNull()) {
        qCWarning(clientLog).noquote() << "create thumbnail failed " +
                                              (picture.tooLarge ? QStringLiteral("picture too large to decode")
                                                                : QStringLiteral("picture cannot be read"));
    }
    return picture.image;
}

// Painted by the bounded decoder like any other picture; one drawn smaller than the thumbnail is enlarged to fit it.
QImage renderVector(const QString& file)
{
    if (!rendersWithinTheThumbnail(file)) {
        qCWarning(clientLog).noquote() << "create thumbnail failed " + QStringLiteral("vector picture not rendered");
        return QImage();
    }
    const QImage image = readRaster(file);
    const bool fits = image.width() >= kEdge || image.height() >= kEdge;
    return image.isNull() || fits ? image : image.scaled(kEdge, kEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
    // Any program may have left the file there: its picture is for the bounded decoder alone.
    return pngTextMarks(thumbnail, {kMTimeKey}).value(kMTimeKey) == mtimeText(source) ? thumbnail : QString();
}

QImage readPicture(const QString& file)
{
    if (!QMimeDatabase().mimeTypeForFile(file).name().startsWith(kImagePrefix)) {
        return QImage();
    }
    const QString absolutePath = QFileInfo(file).absoluteFilePath();
    return formatByContent(absolutePath) == "svg+xml" ? renderVector(absolutePath) : readRaster(absolutePath);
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
