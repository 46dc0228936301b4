// pairdesk-picture-decoder: decodes pictures handed over its standard input (a socket) and answers them scaled,
// under an address-space limit of the bound given on its command line and a CPU-time limit per picture.
//
// Usage: pairdesk-picture-decoder <bound bytes>
// It reads only the descriptors and bytes it is sent and writes nothing but its answers; a picture whose decode
// passes a limit ends the process, which its client takes as a refusal.
#include "../picturedecoderwire.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace PictureDecoderWire;

constexpr int kChannel = STDIN_FILENO;
// Room past the bound for the stacks, the libraries' working memory and the answer.
constexpr qint64 kSlackBytes = 48 * 1024 * 1024;

bool receiveRequest(Request* request, int* descriptor)
{
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{request, sizeof(*request)};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t got = recvmsg(kChannel, &message, MSG_WAITALL | MSG_CMSG_CLOEXEC);
    *descriptor = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            memcpy(descriptor, CMSG_DATA(header), sizeof(int));
        }
    }
    return got == ssize_t(sizeof(*request)) && request->magic == kRequestMagic;
}

bool readAll(void* data, size_t size)
{
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(kChannel, at, size);
        if (got <= 0) {
            return false;
        }
        at += got;
        size -= size_t(got);
    }
    return true;
}

bool writeAll(const void* data, size_t size)
{
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = send(kChannel, at, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        at += sent;
        size -= size_t(sent);
    }
    return true;
}

qint64 addressSpaceBytes()
{
    qint64 pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

void limit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit value{soft, hard};
    setrlimit(resource, &value);
}

// The CPU limit counts the process's whole life: each picture gets cpuSeconds past what was used before it.
void limitCpu(int cpuSeconds)
{
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const rlim_t spent = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
    limit(RLIMIT_CPU, spent + rlim_t(std::max(1, cpuSeconds)), RLIM_INFINITY);
}

QImage fitted(QImage image, int edge)
{
    // A first step without filtering keeps the picture in its own format: smoothing converts it whole to 32 bits.
    if (image.width() > 2 * edge || image.height() > 2 * edge) {
        image = image.scaled(2 * edge, 2 * edge, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    if (image.width() > edge || image.height() > edge) {
        image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (image.colorCount() > 0 || image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    return image;
}

// Formats whose reader decodes straight at a smaller size: JPEG by its DCT scaling, SVG by painting it so.
bool readsScaled(const QByteArray& format)
{
    return format == "jpeg" || format == "svg" || format == "svgz";
}

bool sendAnswer(const Answer& answer, const QImage& image)
{
    if (!writeAll(&answer, sizeof(answer))) {
        return false;
    }
    for (int y = 0; y < image.height(); ++y) {
        if (!writeAll(image.constScanLine(y), size_t(image.bytesPerLine()))) {
            return false;
        }
    }
    return true;
}

bool answer(QIODevice& device, int edge, qint64 bound)
{
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const bool scaledRead =
        size.isValid() && readsScaled(reader.format()) && (size.width() > edge || size.height() > edge);
    if (scaledRead) {
        reader.setScaledSize(size.scaled(edge, edge, Qt::KeepAspectRatio));
    }
    errno = 0;
    QImage image;
    try {
        image = reader.read();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    }
    Answer result;
    if (image.isNull()) {
        const bool pastBound = size.isValid() && qint64(size.width()) * size.height() * 4 > bound;
        result.outcome = errno == ENOMEM || pastBound ? Outcome::TooLarge : Outcome::Unreadable;
        return sendAnswer(result, QImage());
    }
    // A header may name another size than the picture has (an ICO's directory): only a picture read scaled is
    // told by its header, its orientation applied as the decoded picture has it.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize source = scaledRead ? (turned ? size.transposed() : size) : image.size();
    image = fitted(image, edge);
    result.outcome = Outcome::Shown;
    result.sourceWidth = source.width();
    result.sourceHeight = source.height();
    result.width = image.width();
    result.height = image.height();
    result.format = int(image.format());
    result.bytesPerLine = image.bytesPerLine();
    return sendAnswer(result, image);
}

bool serve(const Request& request, int descriptor, qint64 bound)
{
    const int edge = std::clamp(request.edge, 1, kMaxEdge);
    limitCpu(request.cpuSeconds);
    if (request.input == Input::Bytes) {
        if (descriptor >= 0 || request.byteCount > quint64(bound)) {
            return false;
        }
        QByteArray bytes(int(request.byteCount), Qt::Uninitialized);
        if (!readAll(bytes.data(), size_t(bytes.size()))) {
            return false;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return answer(buffer, edge, bound);
    }
    struct stat status
    {
    };
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        return sendAnswer(Answer(), QImage());
    }
    QFile file;
    file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    return answer(file, edge, bound);
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 bound = argc == 2 ? std::atoll(argv[1]) : 0;
    if (bound <= 0) {
        return 2;
    }
    // Nothing but the channel and the standard streams stays open.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    mallopt(M_ARENA_MAX, 1);
    limit(RLIMIT_CORE, 0, 0);
    // SVG text needs the font database of a GUI application; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Every reader is loaded before the limit: the bound is what the pictures take, not the libraries.
    QImageReader::supportedImageFormats();
    const rlim_t addressSpace = rlim_t(addressSpaceBytes() + bound + kSlackBytes);
    limit(RLIMIT_AS, addressSpace, addressSpace);

    Request request;
    int descriptor = -1;
    while (receiveRequest(&request, &descriptor)) {
        if (!serve(request, descriptor, bound)) {
            return 1;
        }
    }
    return 0;
}
