// The album's icons of many photos asked page by page: an album's icon cache is asked for the icons of a page and the
// next page is asked once all of them arrived, as a grid scrolled a page at a time. Prints the time of all pages and
// the files a second. Run under tests/support/isolate.sh with PAIRDESK_PICTURE_DECODER naming the built helper:
//   tests/support/isolate.sh build/bench/album_icon_reads [files] [page]
#include "album/albumiconcache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>

namespace {

constexpr int kDistinctPhotos = 100;

// Thumbnails as the phone sends them: JPEGs of 256 x 192, each file a link to one of a hundred distinct ones.
QStringList writeThumbnails(const QString& folder, int files)
{
    QStringList paths;
    for (int i = 0; i < kDistinctPhotos; ++i) {
        QImage photo(256, 192, QImage::Format_RGB32);
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 256, 192);
        sky.setColorAt(0, QColor::fromHsv(i * 3, 200, 120));
        sky.setColorAt(1, QColor::fromHsv(359 - i * 3, 120, 240));
        painter.fillRect(photo.rect(), sky);
        painter.drawEllipse(QPoint(i, 96), 40, 30);
        painter.end();
        const QString path = folder + QStringLiteral("/distinct-%1.jpg").arg(i);
        if (!photo.save(path, "jpeg", 85)) {
            return {};
        }
    }
    for (int i = 0; i < files; ++i) {
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        const QString target = folder + QStringLiteral("/distinct-%1.jpg").arg(i % kDistinctPhotos);
        if (link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0) {
            return {};
        }
        paths.append(path);
    }
    return paths;
}

// Asks the cache for the icons of paths and waits until each arrived; the number shown.
int shownPage(AlbumIconCache& cache, const QStringList& paths)
{
    QSet<QString> waiting(paths.cbegin(), paths.cend());
    QEventLoop loop;
    const QMetaObject::Connection arrived =
        QObject::connect(&cache, &AlbumIconCache::iconsChanged, &loop, [&](const QStringList& changed) {
            for (const QString& path : changed) {
                waiting.remove(path);
            }
            if (waiting.isEmpty()) {
                loop.quit();
            }
        });
    for (const QString& path : paths) {
        cache.icon(path);
    }
    if (!waiting.isEmpty()) {
        loop.exec();
    }
    QObject::disconnect(arrived);
    int shown = 0;
    for (const QString& path : paths) {
        shown += int(!cache.icon(path).isNull());
    }
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int files = arguments.value(1, QStringLiteral("20000")).toInt();
    const int page = arguments.value(2, QStringLiteral("60")).toInt();
    QTemporaryDir folder;
    const QStringList paths = writeThumbnails(folder.path(), files);
    if (paths.size() != files) {
        std::fprintf(stderr, "the thumbnails could not be written\n");
        return 1;
    }
    AlbumIconCache cache;
    cache.setFolder(folder.path());
    int shown = 0;
    QElapsedTimer clock;
    clock.start();
    for (int first = 0; first < files; first += page) {
        shown += shownPage(cache, paths.mid(first, page));
    }
    const qint64 elapsedMs = clock.elapsed();
    std::printf("RESULT album-icons files %d shown %d ms %lld files/s %.0f\n", files, shown,
                static_cast<long long>(elapsedMs), elapsedMs > 0 ? files * 1000.0 / elapsedMs : 0.0);
    return shown == files ? 0 : 1;
}
