// craftedPictures: pictures built byte by byte whose readers would spend far more than their size on them.
#include "craftedpictures.h"

#include "hugepng.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QtEndian>

#include <cmath>

#include <zlib.h>

namespace {

using Content = std::function<QByteArray()>;

// False for empty content, so a builder that produced nothing counts as a failed write, and for a
// short write. The flush brings out errors that buffering would hide until the file closes.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return !content.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.flush();
}

// The content is built when the writer is called, not when the row is listed, so listing the rows
// does not hold every large picture in memory.
std::function<bool(const QString&)> writing(const Content& content)
{
    return [content](const QString& path) { return writeFile(path, content()); };
}

// JPEG stores its numbers high byte first: 20000 becomes 4E 20. Values above 65535 would lose
// their upper bits.
QByteArray bigEndian16(int value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(quint16(value), bytes.data());
    return bytes;
}

// A zlib stream of bytes copies of one letter, made without holding them: about a thousandth of their size.
QByteArray deflatedRepeats(qint64 bytes)
{
    z_stream stream{};
    deflateInit(&stream, 9);
    QByteArray letters(1 << 20, 'a');
    QByteArray out;
    QByteArray piece(1 << 16, '\0');
    // Feeds the same 1 MiB buffer again and again: 16 MiB takes sixteen rounds. The loop ends by
    // its break, so a size of zero still runs one round and yields a complete, empty stream.
    for (qint64 left = bytes;;) {
        const int now = int(std::min<qint64>(left, letters.size()));
        left -= now;
        stream.next_in = reinterpret_cast<Bytef*>(letters.data());
        stream.avail_in = uInt(now);
        // A full output piece may mean that deflate holds more, so it is called again until it
        // leaves room; by then it has taken all the input of this round.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(piece.data());
            stream.avail_out = uInt(piece.size());
            // Only the last round may finish the stream; finishing earlier would end it before the
            // remaining letters.
            deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out += piece.left(piece.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
        if (left == 0) {
            break;
        }
    }
    deflateEnd(&stream);
    return out;
}

QImage scenery(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        }
    }
    return image;
}

// The length field counts its own two bytes but not the marker, so a payload may be at most 65533
// bytes: a payload of 65 bytes is written with length 67.
QByteArray jpegSegment(quint8 marker, const QByteArray& payload)
{
    return QByteArray("\xff") + char(marker) + bigEndian16(payload.size() + 2) + payload;
}

// One quantisation table of ones, table 0.
QByteArray jpegQuantisation()
{
    return jpegSegment(0xdb, QByteArray(1, '\0') + QByteArray(64, '\1'));
}

// A frame of one grey component, table 0, no subsampling.
QByteArray jpegGreyFrame(quint8 marker, int width, int height)
{
    // Height comes before width. The explicit length 4 keeps the closing zero byte, the table
    // number, which a plain C string would drop.
    return jpegSegment(marker, QByteArray(1, '\x08') + bigEndian16(height) + bigEndian16(width) +
                                   QByteArray("\x01\x01\x11\x00", 4));
}

// A Huffman table of one symbol, coded as the single bit 0.
QByteArray jpegHuffman(quint8 tableClass, quint8 symbol)
{
    // One count for each code length from 1 to 16 bits; only length 1 has a code.
    QByteArray counts(16, '\0');
    counts[0] = 1;
    // The table's class sits in the upper four bits and its number, 0, in the lower: class 1 gives
    // the byte 0x10.
    return jpegSegment(0xc4, QByteArray(1, char(tableClass << 4)) + counts + char(symbol));
}

// start and end choose the coefficients that the scan carries: 0 to 63 for a whole baseline block,
// 0 to 0 for DC alone, 1 to 63 for AC alone.
QByteArray jpegScan(quint8 start, quint8 end)
{
    return jpegSegment(0xda, QByteArray("\x01\x01\x00", 3) + char(start) + char(end) + QByteArray(1, '\0'));
}

constexpr qint64 kInflatedChunkBytes = 16 * 1024 * 1024;

} // namespace

QByteArray encodedPicture(const QImage& image, const char* format)
{
    QByteArray content;
    QBuffer buffer(&content);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return content;
}

