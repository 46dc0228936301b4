// The album grid: the model's rows, roles and thumbnails picked up without a repaint loop, the delegate's sizes,
// text, editor, icon pixmaps and colours, and the list's viewport probes, keys, focus and drag out.
#include "album/mobilealbumlistview.h"
#include "album/mobilealbummodel.h"
#include "album/mobilealbumview.h"
#include "album/mobilealbumviewitemdelegate.h"
#include "clientsettingsoverride.h"
#include "craftedalbum.h"
#include "craftedpictures.h"
#include "decodetimes.h"
#include "fixturefiles.h"
#include "icontheme.h"
#include "logcapture.h"
#include "picturebombs.h"
#include "processmemory.h"

#include "backgroundqueue.h"
#include "zarn/gui/yvfiledragserver.h"
#include "zarn/testhooks.h"
#include "zarn/widget/yvapplicationhelper.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QIconEngine>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

#include <memory>

// Declaring the type lets QVariant carry an ItemInfo, which the ItemInfo column of modelRows_data
// needs; the QList<ItemInfo> column of listingPages_data relies on it too, as Qt handles lists of
// declared types itself. The macro specialises a Qt template, so it has to stand outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(ItemInfo)

namespace Hooks = Zarn::TestHooks;

namespace {

// Used both to build the theme and to select it, so the two places cannot drift apart and leave
// the icon lookups without a theme.
const QString kIconTheme = QStringLiteral("pairdesk-album-test");

// The colour of each theme icon that the grid may show.
const QHash<QString, QColor>& themeIcons()
{
    // Built on the first call and then shared by reference. The colours lie far apart, so one
    // sampled pixel tells which icon was drawn. Looking up a name that is not listed gives an
    // invalid QColor, so an expected name must be spelled as it is here.
    static const QHash<QString, QColor> icons = {
        {QStringLiteral("image-png"), QColor(200, 30, 40)},
        {QStringLiteral("image-jpeg"), QColor(30, 200, 40)},
        {QStringLiteral("inode-directory"), QColor(30, 40, 200)},
        {QStringLiteral("text-x-generic"), QColor(120, 120, 120)},
    };
    return icons;
}

// A picture whose every pixel differs from its neighbours, so that a scaled or partial copy shows.
QImage pattern(int side, int seed)
{
    // The same format that iconImage converts to, since QImage's comparison also fails on
    // differing formats.
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // With seed 7, pixel (1, 0) is (23, 7, 7) and pixel (2, 3) is (39, 55, 13). The seed
            // shifts the three channels alike, so pictures made with seeds 1 and 2 never compare
            // equal. qRgb makes the pixel opaque.
            image.setPixel(x, y, qRgb((x * 16 + seed) % 256, (y * 16 + seed) % 256, (x * y + seed) % 256));
        }
    }
    return image;
}

// PNG is lossless, so a picture read back from these bytes can be compared with its source pixel
// for pixel.
QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs an open device, and the format is named because a buffer has no file
    // suffix to take it from.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Takes the icon out of a DecorationRole value and renders it at the given side. QIcon does not
// scale a pixmap up, so a picture smaller than the side comes back at its own size and would
// differ from the expected image.
QImage iconImage(const QVariant& decoration, int side)
{
    return decoration.value<QIcon>().pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
}

QColor iconColour(const QVariant& decoration)
{
    // The centre of a 16 px rendering stands for the whole icon, as the theme's icons have one
    // colour each. A null image gives an invalid colour instead of a read outside the image, and
    // that equals no colour in themeIcons.
    const QImage image = iconImage(decoration, 16);
    return image.isNull() ? QColor() : QColor(image.pixel(8, 8));
}

// The second field, which marks folders with "userdir" and date rows with "splitter", stays empty;
// the decoration test expects category 5 for such a row.
ItemInfo fileItem(const QString& name, const QString& iconName, const QString& path)
{
    return ItemInfo{name, QString(), iconName, path};
}

// Reads the display text in row order, so a comparison catches a wrong order as well as a missing
// or doubled row.
QStringList rowNames(const QAbstractItemModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        names.append(model.index(row, 0).data().toString());
    }
    return names;
}

// An icon that lists 64 x 64 as available and still reports no size for any request.
class SizelessEngine : public QIconEngine
{
public:
    void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override {}
    // QIcon clones its engine when a shared icon is detached; the engine has no state, so a new
    // one is an equal copy.
    QIconEngine* clone() const override { return new SizelessEngine; }
    QSize actualSize(const QSize&, QIcon::Mode, QIcon::State) override { return QSize(0, 0); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) const override { return {QSize(64, 64)}; }
    // Hands out a real red pixmap, at least 1 x 1, so that a null result in the iconPixmap test
    // comes from the reported sizes and not from an engine with nothing to draw.
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        QPixmap pixmap(size.expandedTo(QSize(1, 1)));
        pixmap.fill(Qt::red);
        return pixmap;
    }
};

// Square tiles of a fixed side, or a size of width -1.
class FixedDelegate : public QStyledItemDelegate
{
public:
    explicit FixedDelegate(int side) : m_side(side) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // A negative side gives an invalid size, which the listView test uses to check that the
        // viewport probes find no rows instead of stepping by it.
        return m_side < 0 ? QSize(-1, -1) : QSize(m_side, m_side);
    }

private:
    int m_side;
};

// Installed as an event filter on a viewport, it counts the paint events that reach it. A test may
// set the count back to 0 to start a new period.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Passing the event on keeps the viewport painting as usual while it is counted.
        return false;
    }
};

// An empty argument leaves its format out altogether, so a clipboard of plain text carries no URL
// list. The caller owns the result until it gives it to QClipboard::setMimeData, which takes it
// over.
QMimeData* clipboardData(const QList<QUrl>& urls, const QString& text)
{
    auto* data = new QMimeData;
    if (!urls.isEmpty()) {
        data->setUrls(urls);
    }
    if (!text.isEmpty()) {
        data->setText(text);
    }
    return data;
}

// A shown album page of width x height with the rows given.
struct ShownPage
{
    MobileAlbumView page;
    ShownPage(const QList<ItemInfo>& items, const QSize& size = QSize(800, 600))
    {
        // The rows go in before the page is shown, so the first layout already has them.
        page.initModel(items);
        page.resize(size);
        page.show();
    }
    MobileAlbumListView* list() const { return page.view(); }
    QAbstractItemModel* model() const { return page.view()->model(); }
    QModelIndex index(int row) const { return model()->index(row, 0); }
    MobileAlbumViewItemDelegate* delegate() const { return list()->itemDelegate(); }
    // Waits for the window, then checks that row 0 has a rectangle; a page without rows therefore
    // answers false. Tests call it before they read positions or send mouse events, which depend
    // on the finished layout.
    bool laidOut() { return QTest::qWaitForWindowExposed(&page) && list()->visualRect(index(0)).isValid(); }
};

} // namespace

