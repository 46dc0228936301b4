// writeHugePng: a PNG whose pixels may take gigabytes once decoded, written a row at a time.
#include "hugepng.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

namespace {

void appendChunk(QFile& file, const char* type, const QByteArray& data)
{
    file.write(pngChunk(type, data));
}

// Bit depth, colour type and bits of a pixel.
struct PngFormat
{
    char depth;
    char colourType;
    int bits;
};

PngFormat formatOf(PngPixels pixels)
{
    switch (pixels) {
    case PngPixels::Rgba16:
        return {16, 6, 64};
    case PngPixels::Grey1:
        return {1, 0, 1};
    case PngPixels::Grey8:
        return {8, 0, 8};
    case PngPixels::Palette8:
        return {8, 3, 8};
    case PngPixels::Rgb8:
        break;
    }
    return {8, 2, 24};
}

} // namespace

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += typed;
    chunk.resize(chunk.size() + 4);
    qToBigEndian(crc, chunk.data() + chunk.size() - 4);
    return chunk;
}

bool writeHugePng(const QString& path, quint32 edge, PngPixels pixels)
{
    const PngFormat format = formatOf(pixels);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian(edge, header.data());
    qToBigEndian(edge, header.data() + 4);
    header[8] = format.depth;
    header[9] = format.colourType; // no interlace
    appendChunk(file, "IHDR", header);
    if (pixels == PngPixels::Palette8) {
        QByteArray palette(3 * 256, '\0');
        for (int i = 0; i < palette.size(); ++i) {
            palette[i] = char(i / 3);
        }
        appendChunk(file, "PLTE", palette);
    }

    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) {
        return false;
    }
    QByteArray row(int((qint64(edge) * format.bits + 7) / 8) + 1, char(0x80));
    row[0] = 0; // filter type None
    QByteArray out(1 << 16, '\0');
    for (quint32 y = 0; y <= edge; ++y) {
        const bool last = y == edge;
        stream.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            const int produced = out.size() - int(stream.avail_out);
            if (produced > 0) {
                appendChunk(file, "IDAT", out.left(produced));
            }
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    appendChunk(file, "IEND", QByteArray());
    return file.flush();
}
