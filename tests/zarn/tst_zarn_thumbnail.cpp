// YvThumbnailProvider: freedesktop names and sizes, keys, reuse while current, failures, and calls from several
// threads at once.
#include "zarn/gui/yvthumbnailprovider.h"
#include "zarn/testhooks.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <thread>
#include <vector>

using Zarn::Gui::YvThumbnailProvider;

namespace {

// Runs YvThumbnailProvider on pictures made on the spot and checks the files it leaves in the
// thumbnail cache. makePicture returns the path it saved to, or an empty string when saving fails;
// expectedPath works out by itself where a thumbnail has to land, so the provider's naming isn't
// checked against itself. Source pictures go to a temporary folder shared by the tests, thumbnails
// to the cache under the home folder. The failure hook outlasts a single test, so it is reset
// after each row.
QString makePicture(const QString& path, const QSize& size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return picture.save(path) ? path : QString();
}

// The URI as the thumbnail rules write it: "file://" and the path with everything but unreserved characters
// and "/" percent-encoded.
QString fileUri(const QString& path)
{
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

QString expectedPath(const QString& picture, const QString& folder)
{
    // The file name is the MD5 of the encoded URI as 32 hex digits, so encoding even one character
    // differently gives another name.
    const QByteArray digest = QCryptographicHash::hash(fileUri(picture).toUtf8(), QCryptographicHash::Md5);
    return QDir::homePath() + QStringLiteral("/.cache/thumbnails/") + folder + QLatin1Char('/') +
           QString::fromLatin1(digest.toHex()) + QStringLiteral(".png");
}

// Asks the reader for the size without loading the whole picture; a missing file gives an invalid
// size, which fails the comparison.
QSize sizeOf(const QString& path)
{
    return QImageReader(path).size();
}

} // namespace

class TestZarnThumbnail : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    // Runs after a failed row too, so a provider told to fail can't spoil the next one.
    void cleanup() { Zarn::TestHooks::setThumbnailsFail(false); }

