// pngTextMarks: the marks of thumbnails written by the toolkit, in each kind of text chunk, and of crafted files whose
// text chunks inflate to hundreds of megabytes, read with the memory of a few kilobytes.
#include "craftedthumbnail.h"
#include "hugepng.h"
#include "processmemory.h"
#include "thumbnailmarks.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <zlib.h>

namespace {

const QString kUri = QStringLiteral("Thumb::URI");
const QString kMTime = QStringLiteral("Thumb::MTime");

QByteArray savedPng(const QHash<QString, QString>& texts)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        image.setText(it.key(), it.value());
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return buffer.data();
}

// A zTXt chunk of key whose text inflates to bytes letters.
QByteArray compressedText(const QByteArray& key, int bytes)
{
    QByteArray text(bytes, 'u');
    QByteArray deflated(int(compressBound(uLong(text.size()))), '\0');
    uLongf length = uLongf(deflated.size());
    compress(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(text.constData()),
             uLong(text.size()));
    return pngChunk("zTXt", key + QByteArray(2, '\0') + deflated.left(int(length)));
}

QByteArray beforeEnd(const QByteArray& png, const QByteArray& chunks)
{
    const int end = png.lastIndexOf("IEND") - 4;
    return png.left(end) + chunks + png.mid(end);
}

} // namespace

class TestThumbnailMarks : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString written(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("thumbnail.png"));
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() ? path : QString();
    }

private slots:
    void toolkitThumbnails_data()
    {
        QTest::addColumn<QString>("uri");
        // Short Latin-1 texts go into tEXt chunks, long ones into zTXt, others into iTXt.
        QTest::newRow("short texts") << QStringLiteral("file:///a.png");
        QTest::newRow("a long URI, compressed")
            << QStringLiteral("file:///home/someone/Pictures/holiday%202024/IMG_20240812_183512_HDR.jpg");
        QTest::newRow("international text") << QStringLiteral("file:///фото/снимок.png");
    }

    // What the toolkit wrote is read back as the toolkit reads it.
    void toolkitThumbnails()
    {
        QFETCH(QString, uri);
        const QString path = written(savedPng({{kUri, uri}, {kMTime, QStringLiteral("1700000000")}}));
        const QHash<QString, QString> marks = pngTextMarks(path, {kUri, kMTime});
        QCOMPARE(marks.value(kUri), uri);
        QCOMPARE(marks.value(kUri), QImage(path).text(kUri));
        QCOMPARE(marks.value(kMTime), QStringLiteral("1700000000"));
        QCOMPARE(pngTextMarks(path, {QStringLiteral("Thumb::Size")}), (QHash<QString, QString>()));
    }

    void unusableFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray png = savedPng({});
        QTest::newRow("no PNG") << QByteArray("GIF89a and then some");
        QTest::newRow("cut in a chunk head") << png.left(12);
        QTest::newRow("a mark that inflates to 64 MB")
            << beforeEnd(png, compressedText("Thumb::MTime", 64 * 1024 * 1024));
        QTest::newRow("a mark of 1 MB") << beforeEnd(
            png, pngChunk("tEXt", QByteArray("Thumb::MTime\0", 13) + QByteArray(1 << 20, '7')));
        QTest::newRow("a broken compressed mark")
            << beforeEnd(png, pngChunk("zTXt", QByteArray("Thumb::MTime\0\0", 14) + QByteArray(100, 'x')));
    }

    // A file that cannot hold a mark has none, and the reader takes no memory for it.
    void unusableFiles()
    {
        QFETCH(QByteArray, content);
        const QString path = written(content);
        resetPeakResident();
        const qint64 before = peakResidentKb();
        QCOMPARE(pngTextMarks(path, {kMTime}).value(kMTime), QString());
        QVERIFY2(peakResidentKb() - before < 8 * 1024, qPrintable(QString::number(peakResidentKb() - before)));
    }

    // The crafted PNG of 771 KB, whose text chunks took a reader past 3 GB, marked as a file's thumbnail: its marks
    // are found behind all of them, with the memory of a few kilobytes.
    void craftedThumbnail()
    {
        const QString picture = m_dir.filePath(QStringLiteral("holiday.jpg"));
        QVERIFY(QFile(picture).open(QIODevice::WriteOnly));
        const QString path = written(withMarks(pngWithKeptText(), picture));
        resetPeakResident();
        const qint64 before = peakResidentKb();
        const QHash<QString, QString> marks = pngTextMarks(path, {kUri, kMTime});
        const qint64 grownKb = peakResidentKb() - before;
        QCOMPARE(marks.value(kUri), QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded));
        QCOMPARE(marks.value(kMTime), QString::number(QFileInfo(picture).lastModified().toSecsSinceEpoch()));
        QVERIFY2(grownKb < 8 * 1024, qPrintable(QString::number(grownKb)));
    }
};

QTEST_GUILESS_MAIN(TestThumbnailMarks)
#include "tst_thumbnail_marks.moc"
