// Crafted thumbnails: the crafted PNG with the freedesktop marks of a file added, written at its thumbnail's name.
#include "craftedthumbnail.h"

#include "hugepng.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <zlib.h>

namespace {

// Below the PNG library's limit of 8,000,000 bytes for one chunk's memory, and below its cache of 1,000 chunks.
constexpr int kInflatedTextBytes = 7900 * 1000;
constexpr int kTextChunks = 100;

QString uriOf(const QString& file)
{
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

} // namespace

QByteArray pngWithKeptText()
{
    const QByteArray text(kInflatedTextBytes, 'a');
    QByteArray deflated(int(compressBound(uLong(text.size()))), '\0');
    uLongf length = uLongf(deflated.size());
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(text.constData()),
              uLong(text.size()), Z_BEST_COMPRESSION);
    deflated.truncate(int(length));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "png");
    const QByteArray png = buffer.data();
    QByteArray chunks;
    for (int i = 0; i < kTextChunks; ++i) {
        // Every other one a compressed international text, the others compressed Latin-1 text.
        chunks += i % 2 ? pngChunk("zTXt", QByteArray("Comment\0\0", 9) + deflated)
                        : pngChunk("iTXt", QByteArray("Comment\0\1\0\0\0", 12) + deflated);
    }
    const int pixels = png.indexOf("IDAT") - 4;
    return png.left(pixels) + chunks + png.mid(pixels);
}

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
    const QByteArray crafted = pngWithKeptText();
    const QByteArray content = marked ? withMarks(crafted, file) : crafted;
    const QString path = largeThumbnailPath(file);
    QFile out(path);
    return QDir().mkpath(QFileInfo(path).path()) && out.open(QIODevice::WriteOnly) &&
           out.write(content) == content.size() && out.flush();
}
