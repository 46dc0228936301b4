// LargeThumbnail: the writer's name, keys, mode and atomic replacement, its refusal to make the folder, and the
// bounded reading of pictures for thumbnails.
#include "clientsettings.h"
#include "craftedpicturerow.h"
#include "craftedthumbnail.h"
#include "largethumbnail.h"
#include "logcapture.h"
#include "processmemory.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Runs LargeThumbnail on real files and reads back what lands in the large thumbnail folder.
// init() empties that folder and renews the source picture before each test function and data row,
// so a test may count the folder's entries or delete the folder altogether. Expected names are
// worked out here from the path, independently of LargeThumbnail::path. The folder hangs off
// QDir::homePath(), so the home directory of the process decides which one is emptied.
QString thumbnailFolder()
{
    return QDir::homePath() + QStringLiteral("/.cache/thumbnails/large");
}

// The name the freedesktop rules give: MD5 of "file://" and the path with all but unreserved characters and "/"
// percent-encoded.
QString encodedUrl(const QString& path)
{
    // The second argument lists what stays as it is, so separators survive while "ä b.png" becomes
    // "%C3%A4%20b.png".
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

QString expectedThumbnail(const QString& path)
{
    // The digest is taken over the encoded URL, not the raw path; toHex() turns its 16 bytes into
    // 32 lowercase digits.
    const QByteArray digest = QCryptographicHash::hash(encodedUrl(path).toUtf8(), QCryptographicHash::Md5);
    return thumbnailFolder() + QLatin1Char('/') + QString::fromLatin1(digest.toHex()) + QStringLiteral(".png");
}

QImage filled(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    // QImage's size constructor leaves the pixels uninitialised, so the fill is what gives the
    // picture defined content.
    image.fill(Qt::darkMagenta);
    return image;
}

} // namespace

class TestRelayThumbnail : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so pictures of earlier tests stay in it; init() resets
    // only the thumbnail folder.
    QTemporaryDir m_dir;
    QString m_source;

