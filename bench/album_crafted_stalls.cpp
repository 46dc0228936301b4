// The album page of 200 crafted thumbnails, each holding a picture decoder until its time limit, listed before 20
// normal ones, scrolled through a page at a time to the normal ones at its end: how long until the normal ones are
// shown, and the GUI thread's longest stall (the latest tick of a 10 ms timer) from the first page on. Three runs,
// each in a process of its own; the medians are printed, with "goal missed" past 10 s or 100 ms. Run under
// tests/support/isolate.sh:
//   tests/support/isolate.sh build/bench/album_crafted_stalls [crafted] [normal]
#include "childruns.h"
#include "craftedalbum.h"
#include "craftedpictures.h"
#include "fixturefiles.h"
#include "guistallmeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kShownGoalMs = 10000;
constexpr qint64 kStallGoalMs = 100;
constexpr int kTimeoutMs = 600000;
// A progressive JPEG whose scans keep a decoder busy past its time limit.
constexpr int kSlowScans = 3000;
constexpr int kScrollStepMs = 20;

// "<shown ms> <stall ms>" of one run; -1 as the shown time when the normal thumbnails were not all shown.
QString runOnce(int crafted, int normal)
{
    QTemporaryDir folder;
    const QByteArray slow = jpegWithScans(kSlowScans);
    CraftedAlbum album(folder.filePath(QStringLiteral("album")), crafted, normal,
                       [&slow](const QString& path) { return writeFile(path, slow); });
    if (!album.written() || !album.laidOut()) {
        return QString();
    }
    GuiStallMeter meter;
    meter.start();
    // A page each turn of the event loop, as quickly as a user drags the scroll bar.
    QTimer scrolling;
    bool atEnd = false;
    QObject::connect(&scrolling, &QTimer::timeout, [&] { atEnd = atEnd || album.scrollPage(); });
    scrolling.start(kScrollStepMs);
    if (!meter.measureUntil([&] { return atEnd; }, kTimeoutMs)) {
        return QString();
    }
    scrolling.stop();
    QElapsedTimer clock;
    clock.start();
    const bool shown = meter.measureUntil([&] { return album.normalShown() == normal; }, kTimeoutMs);
    const qint64 shownMs = shown ? clock.elapsed() : -1;
    meter.stop();
    return QStringLiteral("%1 %2").arg(shownMs).arg(meter.longestStallMs());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    defaultBuildDir(app);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--once")) {
        const QStringList counts = arguments.value(1).split(QLatin1Char(','));
        const QString line = runOnce(counts.value(0).toInt(), counts.value(1).toInt());
        std::printf("%s\n", qPrintable(line));
        return line.isEmpty() ? 1 : 0;
    }
    const QString counts =
        arguments.value(0, QStringLiteral("200")) + QLatin1Char(',') + arguments.value(1, QStringLiteral("20"));
    std::vector<qint64> shownMs;
    std::vector<qint64> stallMs;
    for (int run = 0; run < 3; ++run) {
        const QStringList figures =
            childRunLine(app.applicationFilePath(), counts, kTimeoutMs + 60000).split(QLatin1Char(' '));
        shownMs.push_back(figures.size() == 2 ? figures.at(0).toLongLong() : -1);
        stallMs.push_back(figures.size() == 2 ? figures.at(1).toLongLong() : -1);
        std::printf("run %d: normal thumbnails shown after %lld ms, longest GUI stall %lld ms\n", run + 1,
                    static_cast<long long>(shownMs.back()), static_cast<long long>(stallMs.back()));
    }
    const qint64 shown = medianOfThree(shownMs);
    const qint64 stall = medianOfThree(stallMs);
    const bool missed = shown < 0 || shown > kShownGoalMs || stall < 0 || stall > kStallGoalMs;
    std::printf("RESULT album-crafted crafted,normal %s shown-ms %lld stall-ms %lld%s\n", qPrintable(counts),
                static_cast<long long>(shown), static_cast<long long>(stall), missed ? " goal missed" : "");
    return missed ? 1 : 0;
}
