// SettledLayout: polls of the shown windows' sizes.
#include "settledlayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QtTest>

namespace SettledLayout {
namespace {

// size is passed in because it is a polled one, which the window may have left by now.
QString described(const QWidget* window, const QSize& size)
{
    return QStringLiteral("%1 \"%2\" %3x%4")
        .arg(QString::fromLatin1(window->metaObject()->className()), window->objectName())
        .arg(size.width())
        .arg(size.height());
}

} // namespace

Sizes shownSizes()
{
    Sizes sizes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            sizes.insert(window, window->size());
        }
    }
    return sizes;
}

QString waitUntilSettled()
{
    QElapsedTimer waited;
    waited.start();
    Sizes last = shownSizes();
    int samePolls = 0;
    // Four equal polls 50 ms apart take about 200 ms at least; a change at the third resets the
    // count, and four more are needed. With no window shown the sizes are empty and equal, which
    // counts as settled.
    while (samePolls < kStablePolls) {
        if (waited.elapsed() > kSettleTimeoutMs) {
            QStringList windows;
            for (auto it = last.cbegin(); it != last.cend(); ++it) {
                windows << described(it.key(), it.value());
            }
            return QStringLiteral("the layout did not settle in %1 ms: %2")
                .arg(kSettleTimeoutMs)
                .arg(windows.join(QStringLiteral(", ")));
        }
        // qWait runs the event loop, so layouts and timers go on meanwhile; a plain sleep would
        // hold the sizes still and pass them as settled.
        QTest::qWait(kPollMs);
        const Sizes now = shownSizes();
        samePolls = now == last ? samePolls + 1 : 0;
        last = now;
    }
    return {};
}

QStringList changedAfterRead(const Sizes& read)
{
    QStringList faults;
    // The first poll with a change ends the wait, after noting each window that differs in it.
    for (int poll = 0; poll < kStablePolls && faults.isEmpty(); ++poll) {
        QTest::qWait(kPollMs);
        const Sizes now = shownSizes();
        // Going through now rather than read describes only windows still shown. One absent from
        // read was shown later and is no fault.
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            const auto before = read.constFind(it.key());
            if (before != read.cend() && before.value() != it.value()) {
                faults << QStringLiteral("read before its layout settled: %1, then %2x%3")
                              .arg(described(it.key(), before.value()))
                              .arg(it.value().width())
                              .arg(it.value().height());
            }
        }
    }
    return faults;
}

} // namespace SettledLayout
