// The album page against the fake daemon: its menus, opening files with the default or a chosen application,
// saving, deleting and renaming phone files, the daemon's results (failures too) and where local copies go.
#include "albumpagefixture.h"
#include "applicationsfixture.h"
#include "backgroundwork.h"
#include "common/waitopeningfiledialog.h"
#include "common/yvfmglobalphone.h"
#include "nextmodal.h"
#include "phonemimesappsmanager.h"
#include "phoneopenwithdialog.h"
#include "utils.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kPhone = QStringLiteral("Test Phone");

// The last field is where other tiles carry their path on the phone, as in
// toolTipShowsThePathAsText; here it stays empty, so the tile stands for a category and not for a
// file.
ItemInfo categoryTile(const QString& name)
{
    return ItemInfo{name, QStringLiteral("userdir"), QStringLiteral("folder"), QString()};
}

// Separators are left out, so expected lists name only real entries and do not depend on how the
// menu is grouped.
QStringList textsOf(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* action : actions) {
        if (!action->isSeparator()) {
            texts.append(action->text());
        }
    }
    return texts;
}

// Clicks the first button whose text matches exactly. QFAIL returns from this helper only: the
// failure is recorded, but the calling lambda or test goes on.
void clickButton(QWidget* dialog, const QString& text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

} // namespace

// The tests share one daemon and one set of applications, while each makes its own ShownPage. That
// page's context goes out with its calls and must come back in the results, which is how the page
// knows its own.
class TestAlbumPage : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;
    // Filled in initTestCase and kept until the test object ends, because the tests ask it for the
    // folder that holds the desktop files.
    std::unique_ptr<ApplicationsFixture> m_applications;

    // Sends a transfer result and waits until the page's controller decoded it.
    bool deliver(const ShownPage& shown, const QString& code, const QString& info, quint64 context, quint8 type = 0)
    {
        // The default type 0 serves for save, delete and rename results; the failed open in
        // failedOpenAndRename passes 9 instead.
        return shown.deliver(m_daemon, code, info, context, type);
    }

    // Reading does not empty the daemon's record: renameOnce reads the same single call twice. A
    // test that needs a fresh count must call m_daemon.clear() first.
    QList<FakeDaemon::Call> calls(const QString& member) { return callsOf(callsAfterBackgroundWork(m_daemon), member); }