    void pictureThumbnails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QSize>("thumbnailSize");
        // The width is the limit here: 500 * 256 / 1000 = 128. The spaces and the é in the name
        // bring percent-encoding into play.
        QTest::newRow("large, scaled down")
            << QStringLiteral("wide a b é.png") << QSize(1000, 500) << int(YvThumbnailProvider::Large)
            << QStringLiteral("large") << QSize(256, 128);
        // Here the height is the limit: 300 * 128 / 600 = 64.
        QTest::newRow("normal, scaled down")
            << QStringLiteral("tall.png") << QSize(300, 600) << int(YvThumbnailProvider::Normal)
            << QStringLiteral("normal") << QSize(64, 128);
        QTest::newRow("small, never enlarged")
            << QStringLiteral("small.png") << QSize(100, 50) << int(YvThumbnailProvider::Large)
            << QStringLiteral("large") << QSize(100, 50);
    }

    void pictureThumbnails()
    {
        QFETCH(QString, name);
        QFETCH(QSize, pictureSize);
        QFETCH(int, size);
        QFETCH(QString, folder);
        QFETCH(QSize, thumbnailSize);
        const QString picture = makePicture(m_dir.filePath(name), pictureSize);
        QVERIFY(!picture.isEmpty());

        const QString thumbnail =
            YvThumbnailProvider::instance()->createThumbnail(QFileInfo(picture), YvThumbnailProvider::Size(size));

        QCOMPARE(thumbnail, expectedPath(picture, folder));
        const QImage written(thumbnail);
        QCOMPARE(written.size(), thumbnailSize);
        QCOMPARE(written.text(QStringLiteral("Thumb::URI")), fileUri(picture));
        QCOMPARE(written.text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(picture).lastModified().toSecsSinceEpoch()));
    }

    void noThumbnail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("failing");
        QTest::newRow("text file") << QStringLiteral("notes.txt") << false;
        QTest::newRow("missing file") << QStringLiteral("gone.png") << false;
        // The picture itself is good, so only the hook can make this row come out empty.
        QTest::newRow("provider failing") << QStringLiteral("fine.png") << true;
    }

    void noThumbnail()
    {
        QFETCH(QString, name);
        QFETCH(bool, failing);
        const QString path = m_dir.filePath(name);
        if (name.endsWith(QLatin1String(".txt"))) {
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a picture\n");
        } else if (name == QLatin1String("fine.png")) {
            QVERIFY(!makePicture(path, QSize(20, 20)).isEmpty());
        }
        Zarn::TestHooks::setThumbnailsFail(failing);

        QCOMPARE(YvThumbnailProvider::instance()->createThumbnail(QFileInfo(path), YvThumbnailProvider::Large),
                 QString());
        // An empty result isn't enough: a failed call must not leave a file where a later lookup
        // would find it.
        QVERIFY(!QFile::exists(YvThumbnailProvider::thumbnailPath(QFileInfo(path), YvThumbnailProvider::Large)));
    }

    void currentThumbnailIsKeptUntilThePictureChanges()
    {
        const QString picture = makePicture(m_dir.filePath(QStringLiteral("kept.png")), QSize(600, 600));
        YvThumbnailProvider* provider = YvThumbnailProvider::instance();
        const QString thumbnail = provider->createThumbnail(QFileInfo(picture), YvThumbnailProvider::Large);
        QCOMPARE(sizeOf(thumbnail), QSize(256, 256));

        // A stand-in with the same keys marks whether the next call rewrites the file.
        QImage marker(QSize(8, 8), QImage::Format_RGB32);
        const QImage original(thumbnail);
        // The keys hold the picture's URI and modification time, so with them copied the 8 by 8
        // marker passes as current.
        for (const QString& key : original.textKeys()) {
            marker.setText(key, original.text(key));
        }
        QVERIFY(marker.save(thumbnail, "png"));
        QCOMPARE(provider->createThumbnail(QFileInfo(picture), YvThumbnailProvider::Large), thumbnail);
        QCOMPARE(sizeOf(thumbnail), QSize(8, 8));

        QFile file(picture);
        // The file must be open for its time to be set, and WriteOnly alone would truncate the
        // picture.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The stored time counts whole seconds, so a jump of 60 makes it differ even when the test
        // gets here within the same second.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(provider->createThumbnail(QFileInfo(picture), YvThumbnailProvider::Large), thumbnail);
        QCOMPARE(sizeOf(thumbnail), QSize(256, 256));
    }

    void callsFromSeveralThreadsAtOnce()
    {
        const QString picture = makePicture(m_dir.filePath(QStringLiteral("shared.png")), QSize(2000, 1000));
        const QFileInfo info(picture);
        // Sized before the threads start, so the references they hold stay valid; each thread
        // writes an element of its own and needs no lock.
        std::vector<QString> results(6);
        std::vector<std::thread> threads;
        // Each caller has its own QFileInfo: one instance is not safe to share between threads.
        for (QString& result : results) {
            threads.emplace_back([&picture, &result] {
                result =
                    YvThumbnailProvider::instance()->createThumbnail(QFileInfo(picture), YvThumbnailProvider::Large);
            });
        }
        for (std::thread& thread : threads) {
            // The joins come before the first check: a failing QCOMPARE returns early, and
            // destroying a thread that is still joinable ends the process.
            thread.join();
        }
        for (const QString& result : results) {
            QCOMPARE(result, YvThumbnailProvider::thumbnailPath(info, YvThumbnailProvider::Large));
        }
        // The results share one path, so reading one file is enough: 2000 by 1000 scaled to 256
        // wide gives 128 high.
        QCOMPARE(sizeOf(results.front()), QSize(256, 128));
    }
};

// QImage works without a GUI application, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestZarnThumbnail)
#include "tst_zarn_thumbnail.moc"
