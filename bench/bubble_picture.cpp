// Times the picture rows of the history: 9 rows of 8000 x 6000 JPEG pictures sized once and then through 10 panel
// resizes, as the panel does; prints the time of the first sizing, of each resize and the peak resident size.
//   tests/support/isolate.sh build/bench/bubble_picture [rows] [resizes]
#include "processmemory.h"
#include "utils.h"

#include "history/qnchatmessage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QSize kPictureSize(8000, 6000);

// A camera-sized JPEG with enough detail that its decoding costs what a photo's does.
bool writePicture(const QString& path)
{
    QImage image(kPictureSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x ^ y) * 3) & 0xff);
        }
    }
    return image.save(path, "jpeg", 90);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? atoi(argv[1]) : 9;
    const int resizes = argc > 2 ? atoi(argv[2]) : 10;
    Utils::addSharedFont();
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("picture-0.jpg"));
    if (!writePicture(first)) {
        fprintf(stderr, "cannot write %s\n", qPrintable(first));
        return 1;
    }
    QStringList pictures{first};
    for (int row = 1; row < rows; ++row) {
        pictures << dir.filePath(QStringLiteral("picture-%1.jpg").arg(row));
        QFile::copy(first, pictures.last());
    }
    resetPeakResident();

    std::vector<std::unique_ptr<QNChatMessage>> bubbles;
    QElapsedTimer clock;
    clock.start();
    for (const QString& picture : pictures) {
        auto bubble = std::make_unique<QNChatMessage>();
        bubble->m_msgType = QNChatMessage::Msg_Picture;
        bubble->setFixedWidth(420);
        bubble->fontRect(picture);
        bubbles.push_back(std::move(bubble));
    }
    printf("rows: %d of %dx%d, first sizing: %lld ms\n", rows, kPictureSize.width(), kPictureSize.height(),
           clock.elapsed());
    for (int resize = 0; resize < resizes; ++resize) {
        clock.restart();
        for (auto& bubble : bubbles) {
            bubble->setFixedWidth(420 + 10 * (resize + 1));
            bubble->fontRect(bubble->m_msg);
        }
        printf("resize %d: %lld ms\n", resize + 1, clock.elapsed());
    }
    printf("peak resident: %lld kB\n", peakResidentKb());
    return 0;
}
