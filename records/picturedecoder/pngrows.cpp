// PngRows: the rows of a PNG as the library gives them, at their own depth, and the few pixels of them that are kept.
#include "pngrows.h"

#include <QIODevice>

#include <algorithm>
#include <csetjmp>

namespace {

void ignoreWarning(png_structp, png_const_charp) {}

} // namespace

PngRows::PngRows(QIODevice& device) : m_device(device)
{
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    m_info = m_png ? png_create_info_struct(m_png) : nullptr;
    m_readable = m_info && readHeader();
}

PngRows::~PngRows()
{
    png_destroy_read_struct(&m_png, &m_info, nullptr);
}

qint64 PngRows::heldBytes() const
{
    // The toolkit keeps grey and palette pictures at their own depth, the others in 32 bits or, from 16-bit
    // samples, in 64.
    int bits = m_depth == 16 ? 64 : 32;
    if (m_colourType == PNG_COLOR_TYPE_PALETTE) {
        bits = m_depth == 1 ? 1 : 8;
    } else if (m_colourType == PNG_COLOR_TYPE_GRAY) {
        bits = m_depth == 1 ? 1 : m_depth < 16 ? 8 : m_keyed ? 32 : 16;
    }
    const qint64 bytesPerLine = (qint64(m_size.width()) * bits + 31) / 32 * 4;
    return bytesPerLine * m_size.height();
}

QImage PngRows::sampled(const QSize& sampledSize)
{
    if (!m_readable) {
        return QImage();
    }
    const bool transparent = (m_colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(m_png, m_info, PNG_INFO_tRNS);
    m_sampled = QImage(sampledSize, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (m_sampled.isNull()) {
        return QImage();
    }
    m_row.resize(png_get_rowbytes(m_png, m_info));
    // The source column nearest to each sampled pixel's centre.
    const qint64 width = m_size.width();
    const qint64 columns = m_sampled.width();
    m_columns.resize(size_t(columns));
    for (qint64 x = 0; x < columns; ++x) {
        m_columns[size_t(x)] = (2 * x + 1) * width / (2 * columns);
    }
    return readRows() ? m_sampled : QImage();
}

// The library reports a damaged PNG by a jump back here: only members live across it, no object with a destructor.
bool PngRows::readHeader()
{
    if (setjmp(png_jmpbuf(m_png))) {
        return false;
    }
    png_set_read_fn(m_png, &m_device, readFromDevice);
    // Only the chunks that make the pixels are read: texts, profiles and the others are skipped undecoded.
    png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(m_png, m_info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int interlace = PNG_INTERLACE_NONE;
    png_get_IHDR(m_png, m_info, &width, &height, &m_depth, &m_colourType, &interlace, nullptr, nullptr);
    m_size = QSize(int(width), int(height));
    m_channels = png_get_channels(m_png, m_info);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    const bool hasTransparency = png_get_tRNS(m_png, m_info, &alphas, &alphaCount, &key) != 0;
    if (m_colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int colourCount = 0;
        png_get_PLTE(m_png, m_info, &colours, &colourCount);
        // An index past the palette shows black.
        m_palette.assign(256, qRgb(0, 0, 0));
        for (int i = 0; i < std::min(colourCount, 256); ++i) {
            const int alpha = hasTransparency && alphas && i < alphaCount ? alphas[i] : 255;
            m_palette[size_t(i)] = qRgba(colours[i].red, colours[i].green, colours[i].blue, alpha);
        }
    } else if (hasTransparency && key) {
        m_keyed = true;
        m_key = *key;
    }
    png_read_update_info(m_png, m_info);
    return interlace == PNG_INTERLACE_NONE;
}

bool PngRows::readRows()
{
    if (setjmp(png_jmpbuf(m_png))) {
        return false;
    }
    const qint64 height = m_size.height();
    const qint64 rows = m_sampled.height();
    qint64 next = 0;
    for (qint64 y = 0; y < height; ++y) {
        png_read_row(m_png, m_row.data(), nullptr);
        // The sampled rows whose centre is nearest to this row.
        for (; next < rows && (2 * next + 1) * height / (2 * rows) == y; ++next) {
            auto* line = reinterpret_cast<QRgb*>(m_sampled.scanLine(int(next)));
            for (size_t x = 0; x < m_columns.size(); ++x) {
                line[x] = pixelAt(m_row.data(), m_columns[x]);
            }
        }
    }
    return true;
}

QRgb PngRows::pixelAt(const uchar* row, qint64 x) const
{
    const qint64 first = x * m_channels;
    switch (m_colourType) {
    case PNG_COLOR_TYPE_PALETTE:
        return m_palette[sampleAt(row, first)];
    case PNG_COLOR_TYPE_GRAY: {
        const quint32 grey = sampleAt(row, first);
        const int level = int(eightBits(grey));
        return qRgba(level, level, level, m_keyed && grey == m_key.gray ? 0 : 255);
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const int level = int(eightBits(sampleAt(row, first)));
        return qRgba(level, level, level, int(eightBits(sampleAt(row, first + 1))));
    }
    case PNG_COLOR_TYPE_RGB: {
        const quint32 red = sampleAt(row, first);
        const quint32 green = sampleAt(row, first + 1);
        const quint32 blue = sampleAt(row, first + 2);
        const bool keyed = m_keyed && red == m_key.red && green == m_key.green && blue == m_key.blue;
        return qRgba(int(eightBits(red)), int(eightBits(green)), int(eightBits(blue)), keyed ? 0 : 255);
    }
    default:
        return qRgba(int(eightBits(sampleAt(row, first))), int(eightBits(sampleAt(row, first + 1))),
                     int(eightBits(sampleAt(row, first + 2))), int(eightBits(sampleAt(row, first + 3))));
    }
}

// The sample at index (pixel times channels plus channel) of a row, at the PNG's depth: 16-bit samples are big
// endian, samples under 8 bits are packed from the high bit.
quint32 PngRows::sampleAt(const uchar* row, qint64 index) const
{
    if (m_depth == 16) {
        return quint32(row[2 * index]) << 8 | row[2 * index + 1];
    }
    if (m_depth == 8) {
        return row[index];
    }
    const qint64 bit = index * m_depth;
    return (quint32(row[bit / 8]) >> (8 - m_depth - bit % 8)) & ((1U << m_depth) - 1);
}

quint32 PngRows::eightBits(quint32 sample) const
{
    return m_depth == 16 ? sample >> 8 : sample * 255 / ((1U << m_depth) - 1);
}

void PngRows::readFromDevice(png_structp png, png_bytep data, size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length)) {
        png_error(png, "the picture ends early");
    }
}