QByteArray pngWithTextChunks(int kilobytes)
{
    const QByteArray png = encodedPicture(scenery(64, 64), "png");
    // A chunk starts with a four-byte length before its type, so the chunk begins four bytes ahead
    // of the name found.
    const int pixels = png.indexOf("IDAT") - 4;
    const int end = png.indexOf("IEND") - 4;
    const QByteArray text = deflatedRepeats(kInflatedChunkBytes);
    // Chunks of one fixed size add up to roughly the asked size, rounded down; at least two, so
    // that the profile is joined by a text chunk.
    const int chunks = std::max(2, int(qint64(kilobytes) * 1024 / text.size()));
    // The colour profile has to stand before the pixels, so it always opens the first group. The
    // bytes ahead of the stream are the name, its end and compression method 0.
    QByteArray before = pngChunk("iCCP", QByteArray("icc\0\0", 5) + text);
    QByteArray after;
    for (int i = 1; i < chunks; ++i) {
        // Every other one a compressed international text, the others compressed Latin-1 text.
        const QByteArray chunk = i % 2 ? pngChunk("zTXt", QByteArray("Comment\0\0", 9) + text)
                                       : pngChunk("iTXt", QByteArray("Comment\0\1\0\0\0", 12) + text);
        (i < chunks / 2 ? before : after) += chunk;
    }
    return png.left(pixels) + before + png.mid(pixels, end - pixels) + after + png.mid(end);
}

// The real frame follows the comment segment. A reader that goes by segment lengths skips the
// decoy and meets 20000 x 20000; one that searches for markers byte by byte may take 16 x 16 for
// the size.
QByteArray jpegWithDecoyFrame()
{
    // A multiple of 8, so the blocks fit evenly: 2500 x 2500 are 6,250,000 blocks, which at two
    // bits each need 1,562,500 zero bytes.
    constexpr int kEdge = 20000;
    // A reader that takes FF 00 for a marker finds a frame of 16 x 16 in the comment first.
    const QByteArray decoy = QByteArray("\xff\x00", 2) + jpegGreyFrame(0xc0, 16, 16);
    // Each block: DC difference 0 and end of block, one bit each.
    const QByteArray blocks(int(qint64(kEdge / 8) * (kEdge / 8) * 2 / 8), '\0');
    return QByteArray("\xff\xd8") + jpegSegment(0xfe, decoy) + jpegQuantisation() + jpegGreyFrame(0xc0, kEdge, kEdge) +
           jpegHuffman(0, 0) + jpegHuffman(1, 0) + jpegScan(0, 63) + blocks + QByteArray("\xff\xd9");
}

QByteArray jpegWithScans(int scans)
{
    constexpr int kEdge = 4096;
    // 512 x 512 gives 262,144 blocks, which the AC scans cover in 16 runs.
    constexpr int kBlocks = (kEdge / 8) * (kEdge / 8);
    // The AC table's one symbol is a run of 2^14 empty blocks (no extra bits set): 15 bits for 16384 blocks.
    constexpr int kRuns = kBlocks / 16384;
    // A progressive file needs the DC scan before the AC scans of a component. It spends one bit a
    // block, 32,768 bytes in all.
    QByteArray jpeg = QByteArray("\xff\xd8") + jpegQuantisation() + jpegGreyFrame(0xc2, kEdge, kEdge) +
                      jpegHuffman(0, 0) + jpegHuffman(1, 0xe0) + jpegScan(0, 0) + QByteArray(kBlocks / 8, '\0');
    // 16 runs of 15 bits are 240 bits, or 30 bytes; with its 10-byte header a scan takes 40. So
    // 3000 scans add only 120,000 bytes, though each one spans all 262,144 blocks.
    const QByteArray acScan = jpegScan(1, 63) + QByteArray((kRuns * 15 + 7) / 8, '\0');
    for (int i = 0; i < scans; ++i) {
        jpeg += acScan;
    }
    return jpeg + QByteArray("\xff\xd9");
}

QByteArray jpegWithSegments(int segments)
{
    const QByteArray photo = encodedPicture(scenery(640, 480), "jpeg");
    QByteArray extra;
    // Eight bytes short of the largest payload, which leaves room for the eight-byte identifier of
    // the application segment: that one reaches the limit of 65533 exactly.
    const QByteArray filler(65533 - 8, 'x');
    for (int i = 0; i < segments; ++i) {
        extra += jpegSegment(0xfe, filler) + jpegSegment(0xe1, QByteArray("Other\0\0\0", 8) + filler);
    }
    // The first two bytes are the start-of-image marker, which has to stay in front; the added
    // segments go between it and the rest of the photo.
    return photo.left(2) + extra + photo.mid(2);
}

