// Random texts and task ids: alphabet, independence, strictly increasing ids across threads and clock changes.
#include "utils/randomids.h"
#include "utils/timestampsequence.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// Checks randomString() for length, alphabet and variety, and the ids of uniqueTimestampMs() and
// TimestampSequence for strict growth. The thread test hands in no clock, so it only compares ids
// with each other. The sequence tests pass in a clock of their own, which lets them name the id
// expected after a change of the clock.
class TestRandomIds : public QObject
{
    Q_OBJECT

private slots:
    void randomStringLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("0") << 0;
        QTest::newRow("16") << 16;
        QTest::newRow("255") << 255;
    }

    void randomStringLength()
    {
        QFETCH(int, length);
        QString out = QStringLiteral("previous");
        // The text put in beforehand shows that old content is replaced: for length 0 the result
        // must be empty, not "previous".
        QCOMPARE(randomString(out, quint8(length)), 0);
        QCOMPARE(out.size(), length);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]*$")).match(out).hasMatch());
    }

    void randomStringsAreIndependent()
    {
        QSet<QString> drawn;
        QSet<QChar> characters;
        for (int i = 0; i < 10000; ++i) {
            QString out;
            randomString(out, 16);
            drawn.insert(out);
            for (const QChar ch : out) {
                characters.insert(ch);
            }
        }
        QCOMPARE(drawn.size(), 10000);
        // 26 + 26 + 10 letters and digits. With 160,000 characters drawn, one that never turns up
        // points to a character the generator cannot produce.
        QCOMPARE(characters.size(), 62);
    }

    void taskIdsAreUniqueAcrossThreads()
    {
        constexpr int kThreads = 4;
        constexpr int kIds = 10000;
        // Sized before the threads start, so each thread appends only to its own inner vector and
        // needs no lock.
        std::vector<std::vector<quint64>> ids(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&ids, t] {
                for (int i = 0; i < kIds; ++i) {
                    ids[t].push_back(uniqueTimestampMs());
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QSet<quint64> all;
        for (const std::vector<quint64>& own : ids) {
            for (size_t i = 1; i < own.size(); ++i) {
                QVERIFY(own[i] > own[i - 1]);
            }
            all.unite(QSet<quint64>(own.begin(), own.end()));
        }
        // The sets drop duplicates, so an id handed to two threads makes the union smaller than
        // 40,000.
        QCOMPARE(all.size(), kThreads * kIds);
    }

    void idsFollowTheClockAndNeverGoBack()
    {
        std::atomic<qint64> now{1'700'000'000'000};
        TimestampSequence sequence([&now] { return now.load(); });
        const quint64 first = sequence.next();
        QCOMPARE(first, quint64(now) + 1);
        QCOMPARE(sequence.next(), first + 1);
        // With the clock set back 5 s, the sequence must go on from its last id, one up.
        now -= 5000;
        QCOMPARE(sequence.next(), first + 2);
        now = qint64(first) + 100;
        QCOMPARE(sequence.next(), first + 100);
    }

    // Ids stored ahead of the clock by an earlier run are passed; ids behind it change nothing.
    void idsContinueAfterStoredOnes()
    {
        const qint64 now = 1'700'000'000'000;
        TimestampSequence sequence([now] { return now; });
        sequence.continueAfter(quint64(now) + 20000);
        QCOMPARE(sequence.next(), quint64(now) + 20001);
        // An id below the last one handed out must not pull the sequence back, so the next is now
        // + 20002.
        sequence.continueAfter(quint64(now));
        QCOMPARE(sequence.next(), quint64(now) + 20002);

        TimestampSequence behind([now] { return now; });
        behind.continueAfter(quint64(now) - 5000);
        QCOMPARE(behind.next(), quint64(now));
    }
};

QTEST_APPLESS_MAIN(TestRandomIds)
#include "tst_randomids.moc"
