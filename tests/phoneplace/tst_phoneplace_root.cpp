// The phone root page against the fake daemon: what dropped and pasted files send, the same-account flag, the
// keyboard and mouse, the phone name's width and the painted tile.
#include "backgroundwork.h"
#include "common/phonelistview.h"
#include "fakedaemon.h"
#include "icontheme.h"
#include "phoneplace/phonemodel.h"
#include "phoneplace/phoneview.h"
#include "utils.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// tilePainting compares the pixel at (60, 43) with this colour, so a tile that took its icon from
// any other theme, or drew none, fails there.
const QColor kIconColour(200, 30, 40);
const QString kIconTheme = QStringLiteral("pairdesk-test");

// The caller owns the result. sendTable's drop branch keeps it in a unique_ptr for as long as its
// events point at it; the paste branches give it to QClipboard::setMimeData, which takes
// ownership.
QMimeData* urlData(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Order and repeats are kept, so comparing the result with a list checks how many calls came and
// in which sequence, not only their names.
QStringList membersOf(const QList<FakeDaemon::Call>& calls)
{
    QStringList members;
    for (const FakeDaemon::Call& call : calls) {
        members.append(call.member);
    }
    return members;
}

// Right-clicks pos of the list's viewport; the menu that opened, or null.
QMenu* contextMenuAt(QWidget* viewport, const QPoint& pos)
{
    // The click goes straight to the widget, without the context menu event a window system would
    // add, so that event is sent by hand afterwards. The click still matters, as it is what may
    // change the selection.
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, pos);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    // This only works while the menu opens without an event loop of its own: sendEvent has to
    // return with the popup still up. With no popup, the cast passes null through.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* pasteAction(QMenu* menu)
{
    // Null stands for no menu and also for a menu with any number of entries but one, so a
    // caller's null check proves that the entry is alone. Its text is not looked at here.
    return menu && menu->actions().size() == 1 ? menu->actions().constFirst() : nullptr;
}

// The lowest row of a tile's name area with a pixel far from the background colour at (60, 110).
int lowestInkRow(const QImage& tile)
{
    const int background = qGray(tile.pixel(60, 110));
    // Scanning upwards makes the first hit the lowest row. The threshold of 96 grey levels out of
    // 255 passes over faint antialiased edges. The result of -1 for no ink fails tilePainting's
    // check by itself, as -1 is 91 rows away from 90.
    for (int y = 118; y >= 76; --y) {
        for (int x = 20; x < 100; ++x) {
            if (qAbs(qGray(tile.pixel(x, y)) - background) > 96) {
                return y;
            }
        }
    }
    return -1;
}

} // namespace