QByteArray icoWithEntries(int entries)
{
    const QByteArray png = encodedPicture(scenery(64, 64), "png");
    QByteArray ico(6, '\0');
    ico[2] = 1;
    // The count field has 16 bits, so entries must not exceed 65535.
    qToLittleEndian(quint16(entries), ico.data() + 4);
    QByteArray entry(16, '\0');
    entry[0] = 64;
    entry[1] = 64;
    entry[4] = 1;
    entry[6] = 32;
    qToLittleEndian(quint32(png.size()), entry.data() + 8);
    // The PNG lies behind the six-byte header and all entries: at 32000 entries its offset is
    // 512,006. Every entry is the same, so a reader that decodes each one decodes the same PNG
    // that many times.
    qToLittleEndian(quint32(6 + 16 * entries), entry.data() + 12);
    for (int i = 0; i < entries; ++i) {
        ico += entry;
    }
    return ico + png;
}

QByteArray svgWithCanvas(int width, int height, int rectangles)
{
    QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">\n")
                         .arg(width)
                         .arg(height)
                         .toUtf8();
    for (int i = 0; i < rectangles; ++i) {
        // Rectangles fill a row one unit apart and then move down a row: at width 2000, number
        // 4321 lands at x 321, y 2 with fill #0010e1. Width and height must not be zero when there
        // are rectangles.
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"9\" height=\"9\" fill=\"#%3\"/>\n")
                   .arg(i % width)
                   .arg(i / width % height)
                   .arg(i % 0xffffff, 6, 16, QLatin1Char('0'))
                   .toUtf8();
    }
    return svg + "</svg>\n";
}

QVector<CraftedPicture> craftedPictures(qint64 bound)
{
    // Sides whose 8-bit pixels take four fifths of the bound, and a third more than the bound.
    const auto within = quint32(std::sqrt(double(bound) * 0.8));
    // For a bound of 100,000,000 bytes the sides are 8944 within it and 11575 past it.
    const auto past = quint32(std::sqrt(double(bound) * 1.34));
    // The edge and pixel kind are copied into the writer, which runs after this function has
    // returned.
    const auto png = [](quint32 edge, PngPixels pixels) {
        return [edge, pixels](const QString& path) { return writeHugePng(path, edge, pixels); };
    };
    // The last value of a row is mustShow. The rows of fixed size do not follow the bound, so it
    // has to leave room for those marked true: grey 8000 x 8000 alone is 64,000,000 bytes.
    QVector<CraftedPicture> pictures{
        {"PNG with text chunks of 62 KB", QStringLiteral("text62.png"), writing([] { return pngWithTextChunks(62); }),
         false},
        {"PNG with text chunks of 771 KB", QStringLiteral("text771.png"),
         writing([] { return pngWithTextChunks(771); }), false},
        {"JPEG with 12 segments of 64 KB", QStringLiteral("segments.jpg"), writing([] { return jpegWithSegments(6); }),
         false},
        {"JPEG of 20000 x 20000 behind a decoy frame", QStringLiteral("decoy.jpg"), writing(jpegWithDecoyFrame), false},
        {"ICO of 32000 entries over one PNG", QStringLiteral("entries.ico"),
         writing([] { return icoWithEntries(32000); }), false},
        {"progressive JPEG of 3000 scans", QStringLiteral("scans.jpg"), writing([] { return jpegWithScans(3000); }),
         false},
        {"grey PNG within the bound", QStringLiteral("edge-grey.png"), png(within, PngPixels::Grey8), true},
        {"palette PNG within the bound", QStringLiteral("edge-palette.png"), png(within, PngPixels::Palette8), true},
        {"grey PNG past the bound", QStringLiteral("past-grey.png"), png(past, PngPixels::Grey8), false},
        {"grey PNG of 8000 x 8000", QStringLiteral("grey8000.png"), png(8000, PngPixels::Grey8), true},
        {"1-bit PNG of 12000 x 12000", QStringLiteral("bits12000.png"), png(12000, PngPixels::Grey1), true},
        {"SVG of 100000 x 100000", QStringLiteral("canvas.svg"),
         writing([] { return svgWithCanvas(100000, 100000, 1); }), false},
        {"SVG of 100000 elements", QStringLiteral("elements.svg"),
         writing([] { return svgWithCanvas(2000, 2000, 100000); }), false},
    };
    // The shared fixtures mark the bombs, whereas mustShow marks the normal pictures, hence the
    // negation.
    for (const PictureFixture& fixture : pictureBombsAndPhoto()) {
        pictures.append({fixture.row, fixture.fileName, fixture.write, !fixture.bomb});
    }
    return pictures;
}

void addCraftedPictureRows(qint64 bound)
{
    // CraftedPictureRow fetches these columns by name and type, so a change here has to be made
    // there too. The values of a row are streamed in the order in which the columns are added.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<std::function<bool(const QString&)>>("write");
    QTest::addColumn<bool>("mustShow");
    for (const CraftedPicture& picture : craftedPictures(bound)) {
        QTest::newRow(picture.row) << picture.fileName << picture.write << picture.mustShow;
    }
}
