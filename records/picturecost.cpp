// pictureCost: the headers of PNG, JPEG, GIF, ICO and BMP read for the size, depth and layout that a decode needs
// memory for, and the toolkit reader's buffers counted from them.
#include "picturecost.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// A side longer than this costs more than any bound: clamping to it keeps the products below within 64 bits.
constexpr qint64 kLongestCountedSide = qint64(1) << 24;
constexpr qint64 kBytesPerArgbPixel = 4;
constexpr qint64 kBytesPerDeepPixel = 8;
constexpr int kPngSignatureLength = 8;
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", kPngSignatureLength);

qint64 area(qint64 width, qint64 height)
{
    return std::min(std::abs(width), kLongestCountedSide) * std::min(std::abs(height), kLongestCountedSide);
}

// Reads of a picture's bytes that stop the parse at the end of the data.
class HeaderReader
{
public:
    explicit HeaderReader(QIODevice& device) : m_device(device) {}

    bool seek(qint64 position) { return m_device.seek(position); }
    std::optional<QByteArray> read(int length)
    {
        QByteArray bytes = m_device.read(length);
        return bytes.size() == length ? std::optional<QByteArray>(bytes) : std::nullopt;
    }
    std::optional<quint8> byte()
    {
        char value = 0;
        return m_device.getChar(&value) ? std::optional<quint8>(quint8(value)) : std::nullopt;
    }
    bool skip(qint64 length) { return length == 0 || m_device.skip(length) == length; }
    qint64 size() const { return m_device.size(); }

private:
    QIODevice& m_device;
};

