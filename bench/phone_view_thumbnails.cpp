// Thumbnail requests of the phone view while an album of many files is scrolled through at a steady pace, against
// the fake daemon: the calls made for each request interval, beside what asking for every visible item at every
// scroll step would have made. Run under tests/support/isolate.sh (a bus of its own and a temporary HOME):
//   tests/support/isolate.sh build/bench/phone_view_thumbnails [files] [step-ms] [interval-ms...]
#include "album/mobilealbumview.h"
#include "clientsettings.h"
#include "connectedview.h"
#include "fakedaemon.h"
#include "fixturefiles.h"
#include "phoneplace/yvfmphoneview.h"
#include "qelu_file_manager/hosthooks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTest>

#include <cstdio>

namespace {

// Figures of one interval. calls counts repeats and distinctPaths does not, so the gap between
// them is the thumbnails asked for more than once.
struct Result
{
    int calls = 0;
    int distinctPaths = 0;
    qint64 naiveCalls = 0; // every visible item at every scroll step
    qint64 scrollMs = 0;
};

int thumbnailCalls(FakeDaemon& daemon, QSet<QString>* paths)
{
    int calls = 0;
    for (const FakeDaemon::Call& call : daemon.calls()) {
        if (call.member == QLatin1String("thumbnail")) {
            ++calls;
            paths->insert(call.arguments.value(0).toString());
        }
    }
    return calls;
}

// One pass through the album with the given interval. Returns false when the view does not connect
// or the list never becomes scrollable, and leaves result untouched then.
bool run(FakeDaemon& daemon, int files, int stepMs, int intervalMs, Result* result)
{
    // Loaded before ConnectedView is constructed, so that the view starts with this interval in
    // force.
    ClientSettings::load(
        writeClientSettings(QStringLiteral("[phoneview]\nthumbnailRequestIntervalMs=%1\n").arg(intervalMs)));
    // All intervals share one daemon, and thumbnailCalls() counts whatever its log holds at the
    // end.
    daemon.reset();
    ConnectedView shown;
    if (!shown.connect(daemon)) {
        return false;
    }
    shown.view.setRootUrl(YvUrl(QStringLiteral("plugin://phone/Photos/All photos")));
    auto* album = qobject_cast<MobileAlbumView*>(shown.stack->currentWidget());
    QStringList entries;
    for (int i = 0; i < files; ++i) {
        entries.append(QStringLiteral("/DCIM/Camera/IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
    }
    constexpr int kPage = 500;
    // mid() cuts the last page short: 1200 files go out as 500, 500 and 200.
    for (int first = 0; first < files; first += kPage) {
        daemon.emitListCatalog(entries.mid(first, kPage), quint64(reinterpret_cast<quintptr>(album)));
    }
    auto* list = album->findChild<QListView*>();
    QScrollBar* bar = list->verticalScrollBar();
    // Rows alone are not enough: with a maximum of 0 the scroll loop would not run once. An album
    // that fits the view without scrolling therefore fails here after 10 s.
    if (!QTest::qWaitFor([&] { return list->model()->rowCount() >= files && bar->maximum() > 0; }, 10000)) {
        return false;
    }

    // Only the scrolling is timed, but calls made while the list was filling are still in the
    // daemon's log and count.
    QElapsedTimer clock;
    clock.start();
    while (bar->value() < bar->maximum()) {
        // setValue() clamps to the maximum, so the loop ends even when the range is no multiple of
        // 3: with a maximum of 100, the step from 99 lands on 100.
        bar->setValue(bar->value() + 3);
        result->naiveCalls += album->visibleIndexes().size();
        // Runs the event loop, without which neither the view's timers nor the daemon's replies
        // would get a turn between steps.
        QTest::qWait(stepMs);
    }
    // Leaves time for a request still held back after the last step. The wait is part of scrollMs:
    // 250 ms at an interval of 200, 50 ms at 0.
    QTest::qWait(intervalMs + 50);
    result->scrollMs = clock.elapsed();
    QSet<QString> paths;
    result->calls = thumbnailCalls(daemon, &paths);
    result->distinctPaths = paths.size();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int files = arguments.value(1, QStringLiteral("5000")).toInt();
    const int stepMs = arguments.value(2, QStringLiteral("16")).toInt();
    QList<int> intervals;
    for (int i = 3; i < arguments.size(); ++i) {
        intervals.append(arguments.at(i).toInt());
    }
    if (intervals.isEmpty()) {
        intervals = {0, 50, 100, 200};
    }
    qelu_file_manager::HostHooks::setCdToHandler({});

    FakeDaemon daemon;
    if (!daemon.start()) {
        std::fprintf(stderr, "the fake daemon did not start\n");
        return 1;
    }
    std::printf("files %d, a scroll step of 3 rows every %d ms\n", files, stepMs);
    std::printf("%12s %10s %10s %14s %10s\n", "interval ms", "calls", "paths", "every step", "scroll ms");
    for (const int interval : qAsConst(intervals)) {
        // Fresh for each interval, because run() adds to naiveCalls instead of setting it.
        Result result;
        if (!run(daemon, files, stepMs, interval, &result)) {
            std::fprintf(stderr, "interval %d: the view did not reach the album\n", interval);
            return 1;
        }
        std::printf("%12d %10d %10d %14lld %10lld\n", interval, result.calls, result.distinctPaths,
                    static_cast<long long>(result.naiveCalls), static_cast<long long>(result.scrollMs));
    }
    return 0;
}
