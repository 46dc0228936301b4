// pngTextMarks: PNG chunks walked by their headers, the text chunks of the keys asked read and inflated within a bound.
#include "thumbnailmarks.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <optional>

namespace {

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);
// A mark is a file's URI or a time: a URI of a path at the system's longest, every byte percent-encoded, fits.
constexpr int kMaxMarkBytes = 16 * 1024;
// A keyword has at most 79 bytes, its NUL ending it.
constexpr int kMaxKeywordBytes = 80;
// More chunks than a thumbnail has: the walk ends there, and a file of countless empty chunks is read no further.
constexpr int kMaxChunks = 4096;

struct ChunkHead
{
    quint32 length = 0;
    QByteArray type;
};

std::optional<ChunkHead> readHead(QFile& file)
{
    const QByteArray head = file.read(8);
    if (head.size() != 8) {
        return std::nullopt;
    }
    return ChunkHead{qFromBigEndian<quint32>(head.constData()), head.mid(4)};
}

// At most kMaxMarkBytes of the zlib stream inflated; nothing when it holds more, or is broken.
std::optional<QByteArray> inflated(const QByteArray& compressed)
{
    QByteArray out(kMaxMarkBytes + 1, Qt::Uninitialized);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const qint64 produced = qint64(stream.total_out);
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced > kMaxMarkBytes) {
        return std::nullopt;
    }
    out.truncate(int(produced));
    return out;
}

// The text of a text chunk's data after its keyword's NUL.
std::optional<QString> chunkText(const QByteArray& type, const QByteArray& data)
{
    if (type == "tEXt") {
        return QString::fromLatin1(data);
    }
    if (type == "zTXt") {
        const std::optional<QByteArray> text = data.startsWith('\0') ? inflated(data.mid(1)) : std::nullopt;
        return text ? std::optional<QString>(QString::fromLatin1(*text)) : std::nullopt;
    }
    // iTXt: compression flag and method, then a language tag and a translated keyword, each ending in NUL.
    const int language = data.indexOf('\0', 2);
    const int translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
    if (data.size() < 2 || translated < 0) {
        return std::nullopt;
    }
    const QByteArray text = data.mid(translated + 1);
    if (data.at(0) == 0) {
        return QString::fromUtf8(text);
    }
    const std::optional<QByteArray> plain = data.at(1) == 0 ? inflated(text) : std::nullopt;
    return plain ? std::optional<QString>(QString::fromUtf8(*plain)) : std::nullopt;
}

bool isTextChunk(const QByteArray& type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

} // namespace

QHash<QString, QString> pngTextMarks(const QString& path, const QStringList& keys)
{
    QHash<QString, QString> marks;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(kSignature.size()) != kSignature) {
        return marks;
    }
    for (int chunk = 0; chunk < kMaxChunks && marks.size() < keys.size(); ++chunk) {
        const std::optional<ChunkHead> head = readHead(file);
        if (!head || head->type == "IEND" || head->length > quint32(INT_MAX)) {
            break;
        }
        const qint64 next = file.pos() + qint64(head->length) + 4; // past the data and its CRC
        if (isTextChunk(head->type)) {
            const QByteArray start = file.peek(qMin<qint64>(head->length, kMaxKeywordBytes));
            const int end = start.indexOf('\0');
            const QString key = end < 0 ? QString() : QString::fromLatin1(start.left(end));
            // The data past its keyword is read only for a key asked, and only when a mark can be that long.
            if (keys.contains(key) && !marks.contains(key) && head->length <= quint32(end + 1 + kMaxMarkBytes)) {
                const QByteArray data = file.read(head->length);
                const std::optional<QString> text =
                    data.size() == int(head->length) ? chunkText(head->type, data.mid(end + 1)) : std::nullopt;
                if (text) {
                    marks.insert(key, *text);
                }
            }
        }
        if (!file.seek(next)) {
            break;
        }
    }
    return marks;
}
