// PngRows: a PNG read a row at a time and sampled down as its rows arrive, so that a picture far larger than it is
// shown never sits whole in memory nor is converted whole.
#pragma once

#include <QImage>
#include <QSize>

#include <vector>

#include <png.h>

class QIODevice;

class PngRows
{
public:
    // Reads the PNG's header from device.
    explicit PngRows(QIODevice& device);
    ~PngRows();

    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    // Whether the header was read and the rows come in order (the PNG is not interlaced).
    bool readable() const { return m_readable; }
    QSize size() const { return m_size; }
    // The bytes the toolkit's reader holds the whole picture in: a picture past the bound is refused however it is
    // read.
    qint64 heldBytes() const;
    // Every row read, the nearest pixel to each of sampledSize's kept, in 32 bits; null when the PNG is damaged.
    QImage sampled(const QSize& sampledSize);

private:
    bool readHeader();
    bool readRows();
    QRgb pixelAt(const uchar* row, qint64 x) const;
    quint32 sampleAt(const uchar* row, qint64 index) const;
    quint32 eightBits(quint32 sample) const;
    static void readFromDevice(png_structp png, png_bytep data, size_t length);

    QIODevice& m_device;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    bool m_readable = false;
    QSize m_size;
    int m_depth = 0;
    int m_colourType = 0;
    int m_channels = 0;
    // The palette's colours with their transparency, or the colour that is transparent (tRNS).
    std::vector<QRgb> m_palette;
    bool m_keyed = false;
    png_color_16 m_key{};
    std::vector<uchar> m_row;
    std::vector<qint64> m_columns;
    QImage m_sampled;
};
