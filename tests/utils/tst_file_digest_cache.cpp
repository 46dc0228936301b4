// The cache of file digests: the least recently asked file leaves it first, thousands of files stay in it, threads
// asking one file at once read it once, and a reading given up stops.
#include "fixturefiles.h"
#include "utils/daemonsettings.h"
#include "utils/filedigestcache.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

constexpr int kEntries = 4096;
constexpr int kSmallFileBytes = 4096;

// Bytes this process read through system calls so far.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

QString fileOf(int index)
{
    return QDir::home().filePath(QStringLiteral("digests/%1.bin").arg(index));
}

// The MD5 of a file as the routes ask it: the file open, its path.
QString md5Of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? cachedFileMd5Hex(file, path) : QString();
}

// Whether asking the file's digest read the file.
bool readsTheFile(int index)
{
    const qint64 before = bytesRead();
    md5Of(fileOf(index));
    return bytesRead() - before >= kSmallFileBytes;
}

} // namespace

class TestFileDigestCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        DaemonSettings::load(writeDaemonSettings(QString()));
        QVERIFY(QDir::home().mkpath(QStringLiteral("digests")));
        for (int i = 0; i <= kEntries; ++i) {
            QVERIFY(writeFile(fileOf(i), QByteArray(kSmallFileBytes, char('a' + i % 26)) + QByteArray::number(i)));
        }
    }

    // Files are asked in order (the first again after the others when it is asked again), then the one past the
    // capacity: the least recently asked file has left the cache, the others have not.
    void leastRecentlyAskedLeavesFirst_data()
    {
        QTest::addColumn<bool>("firstAskedAgain");
        QTest::addColumn<int>("gone");
        QTest::newRow("the first asked once") << false << 0;
        QTest::newRow("the first asked again before the last") << true << 1;
    }

    void leastRecentlyAskedLeavesFirst()
    {
        QFETCH(bool, firstAskedAgain);
        QFETCH(int, gone);
        // A file of its own makes the cache forget the earlier rows' files: each appears under a new time.
        for (int i = 0; i <= kEntries; ++i) {
            QFile file(fileOf(i));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(firstAskedAgain ? 10 : 20),
                                     QFileDevice::FileModificationTime));
        }
        for (int i = 0; i < kEntries; ++i) {
            QVERIFY(readsTheFile(i));
        }
        if (firstAskedAgain) {
            QVERIFY(!readsTheFile(0));
        }
        QVERIFY(readsTheFile(kEntries));

        QVERIFY(!readsTheFile(gone == 0 ? 1 : 0));
        QVERIFY(!readsTheFile(kEntries - 1));
        QVERIFY(readsTheFile(gone));
    }

    // Eight requests for one large file that is not cached yet: it is read once, and each gets its digest.
    void oneReadingOfAFile()
    {
        const QString path = QDir::home().filePath(QStringLiteral("large.bin"));
        constexpr int kLargeBytes = 32 << 20;
        QVERIFY(writeFile(path, QByteArray(kLargeBytes, 'l')));
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(kLargeBytes, 'l'), QCryptographicHash::Md5).toHex());
        const qint64 before = bytesRead();
        std::vector<std::thread> askers;
        std::vector<QString> digests(8);
        for (int i = 0; i < 8; ++i) {
            askers.emplace_back([&digests, &path, i] { digests[i] = md5Of(path); });
        }
        for (std::thread& asker : askers) {
            asker.join();
        }
        const qint64 read = bytesRead() - before;
        QCOMPARE(digests, std::vector<QString>(8, expected));
        QVERIFY2(read < 2 * kLargeBytes, qPrintable(QString::number(read)));
    }

    // A reading that its asker gave up stops within a few MiB and keeps no digest: the next asker reads the file.
    void abandonedReadingStops()
    {
        const QString path = QDir::home().filePath(QStringLiteral("abandoned.bin"));
        constexpr int kLargeBytes = 64 << 20;
        QVERIFY(writeFile(path, QByteArray(kLargeBytes, 'x')));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 before = bytesRead();
        QCOMPARE(cachedFileMd5Hex(file, path, [] { return true; }), QString());
        const qint64 abandoned = bytesRead() - before;
        QVERIFY2(abandoned < kLargeBytes / 8, qPrintable(QString::number(abandoned)));
        const qint64 again = bytesRead();
        QVERIFY(!md5Of(path).isEmpty());
        QVERIFY(bytesRead() - again >= kLargeBytes);
    }
};

QTEST_GUILESS_MAIN(TestFileDigestCache)
#include "tst_file_digest_cache.moc"