private slots:
    void init()
    {
        QVERIFY(QDir(thumbnailFolder()).removeRecursively());
        QVERIFY(QDir().mkpath(thumbnailFolder()));
        // The space and the non-ASCII letter make the expected name depend on correct
        // percent-encoding.
        m_source = m_dir.filePath(QStringLiteral("ä b.png"));
        QVERIFY(filled(QSize(8, 8)).save(m_source));
        QFile source(m_source);
        QVERIFY(source.open(QIODevice::ReadWrite));
        // Setting the time needs an open file and has to follow the save, which stamps the current
        // time. The fixed second count is what Thumb::MTime is compared with.
        QVERIFY(source.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000), QFileDevice::FileModificationTime));
    }

    void writesTheStandardThumbnail()
    {
        const QString expected = expectedThumbnail(m_source);
        QCOMPARE(LargeThumbnail::path(m_source), expected);

        QVERIFY(LargeThumbnail::write(m_source, filled(QSize(256, 128))));

        // Hidden files are listed too, so a leftover temporary file would show even under a dot
        // name.
        QCOMPARE(QDir(thumbnailFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(expected).fileName()});
        struct stat status;
        QCOMPARE(stat(QFile::encodeName(expected).constData(), &status), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner alone.
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        const QImage written(expected, "png");
        QCOMPARE(written.size(), QSize(256, 128));
        QCOMPARE(written.text(QStringLiteral("Thumb::URI")), encodedUrl(m_source));
        QCOMPARE(written.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1700000000"));
    }

    void replacesAnOlderThumbnailWhole()
    {
        const QString target = LargeThumbnail::path(m_source);
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 1 MiB is far more than the new PNG takes. A writer that wrote over the old bytes without
        // truncating would leave the size at 1 MiB and fail the check below.
        QVERIFY(old.write(QByteArray(1 << 20, 'x')) == 1 << 20);
        old.close();

        QVERIFY(LargeThumbnail::write(m_source, filled(QSize(256, 128))));

        QVERIFY(QFileInfo(target).size() < 1 << 20);
        QCOMPARE(QImage(target, "png").size(), QSize(256, 128));
        QCOMPARE(QDir(thumbnailFolder()).count(), 3u); // ".", ".." and the thumbnail
    }

    void missingFolderIsNotMade()
    {
        const QString cache = QDir::homePath() + QStringLiteral("/.cache/thumbnails");
        // Removes the parent together with "large", so the exists() check at the end notices the
        // creation of either level.
        QVERIFY(QDir(cache).removeRecursively());
        LogCapture log;

        QVERIFY(!LargeThumbnail::write(m_source, filled(QSize(256, 128))));

        QVERIFY(log.contains(QStringLiteral("Can not save image to ") + LargeThumbnail::path(m_source)));
        QVERIFY(!QFileInfo::exists(cache));
    }

    void picturesAreReadToFit_data()
    {
        QTest::addColumn<QString>("name");
        // The file's bytes; a PNG of bitmapSize when empty.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("bitmapSize");
        QTest::addColumn<QSize>("read");
        const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
                             "<rect width=\"100\" height=\"50\"/></svg>");
        // The scale is 256 / 100 = 2.56, which takes the height from 50 to 128: a small drawing is
        // enlarged to fit.
        QTest::newRow("SVG of 100 x 50, rendered to fit") << "drawing.svg" << svg << QSize() << QSize(256, 128);
        // A null QImage has the size 0 x 0, which is how this row and the next one say that no
        // picture may come back.
        QTest::newRow("SVG holding a raster picture, not rendered")
            << "holding.svg"
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\"><image width=\"100\" "
                          "height=\"50\" href=\"huge.png\"/></svg>")
            << QSize() << QSize(0, 0);
        QTest::newRow("SVG declaring an entity, not rendered")
            << "entity.svg"
            << QByteArray("<!DOCTYPE svg [<!ENTITY picture \"<image width='100' height='50' href='huge.png'/>\">]>"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">&picture;</svg>")
            << QSize() << QSize(0, 0);
        QTest::newRow("SVG with a document type, rendered to fit")
            << "typed.svg"
            << QByteArray("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                          "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
                          svg)
            << QSize() << QSize(256, 128);
        QTest::newRow("PNG of 1000 x 500") << "wide.png" << QByteArray() << QSize(1000, 500) << QSize(256, 128);
        // One pixel too wide is enough to scale: 100 * 256 / 257 is 99.6, and the expected height
        // is 99, cut down and not rounded.
        QTest::newRow("PNG of 257 x 100") << "barely.png" << QByteArray() << QSize(257, 100) << QSize(256, 99);
        // Exactly at the limit on both sides, so the size stays as it is.
        QTest::newRow("PNG of 256 x 256") << "square.png" << QByteArray() << QSize(256, 256) << QSize(256, 256);
    }

    void picturesAreReadToFit()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, bitmapSize);
        QFETCH(QSize, read);
        const QString path = m_dir.filePath(name);
        if (content.isEmpty()) {
            QVERIFY(filled(bitmapSize).save(path));
        } else {
            QFile file(path);
            // The end of the block closes the file and so flushes it before readPicture opens the
            // same path.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }

        QCOMPARE(LargeThumbnail::readPicture(path).size(), read);
    }

    void picturesPastTheBound_data() { CraftedPictureRow::addRows(); }

    // A crafted picture whose decoding would take far more memory or time than the bound gets no thumbnail or one that
    // fits, in time and with the memory of the process and of its decoding helper far below what the decoding would
    // take; a normal picture gets one that fits.
    void picturesPastTheBound()
    {
        const CraftedPictureRow row(m_dir.path());
        QVERIFY(row.written());
        // Made right before the decoding it watches; the text of passed() has to be empty and
        // otherwise serves as the failure message.
        const DecodeLimits limits(row.decodeLimitMs());

        const QString thumbnail = LargeThumbnail::pictureThumbnail(row.path());

        QVERIFY2(limits.passed().isEmpty(), qPrintable(limits.passed()));
        // No thumbnail is an accepted outcome unless the row demands one, so only mustShow()
        // together with an empty path fails.
        QVERIFY(!(row.mustShow() && thumbnail.isEmpty()));
        if (!thumbnail.isEmpty()) {
            const QSize written = QImage(thumbnail, "png").size();
            QVERIFY2(!written.isEmpty() && written.width() <= 256 && written.height() <= 256,
                     qPrintable(QStringLiteral("%1 x %2").arg(written.width()).arg(written.height())));
        }
        // The folder outlives the row, so the crafted picture is removed here and does not pile up
        // with those of the later rows.
        QVERIFY(QFile::remove(row.path()));
    }

    void nonPictureGivesNothing()
    {
        const QString path = m_dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("plain words\n") > 0);
        file.close();
        LogCapture log;

        QVERIFY(LargeThumbnail::readPicture(path).isNull());
        // The null image stands for the failed read. The write has to return false and log both
        // messages checked below.
        QVERIFY(!LargeThumbnail::write(path, QImage()));

        QVERIFY(log.contains(QStringLiteral("thumbnailFileName") + LargeThumbnail::path(path)));
        QVERIFY(log.contains(QStringLiteral("Can not save image to ")));
        // Only "." and ".." remain, so the refused write left no partial file.
        QCOMPARE(QDir(thumbnailFolder()).count(), 2u);
    }

    void craftedCachedThumbnail_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("marked current: it is the thumbnail") << true;
        QTest::newRow("unmarked: a thumbnail is made") << false;
    }

    // The crafted PNG of 771 KB, whose text chunks took a reader past 3 GB, where the picture's large thumbnail goes:
    // its marks decide whether it is current without decoding it, and the plug-in's own peak grows by less than
    // 64 MiB.
    void craftedCachedThumbnail()
    {
        QFETCH(bool, marked);
        QVERIFY(writeCraftedThumbnail(m_source, marked));
        // A peak is a high-water mark that does not fall by itself. Resetting it and reading it
        // before the calls makes the later difference the growth of these two calls and not of an
        // earlier test.
        resetPeakResident();
        const qint64 before = peakResidentKb();
        // This has to come before pictureThumbnail(), which makes a current thumbnail in the
        // unmarked case; asked afterwards, the lookup would no longer be expected to come back
        // empty.
        const QString current = LargeThumbnail::currentPath(m_source);
        const QString thumbnail = LargeThumbnail::pictureThumbnail(m_source);
        const qint64 grownKb = peakResidentKb() - before;
        QCOMPARE(current, marked ? expectedThumbnail(m_source) : QString());
        QCOMPARE(thumbnail, expectedThumbnail(m_source));
        // The size tells which file is there. Marked, the crafted 771 KB file stays and the
        // comparison is false; unmarked, a small new thumbnail has taken its place and it is true.
        QCOMPARE(QFileInfo(thumbnail).size() < 100 * 1024, !marked);
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QStringLiteral("the plug-in grew by %1 kB").arg(grownKb)));
    }
};

QTEST_MAIN(TestRelayThumbnail)
#include "tst_relay_thumbnail.moc"
