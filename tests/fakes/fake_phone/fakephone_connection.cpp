// FakePhone::Connection: the TLS handshake, reading one HTTP/1.1 request and answering it as scripted.
#include "fakephone_p.h"

#include "utils/crypto.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <limits>

namespace {

// Serves one request on one TLS connection. serve does the handshake, reads the head, asks the
// phone for the reply, reads the body into a BodySink, records the request and only then acts on
// the reply. Input passes through m_buffer: fill appends decrypted bytes, and readLine and
// readExactly take them off the front, so bytes that arrive together with the head are kept for
// the body. When the head or the body cannot be read in full, no scripted reply is sent.
constexpr int kReadBlock = 64 * 1024;
constexpr int kMaxHeadBytes = 64 * 1024;

bool isChunked(const FakeRequest& request)
{
    return request.header("Transfer-Encoding").toLower().contains("chunked");
}

bool hasHeader(const FakeHeaders& headers, const QByteArray& name)
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QByteArray replyHead(const FakeReply& reply, qint64 bodyLength)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + httpReasonPhrase(reply.status).toLatin1() + "\r\n";
    for (const auto& header : reply.headers) {
        head += header.first + ": " + header.second + "\r\n";
    }
    // A scripted Content-Length wins over the real one: a header of 100 with a body of 10 bytes is
    // sent as 100, which lets a test announce more than it delivers.
    if (!hasHeader(reply.headers, "Content-Length")) {
        head += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
    }
    if (!hasHeader(reply.headers, "Connection")) {
        head += "Connection: close\r\n";
    }
    return head + "\r\n";
}

} // namespace

