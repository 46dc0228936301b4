// The dock applet made and destroyed while another process holds the record file: the GUI thread's longest stall (a
// 10 ms timer's latest tick) for each. The process's first applet, made before, pays alone for what a process does
// once (the shared font, the resources); its stall is printed too. One run prints "RESULT <name> <value>" lines;
// bench/run-history-benches.sh takes the medians of three runs.
//   tests/support/isolate.sh build/bench/dock_held_file_bench
#include "fixturefiles.h"
#include "guistallmeter.h"
#include "heldfile.h"
#include "pairdeskwidget.h"
#include "utils.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QString recordFile()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

void result(const char* name, qint64 value)
{
    std::printf("RESULT %s %lld\n", name, static_cast<long long>(value));
    std::fflush(stdout);
}

// Half a second of the event loop after done, so that what the step posted runs under the meter.
bool measure(GuiStallMeter& meter, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    const bool reached = meter.measureUntil(done, 60000);
    clock.start();
    meter.measureUntil([&] { return clock.elapsed() >= 500; }, 60000);
    meter.stop();
    return reached;
}

// The longest stall while an applet is made, or -1 when it was not.
qint64 stallOfMaking(GuiStallMeter& meter, std::unique_ptr<PairdeskWidget>& applet)
{
    meter.start();
    QTimer::singleShot(0, [&] { applet = std::make_unique<PairdeskWidget>(); });
    return measure(meter, [&] { return applet != nullptr; }) ? meter.longestStallMs() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A table made beforehand, as a dock that ran before left it.
    if (!QDir().mkpath(QFileInfo(recordFile()).path()) || !createPairdeskRecordTable(recordFile())) {
        std::fprintf(stderr, "cannot make the record file\n");
        return 1;
    }
    GuiStallMeter meter;
    std::unique_ptr<PairdeskWidget> applet;
    const qint64 firstStall = stallOfMaking(meter, applet);
    if (firstStall < 0) {
        std::fprintf(stderr, "the first applet was not made\n");
        return 1;
    }
    result("dock_first_made_stall_ms", firstStall);
    applet.reset();

    HeldFile holder(recordFile());
    if (!holder.hold()) {
        std::fprintf(stderr, "sqlite3 did not hold the record file\n");
        return 1;
    }

    const qint64 heldStall = stallOfMaking(meter, applet);
    if (heldStall < 0) {
        std::fprintf(stderr, "the applet was not made\n");
        return 1;
    }
    result("dock_made_stall_ms", heldStall);

    meter.start();
    QTimer::singleShot(0, [&] { applet.reset(); });
    measure(meter, [&] { return applet == nullptr; });
    result("dock_destroyed_stall_ms", meter.longestStallMs());
    return 0;
}