private slots:
    void initTestCase()
    {
        m_applications = std::make_unique<ApplicationsFixture>(1);
        const QString folder = m_applications->folder(0);
        // Every entry claims image/png, so the MIME type cannot be why one is missing from the
        // submenu for a.png. Extra lines are appended to the finished entry.
        const auto entry = [&](const char* file, const char* name, const char* exec, QStringList extra = {}) {
            ApplicationsFixture::writeEntry(folder, QLatin1String(file),
                                            ApplicationsFixture::application(QLatin1String(name), QLatin1String(exec),
                                                                             QStringLiteral("image/png;")) +
                                                extra);
        };
        // Of these five, openWithSubmenu expects only Viewer and Painter to be offered. Quiet
        // carries NoDisplay=true, while the first two differ from the offered ones just in file
        // name, title and command flag.
        entry("qelu-open.desktop", "Opener", "cat -a %f");
        entry("display-im6.q16.desktop", "Display", "cat -b %f");
        entry("quiet.desktop", "Quiet", "cat -c %f", {QStringLiteral("NoDisplay=true")});
        entry("viewer.desktop", "Viewer", "cat -d %f");
        entry("painter.desktop", "Painter", "cat -e %f");
        // The entries are written before this point, so the index that the next step waits for can
        // contain them.
        m_applications->useSettings(3600 * 1000);
        // The pages' "Open with" reads the process's index, built off the GUI thread.
        QVERIFY(QTest::qWaitFor([] { return PhoneMimesAppsManager::instance()->isReady(); }, 10000));
        QVERIFY(m_daemon.start());
        QVERIFY(QDir().mkpath(cacheFolder()));
    }

    // Qt Test runs this before every test function and every data row. The phone name is set again
    // because localTargetsStayInTheirFolder changes it, and the clipboard is emptied because the
    // state of "Paste" depends on it.
    void init()
    {
        QVERIFY(m_daemon.reset());
        Utils::instance()->setMobileName(kPhone);
        QApplication::clipboard()->clear();
    }

    void menuTable_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("enabled");
        const QStringList all{"Save to PC", "Open", "Open with", "Cut", "Copy", "Rename", "Delete", "Send to desktop"};
        QTest::newRow("one") << QList<int>{1} << false << all;
        // With two files selected, the entries that deal with a single file (Open, Open with,
        // Rename) and Cut must be disabled.
        QTest::newRow("two selected") << QList<int>{1, 2} << false
                                      << QStringList{"Save to PC", "Copy", "Delete", "Send to desktop"};
        QTest::newRow("busy") << QList<int>{1} << true << QStringList();
    }

    // The menu must hold the same eight entries in every row of the table; selection and busy
    // state may change only which of them are enabled.
    void menuTable()
    {
        QFETCH(QList<int>, selected);
        QFETCH(bool, busy);
        QFETCH(QStringList, enabled);
        ShownPage shown({categoryTile("Camera"), phoneFile("a.jpg"), phoneFile("b.jpg")});
        // A save whose result is never delivered keeps the page busy for the rest of this row.
        if (busy) {
            QVERIFY(shown.trigger(1, {1}, QStringLiteral("Save to PC")));
        }
        shown.select(selected);
        QMenu* menu = shown.menuAt(shown.centreOf(1));
        QVERIFY(menu);
        QCOMPARE(textsOf(menu->actions()), (QStringList{"Save to PC", "Open", "Open with", "Cut", "Copy", "Rename",
                                                        "Delete", "Send to desktop"}));
        // Collected in menu order, so the comparison below checks the order as well as the enabled
        // state.
        QStringList shownEnabled;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->isEnabled()) {
                shownEnabled.append(action->text());
            }
        }
        QCOMPARE(shownEnabled, enabled);
        QCOMPARE(textsOf(actionNamed(menu, "Open with")->menu()->actions()).constLast(),
                 QStringLiteral("Select default program"));
        menu->close();
    }

    void menusOfTilesAndEmptySpace()
    {
        ShownPage shown({categoryTile("Camera"), phoneFile("a.jpg")});
        // A category tile has no menu of its own, so a null pointer is the expected result here.
        QVERIFY(!shown.menuAt(shown.centreOf(0)));

        // Row 1 is selected first so that the later check means something: asking for the menu on
        // empty space must drop the selection.
        shown.select({1});
        QMenu* menu = shown.menuAt(shown.emptyArea());
        QVERIFY(menu);
        QCOMPARE(textsOf(menu->actions()), QStringList{"Paste"});
        // The clipboard was cleared in init(), so there is nothing to paste yet.
        QVERIFY(!menu->actions().constFirst()->isEnabled());
        QVERIFY(shown.list()->selectionModel()->selectedIndexes().isEmpty());
        menu->close();

        // The clipboard takes ownership of the data object, so it is not deleted here. The menu is
        // then requested again, since the first one was built for an empty clipboard.
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QDir::homePath())});
        QApplication::clipboard()->setMimeData(data);
        menu = shown.menuAt(shown.emptyArea());
        QVERIFY(menu && menu->actions().constFirst()->isEnabled());
        menu->close();
    }

    void toolTipShowsThePathAsText()
    {
        const QString path = QStringLiteral("/DCIM/<b>x</b>.jpg");
        ShownPage shown({ItemInfo{"<b>x</b>.jpg", QString(), cacheFolder() + "x.png", path}});
        const QPoint pos = shown.centreOf(0);
        // The event is sent straight to the viewport, which avoids waiting for the hover delay of
        // a real mouse.
        QHelpEvent help(QEvent::ToolTip, pos, shown.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(shown.viewport(), &help);
        QLabel* tip = nullptr;
        // QToolTip gives no access to its label, so the label is looked up among the top-level
        // widgets by the object name Qt gives it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible()) {
                tip = qobject_cast<QLabel*>(widget);
            }
        }
        QVERIFY(tip);
        // Rendering the tip as HTML shows what the user would read. With an unescaped path the
        // tags would vanish and leave "/DCIM/x.jpg", so the comparison with the full path would
        // fail.
        QTextDocument shownText;
        shownText.setHtml(tip->text());
        QCOMPARE(shownText.toPlainText(), path);
    }

    void openWithSubmenu()
    {
        ShownPage shown({phoneFile("a.png")});
        shown.select({0});
        QMenu* menu = shown.menuAt(shown.centreOf(0));
        QVERIFY(menu);
        // takeLast() also removes the "Select default program" entry, so only applications remain
        // in the list for the steps below.
        QList<QAction*> apps = actionNamed(menu, "Open with")->menu()->actions();
        QCOMPARE(apps.takeLast()->text(), QStringLiteral("Select default program"));
        QStringList listed;
        for (QAction* app : apps) {
            listed.append(app->text() + QLatin1Char(' ') + app->property("app").toString() + QLatin1Char(' ') +
                          app->property("url").toString());
        }
        // Sorting makes the check independent of the order in which the applications are offered.
        listed.sort();
        const QString folder = m_applications->folder(0);
        QCOMPARE(listed, (QStringList{"Painter " + folder + "/painter.desktop /DCIM/a.png",
                                      "Viewer " + folder + "/viewer.desktop /DCIM/a.png"}));
        menu->close();

        // The comparison above has proved that exactly two applications are left, so if the first
        // is not Viewer the second is: for Painter, Viewer the index is 1. The action is triggered
        // after the menu was closed, so it must outlive close().
        QAction* viewer = apps.at(apps.at(0)->text() == QLatin1String("Viewer") ? 0 : 1);
        viewer->trigger();
        // The arguments are the phone path, the chosen desktop file and the page's context.
        // Opening with the default application sends an empty string in the middle, as doubleClick
        // shows.
        QCOMPARE(argumentsOf(calls("openFile")),
                 (QVariantList{QVariantList{"/DCIM/a.png", folder + "/viewer.desktop", shown.context()}}));
        QVERIFY(shown.openingWidget()->isVisible());
    }

    void selectDefaultProgram()
    {
        ShownPage shown({phoneFile("a.png")});
        const QString app = m_applications->folder(0) + "/painter.desktop";
        // The lambda only records the result, because a QVERIFY inside it would return from the
        // lambda and let the test go on.
        bool centred = false;
        shown.select({0});
        QMenu* menu = shown.menuAt(shown.centreOf(0));
        QVERIFY(menu);
        QAction* select = actionNamed(actionNamed(menu, "Open with")->menu(), "Select default program");
        menu->close();
        // Triggering the action opens a modal dialog and blocks, so the second lambda does its
        // work while the dialog is up.
        QVERIFY(whileNextModal<PhoneOpenWithDialog>(
            [&] { select->trigger(); },
            [&](PhoneOpenWithDialog* dialog) {
                const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
                // The tolerance allows for rounding in the two centres: one pixel off in both x
                // and y gives a length of 2 and still passes.
                centred = (dialog->frameGeometry().center() - screen.center()).manhattanLength() <= 2;
                // The choice is signalled on the dialog's behalf instead of picking an entry in
                // its list; reject() then ends the modal loop.
                emit dialog->sig_startOpen(QStringLiteral("/DCIM/a.png"), app);
                dialog->reject();
            }));
        QVERIFY(centred);
        QCOMPARE(argumentsOf(calls("openFile")), (QVariantList{QVariantList{"/DCIM/a.png", app, shown.context()}}));
    }

    void doubleClick()
    {
        ShownPage shown({categoryTile("Camera"), phoneFile("a.jpg"), phoneFile("b.jpg")});
        QSignalSpy navigated(&shown.page, &MobileAlbumView::sig_goWidget);
        emit shown.list()->doubleClicked(shown.index(0));
        QCOMPARE(navigated.size(), 1);
        QCOMPARE(navigated.constFirst().constFirst().toString(), QStringLiteral("Camera"));

        // The save of b.jpg is left unanswered, so the double click on a.jpg must be ignored. Once
        // the result 60000 arrives, the same double click opens the file.
        QVERIFY(shown.trigger(2, {2}, QStringLiteral("Save to PC")));
        emit shown.list()->doubleClicked(shown.index(1));
        QVERIFY(calls("openFile").isEmpty());
        QVERIFY(deliver(shown, "60000", "/DCIM/b.jpg", shown.context()));
        emit shown.list()->doubleClicked(shown.index(1));
        QCOMPARE(argumentsOf(calls("openFile")), (QVariantList{QVariantList{"/DCIM/a.jpg", "", shown.context()}}));
    }

    // Uses real mouse events, unlike doubleClick, because the view starts an item editor from its
    // own mouse handling and an emitted signal would bypass that.
    void doubleClickOpensNoEditor()
    {
        ShownPage shown({phoneFile("a.jpg")});
        QListView* list = shown.list();
        const QPoint tile = list->visualRect(shown.index(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, tile);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, tile);
        QTRY_COMPARE(argumentsOf(calls("openFile")), (QVariantList{QVariantList{"/DCIM/a.jpg", "", shown.context()}}));
        // An open item editor would be a line edit somewhere below the list, and findChildren
        // searches all levels.
        QVERIFY(list->findChildren<QLineEdit*>().isEmpty());
    }

    void openAndCancel()
    {
        QVERIFY(m_daemon.setOpenFileReply(42));
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg")});
        QSignalSpy idArrived(shown.controler(), &DBUSControler::sigOpenFileId);
        QVERIFY(shown.trigger(0, {0}, QStringLiteral("Open")));
        // The cancel below needs the id from the daemon's reply, which arrives asynchronously. The
        // opposite order is covered by cancelBeforeTheId.
        QVERIFY(idArrived.wait(5000));
        QCOMPARE(argumentsOf(calls("openFile")), (QVariantList{QVariantList{"/DCIM/a.jpg", "", shown.context()}}));
        QVERIFY(shown.openingWidget()->isVisible());
        QVERIFY(!shown.idle());

        emit shown.openingWidget()->sigCancelOpen();
        // The number 42 from the reply goes back as the string "42". The page is idle right after
        // the cancel, without a result from the daemon.
        QCOMPARE(argumentsOf(calls("cancelDownload")), (QVariantList{QVariantList{"42", shown.context()}}));
        QVERIFY(shown.idle());
    }

    void cancelBeforeTheId()
    {
        QVERIFY(m_daemon.setOpenFileReply(42));
        // The delay holds the id back long enough for the cancel to come first.
        QVERIFY(m_daemon.setReplyDelay(500));
        ShownPage shown({phoneFile("a.jpg")});
        QSignalSpy idArrived(shown.controler(), &DBUSControler::sigOpenFileId);
        QVERIFY(shown.trigger(0, {0}, QStringLiteral("Open")));
        emit shown.openingWidget()->sigCancelOpen();
        // Proves the order: at the moment of the cancel there was no id to send. The page has to
        // remember the cancel and send it when the id comes, or the daemon would go on with the
        // transfer.
        QVERIFY(idArrived.isEmpty());
        QVERIFY(idArrived.wait(5000));
        QCOMPARE(argumentsOf(calls("cancelDownload")), (QVariantList{QVariantList{"42", shown.context()}}));
    }

    void pendingOpenQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<int>("cancels");
        // "stop load" gives up the first open, hence one cancel and a second openFile; "continue
        // wait" keeps the first, so b.jpg is never requested.
        QTest::newRow("stop load") << "stop load" << QStringList{"/DCIM/a.jpg", "/DCIM/b.jpg"} << 1;
        QTest::newRow("continue wait") << "continue wait" << QStringList{"/DCIM/a.jpg"} << 0;
    }

    void pendingOpenQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, opened);
        QFETCH(int, cancels);
        QVERIFY(m_daemon.setOpenFileReply(42));
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg")});
        QSignalSpy idArrived(shown.controler(), &DBUSControler::sigOpenFileId);
        QVERIFY(shown.trigger(0, {0}, QStringLiteral("Open")));
        // The empty list leaves the tiles in place: row 1 is still used for the second open.
        QVERIFY(idArrived.wait(5000));
        // A listing page ends the busy state, not the pending open.
        shown.page.initModel({});

        // Kept outside the lambda so that two things are checked separately: that the dialog
        // appeared and that the menu action could be triggered.
        bool triggered = false;
        QVERIFY(
            whileNextModal<WaitOpeningFileDialog>([&] { triggered = shown.trigger(1, {1}, QStringLiteral("Open")); },
                                                  [&](WaitOpeningFileDialog* dialog) { clickButton(dialog, answer); }));
        QVERIFY(triggered);
        QStringList paths;
        for (const FakeDaemon::Call& call : calls("openFile")) {
            paths.append(call.arguments.value(0).toString());
        }
        QCOMPARE(paths, opened);
        QCOMPARE(calls("cancelDownload").size(), cancels);
        // The one cancel must name the first open, whose id was 42.
        if (cancels) {
            QCOMPARE(calls("cancelDownload").constFirst().arguments.value(0).toString(), QStringLiteral("42"));
        }
    }

    void saveThree()
    {
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg"), phoneFile("c.jpg")});
        QVERIFY(shown.trigger(0, {0, 1, 2}, QStringLiteral("Save to PC")));
        const QString folder = QDir::homePath() + "/Downloads/" + kPhone + "/";
        // One call per file, in row order, each with the phone path, the full local target, the
        // context and true.
        QVariantList expected;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            expected.append(
                QVariant(QVariantList{"/DCIM/" + QLatin1String(name), folder + name, shown.context(), true}));
        }
        QCOMPARE(argumentsOf(calls("downloadFile")), expected);
        QVERIFY(QFileInfo(folder).isDir());

        QVERIFY(deliver(shown, "60000", folder + "a.jpg", shown.context()));
        QVERIFY(deliver(shown, "60000", folder + "b.jpg", shown.context()));
        // This result carries a foreign context and must not count. Three results have arrived by
        // now, yet the page is still busy; only the repeat with the right context ends the save.
        QVERIFY(deliver(shown, "60000", folder + "c.jpg", shown.context() + 1));
        QVERIFY(!shown.idle());
        QVERIFY(deliver(shown, "60000", folder + "c.jpg", shown.context()));
        QVERIFY(shown.idle());
    }

    void failureTable_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("failed");
        // Each row pairs the code for a finished file with one for a failed file of the same
        // action.
        QTest::newRow("save, 60001") << "Save to PC"
                                     << "60000"
                                     << "60001";
        QTest::newRow("save, 60002") << "Save to PC"
                                     << "60000"
                                     << "60002";
        QTest::newRow("delete, 90001") << "Delete"
                                       << "90000"
                                       << "90001";
    }

    void failureTable()
    {
        QFETCH(QString, action);
        QFETCH(QString, done);
        QFETCH(QString, failed);
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg"), phoneFile("c.jpg")});
        QVERIFY(shown.trigger(0, {0, 1, 2}, action));
        // One failure and two successes must add up to the three files started. If the failure
        // ended the batch, the page would be idle too early; if it were not counted, the page
        // would stay busy after the last result.
        QVERIFY(deliver(shown, failed, "/DCIM/a.jpg", shown.context()));
        QVERIFY(deliver(shown, done, "/DCIM/b.jpg", shown.context()));
        QVERIFY(!shown.idle());
        QVERIFY(deliver(shown, done, "/DCIM/c.jpg", shown.context()));
        QVERIFY(shown.idle());
    }

    void failedOpenAndRename()
    {
        ShownPage shown({phoneFile("a.jpg"), phoneFile("b.jpg")});
        QVERIFY(shown.trigger(0, {0}, QStringLiteral("Open")));
        // The code is the same as for a failed save; type 9 is what sets this result apart. It
        // must hide the opening widget and free the page, or the rename below could not start.
        QVERIFY(deliver(shown, "60001", "/DCIM/a.jpg", shown.context(), 9));
        QVERIFY(!shown.openingWidget()->isVisible());
        QVERIFY(shown.idle());

        QVERIFY(shown.typeNewName(0, QStringLiteral("z")));
        QTRY_COMPARE(calls("renameFile").size(), 1);
        QVERIFY(!shown.idle());
        QVERIFY(deliver(shown, "80001", "/DCIM/a.jpg", shown.context()));
        QVERIFY(shown.idle());
    }

    void saveWithoutDownloadsFolder()
    {
        const QString downloads = QDir::homePath() + QStringLiteral("/Downloads");
        // A plain file takes the place of the Downloads folder, so the phone's folder cannot be
        // created in it. The save must then send nothing and leave the page idle.
        QVERIFY(QDir(downloads).removeRecursively());
        QVERIFY(ApplicationsFixture::writeFile(downloads, QStringLiteral("a file")));
        ShownPage shown({phoneFile("a.jpg")});
        QVERIFY(shown.trigger(0, {0}, QStringLiteral("Save to PC")));
        QVERIFY(calls("downloadFile").isEmpty());
        QVERIFY(shown.idle());
        QVERIFY(QFile::remove(downloads));
        // The folder is put back because other tests save into it.
        QVERIFY(QDir().mkpath(downloads));
    }

    void deleteSkipsCategoryTiles()
    {
        // A local copy of a.jpg is placed in the cache to show that a successful delete removes it
        // too.
        QVERIFY(ApplicationsFixture::writeFile(cacheFolder() + "a.jpg", QStringLiteral("copy")));
        ShownPage shown({categoryTile("Camera"), phoneFile("a.jpg"), phoneFile("b.jpg"), phoneFile("kept.jpg")});
        // Row 0 is selected along with the files but yields no call, and kept.jpg is not selected
        // at all.
        QVERIFY(shown.trigger(1, {0, 1, 2}, QStringLiteral("Delete")));
        QCOMPARE(argumentsOf(calls("deleteFile")), (QVariantList{QVariantList{"/DCIM/a.jpg", shown.context()},
                                                                 QVariantList{"/DCIM/b.jpg", shown.context()}}));
        QVERIFY(deliver(shown, "90000", "/DCIM/a.jpg", shown.context()));
        QVERIFY(!shown.idle());
        // Each success removes one row: four become three while b.jpg is still pending, then two,
        // Camera and kept.jpg.
        QCOMPARE(shown.list()->model()->rowCount(), 3);
        QVERIFY(!QFileInfo::exists(cacheFolder() + "a.jpg"));
        QVERIFY(deliver(shown, "90000", "/DCIM/b.jpg", shown.context()));
        QVERIFY(shown.idle());
        QCOMPARE(shown.list()->model()->rowCount(), 2);
    }

    void renameOnce()
    {
        // The "#" matters: a path parsed as a URL would end there and turn "a#1.jpg" into "a", so
        // the names show whether paths are converted properly.
        QVERIFY(ApplicationsFixture::writeFile(cacheFolder() + "a#1.jpg", QStringLiteral("copy")));
        const QUrl oldCopy = QUrl::fromLocalFile(cacheFolder() + "a#1.jpg");
        const QUrl unrelated = QUrl::fromLocalFile(QDir::homePath() + "/other.txt");
        // The clipboard holds the cached copy next to an unrelated file, marked as cut. The rename
        // must change the first URL and leave both the second and the action as they were.
        YvfmGlobalPhone::setUrlsToClipboard({oldCopy, unrelated}, YvfmGlobalPhone::ActionCut);
        ShownPage shown({phoneFile("a#1.jpg"), phoneFile("c.jpg")});
        const QString iconName = shown.index(0).data(MobileAlbumModel::IconNameRole).toString();

        QLineEdit* editor = shown.renameEditor(0);
        QVERIFY(editor);
        // The editor offers the name without its suffix; the page adds ".jpg" again, so typing
        // "b#2" sends "b#2.jpg".
        QCOMPARE(editor->text(), QStringLiteral("a#1"));
        editor->setText(QStringLiteral("b#2"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Regaining focus must not send the rename a second time.
        for (int gain = 0; gain < 3; ++gain) {
            shown.gainFocus();
        }
        QTRY_COMPARE(calls("renameFile").size(), 1);
        // Selecting another file, opening its menu and gaining focus while the rename is pending
        // must not send it again either.
        shown.select({1});
        QMenu* menu = shown.menuAt(shown.centreOf(1));
        QVERIFY(menu);
        menu->close();
        shown.gainFocus();
        QCOMPARE(argumentsOf(calls("renameFile")),
                 (QVariantList{QVariantList{"/DCIM/a#1.jpg", "b#2.jpg", shown.context()}}));

        // The result names the file by its old path, so the page must find the row by that path
        // before it changes the names.
        QVERIFY(deliver(shown, "80000", "/DCIM/a#1.jpg", shown.context()));
        QCOMPARE(shown.index(0).data(Qt::DisplayRole).toString(), QStringLiteral("b#2.jpg"));
        QCOMPARE(shown.index(0).data(MobileAlbumModel::PhoneNameRole).toString(), QStringLiteral("/DCIM/b#2.jpg"));
        // Only the display name and the phone path change; the icon name stays as it was before
        // the rename.
        QCOMPARE(shown.index(0).data(MobileAlbumModel::IconNameRole).toString(), iconName);
        QVERIFY(!QFileInfo::exists(cacheFolder() + "a#1.jpg"));
        QVERIFY(QFileInfo::exists(cacheFolder() + "b#2.jpg"));
        const QList<QUrl> urls = YvfmGlobalPhone::fetchUrlsFromClipboard();
        QCOMPARE(urls.size(), 2);
        QCOMPARE(urls.at(0).toLocalFile(), cacheFolder() + "b#2.jpg");
        QCOMPARE(urls.at(1), unrelated);
        QCOMPARE(YvfmGlobalPhone::fetchClipboardAction(), YvfmGlobalPhone::ActionCut);
        QVERIFY(shown.idle());
    }

    void renameMovesTheCacheCopy()
    {
        // Trip has a copy two levels down, so renaming it must move a whole folder tree in the
        // cache and not just one file.
        QVERIFY(ApplicationsFixture::writeFile(cacheFolder() + "Trip/day 1/a.jpg", QStringLiteral("copy")));
        QVERIFY(ApplicationsFixture::writeFile(cacheFolder() + "c.jpg", QStringLiteral("copy")));
        QVERIFY(ApplicationsFixture::writeFile(cacheFolder() + "Taken.jpg", QStringLiteral("in the way")));
        ShownPage shown({phoneFile("Trip"), phoneFile("c.jpg")});
        const auto rename = [&](int row, const QString& typed) {
            QVERIFY(shown.typeNewName(row, typed));
            QTRY_COMPARE(calls("renameFile").size(), 1);
            // Clearing the calls lets the next use of this lambda wait for a count of one again.
            // The phone path is read before the result is delivered, so it is still the old one,
            // for example "/DCIM/Trip".
            QVERIFY(m_daemon.clear());
            QVERIFY(deliver(shown, "80000", shown.index(row).data(MobileAlbumModel::PhoneNameRole).toString(),
                            shown.context()));
        };
        rename(0, QStringLiteral("Journey"));
        QCOMPARE(shown.index(0).data(MobileAlbumModel::PhoneNameRole).toString(), QStringLiteral("/DCIM/Journey"));
        QVERIFY(QFileInfo::exists(cacheFolder() + "Journey/day 1/a.jpg"));
        QVERIFY(!QFileInfo::exists(cacheFolder() + "Trip"));

        // Nothing is replaced: the copy keeps its old name while another entry holds the new one.
        rename(1, QStringLiteral("Taken"));
        // The rename on the phone succeeded, so the tile takes the new name although the local
        // copy could not follow.
        QCOMPARE(shown.index(1).data(MobileAlbumModel::PhoneNameRole).toString(), QStringLiteral("/DCIM/Taken.jpg"));
        QVERIFY(QFileInfo::exists(cacheFolder() + "c.jpg"));
        QFile taken(cacheFolder() + "Taken.jpg");
        QVERIFY(taken.open(QIODevice::ReadOnly));
        // The content shows that the file in the way was not overwritten.
        QCOMPARE(taken.readAll(), QByteArray("in the way"));
    }

    void renameRefusesNamesOutsideTheFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("slash") << "x/y";
        QTest::newRow("empty") << "";
        // The editor leaves out the suffix, so typing "c" for c.jpg changes nothing.
        QTest::newRow("unchanged") << "c";
        QTest::newRow("dot dot") << "..";
    }

    void renameRefusesNamesOutsideTheFolder()
    {
        QFETCH(QString, typed);
        ShownPage shown({phoneFile("c.jpg"), phoneFile("dots")});
        // The name ".." is tried on "dots", which has no suffix. On c.jpg the suffix would be
        // added and give "...jpg", an ordinary file name that tests nothing.
        const int row = typed == QLatin1String("..") ? 1 : 0;
        QVERIFY(shown.typeNewName(row, typed));
        QTRY_VERIFY(shown.idle());
        QVERIFY(calls("renameFile").isEmpty());
    }

    void renameCancelledWithEscape()
    {
        ShownPage shown({phoneFile("c.jpg")});
        QLineEdit* editor = shown.renameEditor(0);
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        // Gaining focus after Escape must not send the abandoned name.
        shown.gainFocus();
        QTRY_VERIFY(shown.idle());
        QVERIFY(calls("renameFile").isEmpty());
    }

    void localTargetsStayInTheirFolder()
    {
        // Used as a folder name, ".." would lead from Downloads up to the home folder. The
        // expected target shows that "Phone" is used instead.
        Utils::instance()->setMobileName(QStringLiteral(".."));
        ShownPage shown({phoneFile("a.jpg"), ItemInfo{"..", QString(), cacheFolder() + "x.png", "/DCIM/.."}});
        QVERIFY(shown.trigger(0, {0, 1}, QStringLiteral("Save to PC")));
        QCOMPARE(argumentsOf(calls("downloadFile")),
                 (QVariantList{
                     QVariantList{"/DCIM/a.jpg", QDir::homePath() + "/Downloads/Phone/a.jpg", shown.context(), true}}));
        // A single result ends the save, so the skipped ".." item must not be counted as pending.
        QVERIFY(deliver(shown, "60000", "/DCIM/a.jpg", shown.context()));
        QVERIFY(shown.idle());

        QVERIFY(m_daemon.clear());
        const QString plainFile = QDir::homePath() + "/plain";
        QVERIFY(ApplicationsFixture::writeFile(plainFile, QStringLiteral("x")));
        // Neither an empty target nor a plain file can take the dragged file, so nothing is sent
        // and the page does not become busy.
        for (const QString& target : {QString(), plainFile}) {
            shown.page.slotHandleDragName({shown.index(0)}, target);
        }
        QVERIFY(calls("downloadFile").isEmpty());
        QVERIFY(shown.idle());

        // A drag saves straight into the target folder, with no subfolder for the phone, and the
        // item named ".." is skipped here too.
        shown.page.slotHandleDragName({shown.index(0), shown.index(1)}, QDir::homePath());
        QCOMPARE(argumentsOf(calls("downloadFile")),
                 (QVariantList{QVariantList{"/DCIM/a.jpg", QDir::homePath() + "/a.jpg", shown.context(), true}}));
    }
};

// QTEST_MAIN creates the QApplication that the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAlbumPage)
#include "tst_album_page.moc"