FakePhone::Connection::BodySink::BodySink(const QString& saveTo) : file(saveTo)
{
    if (!saveTo.isEmpty()) {
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
}

bool FakePhone::Connection::BodySink::add(const char* data, qint64 length)
{
    hash.addData(data, int(length));
    // kept holds the whole body or nothing. With 1,000,000 bytes kept, 65,536 more would pass the
    // limit of 1,048,576, so kept is emptied; size only grows, so it stays empty.
    if (size + length <= FakeRequest::kKeptBodyBytes) {
        kept.append(data, int(length));
    } else {
        kept.clear();
    }
    size += length;
    return !file.isOpen() || file.write(data, length) == length;
}

FakePhone::Connection::Connection(FakePhone& phone, int fd) : m_phone(phone), m_fd(fd), m_ssl(SSL_new(phone.m_context))
{
}

FakePhone::Connection::~Connection()
{
    SSL_free(m_ssl);
}

void FakePhone::Connection::serve()
{
    if (!m_ssl || SSL_set_fd(m_ssl, m_fd) != 1 || SSL_accept(m_ssl) != 1) {
        ERR_clear_error();
        return;
    }
    FakeRequest request;
    request.resumedSession = SSL_session_reused(m_ssl) == 1;
    if (!readHead(request)) {
        return;
    }
    FakeRoute route;
    // Chosen before the body is read, because the route says how fast to read it and where to save
    // it. A client that leaves in mid-body has therefore still used up one reply of the sequence.
    const FakeReply reply = m_phone.nextReply(request.method, request.path, &route);
    m_readChunkBytes = route.readChunkBytes;
    m_readPauseMs = route.readPauseMs;
    // A client that sends this header may hold its body back until it gets the go-ahead.
    if (request.header("Expect").toLower() == "100-continue") {
        const QByteArray goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        writeAll(goOn.constData(), goOn.size());
    }
    BodySink sink(route.saveBodyTo);
    const bool complete = readBody(request, sink);
    // Closed before record, so that the observer or a test woken by waitForRequests finds the file
    // fully written.
    if (sink.file.isOpen()) {
        sink.file.close();
    }
    request.bodySize = sink.size;
    request.bodySha256 = sink.hash.result().toHex();
    request.body = sink.kept;
    // A body cut short is recorded too, with the size and digest of the part that arrived.
    m_phone.record(request);
    if (!complete) {
        return;
    }
    switch (reply.action) {
    case FakeReply::Action::Answer:
        answer(reply);
        break;
    case FakeReply::Action::Silence:
        holdSilence();
        break;
    case FakeReply::Action::Close:
        break;
    case FakeReply::Action::Stream:
        stream(reply);
        break;
    }
}

bool FakePhone::Connection::readHead(FakeRequest& request)
{
    QByteArray line;
    if (!readLine(line)) {
        return false;
    }
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3) {
        return false;
    }
    request.method = parts.at(0);
    const QByteArray target = parts.at(1);
    const int query = target.indexOf('?');
    // "/a?b=1" gives the path "/a" and the query "b=1"; routes are matched on the path alone.
    request.path = query < 0 ? target : target.left(query);
    request.query = query < 0 ? QByteArray() : target.mid(query + 1);
    while (readLine(line) && !line.isEmpty()) {
        const int colon = line.indexOf(':');
        if (colon > 0) {
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    // readLine leaves line alone when it fails, so line is empty here only if the blank line that
    // ends the head was read.
    return line.isEmpty();
}

bool FakePhone::Connection::readBody(const FakeRequest& request, BodySink& sink)
{
    if (isChunked(request)) {
        return readChunked(sink);
    }
    // A missing Content-Length converts to 0, so such a request has no body and this returns true
    // at once.
    return readExactly(request.header("Content-Length").toLongLong(), sink);
}

bool FakePhone::Connection::readChunked(BodySink& sink)
{
    QByteArray line;
    for (;;) {
        bool ok = false;
        if (!readLine(line)) {
            return false;
        }
        // The size is hexadecimal and may carry an extension: "1A;x=y" means 26 bytes.
        const qint64 length = line.split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok) {
            return false;
        }
        if (length == 0) {
            break;
        }
        // The readLine call takes off the line end that follows the chunk's data.
        if (!readExactly(length, sink) || !readLine(line)) {
            return false;
        }
    }
    // Trailers end with an empty line.
    while (readLine(line)) {
        if (line.isEmpty()) {
            return true;
        }
    }
    return false;
}

bool FakePhone::Connection::readExactly(qint64 length, BodySink& sink)
{
    while (length > 0) {
        if (m_buffer.isEmpty() && !fill()) {
            return false;
        }
        const qint64 taken = qMin<qint64>(length, m_buffer.size());
        if (!sink.add(m_buffer.constData(), taken)) {
            return false;
        }
        m_buffer.remove(0, int(taken));
        length -= taken;
        // Counts across calls, so small chunks add up. With readChunkBytes at 40,000 and pieces of
        // 16,384, the pause comes after the third piece, at 49,152, and the count restarts at 0.
        if (m_readChunkBytes > 0 && (m_unpausedBytes += taken) >= m_readChunkBytes) {
            m_unpausedBytes = 0;
            if (!m_phone.pause(m_readPauseMs)) {
                return false;
            }
        }
    }
    return true;
}

bool FakePhone::Connection::readLine(QByteArray& line)
{
    int end = m_buffer.indexOf("\r\n");
    while (end < 0) {
        // Bounds the bytes buffered without a line end, so a client that never ends its line
        // cannot grow m_buffer forever.
        if (m_buffer.size() > kMaxHeadBytes || !fill()) {
            return false;
        }
        end = m_buffer.indexOf("\r\n");
    }
    line = m_buffer.left(end);
    m_buffer.remove(0, end + 2);
    return true;
}

bool FakePhone::Connection::fill()
{
    // Bytes that OpenSSL has already decrypted no longer show on the socket; polling for them
    // could wait forever, so they are read first.
    if (SSL_pending(m_ssl) == 0 && !m_phone.waitReadable(m_fd, -1)) {
        return false;
    }
    char block[kReadBlock];
    const int read = SSL_read(m_ssl, block, sizeof(block));
    if (read <= 0) {
        ERR_clear_error();
        return false;
    }
    m_buffer.append(block, read);
    return true;
}

bool FakePhone::Connection::writeAll(const char* data, qint64 length)
{
    while (length > 0) {
        const int written = SSL_write(m_ssl, data, int(qMin<qint64>(length, std::numeric_limits<int>::max())));
        if (written <= 0) {
            ERR_clear_error();
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

void FakePhone::Connection::answer(const FakeReply& reply)
{
    if (reply.delayMs > 0 && !m_phone.pause(reply.delayMs)) {
        return;
    }
    QFile file(reply.bodyFile);
    if (!reply.bodyFile.isEmpty() && !file.open(QIODevice::ReadOnly)) {
        // A body file that cannot be opened closes the connection before any head is sent.
        return;
    }
    const qint64 length = reply.bodyFile.isEmpty() ? reply.body.size() : file.size();
    const QByteArray head = replyHead(reply, length);
    if (!writeAll(head.constData(), head.size())) {
        return;
    }
    const int block = reply.chunkBytes > 0 ? reply.chunkBytes : reply.writeBytes;
    qint64 sent = 0;
    while (sent < length) {
        const QByteArray piece = reply.bodyFile.isEmpty() ? reply.body.mid(int(sent), block) : file.read(block);
        if (piece.isEmpty() || !writeAll(piece.constData(), piece.size())) {
            return;
        }
        sent += piece.size();
        // No pause follows the last piece: 51,200 bytes in pieces of 1,024 make 50 writes and 49
        // pauses, at 20 ms each 980 ms.
        if (reply.chunkBytes > 0 && sent < length && !m_phone.pause(reply.chunkIntervalMs)) {
            return;
        }
    }
    // Tells the client that the stream ended on purpose; the early returns above skip it.
    SSL_shutdown(m_ssl);
}

void FakePhone::Connection::stream(const FakeReply& reply)
{
    // produce must be set, as FakeReply::stream does. It is asked for the next piece only after
    // the last one was written, so one piece is held at a time.
    for (QByteArray piece = reply.produce(); !piece.isEmpty(); piece = reply.produce()) {
        if (!writeAll(piece.constData(), piece.size())) {
            return;
        }
    }
    SSL_shutdown(m_ssl);
}

void FakePhone::Connection::holdSilence()
{
    // Anything the client still sends is dropped; its leaving (or the phone's stop) ends the wait.
    while (fill()) {
        m_buffer.clear();
    }
}
