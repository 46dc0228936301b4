// Crafted thumbnails: the crafted PNG with the freedesktop marks of a file added, written at its thumbnail's name.
#include "craftedthumbnail.h"

#include "craftedpictures.h"
#include "hugepng.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// The crafted picture that took a daemon past 3 GB as its thumbnail.
constexpr int kCraftedKilobytes = 771;

QString uriOf(const QString& file)
{
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

} // namespace

QString largeThumbnailPath(const QString& file)
{
    const QByteArray digest = QCryptographicHash::hash(uriOf(file).toLocal8Bit(), QCryptographicHash::Md5);
    return QDir::homePath() + QStringLiteral("/.cache/thumbnails/large/") + QString::fromLatin1(digest.toHex()) +
           QStringLiteral(".png");
}

// After every other chunk, where a reader that stops early would not find them.
QByteArray withMarks(const QByteArray& png, const QString& file)
{
    const int end = png.lastIndexOf("IEND") - 4;
    const QByteArray mtime = QByteArray::number(QFileInfo(file).lastModified().toSecsSinceEpoch());
    return png.left(end) + pngChunk("tEXt", "Thumb::URI" + QByteArray(1, '\0') + uriOf(file).toLatin1()) +
           pngChunk("tEXt", "Thumb::MTime" + QByteArray(1, '\0') + mtime) + png.mid(end);
}

bool writeCraftedThumbnail(const QString& file, bool marked)
{
    const QByteArray crafted = pngWithTextChunks(kCraftedKilobytes);
    const QByteArray content = marked ? withMarks(crafted, file) : crafted;
    const QString path = largeThumbnailPath(file);
    QFile out(path);
    return QDir().mkpath(QFileInfo(path).path()) && out.open(QIODevice::WriteOnly) &&
           out.write(content) == content.size() && out.flush();
}
