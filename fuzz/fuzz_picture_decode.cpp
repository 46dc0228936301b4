// libFuzzer target: one input decoded as a picture through the bounded decoder; the decoder helper's real peak
// resident size past its own is compared with the bound, and its CPU time with the time limit. The helper is the
// built one that PAIRDESK_PICTURE_DECODER names.
#include "picturedecoders.h"
#include "scaledpicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr qint64 kBound = 32 * 1024 * 1024;
// What the helper may take past the bound: its stacks and the libraries' working memory.
constexpr qint64 kSlackKb = 32 * 1024;
constexpr int kTimeLimitMs = 2000;
// The limit is the helper's CPU time: on a loaded machine the clock runs further. A decode this long hung.
constexpr int kHangMs = 60000;
constexpr int kEdge = 256;

QByteArray statusField(const QString& pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed();
        }
    }
    return QByteArray();
}

// The helper of this process: its pid, as /proc names it; empty while none runs. The last one found is asked first:
// a walk of every process is slow.
QString helperPid()
{
    static QString known;
    const QByteArray self = QByteArray::number(getpid());
    const auto isHelper = [&self](const QString& pid) {
        return statusField(pid, "PPid:") == self && statusField(pid, "Name:").startsWith("pairdesk-pictur") &&
               !statusField(pid, "State:").startsWith('Z');
    };
    if (!known.isEmpty() && isHelper(known)) {
        return known;
    }
    known.clear();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (isHelper(entry)) {
            known = entry;
            break;
        }
    }
    return known;
}

qint64 peakKb(const QString& pid)
{
    return statusField(pid, "VmHWM:").split(' ').first().toLongLong();
}

// The CPU time the process took, user and system.
qint64 cpuMs(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray line = stat.readAll();
    // The fields after the name in parentheses: state is the first, utime the twelfth, stime the thirteenth.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

void resetPeak(const QString& pid)
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
    }
}

// The helper's resident size after a small picture, before any input.
qint64 baselineKb = 0;

ScaledPicture decoded(const QByteArray& bytes)
{
    QByteArray content = bytes;
    QBuffer device(&content);
    device.open(QIODevice::ReadOnly);
    return readScaledPicture(device, kEdge, kBound);
}

// A helper that runs, started with a picture of one pixel.
QString startedHelper()
{
    if (helperPid().isEmpty()) {
        decoded(
            QByteArray("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff\x2c\0\0\0\0\1\0\1\0\0\x02\x02\x44\x01\0;", 35));
    }
    return helperPid();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setPictureDecoderSettings([] {
        return PictureDecoderSettings{pictureDecoderProgram(installedPictureDecoder()), kTimeLimitMs, 1};
    });
    baselineKb = peakKb(startedHelper());
    if (baselineKb <= 0) {
        std::fprintf(stderr, "no decoder helper runs: set PAIRDESK_PICTURE_DECODER\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString before = startedHelper();
    resetPeak(before);
    const qint64 cpuBeforeMs = cpuMs(before);
    QElapsedTimer clock;
    clock.start();
    const ScaledPicture picture = decoded(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    const qint64 elapsedMs = clock.elapsed();
    // A helper ended by its limits is gone; the one answering now is the one that decoded.
    const QString after = helperPid();
    const qint64 grownKb = after == before ? peakKb(after) - baselineKb : 0;
    const qint64 usedMs = after == before ? cpuMs(after) - cpuBeforeMs : 0;
    if (grownKb > kBound / 1024 + kSlackKb) {
        std::fprintf(stderr, "the helper grew by %lld kB past a bound of %lld kB\n", static_cast<long long>(grownKb),
                     static_cast<long long>(kBound / 1024));
        std::abort();
    }
    if (usedMs > kTimeLimitMs + 1000 || elapsedMs > kHangMs) {
        std::fprintf(stderr, "the decode took %lld ms of CPU time, %lld ms in all, past a limit of %d ms\n",
                     static_cast<long long>(usedMs), static_cast<long long>(elapsedMs), kTimeLimitMs);
        std::abort();
    }
    if (!picture.image.isNull() && (picture.image.width() > kEdge || picture.image.height() > kEdge)) {
        std::abort();
    }
    return 0;
}