quint16 bigEndian16(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint32 bigEndian32(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint16 littleEndian16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

qint32 littleEndian32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

// PNG: the reader decodes whole, one byte a pixel for palettes and opaque grey, four for colour and grey with
// transparency, eight for every 16-bit picture; libpng keeps two rows of its own.
struct PngLayout
{
    qint64 pixels = 0;
    qint64 bytes = 0;
};

std::optional<PngLayout> pngLayout(HeaderReader& reader)
{
    const std::optional<QByteArray> header = reader.read(kPngSignatureLength + 8 + 13 + 4);
    if (!header || !header->startsWith(kPngSignature) || header->mid(kPngSignatureLength + 4, 4) != "IHDR") {
        return std::nullopt;
    }
    constexpr int kIhdr = kPngSignatureLength + 8;
    const qint64 width = std::min<qint64>(bigEndian32(*header, kIhdr), kLongestCountedSide);
    const qint64 height = bigEndian32(*header, kIhdr + 4);
    const int bitDepth = header->at(kIhdr + 8);
    const int colourType = header->at(kIhdr + 9);
    constexpr int kGrey = 0;
    constexpr int kPalette = 3;
    bool transparency = false;
    for (;;) {
        const std::optional<QByteArray> chunk = reader.read(8);
        if (!chunk) {
            return std::nullopt;
        }
        const QByteArray type = chunk->mid(4);
        if (type == "IDAT" || type == "IEND") {
            break;
        }
        transparency = transparency || type == "tRNS";
        if (!reader.skip(qint64(bigEndian32(*chunk, 0)) + 4)) {
            return std::nullopt;
        }
    }
    qint64 bytesPerPixel = kBytesPerArgbPixel;
    if (bitDepth == 16) {
        bytesPerPixel = kBytesPerDeepPixel;
    } else if (colourType == kPalette || (colourType == kGrey && !transparency)) {
        bytesPerPixel = 1;
    }
    const qint64 pixels = area(width, height);
    return PngLayout{pixels, pixels * bytesPerPixel + 2 * width * kBytesPerDeepPixel};
}

// JPEG: the frame's size, components and sampling, whether it is progressive, and whether its first scan holds
// every component (a picture of several scans is kept whole as coefficients until its last scan).
struct JpegFrame
{
    qint64 width = 0;
    qint64 height = 0;
    struct Component
    {
        int horizontal;
        int vertical;
    };
    QVector<Component> components;
    bool progressive = false;
    bool severalScans = false;
};

bool isFrameMarker(quint8 marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Baseline, extended and progressive frames, Huffman or arithmetic coded; lossless and hierarchical ones are not
// counted.
bool isCountedFrameMarker(quint8 marker)
{
    return marker == 0xc0 || marker == 0xc1 || marker == 0xc2 || marker == 0xc9 || marker == 0xca;
}

std::optional<JpegFrame> jpegFrame(HeaderReader& reader)
{
    constexpr quint8 kStartOfScan = 0xda;
    constexpr quint8 kEndOfImage = 0xd9;
    const std::optional<QByteArray> start = reader.read(2);
    if (!start || *start != QByteArray("\xff\xd8", 2)) {
        return std::nullopt;
    }
    std::optional<JpegFrame> frame;
    for (;;) {
        // As libjpeg does, bytes other than 0xFF before a marker are passed over.
        std::optional<quint8> marker = reader.byte();
        while (marker && *marker != 0xff) {
            marker = reader.byte();
        }
        while (marker && *marker == 0xff) {
            marker = reader.byte();
        }
        if (!marker || *marker == kEndOfImage) {
            return std::nullopt;
        }
        if (*marker == 0x01 || (*marker >= 0xd0 && *marker <= 0xd8)) {
            continue;
        }
        const std::optional<QByteArray> lengthBytes = reader.read(2);
        const int length = lengthBytes ? bigEndian16(*lengthBytes, 0) : 0;
        if (length < 2) {
            return std::nullopt;
        }
        if (*marker == kStartOfScan) {
            const std::optional<quint8> scanComponents = reader.byte();
            if (!frame || !scanComponents) {
                return std::nullopt;
            }
            frame->severalScans = frame->progressive || *scanComponents < frame->components.size();
            return frame;
        }
        if (!isFrameMarker(*marker)) {
            if (!reader.skip(length - 2)) {
                return std::nullopt;
            }
            continue;
        }
        const std::optional<QByteArray> body = reader.read(length - 2);
        if (frame || !isCountedFrameMarker(*marker) || !body || body->size() < 6) {
            return std::nullopt;
        }
        frame = JpegFrame();
        frame->height = bigEndian16(*body, 1);
        frame->width = bigEndian16(*body, 3);
        frame->progressive = *marker == 0xc2 || *marker == 0xca;
        const int count = quint8(body->at(5));
        if (frame->height == 0 || frame->width == 0 || (count != 1 && count != 3 && count != 4) ||
            body->size() < 6 + 3 * count) {
            return std::nullopt;
        }
        for (int i = 0; i < count; ++i) {
            const quint8 sampling = quint8(body->at(6 + 3 * i + 1));
            const int horizontal = sampling >> 4;
            const int vertical = sampling & 0x0f;
            if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4) {
                return std::nullopt;
            }
            frame->components.append({horizontal, vertical});
        }
    }
}

qint64 ceilDivided(qint64 value, qint64 divisor)
{
    return (value + divisor - 1) / divisor;
}

qint64 roundedUp(qint64 value, qint64 multiple)
{
    return ceilDivided(value, multiple) * multiple;
}

// libjpeg keeps a 16-bit coefficient for each sample of the whole picture, unscaled, when the picture has several
// scans, and one row of blocks of each component otherwise; besides, the sample rows of a row of blocks, before and
// after upsampling.
qint64 jpegDecoderBytes(const JpegFrame& frame)
{
    int maxHorizontal = 1;
    int maxVertical = 1;
    for (const JpegFrame::Component& component : frame.components) {
        maxHorizontal = std::max(maxHorizontal, component.horizontal);
        maxVertical = std::max(maxVertical, component.vertical);
    }
    constexpr qint64 kBytesPerBlock = 64 * 2;
    qint64 bytes = 0;
    for (const JpegFrame::Component& component : frame.components) {
        const qint64 blocksWide = roundedUp(
            ceilDivided(ceilDivided(frame.width * component.horizontal, maxHorizontal), 8), component.horizontal);
        const qint64 blocksHigh =
            frame.severalScans ? roundedUp(ceilDivided(ceilDivided(frame.height * component.vertical, maxVertical), 8),
                                           component.vertical)
                               : component.vertical;
        bytes += area(blocksWide, blocksHigh) * kBytesPerBlock + 2 * area(blocksWide * 8, maxVertical * 8);
    }
    return bytes;
}

// The reader asks libjpeg for M/8 of each side, M from 1 to 8, the smallest that still covers the target, decodes
// into that and scales smoothly to the target after (a 32-bit copy of the decoded picture), and turns the result by
// the picture's orientation.
std::optional<PictureCost> jpegCost(HeaderReader& reader, int edge)
{
    const std::optional<JpegFrame> frame = jpegFrame(reader);
    if (!frame) {
        return std::nullopt;
    }
    const QSize size(int(frame->width), int(frame->height));
    PictureCost cost{"jpeg", QSize(), jpegDecoderBytes(*frame)};
    int eighths = 8;
    if (size.width() > edge || size.height() > edge) {
        cost.scaledSize = size.scaled(edge, edge, Qt::KeepAspectRatio);
        const double factor = std::min(double(size.width()) / std::max(1, cost.scaledSize.width()),
                                       double(size.height()) / std::max(1, cost.scaledSize.height()));
        eighths = std::clamp(int(std::ceil(8 / factor)), 1, 8);
    }
    const qint64 decoded = area(ceilDivided(frame->width * eighths, 8), ceilDivided(frame->height * eighths, 8));
    const qint64 bytesPerPixel = frame->components.size() == 1 ? 1 : kBytesPerArgbPixel;
    const QSize shown = cost.scaledSize.isValid() ? cost.scaledSize : size;
    const qint64 turned = area(shown.width(), shown.height()) * kBytesPerArgbPixel;
    cost.bytes += decoded * bytesPerPixel + turned;
    if (cost.scaledSize.isValid()) {
        cost.bytes += decoded * kBytesPerArgbPixel + turned;
    }
    return cost;
}

// GIF: the reader paints each frame onto a canvas of the logical screen (or of the frames, when one passes the
// screen), held twice while the frame is drawn, and keeps a copy of the frame under it for the disposal of the next.
std::optional<qint64> gifBytes(HeaderReader& reader)
{
    const std::optional<QByteArray> header = reader.read(13);
    if (!header || (!header->startsWith("GIF87a") && !header->startsWith("GIF89a"))) {
        return std::nullopt;
    }
    qint64 canvasWidth = littleEndian16(*header, 6);
    qint64 canvasHeight = littleEndian16(*header, 8);
    const auto skipColourTable = [&reader](quint8 flags) {
        return (flags & 0x80) == 0 || reader.skip(3 * (qint64(2) << (flags & 0x07)));
    };
    const auto skipSubBlocks = [&reader] {
        for (std::optional<quint8> length = reader.byte(); length; length = reader.byte()) {
            if (*length == 0) {
                return true;
            }
            if (!reader.skip(*length)) {
                return false;
            }
        }
        return false;
    };
    if (!skipColourTable(quint8(header->at(10)))) {
        return std::nullopt;
    }
    constexpr quint8 kImage = 0x2c;
    constexpr quint8 kExtension = 0x21;
    qint64 largestFrame = 0;
    int frames = 0;
    for (std::optional<quint8> block = reader.byte(); block && (*block == kImage || *block == kExtension);
         block = reader.byte()) {
        if (*block == kExtension) {
            if (!reader.skip(1) || !skipSubBlocks()) {
                break;
            }
            continue;
        }
        const std::optional<QByteArray> descriptor = reader.read(9);
        if (!descriptor) {
            break;
        }
        const qint64 left = littleEndian16(*descriptor, 0);
        const qint64 top = littleEndian16(*descriptor, 2);
        const qint64 width = littleEndian16(*descriptor, 4);
        const qint64 height = littleEndian16(*descriptor, 6);
        canvasWidth = std::max(canvasWidth, left + width);
        canvasHeight = std::max(canvasHeight, top + height);
        largestFrame = std::max(largestFrame, area(width, height));
        ++frames;
        if (!skipColourTable(quint8(descriptor->at(8))) || !reader.skip(1) || !skipSubBlocks()) {
            break;
        }
    }
    if (frames == 0) {
        return std::nullopt;
    }
    return (2 * area(canvasWidth, canvasHeight) + largestFrame) * kBytesPerArgbPixel;
}

// ICO: any entry may be read, so the costliest counts. A PNG entry is read whole from the file and decoded as a PNG,
// then converted to 32 bits; a bitmap entry (its height counts the mask too) is decoded at 32 bits with its mask and
// an alpha channel, and converted. The directory's sizes are not trusted: each entry's own header tells.
std::optional<qint64> icoBytes(HeaderReader& reader)
{
    const std::optional<QByteArray> header = reader.read(6);
    if (!header || littleEndian16(*header, 0) != 0 || littleEndian16(*header, 4) == 0) {
        return std::nullopt;
    }
    constexpr int kEntryLength = 16;
    const std::optional<QByteArray> directory = reader.read(kEntryLength * littleEndian16(*header, 4));
    if (!directory) {
        return std::nullopt;
    }
    qint64 costliest = 0;
    for (int entry = 0; entry < directory->size(); entry += kEntryLength) {
        const qint64 length = quint32(littleEndian32(*directory, entry + 8));
        const qint64 offset = quint32(littleEndian32(*directory, entry + 12));
        if (!reader.seek(offset)) {
            return std::nullopt;
        }
        const std::optional<QByteArray> start = reader.read(kPngSignatureLength);
        if (!start || !reader.seek(offset)) {
            return std::nullopt;
        }
        if (*start == kPngSignature) {
            const std::optional<PngLayout> png = pngLayout(reader);
            if (!png) {
                return std::nullopt;
            }
            costliest = std::max(costliest, png->bytes + png->pixels * kBytesPerArgbPixel +
                                                std::min(length, reader.size() - offset));
            continue;
        }
        const std::optional<QByteArray> bitmap = reader.read(12);
        if (!bitmap) {
            return std::nullopt;
        }
        constexpr qint64 kBytesPerIconPixel = 2 * kBytesPerArgbPixel + 2;
        costliest =
            std::max(costliest, area(littleEndian32(*bitmap, 4), littleEndian32(*bitmap, 8) / 2) * kBytesPerIconPixel);
    }
    return costliest;
}

// BMP: decoded at up to 32 bits a pixel; a picture stored top-down is turned over in a second buffer.
std::optional<qint64> bmpBytes(HeaderReader& reader)
{
    const std::optional<QByteArray> header = reader.read(26);
    if (!header || !header->startsWith("BM")) {
        return std::nullopt;
    }
    constexpr int kInfo = 14;
    const quint32 infoLength = quint32(littleEndian32(*header, kInfo));
    constexpr quint32 kCoreInfoLength = 12;
    const qint64 pixels = infoLength == kCoreInfoLength
                              ? area(littleEndian16(*header, kInfo + 4), littleEndian16(*header, kInfo + 6))
                              : area(littleEndian32(*header, kInfo + 4), littleEndian32(*header, kInfo + 8));
    return 2 * pixels * kBytesPerArgbPixel;
}

// The reader of the picture, from the first bytes of its content.
QByteArray formatOf(const QByteArray& start)
{
    if (start.startsWith(kPngSignature)) {
        return "png";
    }
    if (start.startsWith("\xff\xd8\xff")) {
        return "jpeg";
    }
    if (start.startsWith("GIF87a") || start.startsWith("GIF89a")) {
        return "gif";
    }
    if (start.startsWith(QByteArray("\0\0\1\0", 4)) || start.startsWith(QByteArray("\0\0\2\0", 4))) {
        return "ico";
    }
    if (start.startsWith("BM")) {
        return "bmp";
    }
    return QByteArray();
}

} // namespace

QByteArray pictureFormat(QIODevice& device)
{
    return formatOf(device.peek(kPngSignatureLength));
}

std::optional<PictureCost> pictureCost(QIODevice& device, int edge)
{
    HeaderReader reader(device);
    if (!reader.seek(0)) {
        return std::nullopt;
    }
    const QByteArray format = pictureFormat(device);
    if (format == "jpeg") {
        return jpegCost(reader, edge);
    }
    std::optional<qint64> bytes;
    if (format == "png") {
        const std::optional<PngLayout> png = pngLayout(reader);
        bytes = png ? std::optional<qint64>(png->bytes) : std::nullopt;
    } else if (format == "gif") {
        bytes = gifBytes(reader);
    } else if (format == "ico") {
        bytes = icoBytes(reader);
    } else if (format == "bmp") {
        bytes = bmpBytes(reader);
    }
    if (!bytes) {
        return std::nullopt;
    }
    return PictureCost{format, QSize(), *bytes};
}
