// ThrottledLog: a flood of lines of one kind comes out as a few lines that count the rest.
#include "logcapture.h"
#include "utils/throttledlog.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The lines a line stands for: itself and those it says were not logged.
qint64 linesMeant(const QString& line)
{
    static const QRegularExpression heldBack(QStringLiteral(R"(\((\d+) more like it not logged since the last\)$)"));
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
        ThrottledLog throttled(std::chrono::milliseconds(300));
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
        ThrottledLog throttled(std::chrono::milliseconds(100));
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
};

QTEST_GUILESS_MAIN(TestThrottledLog)
#include "tst_throttledlog.moc"
