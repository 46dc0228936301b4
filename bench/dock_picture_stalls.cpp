// The dock's GUI thread while a picture arrives: the longest stall (the latest tick of a 10 ms timer) from the daemon's
// "30000" for a picture from the phone until its pop-up shows what it can, from the daemon's announcement of the
// picture as a file to send until the send dialog's summary shows it, and from a peer's offer with the picture as its
// thumbnail until the offer's tip shows it, for crafted pictures whose decoding would take far more memory or time than
// the bound and for normal pictures, with the growth of the peak resident sizes (the dock's and its decoding helper's).
// Each case runs three times, each time in a process of its own; the median is printed, with "goal missed" past 100 ms.
// Run under tests/support/isolate.sh:
//   tests/support/isolate.sh build/bench/dock_picture_stalls [case...]
#include "backgroundqueue.h"
#include "basetransferdialog.h"
#include "childruns.h"
#include "clientsettings.h"
#include "craftedpictures.h"
#include "fakedaemon.h"
#include "ftrecvtip.h"
#include "guistallmeter.h"
#include "imagerelaywidget.h"
#include "pairdeskwidget.h"
#include "processmemory.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kGoalMs = 100;
constexpr int kTimeoutMs = 120000;

struct Figure
{
    qint64 stallMs = -1; // -1: the pop-up never showed the picture's outcome
    qint64 growthMb = -1;
};

template <typename Window> Window* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// The window is shown and has read its pictures, on a worker or, without one, before it was shown.
template <typename Window> bool picturesSettled()
{
    Window* window = shownWindow<Window>();
    if (!window) {
        return false;
    }
    const BackgroundQueue* reads = window->template findChild<BackgroundQueue*>();
    return !reads || !reads->isBusy();
}

// How a picture reaches the dock, and when the dock has shown it.
struct Road
{
    const char* name;
    std::function<void(FakeDaemon& daemon, const QString& path)> send;
    std::function<bool()> settled;
    // The largest picture file that reaches the dock this way.
    qint64 largestBytes = std::numeric_limits<qint64>::max();
};

// A peer's offer reaches the dock through the daemon, whose routes refuse a body past 1 MiB: at most a picture whose
// base64 text fits.
constexpr qint64 kLargestOfferedThumbnail = 1024 * 1024 / 4 * 3;

// Whether the picture reaches the dock on the road at all.
bool carried(const Road& road, const CraftedPicture& fixture)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(fixture.fileName);
    return folder.isValid() && fixture.write(path) && QFileInfo(path).size() <= road.largestBytes;
}

// A peer's offer of one photo with the picture at path as its thumbnail.
QString offerOf(const QString& path)
{
    QFile picture(path);
    const QByteArray bytes = picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
    const QJsonObject offer{{"senderName", QStringLiteral("Bench")},
                            {"base64Top", QString::fromLatin1(bytes.toBase64())},
                            {"base64Bottom", QString()},
                            {"fileType", 0}};
    return QString::fromUtf8(QJsonDocument(offer).toJson(QJsonDocument::Compact));
}

const std::vector<Road>& roads()
{
    static const std::vector<Road> all{
        {"pop-up",
         [](FakeDaemon& daemon, const QString& path) {
             daemon.emitTransferResult(0, path, QStringLiteral("30000"), 0, 1, 0, 0);
         },
         picturesSettled<ImageRelayWidget>},
        {"send summary",
         [](FakeDaemon& daemon, const QString& path) { daemon.emitFastTransShow({path}, QStringLiteral("1")); },
         picturesSettled<BaseTransferDialog>},
        {"offer tip",
         [](FakeDaemon& daemon, const QString& path) {
             daemon.emitTransferResult(0, offerOf(path), QStringLiteral("182001"), 1, 1, 0, 0);
         },
         picturesSettled<FTRecvTip>, kLargestOfferedThumbnail},
    };
    return all;
}

QString caseName(const Road& road, const CraftedPicture& fixture)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(road.name), QLatin1String(fixture.row));
}

Figure arrival(const Road& road, const CraftedPicture& fixture)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(fixture.fileName);
    FakeDaemon daemon;
    if (!folder.isValid() || !fixture.write(path) || !daemon.start()) {
        return {};
    }
    PairdeskWidget applet;
    // What the applet's making posted runs before the measure.
    QTest::qWait(1000);
    const MemoryPeak peak;
    GuiStallMeter meter;
    meter.start();
    // The call to the fake goes from a thread of its own, so that only the applet's work is measured.
    std::thread sender([&] { road.send(daemon, path); });
    const bool reached = meter.measureUntil(road.settled, kTimeoutMs);
    meter.stop();
    sender.join();
    Figure figure;
    if (reached) {
        figure.stallMs = meter.longestStallMs();
        figure.growthMb = peak.growthKb() / 1024;
    }
    return figure;
}

// One run in a process of its own: "<stall ms> <growth MiB>" on the last line of its output.
Figure runChild(const QString& program, const QString& name)
{
    const QString last = childRunLine(program, name, kTimeoutMs + 60000);
    Figure figure;
    if (!last.isEmpty()) {
        figure.stallMs = last.section(QLatin1Char(' '), 0, 0).toLongLong();
        figure.growthMb = last.section(QLatin1Char(' '), 1, 1).toLongLong();
    }
    return figure;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    defaultBuildDir(app);
    const QStringList arguments = app.arguments().mid(1);
    const QVector<CraftedPicture> fixtures = craftedPictures(ClientSettings::instance().pictureDecodeBytes());
    if (arguments.value(0) == QLatin1String("--once")) {
        for (const Road& road : roads()) {
            for (const CraftedPicture& fixture : fixtures) {
                if (arguments.value(1) == caseName(road, fixture)) {
                    const Figure figure = arrival(road, fixture);
                    std::printf("%lld %lld\n", static_cast<long long>(figure.stallMs),
                                static_cast<long long>(figure.growthMb));
                    return 0;
                }
            }
        }
        return 2;
    }
    std::printf("%-50s %10s %12s %10s\n", "case", "median ms", "runs ms", "peak +MiB");
    for (const Road& road : roads()) {
        for (const CraftedPicture& fixture : fixtures) {
            const QString name = caseName(road, fixture);
            if (!arguments.isEmpty() && !arguments.contains(name)) {
                continue;
            }
            if (!carried(road, fixture)) {
                std::printf("%-50s %10s  (the daemon refuses a body this large)\n", qPrintable(name), "-");
                continue;
            }
            std::vector<qint64> stalls;
            std::vector<qint64> growths;
            QStringList runs;
            for (int run = 0; run < 3; ++run) {
                const Figure figure = runChild(app.applicationFilePath(), name);
                const bool reached = figure.stallMs >= 0;
                stalls.push_back(reached ? figure.stallMs : std::numeric_limits<qint64>::max());
                growths.push_back(reached ? figure.growthMb : std::numeric_limits<qint64>::max());
                runs.append(reached ? QString::number(figure.stallMs) : QStringLiteral("-"));
            }
            const qint64 stall = medianOfThree(stalls);
            const bool reached = stall != std::numeric_limits<qint64>::max();
            std::printf("%-50s %10s %12s %10s%s\n", qPrintable(name),
                        reached ? qPrintable(QString::number(stall)) : "not reached", qPrintable(runs.join('/')),
                        reached ? qPrintable(QString::number(medianOfThree(growths))) : "-",
                        !reached || stall > kGoalMs ? "  goal missed" : "");
            std::fflush(stdout);
        }
    }
    return 0;
}
