// ThrottledLog: a flood of lines of one kind comes out as a few lines that count the rest.
#include "logcapture.h"
#include "utils/throttledlog.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The lines a line stands for: itself and those it says were not logged, or, a count alone, those it counts.
qint64 linesMeant(const QString& line)
{
    static const QRegularExpression heldBack(QStringLiteral(R"(\((\d+) more like it not logged since the last\)$)"));
    static const QRegularExpression countAlone(QStringLiteral(R"(^[a-z ]+: (\d+) more not logged since the last$)"));
    if (const QRegularExpressionMatch alone = countAlone.match(line); alone.hasMatch()) {
        return alone.captured(1).toLongLong();
    }
    const QRegularExpressionMatch match = heldBack.match(line);
    return 1 + (match.hasMatch() ? match.captured(1).toLongLong() : 0);
}

} // namespace

class TestThrottledLog : public QObject
{
    Q_OBJECT

private slots:
    // The first line goes out at once, those of the interval after it are counted, and the next line says so.
    void countsWhatItHoldsBack()
    {
        const LogCapture log;
        ThrottledLog throttled(QStringLiteral("connections behind pace"), std::chrono::milliseconds(300));
        int made = 0;
        const auto line = [&made] {
            ++made;
            return QStringLiteral("connection of 10.0.0.%1 behind pace").arg(made);
        };
        for (int i = 0; i < 6; ++i) {
            throttled.info(line);
        }
        QCOMPARE(log.lines(), QStringList{QStringLiteral("connection of 10.0.0.1 behind pace")});
        QCOMPARE(made, 1); // lines held back are not even made
        QTest::qWait(350);
        throttled.info(line);
        QCOMPARE(log.lines().size(), 2);
        QCOMPARE(log.lines().last(),
                 QStringLiteral("connection of 10.0.0.2 behind pace (5 more like it not logged since the last)"));
        throttled.info(line);
        QCOMPARE(log.lines().size(), 2);
    }

    // Eight threads log 2,000 lines each for about a second: a handful of lines come out, which together count every
    // line once.
    void manyThreads()
    {
        const LogCapture log;
        ThrottledLog throttled(QStringLiteral("requests refused"), std::chrono::milliseconds(100));
        constexpr int kThreads = 8;
        constexpr int kLines = 2000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&throttled] {
                for (int i = 0; i < kLines; ++i) {
                    throttled.warning([] { return QStringLiteral("request of 10.0.0.9 refused with 400"); });
                    if (i % 100 == 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QTest::qWait(150);
        throttled.warning([] { return QStringLiteral("request of 10.0.0.9 refused with 400"); });
        qint64 meant = 0;
        for (const QString& line : log.lines()) {
            meant += linesMeant(line);
        }
        QCOMPARE(meant, qint64(kThreads * kLines + 1));
        QVERIFY2(log.lines().size() < 100, qPrintable(QString::number(log.lines().size())));
    }

    // While a flusher runs, a burst's count comes out once its interval is over, though no line of its kind follows;
    // the flusher's end writes the count of a burst whose interval is not over yet.
    void burstCountedWithoutANextLine()
    {
        const LogCapture log;
        ThrottledLog throttled(QStringLiteral("connections behind pace"), std::chrono::milliseconds(300));
        ThrottledLog refused(QStringLiteral("requests refused"), std::chrono::milliseconds(60000));
        const auto line = [] { return QStringLiteral("connection of 10.0.0.1 behind pace"); };
        {
            const ThrottledLog::Flusher flusher;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < 50; ++i) {
                throttled.info(line);
            }
            QTRY_COMPARE_WITH_TIMEOUT(log.lines().size(), 2, 5000);
            QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(log.lines().last(), QStringLiteral("connections behind pace: 49 more not logged since the last"));
            // Counted once: no line follows for the same burst.
            QTest::qWait(400);
            QCOMPARE(log.lines().size(), 2);
            for (int i = 0; i < 3; ++i) {
                refused.warning([] { return QStringLiteral("request of 10.0.0.9 refused with 400"); });
            }
            QCOMPARE(log.lines().size(), 3);
        }
        QCOMPARE(log.lines().size(), 4);
        QCOMPARE(log.lines().last(), QStringLiteral("requests refused: 2 more not logged since the last"));
        qint64 meant = 0;
        for (const QString& text : log.lines()) {
            meant += linesMeant(text);
        }
        QCOMPARE(meant, qint64(53));
    }
};

QTEST_GUILESS_MAIN(TestThrottledLog)
#include "tst_throttledlog.moc"
