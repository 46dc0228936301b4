// ImageRelayWidget: pictures shown straight without thumbnails, read off the GUI thread, pictures whose decoding would
// take gigabytes refused in bounded memory, and fills that cannot show a picture keeping the one shown.
#include "backgroundqueue.h"
#include "clientsettings.h"
#include "craftedpicturerow.h"
#include "imagerelaywidget.h"
#include "largethumbnail.h"
#include "logcapture.h"
#include "processmemory.h"

#include "zarn/testhooks.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString thumbnailFolder()
{
    return QDir::homePath() + QStringLiteral("/.cache/thumbnails/large");
}

QString makePicture(const QString& path, const QColor& colour)
{
    QImage picture(QSize(300, 200), QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path) ? path : QString();
}

// The fills read so far have shown what they could.
bool settled(ImageRelayWidget& window, int timeoutMs = 10000)
{
    BackgroundQueue* reads = window.findChild<BackgroundQueue*>();
    return QTest::qWaitFor([reads] { return !reads->isBusy(); }, timeoutMs);
}

QImage shown(ImageRelayWidget& window)
{
    return window.findChild<QLabel*>(QStringLiteral("pictureLabel"))->pixmap(Qt::ReturnByValue).toImage();
}

QString viewLocation(ImageRelayWidget& window)
{
    Zarn::TestHooks::clearShownFolders();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("locationButton")), Qt::LeftButton);
    const QList<Zarn::TestHooks::ShowFolderCall> calls = Zarn::TestHooks::shownFolders();
    if (calls.isEmpty()) {
        return QStringLiteral("<none>");
    }
    return calls.last().startupId.isEmpty() ? calls.last().path : QStringLiteral("<startup id given>");
}

} // namespace

class TestRelayImage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_red;

private slots:
    void initTestCase() { m_red = makePicture(m_dir.filePath(QStringLiteral("red.png")), Qt::red); }

    void init()
    {
        QVERIFY(QDir(thumbnailFolder()).removeRecursively());
        QVERIFY(QDir().mkpath(thumbnailFolder()));
    }

    void picturesAreShownStraight_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("PNG") << "photo.png";
        QTest::newRow("JPEG") << "photo.jpg";
    }

    void picturesAreShownStraight()
    {
        QFETCH(QString, name);
        const QString path = makePicture(m_dir.filePath(name), Qt::blue);
        ImageRelayWidget window;

        window.setImageLabel(path);

        QVERIFY(settled(window));
        const QImage picture = shown(window);
        QCOMPARE(picture.size(), QSize(100, 100));
        QVERIFY(qAbs(picture.pixelColor(50, 50).blue() - 255) < 8);
        QCOMPARE(QDir(thumbnailFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(viewLocation(window), path);
    }

    void picturesPastTheBound_data() { CraftedPictureRow::addRows(); }

    // A crafted picture whose decoding would take far more memory or time than the bound leaves the picture shown
    // before, as one that cannot be read does, or is shown scaled; a normal picture is shown. Either in time and with
    // the memory of the dock and of its decoding helper far below what the decoding would take. The GUI thread goes
    // on meanwhile.
    void picturesPastTheBound()
    {
        const CraftedPictureRow row(m_dir.path());
        QVERIFY(row.written());
        ImageRelayWidget window;
        window.setImageLabel(m_red);
        QVERIFY(settled(window));
        const QImage before = shown(window);
        const DecodeLimits limits(row.decodeLimitMs());

        window.setImageLabel(row.path());

        QVERIFY(window.findChild<BackgroundQueue*>()->isBusy());
        QVERIFY(settled(window, limits.mostMs()));
        QVERIFY2(limits.passed().isEmpty(), qPrintable(limits.passed()));
        QVERIFY(!(row.mustShow() && shown(window) == before));
        QCOMPARE(shown(window).size(), QSize(100, 100));
        QCOMPARE(viewLocation(window), row.path());
        QVERIFY(QFile::remove(row.path()));
    }

    void failedFillsKeepThePicture_data()
    {
        QTest::addColumn<QString>("name");
        // Random bytes of this many when positive; no file when 0.
        QTest::addColumn<int>("randomBytes");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("missing file") << "gone.png" << 0 << QStringList{"ImageRelayWidget picture not exist"};
        QTest::newRow("video of random bytes")
            << "clip.mp4" << 4096 << QStringList{"thumbnailFileName", "Can not save image to "};
    }

    void failedFillsKeepThePicture()
    {
        QFETCH(QString, name);
        QFETCH(int, randomBytes);
        QFETCH(QStringList, logged);
        const QString path = m_dir.filePath(name);
        if (randomBytes > 0) {
            QRandomGenerator random(26);
            QByteArray bytes(randomBytes, '\0');
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), randomBytes / 4);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == randomBytes);
        }
        ImageRelayWidget window;
        window.setImageLabel(m_red);
        QVERIFY(settled(window));
        const QImage before = shown(window);
        LogCapture log;

        window.setImageLabel(path);

        QVERIFY(settled(window));
        for (const QString& line : logged) {
            QVERIFY2(log.contains(line), qPrintable(line));
        }
        QCOMPARE(shown(window), before);
        QCOMPARE(viewLocation(window), path);
        QCOMPARE(QDir(thumbnailFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void emptyPathChangesNothing()
    {
        ImageRelayWidget window;
        window.setImageLabel(m_red);
        QVERIFY(settled(window));
        const QImage before = shown(window);

        window.setImageLabel(QString());

        QCOMPARE(shown(window), before);
        QCOMPARE(viewLocation(window), m_red);
    }

    void nothingFilledShowsNoLocation()
    {
        ImageRelayWidget window;
        window.setImageLabel(QString());

        QCOMPARE(viewLocation(window), QStringLiteral("<none>"));
    }
};

QTEST_MAIN(TestRelayImage)
#include "tst_relay_image.moc"