class TestPhoneplaceRoot : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;
    // Filled once in initTestCase and kept for the whole run, unlike m_files, which init() empties
    // before each function and data row.
    QTemporaryDir m_icons;
    QTemporaryDir m_files;

    // A page with the tiles shown, 800 x 600.
    struct ShownPage
    {
        PhoneView page;
        ShownPage()
        {
            page.setPhoneInfo(QStringLiteral("Pixel"));
            // The flag is what fills the model: without it the list has no rows and centreOf()
            // would have no tile to point at.
            page.setSameTesselIdFlag(true);
            page.resize(800, 600);
            page.show();
        }
        PhoneListView* list() { return page.view(); }
        QWidget* viewport() { return page.view()->viewport(); }
        // Viewport coordinates, as the mouse and drag events sent to viewport() need them. The row
        // must exist, 0 to 3, or the rectangle is empty.
        QPoint centreOf(int row) { return list()->visualRect(list()->model()->index(row, 0)).center(); }
        // The four tiles of 120 px leave most of the 800 x 600 page free, so a point 20 px in from
        // the bottom right corner lies on none of them.
        QPoint emptyArea() { return QPoint(viewport()->width() - 20, viewport()->height() - 20); }
    };

    QString file(const QString& relative) { return m_files.filePath(relative); }

    // Makes the files and folders named (a trailing "/" makes a folder) below the test's folder.
    bool makeEntries(const QStringList& entries)
    {
        for (const QString& entry : entries) {
            if (entry.endsWith(QLatin1Char('/'))) {
                if (!QDir().mkpath(file(entry))) {
                    return false;
                }
                continue;
            }
            // Opening a file for writing does not create its folder, so "dir/x.txt" needs "dir"
            // made first. The result can be ignored because the open below fails if the folder is
            // not there.
            QDir().mkpath(QFileInfo(file(entry)).path());
            QFile made(file(entry));
            // One byte is written so that no file is empty. The file is closed at the end of each
            // round, before any test hands its path on.
            if (!made.open(QIODevice::WriteOnly) || made.write("x") != 1) {
                return false;
            }
        }
        return true;
    }

    // A test entry as a URL: an http address stays as it is, anything else is a file below the test's folder.
    QUrl urlOf(const QString& entry)
    {
        // Only the start of the text decides, so a test file must not have a name beginning with
        // "http". A folder such as "dir" becomes a file URL like any other entry.
        return entry.startsWith(QLatin1String("http")) ? QUrl(entry) : QUrl::fromLocalFile(file(entry));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_icons.isValid());
        QVERIFY(m_files.isValid());
        QVERIFY(makeIconTheme(m_icons.path(), kIconTheme, QStringLiteral("places"),
                              {{QStringLiteral("folder-videos"), kIconColour}}));
        // This replaces the default search paths, so the page finds the one-icon theme made above
        // and not the themes installed on the machine.
        QIcon::setThemeSearchPaths({m_icons.path()});
        QIcon::setThemeName(kIconTheme);
        QVERIFY(m_daemon.start());
    }

    void init()
    {
        // Runs before every test function and every data row, so calls recorded for one row are
        // not counted in the next.
        QVERIFY(m_daemon.reset());
        // The folder itself goes too, hence the mkpath after it. It comes back under the same
        // path, so file() keeps giving valid names.
        QVERIFY(QDir(m_files.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_files.path()));
        // The clipboard outlives a test function; files left on it by an earlier row would change
        // what a later paste sends.
        QApplication::clipboard()->clear();
    }

    // First, while no application font is registered.
    void tilePainting_data()
    {
        QTest::addColumn<bool>("sharedFont");
        // The order of the rows matters: a registered font stays for the process, so the default
        // family can only be measured before the shared one is added.
        QTest::newRow("default family") << false;
        QTest::newRow("shared font") << true;
    }

    void tilePainting()
    {
        QFETCH(bool, sharedFont);
        if (sharedFont) {
            // The static registers the font once however often this runs. The id 0 says it is the
            // first application font, and the branch below relies on that when it asks for the
            // families of font 0.
            static const int font = Utils::addSharedFont();
            QCOMPARE(font, 0);
        } else if (!QFontDatabase::applicationFontFamilies(0).isEmpty()) {
            QSKIP("the shared font is registered already: run this function first or alone");
        }
        PhoneView page;
        page.setSameTesselIdFlag(true);
        // Row 1 is the tile whose icon the test theme provides. The page is never shown; the
        // delegate is called directly.
        const QModelIndex videos = page.view()->model()->index(1, 0);
        QCOMPARE(videos.data().toString(), QStringLiteral("Videos"));

        const auto paintTile = [&](QStyle::State state) {
            QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
            // Starting from full transparency lets the checks tell painted from unpainted pixels
            // by their alpha.
            image.fill(Qt::transparent);
            QStyleOptionViewItem option;
            option.initFrom(page.view());
            option.widget = page.view();
            option.rect = QRect(0, 0, 120, 120);
            option.state = QStyle::State_Enabled | state;
            // Declared after the image, so it is destroyed first; a painter must not outlive the
            // device it paints on.
            QPainter painter(&image);
            page.view()->itemDelegate()->paint(&painter, option, videos);
            return image;
        };
        QCOMPARE(page.view()->itemDelegate()->sizeHint(QStyleOptionViewItem(), videos), QSize(120, 120));
        const QImage plain = paintTile(QStyle::State_None);
        // Three points fix the tile's shape: the icon covers (60, 43), the corner at (1, 1) stays
        // unpainted, and the tile's background reaches up to (60, 5).
        QCOMPARE(plain.pixelColor(60, 43), kIconColour);
        QCOMPARE(plain.pixelColor(1, 1).alpha(), 0);
        QVERIFY(plain.pixelColor(60, 5).alpha() > 0);
        const int inkRow = lowestInkRow(plain);
        // Both font rows must put the lowest ink on row 89, 90 or 91, so the name sits at the same
        // height whichever family draws it.
        QVERIFY2(qAbs(inkRow - 90) <= 1, qPrintable(QString::number(inkRow)));

        // (60, 5) lies above icon and name, so it shows the background alone. Three comparisons
        // are needed, since two colours that both differ from the plain one could still be equal
        // to each other.
        const QColor hovered = paintTile(QStyle::State_MouseOver).pixelColor(60, 5);
        const QColor selected = paintTile(QStyle::State_Selected).pixelColor(60, 5);
        QVERIFY(plain.pixelColor(60, 5) != hovered);
        QVERIFY(plain.pixelColor(60, 5) != selected);
        QVERIFY(hovered != selected);
    }

    void sendTable_data()
    {
        QTest::addColumn<QString>("how"); // "drop" or "menu paste"
        // "entries" are created on disk, "given" become the URLs dropped or pasted, and "members"
        // are the daemon calls expected, in order. The first two differ for a folder, where "dir"
        // is given but the files inside it are sent.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("members");

        const QString drop = QStringLiteral("drop");
        const QString menuPaste = QStringLiteral("menu paste");
        const QString upload = QStringLiteral("uploadFile");
        const QString batch = QStringLiteral("uploadBatchFile");
        const QString empty = QStringLiteral("folderNotUploadable");
        const QStringList two{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
        const QStringList three{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
        const QStringList folder{QStringLiteral("dir/x.txt"), QStringLiteral("dir/y.txt")};
        const QStringList http{QStringLiteral("http://example.com/a.txt")};
        QTest::newRow("two files") << drop << two << two << QStringList{upload, upload};
        // From two files to three the call changes: two go as separate uploadFile calls, three as
        // uploadBatchFile, still with one call per file.
        QTest::newRow("three files") << drop << three << three << QStringList{batch, batch, batch};
        // What counts is the number of files found, not of URLs: one folder holding two files
        // gives two uploadFile calls.
        QTest::newRow("folder of two") << drop << folder << QStringList{QStringLiteral("dir")}
                                       << QStringList{upload, upload};
        QTest::newRow("empty folder") << drop << QStringList{QStringLiteral("dir/")}
                                      << QStringList{QStringLiteral("dir")} << QStringList{empty};
        // An http address causes no call at all, yet sendTable still requires the drop to be
        // accepted, and for the next row the paste entry to be enabled.
        QTest::newRow("http drop") << drop << QStringList() << http << QStringList();
        QTest::newRow("http paste") << menuPaste << QStringList() << http << QStringList();
        QTest::newRow("two files pasted") << menuPaste << two << two << QStringList{upload, upload};
    }

    void sendTable()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, given);
        QFETCH(QStringList, members);
        QVERIFY(makeEntries(entries));
        QList<QUrl> urls;
        for (const QString& entry : given) {
            urls.append(urlOf(entry));
        }

        ShownPage shown;
        if (how == QLatin1String("drop")) {
            // Over the list, which passes drags on to the page.
            const std::unique_ptr<QMimeData> data(urlData(urls));
            QDragEnterEvent enter(shown.centreOf(0), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(shown.viewport(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(shown.centreOf(0), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(shown.viewport(), &drop);
            QVERIFY(drop.isAccepted());
        } else {
            // The clipboard is filled before the menu opens, because the entry is enabled for URLs
            // and disabled for plain text.
            QApplication::clipboard()->setMimeData(urlData(urls));
            QMenu* menu = contextMenuAt(shown.viewport(), shown.emptyArea());
            QAction* paste = pasteAction(menu);
            QVERIFY(paste && paste->isEnabled());
            // A disabled action ignores trigger(), so the check above keeps a missing call from
            // being blamed on the upload. Triggering by code leaves the menu open, hence the
            // close.
            paste->trigger();
            menu->close();
        }

        const QList<FakeDaemon::Call> calls = callsAfterBackgroundWork(m_daemon);
        QCOMPARE(membersOf(calls), members);
        QStringList sent;
        QSet<QString> uuids;
        for (int i = 0; i < calls.size(); ++i) {
            const QVariantList& arguments = calls.at(i).arguments;
            if (calls.at(i).member == QLatin1String("uploadFile")) {
                // The arguments here are the path and a number, which must be 0. For a batch they
                // are the batch id, the path, the same 0 and a flag for the last file.
                QCOMPARE(arguments.at(1).toULongLong(), 0ULL);
                sent.append(arguments.at(0).toString());
            } else if (calls.at(i).member == QLatin1String("uploadBatchFile")) {
                QVERIFY(
                    QRegularExpression(QStringLiteral("^[0-9a-f-]{36}$")).match(arguments.at(0).toString()).hasMatch());
                // The pattern admits 36 lowercase hex digits and dashes, so an id in braces fails.
                // Collecting the ids in a set shows below whether the calls shared one.
                uuids.insert(arguments.at(0).toString());
                sent.append(arguments.at(1).toString());
                QCOMPARE(arguments.at(2).toULongLong(), 0ULL);
                // The flag closes the batch: for three files it is false at i = 0 and 1 and true
                // at i = 2.
                QCOMPARE(arguments.at(3).toBool(), i == calls.size() - 1);
            } else {
                // Only folderNotUploadable gets here. It carries no path, so nothing is added to
                // "sent", which matches the empty "expected" of a row whose only entry is a
                // folder.
                QCOMPARE(arguments, QVariantList{QVariant::fromValue(qulonglong(0))});
            }
        }
        // One id for a whole batch, none when no batch call was made.
        QVERIFY(uuids.size() <= 1);
        QStringList expected;
        for (const QString& entry : entries) {
            if (!entry.endsWith(QLatin1Char('/'))) {
                expected.append(file(entry));
            }
        }
        // Files of a folder may be sent in any order, so "sent" is sorted. "expected" is not, so
        // the entries of each table row must be listed in alphabetical order.
        sent.sort();
        QCOMPARE(sent, expected);
    }

    void sameAccountFlag()
    {
        PhoneView page;
        page.setPhoneInfo(QStringLiteral("Pixel"));
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QAbstractItemModel* model = page.view()->model();
        // Without the flag only the tiles are missing; the title, the phone's name and the
        // disconnect button show either way.
        QCOMPARE(model->rowCount(), 0);
        for (const char* name : {"titleLabel", "phoneNameLabel", "disconnectButton"}) {
            QVERIFY2(page.findChild<QWidget*>(QLatin1String(name))->isVisible(), name);
        }

        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        page.setSameTesselIdFlag(true);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model->rowCount(), 4);
        const QRect last = page.view()->visualRect(model->index(3, 0));
        QVERIFY(!last.isEmpty());
        QCOMPARE(last.size(), QSize(120, 120));
        // Setting the same value again must not reset the model, as a reset would drop the user's
        // selection. Two real changes give two resets in all.
        page.setSameTesselIdFlag(true);
        QCOMPARE(resets.count(), 1);

        page.setSameTesselIdFlag(false);
        QCOMPARE(resets.count(), 2);
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(!page.view()->model()->index(0, 0).isValid());
    }

    void pasteKeyUploadsTheClipboardFiles()
    {
        const QStringList two{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
        QVERIFY(makeEntries(two));
        QApplication::clipboard()->setMimeData(urlData({urlOf(two.at(0)), urlOf(two.at(1))}));
        ShownPage shown;
        // The key goes to the list, not the page, so this also covers the way from the focused
        // view to the upload. The calls keep the clipboard's order, a.txt before b.txt.
        QTest::keyClick(shown.list(), Qt::Key_V, Qt::ControlModifier);
        const QList<FakeDaemon::Call> calls = callsAfterBackgroundWork(m_daemon);
        QCOMPARE(membersOf(calls), (QStringList{QStringLiteral("uploadFile"), QStringLiteral("uploadFile")}));
        QCOMPARE(calls.at(0).arguments, (QVariantList{file(two.at(0)), QVariant::fromValue(qulonglong(0))}));
        QCOMPARE(calls.at(1).arguments, (QVariantList{file(two.at(1)), QVariant::fromValue(qulonglong(0))}));
    }

    void otherKeysDoNothing_data()
    {
        QTest::addColumn<int>("key");
        // This column also picks the modifier: true presses Ctrl+V with text on the clipboard,
        // false presses the bare key with the clipboard empty.
        QTest::addColumn<bool>("textOnClipboard");
        QTest::newRow("right") << int(Qt::Key_Right) << false;
        QTest::newRow("left") << int(Qt::Key_Left) << false;
        QTest::newRow("down") << int(Qt::Key_Down) << false;
        QTest::newRow("up") << int(Qt::Key_Up) << false;
        QTest::newRow("enter") << int(Qt::Key_Enter) << false;
        QTest::newRow("return") << int(Qt::Key_Return) << false;
        QTest::newRow("paste of text") << int(Qt::Key_V) << true;
    }

    void otherKeysDoNothing()
    {
        QFETCH(int, key);
        QFETCH(bool, textOnClipboard);
        if (textOnClipboard) {
            QApplication::clipboard()->setText(QStringLiteral("just text"));
        }
        ShownPage shown;
        QSignalSpy opened(&shown.page, &PhoneView::sig_goWidget);
        // Row 1 has a neighbour on both sides, so Left and Right would each have somewhere to go.
        // From row 0, Left could not move and would prove nothing.
        const QModelIndex current = shown.list()->model()->index(1, 0);
        shown.list()->setCurrentIndex(current);
        QTest::keyClick(shown.list(), Qt::Key(key), textOnClipboard ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(shown.list()->currentIndex(), current);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(callsAfterBackgroundWork(m_daemon).size(), 0);
    }

    void rightClickOnATileShowsNoMenu()
    {
        ShownPage shown;
        const QModelIndex photos = shown.list()->model()->index(0, 0);
        shown.list()->setCurrentIndex(photos);
        // The tile clicked is the selected one, and it must still be the only selection
        // afterwards.
        QVERIFY(!contextMenuAt(shown.viewport(), shown.centreOf(0)));
        QCOMPARE(shown.list()->selectionModel()->selectedIndexes(), QModelIndexList{photos});
    }

    void rightClickOnTheEmptyAreaOffersPaste()
    {
        QApplication::clipboard()->setText(QStringLiteral("just text"));
        ShownPage shown;
        // A tile is selected first so that the click has something to clear. With only text to
        // paste, the entry is shown but disabled.
        shown.list()->setCurrentIndex(shown.list()->model()->index(2, 0));
        QMenu* menu = contextMenuAt(shown.viewport(), shown.emptyArea());
        QAction* paste = pasteAction(menu);
        QVERIFY(paste);
        QCOMPARE(paste->text(), QStringLiteral("Paste"));
        QVERIFY(!paste->isEnabled());
        QVERIFY(shown.list()->selectionModel()->selectedIndexes().isEmpty());
        menu->close();
    }

    // The phone goes while the menu is open: the view deletes the page.
    void pageDeletedUnderItsMenu()
    {
        auto* shown = new ShownPage;
        // The QPointer turns null when the menu is destroyed. No events run between the delete and
        // the checks, so a menu merely scheduled for deletion would still be found.
        QPointer<QMenu> menu = contextMenuAt(shown->viewport(), shown->emptyArea());
        QVERIFY(menu);
        delete shown;
        QVERIFY(!menu);
        QVERIFY(!QApplication::activePopupWidget());
    }

    void leftClickOnTheEmptyAreaClearsTheSelection()
    {
        ShownPage shown;
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.centreOf(3));
        QCOMPARE(shown.list()->selectionModel()->selectedIndexes().size(), 1);
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.emptyArea());
        QVERIFY(shown.list()->selectionModel()->selectedIndexes().isEmpty());
    }

    void doubleClickOpensTheCategory()
    {
        ShownPage shown;
        QSignalSpy opened(&shown.page, &PhoneView::sig_goWidget);
        // A double click as the window system delivers it: press, release, then the double click.
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.centreOf(1));
        QTest::mouseDClick(shown.viewport(), Qt::LeftButton, Qt::NoModifier, shown.centreOf(1));
        // One signal for the whole sequence: the single click must not open the category, and the
        // double click must not open it twice.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.constFirst().constFirst().toString(), QStringLiteral("Videos"));
    }

    void addingAPresentNameChangesNothing()
    {
        PhoneView page;
        page.setSameTesselIdFlag(true);
        auto* model = qobject_cast<PhoneModel*>(page.view()->model());
        QSignalSpy counted(model, &PhoneModel::itemPhoneCountChanged);
        // The name is already in the list, so neither count may change and no change signal may
        // come. "Music" still being found at row 3 shows that no row moved.
        model->addItem({QStringLiteral("Photos"), QStringLiteral("userdir"), QStringLiteral("folder-pictures"), {}});
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(model->itemCount(), 4);
        QCOMPARE(counted.count(), 0);
        QCOMPARE(model->findItem(QStringLiteral("Music")), 3);
    }

    void nameWidth_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        const QString longName = QStringLiteral("A phone whose name is much longer than three hundred and thirty "
                                                "pixels of an eighteen pixel font can show");
        // 269 and 270 stand on either side of the width at which the name appears. The wider rows
        // check how much of it is shown.
        QTest::newRow("269 hides") << longName << 269 << false;
        QTest::newRow("270 shows") << longName << 270 << true;
        QTest::newRow("420 elides") << longName << 420 << true;
        QTest::newRow("600 elides") << longName << 600 << true;
        QTest::newRow("tags stay text") << QStringLiteral("<b>Phone</b>") << 600 << true;
    }

    void nameWidth()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(bool, shown);
        PhoneView page;
        page.setPhoneInfo(name);
        // An empty name must leave the earlier one in place; the text is compared with the first
        // name below.
        page.setPhoneInfo(QString());
        page.resize(width, 400);
        page.show();
        auto* label = page.findChild<QLabel*>(QStringLiteral("phoneNameLabel"));
        // The window system may apply the size late, so this waits before anything that depends on
        // the width is read.
        QTRY_COMPARE(page.width(), width);
        QCOMPARE(label->isVisible(), shown);
        if (!shown) {
            return;
        }
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Beyond 270 px, or beyond margins, title, spacings and button where they take more: the name never runs
        // under the button, and the button keeps as far from the page's right edge as the title from its left.
        const auto* button = page.findChild<QPushButton*>(QStringLiteral("disconnectButton"));
        // The fixed parts add up to 214 px. With a button of 50 px that makes 264, so 270 rules
        // and 600 leaves 330; with one of 100 px it is 314 and 600 leaves 286. At 270 px the room
        // is 0: the label is visible, but its text may take no width.
        const int room = qMax(0, width - qMax(270, 3 + 10 + 148 + 2 * 20 + button->width() + 13));
        QCOMPARE(label->text(), label->fontMetrics().elidedText(name, Qt::ElideRight, room));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= room);
        // QRect::right() is the last column inside the button, so at 600 px a right edge of 586
        // leaves exactly 13 free columns. With no room for a name the distance is not asked for.
        QVERIFY2(room == 0 || width - 1 - button->geometry().right() >= 13,
                 qPrintable(QString::number(button->geometry().right())));
        // The length test leaves out the row with tags, whose 12 characters fit and need no
        // ellipsis.
        if (width == 600 && name.size() > 20) {
            QVERIFY(label->text().endsWith(QChar(0x2026)));
        }
    }
};

// The private slots run in the order they are declared, which is what puts tilePainting before the
// functions that might need the shared font.
QTEST_MAIN(TestPhoneplaceRoot)
#include "tst_phoneplace_root.moc"