// Runs the album's model, view and delegate against real files and a private icon theme.
// initTestCase sets up the theme once for the whole run, while init gives each data row an empty
// file folder, an empty clipboard and no scripted drag, so rows do not depend on each other. Model
// tests ask for a decoration to start a background read and then wait for the result; view tests
// build a ShownPage and wait for its layout first. Expected icons are recognised by the colours in
// themeIcons, expected pictures by the exact pixels of pattern.
class TestAlbumGrid : public QObject
{
    Q_OBJECT

    QTemporaryDir m_icons;
    // Emptied by init before each test row, so nothing written here may be expected in a later
    // one.
    QTemporaryDir m_files;

    // Only builds the path; a test that wants the file or folder to exist has to make it.
    QString file(const QString& name) const { return m_files.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_icons.isValid());
        QVERIFY(m_files.isValid());
        QVERIFY(makeIconTheme(m_icons.path(), kIconTheme, QStringLiteral("mimetypes"), themeIcons()));
        // This replaces the search list, so theme lookups go to the coloured test icons and not to
        // whatever themes the machine has. The setting holds for the whole process and is not
        // undone, and later tests rely on it.
        QIcon::setThemeSearchPaths({m_icons.path()});
        QIcon::setThemeName(kIconTheme);
    }

    // Qt Test calls this before each data row, not just once for each test function.
    void init()
    {
        // removeRecursively deletes the folder itself as well, so the next line has to make it
        // again.
        QVERIFY(QDir(m_files.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_files.path()));
        QApplication::clipboard()->clear();
        // scriptedDrag compares the complete progress list, so a script or progress left from an
        // earlier row would change its result.
        Hooks::scriptFileDrag(std::nullopt);
        Hooks::clearFileDragProgress();
    }

    void modelRows_data()
    {
        // The model already holds a.jpg at /DCIM/a.jpg. An item counts as a duplicate when its
        // name is listed and its path is either the same or empty; a listed path under a new name
        // is a new row.
        QTest::addColumn<ItemInfo>("added");
        QTest::addColumn<int>("newRows");
        const QString listedPath = QStringLiteral("/DCIM/a.jpg");
        QTest::newRow("same name, same path") << fileItem("a.jpg", "x", listedPath) << 0;
        QTest::newRow("same name, empty path") << fileItem("a.jpg", "x", QString()) << 0;
        QTest::newRow("same name, new path") << fileItem("a.jpg", "x", "/Other/a.jpg") << 1;
        QTest::newRow("new name, listed path") << fileItem("b.jpg", "x", listedPath) << 1;
        QTest::newRow("new name, empty path") << fileItem("c.jpg", "x", QString()) << 1;
    }

    // The duplicate rule, the row that removeItem and replaceItem touch, and what views are told.
    void modelRows()
    {
        QFETCH(ItemInfo, added);
        QFETCH(int, newRows);
        MobileAlbumModel model;
        // The tester follows the model's signals through the changes below and turns an
        // inconsistency, such as a row count that does not fit the announced insertion, into a
        // test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.initModel({fileItem("a.jpg", "x", "/DCIM/a.jpg"), fileItem("s.jpg", "y", "/DCIM/s.jpg")});

        // Created after initModel, so it records the insertion made by addItem alone.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.addItem(added);
        QCOMPARE(model.rowCount(), 2 + newRows);
        QCOMPARE(inserted.size(), newRows);
        if (newRows) {
            // With rows 0 and 1 filled, the new row is announced as first 2 and last 2, under the
            // invalid parent that stands for the top level.
            QCOMPARE(inserted.constFirst().at(1).toInt(), 2);
            QCOMPARE(inserted.constFirst().at(2).toInt(), 2);
            QVERIFY(!inserted.constFirst().at(0).toModelIndex().isValid());
        }

        // The capture must exist before removeItem runs, or the message is missed. The name a.jpg
        // is listed but not under this path, so the search ends at -1 and the rows stay as they
        // were.
        LogCapture log;
        const QStringList before = rowNames(model);
        model.removeItem(fileItem("a.jpg", "x", "/nowhere/a.jpg"));
        QVERIFY(log.contains(QStringLiteral("removeItem row -1")));
        QCOMPARE(rowNames(model), before);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.replaceItem(fileItem("s.jpg", "y", "/DCIM/s.jpg"),
                          ItemInfo{QStringLiteral("Later"), QStringLiteral("splitter"), QString(), QString()});
        // Replacing happens in place: one dataChanged covering just row 1, with the row count
        // unchanged even though a file row became a date row.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.constFirst().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.constFirst().at(1).toModelIndex().row(), 1);
        QCOMPARE(model.rowCount(), 2 + newRows);
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Later"));
        // Category 3 is what a "splitter" row answers, so the replacement took over the new item's
        // kind and not just its name.
        QCOMPARE(model.index(1, 0).data(MobileAlbumModel::ICategoryRole).toInt(), 3);
        // The old path must no longer be found, otherwise a later lookup would hit the row that
        // replaced it.
        QCOMPARE(model.findItemByPhoneName(QStringLiteral("/DCIM/s.jpg")), -1);

        // An old item that is not listed changes nothing, so the spy still holds the one signal
        // from before.
        model.replaceItem(fileItem("z", "z", "/not/listed"), fileItem("q", "q", "/q"));
        QCOMPARE(changed.size(), 1);
        model.removeItem(fileItem("a.jpg", "x", "/DCIM/a.jpg"));
        // Removing row 0 moves the replaced row up from 1 to 0. When the added item was a
        // duplicate one row is left, otherwise two.
        QCOMPARE(model.rowCount(), 1 + newRows);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Later"));
    }

    void listingPages_data()
    {
        // The first page is a.jpg and b.jpg, both under /DCIM. The "rows" column holds the
        // complete list expected after the second page, in order.
        QTest::addColumn<QList<ItemInfo>>("second");
        QTest::addColumn<QStringList>("rows");
        const QList<ItemInfo> none;
        QTest::newRow("repeated in the page")
            << QList<ItemInfo>{fileItem("c.jpg", "x", "/DCIM/c.jpg"), fileItem("c.jpg", "x", "/DCIM/c.jpg")}
            << QStringList{"a.jpg", "b.jpg", "c.jpg"};
        QTest::newRow("repeated from the first page")
            << QList<ItemInfo>{fileItem("b.jpg", "x", "/DCIM/b.jpg"), fileItem("b.jpg", "x", "/Other/b.jpg")}
            << QStringList{"a.jpg", "b.jpg", "b.jpg"};
        // Once removed, a.jpg is no longer a duplicate; it comes back at the end, behind b.jpg,
        // and not at its old place.
        QTest::newRow("removed, then listed again")
            << QList<ItemInfo>{fileItem("a.jpg", "x", "/DCIM/a.jpg")} << QStringList{"b.jpg", "a.jpg"};
        // The rename turns row 1 into n.jpg. The second page then brings b.jpg, whose name is free
        // again, and n.jpg, which is now the duplicate, so one row is added.
        QTest::newRow("renamed, then the old name listed again")
            << QList<ItemInfo>{fileItem("b.jpg", "x", "/DCIM/b.jpg"), fileItem("n.jpg", "x", "/DCIM/n.jpg")}
            << QStringList{"a.jpg", "n.jpg", "b.jpg"};
    }

    // A listing page's rows follow addItem's rule, also against rows removed or renamed before it, and reach views
    // as one insertion.
    void listingPages()
    {
        QFETCH(QList<ItemInfo>, second);
        QFETCH(QStringList, rows);
        MobileAlbumModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.initModel({fileItem("a.jpg", "x", "/DCIM/a.jpg"), fileItem("b.jpg", "x", "/DCIM/b.jpg")});
        // The start of the row's tag selects the step between the two pages, so rewording a tag in
        // listingPages_data can change what is tested.
        const QByteArray tag = QTest::currentDataTag();
        if (tag.startsWith("removed")) {
            model.removeItem(fileItem("a.jpg", "x", "/DCIM/a.jpg"));
        } else if (tag.startsWith("renamed")) {
            model.replaceItem(fileItem("b.jpg", "x", "/DCIM/b.jpg"), fileItem("n.jpg", "x", "/DCIM/n.jpg"));
        }
        // Counted after the removal or rename, because the insertion has to start there. In the
        // removed case this is 1, and the new row is announced as 1 to 1.
        const int before = model.rowCount();
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // A second initModel appends to the listed rows; it does not replace the first page.
        model.initModel(second);
        QCOMPARE(rowNames(model), rows);
        // New rows arrive in a single rowsInserted however many there are, and a page without new
        // rows must announce nothing.
        QCOMPARE(inserted.size(), rows.size() > before ? 1 : 0);
        if (!inserted.isEmpty()) {
            QCOMPARE(inserted.constFirst().at(1).toInt(), before);
            QCOMPARE(inserted.constFirst().at(2).toInt(), rows.size() - 1);
        }
    }

    void decoration_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("iconFile"); // made with a picture when not empty
        QTest::addColumn<QString>("iconName");
        // Empty: the picture itself; "document": the plain document that a theme without any icon of a type gives.
        QTest::addColumn<QString>("themeIcon");
        // The row's name gives the MIME type, and the icon path says where its thumbnail lies.
        // Here the two differ in suffix: a .jpg file on the phone with a .png thumbnail.
        QTest::newRow("picture") << "t.jpg"
                                 << "t.png"
                                 << "t.png" << QString();
        QTest::newRow("upper-case PNG") << "t.PNG"
                                        << "t.PNG"
                                        << "t.PNG"
                                        << "image-png";
        // No file is written for an empty iconFile, so the path leads nowhere and the icon of the
        // name's type is expected.
        QTest::newRow("missing file") << "m.png" << QString() << "m.png"
                                      << "image-png";
        QTest::newRow("jpeg file") << "x.jpg"
                                   << "x.jpg"
                                   << "x.jpg"
                                   << "image-jpeg";
        // The file exists under a picture's name but holds plain text, so it cannot be decoded.
        QTest::newRow("not a picture") << "n.png"
                                       << "n.png"
                                       << "n.png"
                                       << "image-png";
        QTest::newRow("unknown type") << "noext" << QString() << "noext.png"
                                      << "document";
        // The theme has no icon of text/x-readme, but one of its generic type.
        QTest::newRow("generic icon") << "README" << QString() << "README.png"
                                      << "text-x-generic";
        QTest::newRow("folder") << "Camera" << QString() << "folder"
                                << "inode-directory";
    }

    // A row's picture or the icon of its MIME type, the roles a folder answers, and the flags of each kind.
    void decoration()
    {
        QFETCH(QString, name);
        QFETCH(QString, iconFile);
        QFETCH(QString, iconName);
        QFETCH(QString, themeIcon);
        const QImage picture = pattern(16, 7);
        if (!iconFile.isEmpty()) {
            // Whatever the file's suffix, its content is a PNG, except in the row that tests
            // unreadable content.
            const QByteArray bytes =
                QTest::currentDataTag() == QByteArray("not a picture") ? QByteArray("not a png") : pngBytes(picture);
            QVERIFY(writeFile(file(iconFile), bytes));
        }
        // A folder row passes the bare word "folder" as its icon name instead of a file path, and
        // "userdir" in the second field.
        const bool folder = iconName == QLatin1String("folder");
        const QString icon = folder ? iconName : file(iconName);
        MobileAlbumModel model;
        model.addItem(ItemInfo{name, folder ? QStringLiteral("userdir") : QString(), icon, "/phone/" + name});
        const QModelIndex index = model.index(0, 0);

        if (themeIcon.isEmpty()) {
            // Read off the GUI thread.
            QTRY_COMPARE_WITH_TIMEOUT(iconImage(index.data(Qt::DecorationRole), 16), picture, 5000);
        } else if (themeIcon == QLatin1String("document")) {
            // Both icons are rendered at the same size before comparing, as icon objects
            // themselves have no equality operator.
            QCOMPARE(iconImage(index.data(Qt::DecorationRole), 16),
                     iconImage(QVariant::fromValue(QIcon(QStringLiteral(":/images/document_t.svg"))), 16));
        } else {
            QCOMPARE(iconColour(index.data(Qt::DecorationRole)), themeIcons().value(themeIcon));
        }
        // For a folder these two roles answer an invalid value, not an empty string, so callers
        // can tell the kinds apart with isValid.
        QCOMPARE(index.data(MobileAlbumModel::IconNameRole).isValid(), !folder);
        QCOMPARE(index.data(MobileAlbumModel::PhoneNameRole).isValid(), !folder);
        // The category comes from the item's second field: 0 for "userdir", 5 when it is empty.
        QCOMPARE(index.data(MobileAlbumModel::ICategoryRole).toInt(), folder ? 0 : 5);
        QCOMPARE(model.flags(index),
                 Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);

        model.addItem(ItemInfo{QStringLiteral("Earlier"), QStringLiteral("splitter"), QString(), QString()});
        // A date row is neither enabled nor selectable, so it cannot become part of a selection
        // that is copied or dragged.
        QCOMPARE(model.flags(model.index(1, 0)), Qt::ItemIsEditable | Qt::ItemNeverHasChildren);
    }

    // The shared helper adds the "write" and "bomb" columns that the test fetches, so their names
    // and types must match here.
    void picturesPastTheBound_data() { addPictureBombRows(); }

    // A thumbnail file whatever its content (the daemon keeps a reply of GIF or ICO bytes as the ".png" target)
    // whose decoding would take gigabytes leaves the row its type's icon, as an unreadable one does, with the memory
    // far below that; a large photo is shown at the kept size.
    void picturesPastTheBound()
    {
        QFETCH(std::function<bool(const QString&)>, write);
        QFETCH(bool, bomb);
        // The row's tag becomes the file name, and the suffix stays .png even where the content is
        // of another format.
        const QString thumbnail = file(QStringLiteral("bound/%1.png").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(QFileInfo(thumbnail).path()));
        QVERIFY(write(thumbnail));
        MobileAlbumModel model;
        // The peak only grows, so it is reset before the starting value is taken; otherwise an
        // earlier row's peak could hide this one's. It follows the write so that making the file
        // is not counted.
        resetPeakResident();
        const qint64 beforeKb = peakResidentKb();
        // A reading of 0 or less would make the growth computed below meaningless.
        QVERIFY(beforeKb > 0);

        model.addItem(fileItem("a.jpg", thumbnail, "/DCIM/a.jpg"));
        // The first request starts the read and does not wait for it: until the read ends the row
        // answers with the icon of its name's type, here image-jpeg.
        QCOMPARE(iconColour(model.index(0, 0).data(Qt::DecorationRole)), themeIcons().value("image-jpeg"));

        BackgroundQueue* reads = model.findChild<BackgroundQueue*>();
        // The queue must be busy already, or the wait below would end at once without a read
        // having taken place.
        QVERIFY(reads && reads->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!reads->isBusy(), 20000);
        const qint64 growthKb = peakResidentKb() - beforeKb;
        // Asked again once the queue is idle, as the icon fetched before the read does not change
        // by itself.
        const QIcon shown = model.index(0, 0).data(Qt::DecorationRole).value<QIcon>();
        if (bomb) {
            QCOMPARE(iconColour(QVariant::fromValue(shown)), themeIcons().value("image-jpeg"));
        } else {
            // The photo has to be there in one size, with its longer side at 128: 128 x 96 is a
            // 4:3 picture scaled down with its proportions kept.
            QCOMPARE(shown.availableSizes(), QList<QSize>{QSize(128, 96)});
        }
        // Both values are in kB, so the limit is 300 MiB.
        QVERIFY2(growthKb < 300 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(growthKb)));
        // Removing a file that is gone fails, so this also checks that reading a bad thumbnail
        // left it in place.
        QVERIFY(QFile::remove(thumbnail));
    }

    // Pictures within and past half the bound: decoding the larger ones takes seconds on a loaded machine.
    void craftedPictures_data() { addCraftedPictureRows(128 * 1024 * 1024); }

    // A crafted thumbnail file leaves the row its type's icon or shows it at most at the kept size, read within the
    // row's decode limit and its slack with this process and the decoder helper growing by less than 300 MiB; a
    // normal picture is shown.
    void craftedPictures()
    {
        QFETCH(std::function<bool(const QString&)>, write);
        QFETCH(bool, mustShow);
        // The limit depends on whether the picture has to be shown, and both the setting and the
        // waiting time below derive from it.
        const int limitMs = DecodeTimes::limitMs(mustShow);
        // Set before the model is made and kept until the function returns, so the reads below run
        // under this limit.
        const ClientSettingsOverride settings({{QStringLiteral("timers/pictureDecodeTimeoutMs"), limitMs}});
        const QString thumbnail = file(QStringLiteral("crafted/%1.png").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(QFileInfo(thumbnail).path()));
        QVERIFY(write(thumbnail));
        MobileAlbumModel model;
        resetPeakResident();
        const qint64 beforeKb = peakResidentKb();
        QElapsedTimer clock;
        // Started before the row is added, so the measured time covers the whole way from listing
        // to the finished read.
        clock.start();
        model.addItem(fileItem("a.jpg", thumbnail, "/DCIM/a.jpg"));
        // Asking for the row's picture starts its read.
        model.index(0, 0).data(Qt::DecorationRole);
        BackgroundQueue* reads = model.findChild<BackgroundQueue*>();
        QVERIFY(reads && reads->isBusy());
        // The wait allows the decode limit plus its slack; a read that hangs fails here and does
        // not block the run.
        QTRY_VERIFY_WITH_TIMEOUT(!reads->isBusy(), DecodeTimes::mostMs(limitMs));
        const qint64 elapsedMs = clock.elapsed();
        const qint64 growthKb = peakResidentKb() - beforeKb;
        // The decoder is a process of its own, so its memory does not show in this process's peak.
        // The value is its whole peak with no starting value taken off, unlike growthKb.
        const qint64 helperPeakKb = childrenPeakResidentKb("pairdesk-picture-decoder");
        const QIcon shown = model.index(0, 0).data(Qt::DecorationRole).value<QIcon>();
        const bool typeIcon = iconColour(QVariant::fromValue(shown)) == themeIcons().value("image-jpeg");
        const QList<QSize> sizes = shown.availableSizes();
        // One size with its longer side at most 128: 128 x 96 passes, 129 x 10 does not. The size
        // check comes first because first() needs a list that is not empty.
        const bool fitted = sizes.size() == 1 && std::max(sizes.first().width(), sizes.first().height()) <= 128;
        // A normal picture must be shown and may not fall back to the type's icon; for a crafted
        // one either outcome is right, as long as the picture is not larger than the kept size.
        QVERIFY(mustShow ? fitted && !typeIcon : typeIcon || fitted);
        QVERIFY2(elapsedMs < DecodeTimes::mostMs(limitMs), qPrintable(QStringLiteral("%1 ms").arg(elapsedMs)));
        QVERIFY2(growthKb < 300 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(growthKb)));
        QVERIFY2(helperPeakKb < 340 * 1024, qPrintable(QStringLiteral("helper peak %1 kB").arg(helperPeakKb)));
        QVERIFY(QFile::remove(thumbnail));
    }

    // 200 crafted thumbnails, each holding a picture decoder until its time limit, listed before 20 normal ones: the
    // user scrolls down through all of them, and the normal ones at the end are shown while the crafted ones wait.
    // Read in the order they were asked, the crafted ones would hold them for minutes.
    void normalIconsBehindCraftedOnes()
    {
        // Made once and written to the 200 files; the lambda below refers to it, so it must be
        // declared before the album.
        const QByteArray slow = jpegWithScans(3000);
        CraftedAlbum album(file(QStringLiteral("crafted album")), 200, 20,
                           [&slow](const QString& path) { return writeFile(path, slow); });
        QVERIFY(album.written());
        QVERIFY(album.laidOut());
        QElapsedTimer clock;
        clock.start();
        // Scrolling through the list asks for the slow thumbnails first, so the normal ones are
        // requested while slow ones still wait.
        album.scrollThrough();
        // Generous for a loaded machine: a decoder's time limit, the normal ones' reads and the machine's load.
        QTRY_COMPARE_WITH_TIMEOUT(album.normalShown(), 20, 60000);
        qInfo() << "normal thumbnails shown after" << clock.elapsed() << "ms";
    }

    // Thumbnails that the daemon writes later reach the grid by dataChanged, also when written in parts, and a
    // settled grid paints no more.
    void thumbnailsWithoutRepaintLoop()
    {
        // The trailing slash is needed, since file names are appended to this string directly.
        const QString cache = file(QStringLiteral("album/"));
        QVERIFY(QDir().mkpath(cache));
        QList<ItemInfo> items;
        // The 20 rows name thumbnails that do not exist yet, so they start with their type's icon.
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("%1.jpg").arg(i);
            items.append(fileItem(name, cache + QStringLiteral("%1.png").arg(i), "/DCIM/" + name));
        }
        ShownPage shown(items);
        // The folder was made above, so it can be watched; thumbnailsWithoutWatch covers the case
        // where it is missing.
        shown.page.SetCurrentCachePath(cache);
        QVERIFY(shown.laidOut());
        QSignalSpy changed(shown.model(), &QAbstractItemModel::dataChanged);
        // One signal may cover several rows, so a row counts as announced when it lies within a
        // recorded range: 2 to 4 covers row 3.
        const auto announced = [&](int row) {
            for (const QList<QVariant>& signal : changed) {
                if (signal.at(0).toModelIndex().row() <= row && signal.at(1).toModelIndex().row() >= row) {
                    return true;
                }
            }
            return false;
        };

        const QImage first = pattern(16, 1);
        QVERIFY(writeFile(cache + QStringLiteral("3.png"), pngBytes(first)));
        QTRY_VERIFY_WITH_TIMEOUT(announced(3), 3000);
        // Just one file appeared, so its neighbour must stay unannounced; announcing the whole
        // grid would repaint tiles that did not change.
        QVERIFY(!announced(4));
        // No wait here: once the row is announced, its picture must be ready for the view that
        // reacts to the signal.
        QCOMPARE(iconImage(shown.index(3).data(Qt::DecorationRole), 16), first);

        const QImage second = pattern(16, 2);
        const QByteArray bytes = pngBytes(second);
        // The first half alone is not a readable PNG. The pause after it gives the model time to
        // notice and try the unfinished file, which must not make it give up on the row.
        QVERIFY(writeFile(cache + QStringLiteral("5.png"), bytes.left(bytes.size() / 2)));
        QTest::qWait(300);
        // Append mode completes the file; its name is already in the folder, so no new entry
        // appears this time.
        QVERIFY(writeFile(cache + QStringLiteral("5.png"), bytes.mid(bytes.size() / 2), QIODevice::Append));
        QTRY_COMPARE_WITH_TIMEOUT(iconImage(shown.index(5).data(Qt::DecorationRole), 16), second, 3000);
        QVERIFY(announced(5));

        PaintCounter counter;
        shown.list()->viewport()->installEventFilter(&counter);
        // One forced paint proves that the filter sees paint events; without it, a count of 0 at
        // the end would prove nothing.
        shown.list()->viewport()->update();
        QTRY_VERIFY(counter.paints > 0);
        // Lets paints still under way from the steps above finish before the count starts again
        // from 0.
        QTest::qWait(100);
        counter.paints = 0;
        // Half a second without any change has to pass without a paint; a paint that triggered the
        // next one would show here.
        QTest::qWait(500);
        QCOMPARE(counter.paints, 0);
    }

    // A thumbnail written again in place, which leaves the folder's entries as they were, shows its new picture.
    void thumbnailRewrittenInPlace()
    {
        const QString cache = file(QStringLiteral("rewritten/"));
        QVERIFY(QDir().mkpath(cache));
        const QImage first = pattern(16, 1);
        QVERIFY(writeFile(cache + QStringLiteral("a.png"), pngBytes(first)));
        ShownPage shown({fileItem("a.jpg", cache + QStringLiteral("a.png"), "/DCIM/a.jpg")});
        shown.page.SetCurrentCachePath(cache);
        QVERIFY(shown.laidOut());
        // The first picture must be loaded before the rewrite, so that the model has something
        // outdated to replace.
        QTRY_COMPARE_WITH_TIMEOUT(iconImage(shown.index(0).data(Qt::DecorationRole), 16), first, 5000);

        // Keeps the two writes at least 20 ms apart, so that their modification times can differ.
        QTest::qWait(20);
        const QImage second = pattern(16, 2);
        QVERIFY(writeFile(cache + QStringLiteral("a.png"), pngBytes(second)));
        QTRY_COMPARE_WITH_TIMEOUT(iconImage(shown.index(0).data(Qt::DecorationRole), 16), second, 3000);
    }

    // A cache folder that cannot be watched is looked into while a shown row lacks its picture.
    void thumbnailsWithoutWatch()
    {
        // The folder is left unmade until the page is shown, as a path that does not exist cannot
        // be watched.
        const QString cache = file(QStringLiteral("not made yet/"));
        ShownPage shown({fileItem("a.jpg", cache + QStringLiteral("a.png"), "/DCIM/a.jpg")});
        shown.page.SetCurrentCachePath(cache);
        QVERIFY(shown.laidOut());
        QCOMPARE(iconColour(shown.index(0).data(Qt::DecorationRole)), themeIcons().value("image-jpeg"));
        // Set up before the folder and file appear, so that the first announcement is not missed.
        QSignalSpy changed(shown.model(), &QAbstractItemModel::dataChanged);

        const QImage picture = pattern(16, 4);
        QVERIFY(QDir().mkpath(cache));
        QVERIFY(writeFile(cache + QStringLiteral("a.png"), pngBytes(picture)));
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 3000);
        QCOMPARE(iconImage(shown.index(0).data(Qt::DecorationRole), 16), picture);
    }

    // Tile, icon and splitter sizes, the name over two lines, and the rename editor.
    void delegateGeometry()
    {
        // The three rows cover a name with two dots, a name without an extension, and a date row.
        ShownPage shown({fileItem("a.b.jpg", "x", "/p/a.b.jpg"), fileItem("README", "x", "/p/README"),
                         ItemInfo{QStringLiteral("Earlier"), QStringLiteral("splitter"), QString(), QString()}});
        QVERIFY(shown.laidOut());
        MobileAlbumViewItemDelegate* delegate = shown.delegate();
        QVERIFY(delegate);
        QCOMPARE(shown.list()->iconSize(), QSize(64, 64));

        // A font whose line is 20 px high, when the machine has one; else the expectation from its metrics.
        QFont font = shown.list()->font();
        // Tries 12 to 23 px and stops as soon as the line is 20 px high. If no size fits, the font
        // stays at 23 px and the checks below use its real line height.
        for (int pixels = 12; pixels < 24 && QFontMetrics(font).height() != 20; ++pixels) {
            font.setPixelSize(pixels);
        }
        shown.list()->setFont(font);
        const int line = QFontMetrics(font).height();
        // A 20 px line gives 3 * 20 + 97 = 157.
        const int side = qMax(94, 3 * line + 97);
        if (line == 20) {
            QCOMPARE(side, 157);
        }
        const QStyleOptionViewItem option;
        QCOMPARE(delegate->sizeHint(option, shown.index(0)), QSize(side, side));
        // A date row spans the page less 12 px, so on a page 800 px wide it is 788 x 45.
        QCOMPARE(delegate->sizeHint(option, shown.index(2)), QSize(shown.page.width() - 12, 45));

        // The icon's top lies a third of the free height below the tile's.
        QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined content, so it is cleared before pixels are compared.
        tile.fill(Qt::transparent);
        QStyleOptionViewItem tileOption;
        tileOption.rect = QRect(0, 0, side, side);
        // Neither selected nor hovered, so no highlight is drawn behind the icon.
        tileOption.state = QStyle::State_Enabled;
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&tile);
            delegate->paint(&painter, tileOption, shown.index(1));
        }
        // At a side of 157 the free height is 93, which puts the icon's top at 31: the pixel in
        // row 31 has the icon's colour, the one in row 30 does not.
        const int iconTop = (side - 64) / 3;
        const QColor iconInk = themeIcons().value(QStringLiteral("text-x-generic"));
        QCOMPARE(QColor(tile.pixel(side / 2, iconTop)), iconInk);
        QVERIFY(QColor(tile.pixel(side / 2, iconTop - 1)) != iconInk);
        if (line == 20) {
            QCOMPARE(iconTop, 31);
        }

        // A long name: two lines in the name area, the second elided on the left.
        const QString name = QStringLiteral("the first words of a long name then more and more words ending.jpg");
        // What is left below the icon and a gap of 9 px: 157 - (31 + 64 + 9) = 53, enough for two
        // lines of 20 px but not for three.
        const qreal textHeight = side - (iconTop + 64 + 9);
        QTextLayout layout(name, font);
        QStringList lines;
        QList<QRectF> rects;
        // Called directly with a layout, so the texts and rectangles of the lines can be checked
        // without reading pixels. The width is the tile less 23 px on either side: 157 - 46 = 111.
        MobileAlbumViewItemDelegate::elideText(
            &layout, QSizeF(side - 46, textHeight), QTextOption::WrapAtWordBoundaryOrAnywhere, Qt::ElideLeft, line,
            Qt::AlignCenter, &lines, nullptr, QPointF(23, 0), QColor(), QPointF(0, 1), QBrush(Qt::NoBrush), 4, &rects);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(name.startsWith(lines.at(0).trimmed()), qPrintable(lines.at(0)));
        // The first line is the start of the name. The second opens with the ellipsis character
        // and goes on with the name's end, so the extension stays readable.
        QVERIFY2(lines.at(1).startsWith(QChar(0x2026)), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(1).size() > 4 && name.endsWith(lines.at(1).mid(1)), qPrintable(lines.at(1)));
        QCOMPARE(rects.size(), 2);
        // The lines lie exactly one line height apart, whatever font was found above.
        QCOMPARE(rects.at(1).top() - rects.at(0).top(), qreal(line));
        QVERIFY(rects.at(1).width() <= side - 46);

        // The editor shows the name without its extension and puts the old one back.
        const auto edit = [&](int row, const QString& typed, QString* shownText) {
            // Goes through the steps in a view's order: create the editor, fill it, type, commit.
            // The unique_ptr frees the editor on return, since no view does it here. The result is
            // the name the delegate holds for the rename, not what the model shows.
            std::unique_ptr<QWidget> editor(
                delegate->createEditor(shown.list()->viewport(), tileOption, shown.index(row)));
            auto* lineEdit = qobject_cast<QLineEdit*>(editor.get());
            delegate->setEditorData(editor.get(), shown.index(row));
            *shownText = lineEdit->text();
            // Typed after setEditorData, which would otherwise overwrite it.
            lineEdit->setText(typed);
            delegate->setModelData(editor.get(), shown.model(), shown.index(row));
            return delegate->getNewName();
        };
        QString shownText;
        // The name is split at its last dot: a.b.jpg shows a.b, and typing x gives x.jpg.
        QCOMPARE(edit(0, QStringLiteral("x"), &shownText), QStringLiteral("x.jpg"));
        QCOMPARE(shownText, QStringLiteral("a.b"));
        QCOMPARE(delegate->getOldName(), QStringLiteral("a.b.jpg"));
        // Committing the editor leaves the model's name as it was; the new name waits in the
        // delegate.
        QCOMPARE(shown.index(0).data().toString(), QStringLiteral("a.b.jpg"));
        // A name without a dot is shown whole, and nothing is added to what was typed.
        QCOMPARE(edit(1, QStringLiteral("README"), &shownText), QStringLiteral("README"));
        QCOMPARE(shownText, QStringLiteral("README"));
        shown.model()->setData(shown.index(0), QString()); // no effect; the rename waits for the daemon
        // A typed extension counts as part of the name, so the old one is still put behind it.
        QCOMPARE(edit(0, QStringLiteral("y.png"), &shownText), QStringLiteral("y.png.jpg"));
        delegate->clearNewNameAfterRename();
        QVERIFY(delegate->getNewName().isEmpty());
    }

    void iconPixmap_data()
    {
        QTest::addColumn<bool>("highDpiPixmaps");
        QTest::addColumn<QString>("icon"); // "picture", "null" or "sizeless"
        // Two attribute states times three icons give six rows, so the attribute is checked on the
        // early return as well as on success.
        for (const bool set : {true, false}) {
            const char* state = set ? "set" : "unset";
            QTest::addRow("%s, picture", state) << set << "picture";
            QTest::addRow("%s, null icon", state) << set << "null";
            QTest::addRow("%s, sizeless icon", state) << set << "sizeless";
        }
    }

    // The high-DPI attribute is left as found; an icon that never reports a size gives up with a null pixmap.
    void iconPixmap()
    {
        QFETCH(bool, highDpiPixmaps);
        QFETCH(QString, icon);
        // The attribute applies to the whole process, so each row sets its own starting state and
        // does not rely on the one before.
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, highDpiPixmaps);
        QIcon shownIcon;
        if (icon == QLatin1String("picture")) {
            shownIcon = QIcon(QPixmap::fromImage(pattern(128, 3)));
        } else if (icon == QLatin1String("sizeless")) {
            // QIcon takes ownership of the engine. The "null" row falls through both branches and
            // keeps the empty icon.
            shownIcon = QIcon(new SizelessEngine);
        }
        const QPixmap pixmap =
            MobileAlbumViewItemDelegate::getIconPixmap(shownIcon, QSize(64, 64), 2.0, QIcon::Normal, QIcon::Off);
        QCOMPARE(QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps), highDpiPixmaps);
        QCOMPARE(pixmap.isNull(), icon != QLatin1String("picture"));
        if (!pixmap.isNull()) {
            // 64 logical pixels at ratio 2.0 need 128 device pixels, which the 128 px source
            // supplies without scaling.
            QCOMPARE(pixmap.size(), QSize(128, 128));
            QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        }
    }

    void tileColours_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected") << true;
        QTest::newRow("hovered") << false;
    }

    // A selected tile is the item colour made more opaque, with the check mark inside its top-right corner; a hovered
    // one the lighter item colour without it.
    void tileColours()
    {
        QFETCH(bool, selected);
        ShownPage shown({fileItem("a.jpg", "x", "/p/a.jpg")});
        QVERIFY(shown.laidOut());
        const QSize size = shown.delegate()->sizeHint(QStyleOptionViewItem(), shown.index(0));
        QStyleOptionViewItem option;
        // initFrom fills in the list's palette, font and state, so the tile's own rectangle and
        // state have to be set after it.
        option.initFrom(shown.list());
        option.widget = shown.list();
        option.rect = QRect(QPoint(0, 0), size);
        option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_MouseOver);
        QImage tile(size, QImage::Format_ARGB32);
        tile.fill(Qt::transparent);
        {
            QPainter painter(&tile);
            shown.delegate()->paint(&painter, option, shown.index(0));
        }
        QColor item = Zarn::Widget::YvApplicationHelper::palette(shown.list())
                          .color(QPalette::Active, Zarn::Gui::YvPalette::ItemBackground);
        // The expected colour starts from the palette's item colour, so a change of theme moves
        // the expectation along with it.
        if (selected) {
            item.setAlpha(item.alpha() + 30);
        } else {
            item = item.lighter(150);
        }
        // A point near the lower left corner, inside the tile's rounded shape but left of the
        // name, which starts at x 23. fromRgba keeps the alpha, which the QColor constructor for a
        // QRgb would drop.
        const QColor fill = QColor::fromRgba(tile.pixel(20, size.height() - 20));
        QCOMPARE(fill.alpha(), item.alpha());
        // One step of tolerance per channel covers the rounding when a translucent colour is
        // blended and converted back.
        QVERIFY(qAbs(fill.red() - item.red()) <= 1 && qAbs(fill.green() - item.green()) <= 1);

        // The check mark lies in the tile's top-right corner, inside its rounding: nothing of it outside the tile.
        const QRectF tileShape(10.5, 10.5, size.width() - 20, size.height() - 20);
        QPainterPath rounded;
        rounded.addRoundedRect(tileShape, 18, 18);
        // Grows to the bounding box of the opaque pixels found; it stays empty when there are
        // none.
        QRect inked;
        int inkedOutside = 0;
        // Right of the 64 px icon, above the name.
        for (int y = 0; y < 50; ++y) {
            // For a tile 157 px wide the scan starts at x 111, the first column clear of the icon.
            for (int x = (size.width() + 64) / 2 + 1; x < size.width(); ++x) {
                // Only full opacity counts, which leaves out a translucent tile fill and the
                // softened edges of the mark.
                if (qAlpha(tile.pixel(x, y)) == 255) {
                    inked |= QRect(x, y, 1, 1);
                    // The pixel's centre is tested, as its corner could lie outside the rounding
                    // while most of the pixel is inside.
                    inkedOutside += rounded.contains(QPointF(x + 0.5, y + 0.5)) ? 0 : 1;
                }
            }
        }
        // One comparison covers both rows: a selected tile must have a mark larger than a few
        // stray pixels, a hovered one must not.
        QCOMPARE(inked.width() * inked.height() > 40, selected);
        QCOMPARE(inkedOutside, 0);
        if (selected) {
            // Having ink is not enough; the mark must reach within 14 px of the tile's right and
            // top edges.
            QVERIFY(inked.right() >= tileShape.right() - 14 && inked.top() <= tileShape.top() + 14);
        }

        // The name is drawn in the theme's text colours, dark on the light theme.
        int nameInk = 0;
        for (int y = size.height() - 50; y < size.height() - 10; ++y) {
            for (int x = 23; x < size.width() - 23; ++x) {
                const QRgb pixel = tile.pixel(x, y);
                // Counts opaque dark pixels in the name's area; lighter ones at the edges of the
                // letters are left out.
                nameInk += qAlpha(pixel) == 255 && qGray(pixel) < 100 ? 1 : 0;
            }
        }
        QVERIFY2(nameInk > 20, qPrintable(QString::number(nameInk)));
    }

    // Viewport probes, the paste key, F2 and focus.
    void listView()
    {
        QList<ItemInfo> items;
        for (int i = 0; i < 6; ++i) {
            items.append(fileItem(QStringLiteral("%1.jpg").arg(i), "x", QStringLiteral("/p/%1.jpg").arg(i)));
        }
        ShownPage shown(items);
        FixedDelegate fixed(154);
        MobileAlbumListView* list = shown.list();
        list->setItemDelegate(&fixed);
        // Without spacing the tiles touch, so the probe positions below follow from the tile size
        // alone.
        list->setSpacing(0);
        // 462 is exactly three tiles of 154. The scroll bar is switched off next so that it cannot
        // take width from the viewport.
        list->setFixedSize(462, 400);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QVERIFY(shown.laidOut());
        // Two tiles a row: a third would reach the viewport's last pixel.
        QTRY_COMPARE(list->visualRect(shown.index(2)).topLeft(), QPoint(0, 154));
        // The tiles lie as 0 1, 2 3, 4 5. Probes step by 153, one less than the tile, column by
        // column: x 0 and x 153 both hit 0, 0, 2, x 306 hits 1, 1, 3, and x 459 hits nothing.
        // Repeated rows are kept, so callers must expect duplicates.
        QList<int> rows;
        for (const QModelIndex& index : list->visibleIndexes()) {
            rows.append(index.row());
        }
        // Probes at x 0, 153, 306, 459 (beyond the tiles) and y 0, 153, 306.
        QCOMPARE(rows, (QList<int>{0, 0, 2, 0, 0, 2, 1, 1, 3}));
        // The page turns the same nine hits into items in the same order, so the last one is row
        // 3.
        const QList<ItemInfo> visible = shown.page.visibleIndexes();
        QCOMPARE(visible.size(), 9);
        QCOMPARE(visible.at(8).path, QStringLiteral("/p/3.jpg"));
        QCOMPARE(visible.at(8).name, QStringLiteral("3.jpg"));
        QCOMPARE(visible.at(8).iconName, QStringLiteral("x"));

        // A size without extent gives the probes no step, and the result has to be an empty list.
        // The view does not own its delegates, so these locals are replaced again before the
        // function ends.
        FixedDelegate sizeless(-1);
        list->setItemDelegate(&sizeless);
        QVERIFY(list->visibleIndexes().isEmpty());
        list->setItemDelegate(&fixed);
        MobileAlbumModel empty;
        list->setModel(&empty);
        QVERIFY(list->visibleIndexes().isEmpty());
        list->setModel(shown.model());
        list->setItemDelegate(shown.page.findChild<MobileAlbumViewItemDelegate*>());

        // The paste key.
        QVERIFY(writeFile(file("a"), "a"));
        QSignalSpy pasted(list, &MobileAlbumListView::sigPasteToPhone);
        // The key event goes straight to the list, so the result does not depend on which window
        // has the focus.
        const auto paste = [&](const QList<QUrl>& urls, const QString& text) {
            QApplication::clipboard()->setMimeData(clipboardData(urls, text));
            QKeyEvent key(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            QApplication::sendEvent(list, &key);
        };
        paste({QUrl::fromLocalFile(file("a")), QUrl("https://x")}, QString());
        QCOMPARE(pasted.size(), 1);
        // The web address is dropped and the local file arrives as a plain path. takeFirst empties
        // the spy, so each size check counts one paste.
        QCOMPARE(pasted.takeFirst().at(0).toStringList(), QStringList{file("a")});
        paste({QUrl("https://x")}, QString());
        QCOMPARE(pasted.size(), 1);
        // URLs without a local file still send the signal, with an empty list; a clipboard without
        // URLs sends none.
        QCOMPARE(pasted.takeFirst().at(0).toStringList(), QStringList());
        paste({}, QStringLiteral("just text"));
        QCOMPARE(pasted.size(), 0);

        // F2 opens no editor.
        list->setCurrentIndex(shown.index(0));
        QTest::keyClick(list, Qt::Key_F2);
        QVERIFY(list->viewport()->findChildren<QLineEdit*>().isEmpty());
        QVERIFY(!list->isPersistentEditorOpen(shown.index(0)));

        // Each focus gain asks for the pending rename.
        QSignalSpy renameOK(list, &MobileAlbumListView::sig_renameOK);
        // Sent directly, so the test does not need the window system to activate the window.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(list, &focusIn);
        QCOMPARE(renameOK.size(), 1);
    }

    void scriptedDrag_data()
    {
        // "dragged" tells whether a drag starts at all, "downloaded" whether sigDragToPC follows
        // it; the second needs the first.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("target"); // below the test's folder; "" none
        QTest::addColumn<bool>("withIconName");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("dragged");
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("copy into a folder")
            << int(Qt::CopyAction) << "dir" << true << int(Qt::LeftButton) << true << true;
        QTest::newRow("copy without a folder")
            << int(Qt::CopyAction) << "" << true << int(Qt::LeftButton) << true << false;
        QTest::newRow("copy onto a file")
            << int(Qt::CopyAction) << "plain" << true << int(Qt::LeftButton) << true << false;
        QTest::newRow("ignored") << int(Qt::IgnoreAction) << "dir" << true << int(Qt::LeftButton) << true << false;
        QTest::newRow("no icon name") << int(Qt::CopyAction) << "dir" << false << int(Qt::LeftButton) << false << false;
        QTest::newRow("right button") << int(Qt::CopyAction) << "dir" << true << int(Qt::RightButton) << false << false;
    }

    // A drag out downloads the selection only when the target took a copy into a folder.
    void scriptedDrag()
    {
        QFETCH(int, action);
        QFETCH(QString, target);
        QFETCH(bool, withIconName);
        QFETCH(int, button);
        QFETCH(bool, dragged);
        QFETCH(bool, downloaded);
        // The folder and the plain file exist in each row, so the rows differ in where the drop
        // lands and not in what is on disk.
        QVERIFY(QDir().mkpath(file("dir")));
        QVERIFY(writeFile(file("plain"), "x"));
        // Just the first item can lack its icon name. The second one has it, so one such item in
        // the selection is enough to stop the drag.
        ShownPage shown({fileItem("a.jpg", withIconName ? file("a.png") : QString(), "/p/a.jpg"),
                         fileItem("b.jpg", file("b.png"), "/p/b.jpg")});
        QVERIFY(shown.laidOut());
        MobileAlbumListView* list = shown.list();
        list->selectionModel()->select(shown.index(0), QItemSelectionModel::Select);
        list->selectionModel()->select(shown.index(1), QItemSelectionModel::Select);
        // Taken before the mouse events, to compare with what the signal carries afterwards.
        const QModelIndexList selection = list->selectionModel()->selectedIndexes();
        // Has to be in place before the mouse moves, since the drag runs inside the handling of
        // that event and takes its outcome from here.
        Hooks::scriptFileDrag(
            Hooks::ScriptedDrag{target.isEmpty() ? QUrl() : QUrl::fromLocalFile(file(target)), Qt::DropAction(action)});
        QSignalSpy toPC(list, &MobileAlbumListView::sigDragToPC);

        const QPoint start = list->visualRect(shown.index(0)).center();
        const auto held = Qt::MouseButton(button);
        QMouseEvent press(QEvent::MouseButtonPress, start, held, held, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        // A move of 30 px each way is well past the usual drag start distance. As in a real move
        // event, no button is the cause, but one is reported as held.
        QMouseEvent move(QEvent::MouseMove, start + QPoint(30, 30), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);

        // A drag that ran reports 100 exactly once, whether or not the drop led to a download; one
        // that did not start reports nothing.
        QCOMPARE(Hooks::fileDragProgress(), dragged ? QList<int>{100} : QList<int>{});
        // The drag's server may be deleted later through the event loop, so this waits until the
        // list has none left.
        QTRY_VERIFY(list->findChildren<Zarn::Gui::YvFileDragServer*>().isEmpty());
        QCOMPARE(toPC.size(), downloaded ? 1 : 0);
        if (downloaded) {
            // The signal hands over the selection in its original order, together with the folder
            // as a plain local path.
            QCOMPARE(toPC.constFirst().at(0).value<QModelIndexList>(), selection);
            QCOMPARE(toPC.constFirst().at(1).toString(), file("dir"));
        }
    }
};

// Provides main with a QApplication, which the widgets and pixmaps here require.
QTEST_MAIN(TestAlbumGrid)
#include "tst_album_grid.moc"
