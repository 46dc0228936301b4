// readScaledPicture: the picture handed to a decoder helper as a descriptor or as bytes.
#include "scaledpicture.h"

#include "picturedecoders.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor of the regular file at path, or -1; a FIFO or a device never blocks the open.
int regularFile(const QByteArray& path)
{
    const int descriptor = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status
    {
    };
    if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// The folder of a picture: its pictures take their turns among the helpers' first tries together.
QString requesterOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

ScaledPicture readScaledPicture(QIODevice& device, int edge, qint64 maxDecodedBytes)
{
    // A file is handed over as a descriptor of its own, read from its start without moving the device's position.
    auto* file = qobject_cast<QFileDevice*>(&device);
    const int descriptor = file && file->handle() >= 0
                               ? regularFile(QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(file->handle()))
                               : -1;
    if (descriptor >= 0) {
        return PictureDecoders::instance().decodeFile(descriptor, edge, maxDecodedBytes, requesterOf(file->fileName()));
    }
    if (!device.seek(0)) {
        return ScaledPicture();
    }
    return PictureDecoders::instance().decodeBytes(device.read(maxDecodedBytes + 1), edge, maxDecodedBytes);
}

ScaledPicture readScaledPicture(const QString& path, int edge, qint64 maxDecodedBytes)
{
    const int descriptor = regularFile(QFile::encodeName(path));
    if (descriptor < 0) {
        return ScaledPicture();
    }
    return PictureDecoders::instance().decodeFile(descriptor, edge, maxDecodedBytes, requesterOf(path));
}
