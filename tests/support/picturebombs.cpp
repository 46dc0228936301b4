// pictureBombsAndPhoto: headers that promise huge pictures, written around tiny or highly compressed contents.
#include "picturebombs.h"

#include "hugepng.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTest>
#include <QtEndian>

namespace {

// Builds the picture files for tests that must tell oversized pictures from an ordinary photo.
// Small builders make the bytes in memory, while the large PNGs go straight to disk through
// writeHugePng(). pictureBombsAndPhoto() ties each file name to a function that writes the file,
// and addPictureBombRows() puts these into a test table. Nothing is written until a test calls a
// row's function with a path, and false from it means the picture could not be made.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // write() may only fill the buffer; flush() brings out an error such as a full disk.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

void setBigEndian16(QByteArray& bytes, int at, quint16 value)
{
    qToBigEndian(value, bytes.data() + at);
}

// A small progressive JPEG made by the toolkit, its frame made to say 65500 x 65500 and cut a few bytes into its
// first scan: libjpeg sets up the whole picture's coefficients before it finds the data missing.
QByteArray progressiveJpegBomb()
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(small)) {
        return QByteArray();
    }
    const int frame = jpeg.indexOf("\xff\xc2");
    const int scan = jpeg.indexOf("\xff\xda");
    if (frame < 0 || scan < 0) {
        // An empty result makes the writer from content() return false instead of leaving a broken
        // file.
        return QByteArray();
    }
    constexpr quint16 kEdge = 65500;
    // Marker, segment length and precision take 2 + 2 + 1 bytes, so the height is at 5 and the
    // width at 7.
    setBigEndian16(jpeg, frame + 5, kEdge);
    setBigEndian16(jpeg, frame + 7, kEdge);
    // The length counts its own two bytes but not the marker. With a length of 12 the coded data
    // starts at scan + 14, and the cut below falls at scan + 22, before the end marker is added.
    const int scanHeader = qFromBigEndian<quint16>(jpeg.constData() + scan + 2);
    return jpeg.left(scan + 2 + scanHeader + 8) + QByteArray("\xff\xd9");
}

bool writePhoto(const QString& path)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, Qt::darkBlue);
    sky.setColorAt(1, Qt::yellow);
    painter.fillRect(photo.rect(), sky);
    painter.setPen(QPen(Qt::white, 9));
    for (int x = 0; x < 4000; x += 97) {
        painter.drawLine(x, 0, 4000 - x, 3000);
    }
    // The painter has to let go of the image before it is saved.
    painter.end();
    return photo.save(path, "jpeg", 85);
}

} // namespace

// The size goes into the screen header alone, so the file stays at 35 bytes whatever is asked.
QByteArray gifOnScreen(quint16 width, quint16 height)
{
    QByteArray gif("GIF89a");
    QByteArray screen(7, '\0');
    qToLittleEndian(width, screen.data());
    qToLittleEndian(height, screen.data() + 2);
    screen[4] = char(0x80); // a global table of two colours
    // The length is given because the bytes hold NULs, at which the text would otherwise end.
    gif += screen + QByteArray("\0\0\0\xff\xff\xff", 6);
    // One pixel at the corner, coded with two-bit codes: clear, colour 0, end.
    gif += QByteArray("\x2c\0\0\0\0\1\0\1\0\0", 10) + QByteArray("\x02\x02\x44\x01\x00", 5) + ';';
    return gif;
}

// A header of 6 bytes and one directory entry of 16 make the 22 bytes before the picture. The
// directory says 16 x 16 whatever entry really holds.
QByteArray icoHolding(const QByteArray& entry)
{
    QByteArray ico(22, '\0');
    ico[2] = 1;
    ico[4] = 1;
    ico[6] = 16;
    ico[7] = 16;
    ico[10] = 1;
    ico[12] = 32;
    qToLittleEndian(quint32(entry.size()), ico.data() + 14);
    // Taken before entry is appended: the size is still 22, the offset at which the picture
    // starts.
    qToLittleEndian(quint32(ico.size()), ico.data() + 18);
    return ico + entry;
}

QVector<PictureFixture> pictureBombsAndPhoto()
{
    const auto content = [](const std::function<QByteArray()>& make) {
        return [make](const QString& path) {
            const QByteArray bytes = make();
            return !bytes.isEmpty() && writeFile(path, bytes);
        };
    };
    return {
        {"progressive JPEG of 65500 x 65500", QStringLiteral("progressive.jpg"), content(progressiveJpegBomb), true},
        {"GIF on a screen of 16383 x 16383", QStringLiteral("screen.gif"),
         content([] { return gifOnScreen(16383, 16383); }), true},
        {"ICO holding a PNG of 20000 x 20000", QStringLiteral("entry.ico"),
         [](const QString& path) {
             // The PNG is first written beside the target, as entry.ico.png for entry.ico, then
             // wrapped and removed. It is read whole, which works because it is compressed.
             const QString png = path + QStringLiteral(".png");
             QFile entry(png);
             return writeHugePng(png, 20000, PngPixels::Grey8) && entry.open(QIODevice::ReadOnly) &&
                    writeFile(path, icoHolding(entry.readAll())) && entry.remove();
         },
         true},
        {"grey PNG of 20000 x 20000", QStringLiteral("grey.png"),
         [](const QString& path) { return writeHugePng(path, 20000, PngPixels::Grey8); }, true},
        {"16-bit PNG of 12000 x 12000", QStringLiteral("deep.png"),
         [](const QString& path) { return writeHugePng(path, 12000, PngPixels::Rgba16); }, true},
        {"photo of 4000 x 3000", QStringLiteral("photo.jpg"), writePhoto, false},
    };
}

// Values are streamed in the order of the columns. The function itself is a column, so each test
// run writes only its own picture.
void addPictureBombRows()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<std::function<bool(const QString&)>>("write");
    QTest::addColumn<bool>("bomb");
    for (const PictureFixture& fixture : pictureBombsAndPhoto()) {
        QTest::newRow(fixture.row) << fixture.fileName << fixture.write << fixture.bomb;
    }
}
