// pairdesk-picture-decoder: decodes pictures handed over its standard input (a socket) and answers them scaled,
// under an address-space limit of the bound given on its command line and a CPU-time limit per picture.
//
// Usage: pairdesk-picture-decoder <bound bytes> <pid of the client>
// It reads only the descriptors and bytes it is sent and writes nothing but its answers; a picture whose decode
// passes a limit ends the process, which its client takes as a refusal. It ends with its client, and decodes nothing
// when it cannot set its limits.
#include "../picturedecoderwire.h"
#include "../socketspin.h"
#include "pngrows.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using namespace PictureDecoderWire;

constexpr int kChannel = STDIN_FILENO;
// Room past the bound for the stacks, the libraries' working memory and the answer.
constexpr qint64 kSlackBytes = 32 * 1024 * 1024;
constexpr qint64 kReadWholeBytes = 4 * 1024 * 1024;
constexpr int kMaxSpinMicroseconds = 1000;

bool receiveRequest(Request* request, int* descriptor, int spinMicroseconds)
{
    // The next picture often follows at once: a short spin saves the client a wake-up of this process.
    spunUntilReady(kChannel, POLLIN, spinMicroseconds);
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

// Sends the parts as few writes as the socket takes: each write wakes the client.
bool writeAll(iovec* parts, int count)
{
    while (count > 0) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        ssize_t sent = sendmsg(kChannel, &message, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        while (count > 0 && size_t(sent) >= parts->iov_len) {
            sent -= ssize_t(parts->iov_len);
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + sent;
            parts->iov_len -= size_t(sent);
        }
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

// Sets a limit no higher than the hard one inherited: a limit that cannot be raised is kept, never dropped.
bool limit(int resource, rlim_t wanted)
{
    rlimit value{};
    if (getrlimit(resource, &value) != 0) {
        return false;
    }
    value.rlim_cur = std::min(wanted, value.rlim_max);
    value.rlim_max = value.rlim_cur;
    return setrlimit(resource, &value) == 0;
}

// Each picture gets cpuMilliseconds of CPU time: a profiling timer ends the process (SIGPROF) when they are spent, and
// the CPU limit, counted over the process's whole life, a second later should the timer fail. The soft limit alone
// moves, so that the next picture can raise it again.
bool limitCpu(int cpuMilliseconds)
{
    const int milliseconds = std::max(1, cpuMilliseconds);
    rusage used{};
    rlimit cpu{};
    if (getrusage(RUSAGE_SELF, &used) != 0 || getrlimit(RLIMIT_CPU, &cpu) != 0) {
        return false;
    }
    const rlim_t spent = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
    cpu.rlim_cur = std::min(spent + rlim_t(milliseconds / 1000 + 2), cpu.rlim_max);
    const itimerval timer{{0, 0}, {milliseconds / 1000, (milliseconds % 1000) * 1000}};
    return setrlimit(RLIMIT_CPU, &cpu) == 0 && setitimer(ITIMER_PROF, &timer, nullptr) == 0;
}

bool stopCpuTimer()
{
    const itimerval stopped{};
    return setitimer(ITIMER_PROF, &stopped, nullptr) == 0;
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
    return format == "jpeg" || format == "svg";
}

bool sendAnswer(const Answer& answer, const QImage& image)
{
    iovec parts[] = {{const_cast<Answer*>(&answer), sizeof(answer)},
                     {const_cast<uchar*>(image.constBits()), size_t(image.sizeInBytes())}};
    return writeAll(parts, image.isNull() ? 1 : 2);
}

// Whether the text begins, past a byte-order mark and white space, with markup that holds an svg element.
bool svgText(const QByteArray& start)
{
    int at = start.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (at < start.size() && std::isspace(static_cast<unsigned char>(start.at(at)))) {
        ++at;
    }
    return start.mid(at).startsWith('<') && start.contains("<svg");
}

// The reader for the content, told by its first bytes: the formats the windows show (PNG, JPEG, GIF, BMP, ICO and
// SVG), nothing else; empty for any other content, which no reader is given.
QByteArray acceptedFormat(QIODevice& device)
{
    const QByteArray start = device.peek(4096);
    if (start.startsWith("\x89PNG\r\n\x1a\n")) {
        return QByteArrayLiteral("png");
    }
    if (start.startsWith("\xff\xd8\xff")) {
        return QByteArrayLiteral("jpeg");
    }
    if (start.startsWith("GIF87a") || start.startsWith("GIF89a")) {
        return QByteArrayLiteral("gif");
    }
    if (start.startsWith("BM")) {
        return QByteArrayLiteral("bmp");
    }
    if (start.startsWith(QByteArray("\0\0\1\0", 4))) {
        return QByteArrayLiteral("ico");
    }
    if (svgText(start)) {
        return QByteArrayLiteral("svg");
    }
    return QByteArray();
}

bool answerUnreadable()
{
    return sendAnswer(Answer(), QImage());
}

bool answerTooLarge()
{
    Answer tooLarge;
    tooLarge.outcome = Outcome::TooLarge;
    return sendAnswer(tooLarge, QImage());
}

bool answerShown(QImage image, const QSize& source, int edge)
{
    image = fitted(image, edge);
    Answer shown;
    shown.outcome = Outcome::Shown;
    shown.sourceWidth = source.width();
    shown.sourceHeight = source.height();
    shown.width = image.width();
    shown.height = image.height();
    shown.format = int(image.format());
    shown.bytesPerLine = image.bytesPerLine();
    return sendAnswer(shown, image);
}

// A PNG many times larger than it is shown is sampled as its rows arrive: decoded whole, its pixels alone would take
// seconds of CPU time to be written to fresh memory, and more to be converted, where the time limit may end them on a
// busy machine. nullopt when its rows do not come in order: it is read whole.
std::optional<bool> answerSampledPng(QIODevice& device, int edge, qint64 bound)
{
    PngRows rows(device);
    const QSize size = rows.size();
    if (!rows.readable() || (size.width() <= 2 * edge && size.height() <= 2 * edge)) {
        return std::nullopt;
    }
    if (rows.heldBytes() > bound) {
        return answerTooLarge();
    }
    const QImage sampled = rows.sampled(size.scaled(2 * edge, 2 * edge, Qt::KeepAspectRatio).expandedTo({1, 1}));
    return sampled.isNull() ? answerUnreadable() : answerShown(sampled, size, edge);
}

bool answer(QIODevice& device, int edge, qint64 bound)
{
    const QByteArray format = acceptedFormat(device);
    if (format.isEmpty()) {
        return answerUnreadable();
    }
    if (format == "png") {
        if (const std::optional<bool> sent = answerSampledPng(device, edge, bound)) {
            return *sent;
        }
        device.seek(0);
    }
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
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
    if (image.isNull()) {
        const bool pastBound = size.isValid() && qint64(size.width()) * size.height() * 4 > bound;
        return errno == ENOMEM || pastBound ? answerTooLarge() : answerUnreadable();
    }
    // A header may name another size than the picture has (an ICO's directory): only a picture read scaled is
    // told by its header, its orientation applied as the decoded picture has it.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize source = scaledRead ? (turned ? size.transposed() : size) : image.size();
    return answerShown(image, source, edge);
}

bool servePicture(const Request& request, int descriptor, qint64 bound)
{
    const int edge = std::clamp(request.edge, 1, kMaxEdge);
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
        return answerUnreadable();
    }
    QFile file;
    file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // A small file is read at once: the readers' peeks and seeks then cost no calls to the system.
    if (status.st_size <= kReadWholeBytes) {
        QByteArray content = file.readAll();
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        return answer(buffer, edge, bound);
    }
    return answer(file, edge, bound);
}

bool serve(const Request& request, int descriptor, qint64 bound)
{
    Answer alive;
    alive.outcome = Outcome::Alive;
    return sendAnswer(alive, QImage()) && limitCpu(request.cpuMilliseconds) &&
           servePicture(request, descriptor, bound) && stopCpuTimer();
}

// The toolkit converts and scales large pictures on the threads of its global pool while the caller waits. A thread
// started under the address-space limit may not find room for its stack, and the wait would never end: the pool's one
// thread is started now and kept.
void startConversionThread()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(1);
    pool->start([] {});
    pool->waitForDone();
}

// Ends this process with its client's: a client gone before the signal was asked for is seen as a new parent.
bool followClient(const char* clientPid)
{
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == pid_t(std::atoll(clientPid));
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 bound = argc == 3 ? std::atoll(argv[1]) : 0;
    if (bound <= 0 || !followClient(argv[2])) {
        return 2;
    }
    // Nothing but the channel and the standard streams stays open.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    mallopt(M_ARENA_MAX, 1);
    if (!limit(RLIMIT_CORE, 0)) {
        return 3;
    }
    // SVG text needs the font database of a GUI application; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Every reader is loaded before the limit: the bound is what the pictures take, not the libraries.
    QImageReader::supportedImageFormats();
    startConversionThread();
    if (!limit(RLIMIT_AS, rlim_t(addressSpaceBytes() + bound + kSlackBytes))) {
        return 3;
    }

    Request request;
    int descriptor = -1;
    while (receiveRequest(&request, &descriptor, std::clamp(request.spinMicroseconds, 0, kMaxSpinMicroseconds))) {
        if (!serve(request, descriptor, bound)) {
            return 1;
        }
    }
    return 0;
}
