// ShareSendJob::makeSharePreviews: the small pictures and the kind of an offer to another computer.
#include "sharesendjob.h"

#include "scaledpicture.h"
#include "utils/daemonsettings.h"
#include "videothumbnail.h"
#include "zarn/gui/yvthumbnailprovider.h"

#include <QBuffer>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>

// The resource of a static library registers only when asked for; outside any namespace.
static void initDaemonImages()
{
    Q_INIT_RESOURCE(daemonimages);
}

namespace {

constexpr int kPreviewEdge = 96;

enum ShareKind
{
    KindImages = 0,
    KindVideos = 1,
    KindFolder = 2,
    KindOther = 3
};

QString mimeName(const QString& path)
{
    return QMimeDatabase().mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension).name();
}

bool isImage(const QString& path)
{
    return mimeName(path).startsWith(QLatin1String("image"));
}

bool isVideo(const QString& path)
{
    return mimeName(path).startsWith(QLatin1String("video"));
}

QString base64Png(const QImage& image)
{
    if (image.isNull()) {
        return QString();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

QImage fitted(const QImage& image)
{
    return image.isNull() ? image
                          : image.scaled(kPreviewEdge, kPreviewEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage stretched(const QImage& image)
{
    return image.isNull() ? image
                          : image.scaled(kPreviewEdge, kPreviewEdge, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The picture of an image or a video fitted to the preview: an image read by the bounded decoder, a video by its
// thumbnail. The file may have come from a phone or a peer: the toolkit's thumbnail provider, which decodes whole
// whatever it is given, is not asked.
QImage mediaPreview(const QString& path, bool video)
{
    const QString picture = video ? createThumbnail(path) : path;
    return picture.isEmpty() ? QImage()
                             : fitted(readScaledPicture(picture, Zarn::Gui::YvThumbnailProvider::Large,
                                                        DaemonSettings::instance().pictureDecodeBytes())
                                          .image);
}

QImage iconPreview(const QString& path, bool folder)
{
    const QMimeType type =
        folder ? QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory"))
               : QMimeDatabase().mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(QStringLiteral("empty"));
    }
    return icon.pixmap(kPreviewEdge, kPreviewEdge).toImage();
}

} // namespace

void ShareSendJob::makeSharePreviews(const QStringList& paths, QString& base64Top, QString& base64Bottom,
                                     int& filesType)
{
    if (paths.isEmpty()) {
        return;
    }
    base64Bottom.clear();
    if (paths.size() == 1) {
        const QString& path = paths.first();
        const bool folder = QFileInfo(path).isDir();
        const bool video = !folder && isVideo(path);
        if (!folder && (video || isImage(path))) {
            base64Top = base64Png(mediaPreview(path, video));
            filesType = video ? KindVideos : KindImages;
            return;
        }
        base64Top = base64Png(iconPreview(path, folder));
        filesType = folder ? KindFolder : KindOther;
        return;
    }
    const bool allImages = std::all_of(paths.cbegin(), paths.cend(), isImage);
    const bool allVideos = !allImages && std::all_of(paths.cbegin(), paths.cend(), isVideo);
    if (allImages || allVideos) {
        base64Top = base64Png(mediaPreview(paths.at(0), allVideos));
        base64Bottom = base64Png(mediaPreview(paths.at(1), allVideos));
        filesType = allVideos ? KindVideos : KindImages;
        return;
    }
    initDaemonImages();
    base64Top = base64Png(stretched(QImage(QStringLiteral(":/images/files.png"))));
    filesType = KindOther;
}
