// Every menu, dialog and drag of the phone place, open when the session ends in each way the views react to: the
// process lives, the window or drag is gone at once, and what the user chooses in it afterwards (in the same round
// of events, before the deleted-later widgets go) reaches nothing. Without an ending the same choice does reach the
// daemon, the host or the disk. And the connected flag of the process follows the daemon, not the last view.
#include "album/mobilealbumlistview.h"
#include "album/mobilealbumview.h"
#include "backgroundwork.h"
#include "common/openingwidget.h"
#include "common/waitopeningfiledialog.h"
#include "customopenentry.h"
#include "dbuscontroler.h"
#include "fakedaemon.h"
#include "fixturefiles.h"
#include "history/clearrecordtipdialog.h"
#include "history/customtextedit.h"
#include "history/qnchatmessage.h"
#include "history/transmissionrecordwidget.h"
#include "pairingfixture.h"
#include "phoneopenwithdialog.h"
#include "phoneplace/disconnectwidget.h"
#include "phoneplace/phoneview.h"
#include "phoneplace/unconnectphonewidget.h"
#include "phoneplace/yvfmphoneview.h"
#include "qelu_file_manager/hosthooks.h"
#include "utils.h"
#include "viewfixture.h"

#include "zarn/testhooks.h"
#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kRoot = QStringLiteral("plugin://phone/");
const QString kAlbum = QStringLiteral("Photos/Camera");
const QString kPhoneName = QStringLiteral("Test Phone");
const QString kPhoneFile = QStringLiteral("/DCIM/a.jpg");
const quint64 kRowTaskId = 77;
// How long a window, row or reply may take to come: generous for a busy machine.
constexpr int kWaitMs = 20000;

// How a session ends, as the views hear it.
const QString kNoEnd = QStringLiteral("none");
const QString kInterrupt = QStringLiteral("SigInterrupt");
const QString kHeartbeatLost = QStringLiteral("100002");
const QString kRowDeleted = QStringLiteral("140000");
const QString kStatusBroadcast = QStringLiteral("status 0");
const QString kClearedElsewhere = QStringLiteral("cleared in another panel");
const QString kViewClosed = QStringLiteral("view closed");

quint64 idOf(const QObject* page)
{
    return quint64(reinterpret_cast<quintptr>(page));
}

QString home(const QString& name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

// Holds back the deletion of a widget and its parents that something deleted later: what the user does in the
// same round of events as the session's end reaches them while they still exist. Released, they go.
class DeferredDeletes : public QObject
{
public:
    ~DeferredDeletes() override { release(); }

    void hold(QObject* object)
    {
        for (QObject* held = object; held; held = held->parent()) {
            held->installEventFilter(this);
            m_watched.append(held);
        }
    }

    void release()
    {
        for (const QPointer<QObject>& watched : qAsConst(m_watched)) {
            if (watched) {
                watched->removeEventFilter(this);
            }
        }
        for (const QPointer<QObject>& held : qAsConst(m_held)) {
            if (held) {
                held->deleteLater();
            }
        }
        m_watched.clear();
        m_held.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::DeferredDelete) {
            return false;
        }
        m_held.append(watched);
        return true;
    }

private:
    QList<QPointer<QObject>> m_watched;
    QList<QPointer<QObject>> m_held;
};

QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->findChildren<QAction*>()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

QMenu* shownMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QPushButton* buttonNamed(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QList<QWidget*> shownWindows()
{
    QList<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            shown.append(widget);
        }
    }
    return shown;
}

// What a row of the table opens: the menu, dialog or drag source, the choice the user makes in it, and whether the
// choice did its work (the daemon was called, the host pasted, a file appeared); no effect when none shows.
struct Opened
{
    QPointer<QWidget> window;
    std::function<void()> choose;
    std::function<bool()> effect;
};

// The endings that take away what a window acts on: its row, its page, the session or its view.
const QStringList kRowEndings{kInterrupt,       kHeartbeatLost,    kRowDeleted,
                              kStatusBroadcast, kClearedElsewhere, kViewClosed};
const QStringList kSessionEndings{kInterrupt, kHeartbeatLost, kViewClosed};
const QStringList kPageEndings{kInterrupt, kHeartbeatLost, kStatusBroadcast, kViewClosed};

// Triggers the menu's entry, as a click does.
Opened choosing(QMenu* menu, const QString& entry, const std::function<bool()>& effect)
{
    return {menu, [menu = QPointer<QMenu>(menu), entry] { actionNamed(menu, entry)->trigger(); }, effect};
}

void answerFileDialog(QWidget* window, const QString& path, bool accept)
{
    auto* dialog = qobject_cast<QFileDialog*>(window);
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    if (accept) {
        QMetaObject::invokeMethod(dialog, "accept");
    } else {
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    }
}

} // namespace

class TestPhoneplaceSessionEnd : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;
    ViewHost m_host{m_daemon};
    std::unique_ptr<ShownView> m_view;
    std::unique_ptr<ShownView> m_other;

    bool called(const QString& member)
    {
        for (const FakeDaemon::Call& call : callsAfterBackgroundWork(m_daemon)) {
            if (call.member == member) {
                return true;
            }
        }
        return false;
    }

    std::function<bool()> calls(const QString& member)
    {
        return [this, member] { return called(member); };
    }

    // The views made, connected by one broadcast, the history panels shown.
    bool connectViews(bool withOther)
    {
        m_view = std::make_unique<ShownView>();
        if (withOther) {
            m_other = std::make_unique<ShownView>();
        }
        return m_daemon.emitCurrentStatus(4, kPhoneName, QStringLiteral("acc"), 0) &&
               QTest::qWaitFor([&] { return m_view->page() == 1 && (!m_other || m_other->page() == 1); }, kWaitMs) &&
               m_view->panel()->isVisible();
    }

    // Whether what earlier views queued for the record file is written: a late delete of the received file's record
    // would otherwise take the next test's record away. The writer keeps its order, so a marker written after them
    // tells.
    static bool queuedRecordsWritten()
    {
        static int round = 0;
        const QString marker = QStringLiteral("written-%1").arg(++round);
        SqlStatement insert;
        if (!Utils::instance()->insertData(insert, marker, QString(), QString(), QStringLiteral("TEXT"),
                                           QStringLiteral("marker"), 0, QDateTime::currentDateTime(), 0,
                                           QStringLiteral("SUCCEED"))) {
            return false;
        }
        Utils::instance()->writeLater({marker, {insert}});
        const QString database =
            QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
        const QString count = QStringLiteral("SELECT count(*) FROM pairdesk_record WHERE TaskId = '%1';").arg(marker);
        if (!QTest::qWaitFor([&] { return sqlite3Output(database, count) == QLatin1String("1"); }, kWaitMs)) {
            return false;
        }
        SqlStatement remove;
        return Utils::instance()->deleteData(remove, {{QStringLiteral("taskId"), marker}}) &&
               Utils::instance()->dealDB({remove});
    }

    // A file received from the phone, with the record that the dock wrote of it: the reader shows it as a finished
    // row of the panel on connection.
    static bool storeReceivedFile()
    {
        if (!queuedRecordsWritten()) {
            return false;
        }
        const QString path = home(QStringLiteral("Downloads/received.txt"));
        SqlStatement forget;
        Utils::instance()->deleteData(forget, {{QStringLiteral("taskId"), QString::number(kRowTaskId)}});
        SqlStatement insert;
        return writeFile(path, "received") &&
               Utils::instance()->insertData(insert, QString::number(kRowTaskId), QStringLiteral("acc"), kPhoneName,
                                             QStringLiteral("FILE"), path, 8, QDateTime::currentDateTime(), 100,
                                             QStringLiteral("SUCCEED")) &&
               Utils::instance()->dealDB({insert});
    }

    QNChatMessage* receivedFileRow()
    {
        return QTest::qWaitFor([&] { return m_view->bubbleOf(kRowTaskId); }, kWaitMs) ? m_view->bubbleOf(kRowTaskId)
                                                                                      : nullptr;
    }

    // A local file on the clipboard, as a file manager copies it.
    static QString fileOnClipboard()
    {
        const QString file = home(QStringLiteral("Downloads/to_send.txt"));
        writeFile(file, "to send");
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file)});
        QApplication::clipboard()->setMimeData(data);
        return file;
    }

    // The album page of kAlbum listing one phone file, selected.
    MobileAlbumView* listedAlbum()
    {
        m_view->view.setRootUrl(YvUrl(kRoot + kAlbum));
        MobileAlbumView* album = m_view->album();
        if (!album || !m_daemon.emitListCatalog({kPhoneFile}, idOf(album)) ||
            !QTest::qWaitFor([&] { return album->view()->model()->rowCount() == 1; }, kWaitMs)) {
            return nullptr;
        }
        album->view()->selectionModel()->select(album->view()->model()->index(0, 0), QItemSelectionModel::Select);
        return album;
    }

    static QPoint itemCentre(MobileAlbumView* album)
    {
        return album->view()->visualRect(album->view()->model()->index(0, 0)).center();
    }

    static QMenu* albumItemMenu(MobileAlbumView* album)
    {
        emit album->view()->customContextMenuRequested(itemCentre(album));
        return shownMenu();
    }

    // Triggers an entry of the page's item menu, as a click does: the menu closes first.
    static bool triggerAlbumEntry(MobileAlbumView* album, const QString& text)
    {
        QMenu* menu = albumItemMenu(album);
        QAction* action = menu ? actionNamed(menu, text) : nullptr;
        if (menu) {
            menu->close();
        }
        if (!action || !action->isEnabled()) {
            return false;
        }
        action->trigger();
        return true;
    }

    // An open of the phone file that waits for its local copy, with the open task's id known.
    static bool pendingOpen(MobileAlbumView* album)
    {
        QSignalSpy idArrived(album->findChild<DBUSControler*>(), &DBUSControler::sigOpenFileId);
        return triggerAlbumEntry(album, QStringLiteral("Open")) && idArrived.wait(kWaitMs);
    }

    static PhoneOpenWithDialog* openWithDialog(MobileAlbumView* album)
    {
        return album && triggerAlbumEntry(album, QStringLiteral("Select default program"))
                   ? qobject_cast<PhoneOpenWithDialog*>(QApplication::activeModalWidget())
                   : nullptr;
    }

    // A question of the category page's "Disconnect".
    DisconnectWidget* disconnectQuestion()
    {
        m_view->categoryPage()->findChild<QPushButton*>(QStringLiteral("disconnectButton"))->click();
        for (QWidget* window : shownWindows()) {
            if (auto* question = qobject_cast<DisconnectWidget*>(window)) {
                return question;
            }
        }
        return nullptr;
    }

    Opened openBubbleMenu()
    {
        QNChatMessage* bubble = receivedFileRow();
        if (!bubble) {
            return {};
        }
        QMouseEvent click(QEvent::MouseButtonRelease, bubble->m_frameLeftRect.center(), Qt::RightButton, Qt::NoButton,
                          Qt::NoModifier);
        bubble->slot_rightBtnMenu(&click);
        return choosing(shownMenu(), QStringLiteral("Delete"), calls(QStringLiteral("transmissionDetele")));
    }

    Opened openBubbleMenuIcon()
    {
        QNChatMessage* bubble = receivedFileRow();
        if (!bubble) {
            return {};
        }
        bubble->slot_menuBtnClicked();
        return choosing(shownMenu(), QStringLiteral("Delete"), calls(QStringLiteral("transmissionDetele")));
    }

    Opened openSaveAs()
    {
        QNChatMessage* bubble = receivedFileRow();
        if (!bubble) {
            return {};
        }
        bubble->slot_saveAsAction();
        const QPointer<QWidget> dialog = QApplication::activeModalWidget();
        const QString saved = home(QStringLiteral("saved.txt"));
        // The copy runs off the GUI thread.
        return {dialog, [dialog, saved] { answerFileDialog(dialog, saved, false); },
                [saved] {
                    // Whether a copy was started: it has then ended.
                    QThreadPool::globalInstance()->waitForDone(kWaitMs);
                    return QFileInfo::exists(saved);
                }};
    }

    Opened openSaveAsWarning()
    {
        QNChatMessage* bubble = receivedFileRow();
        if (!bubble) {
            return {};
        }
        bubble->slot_saveAsAction();
        answerFileDialog(QApplication::activeModalWidget(), home(QStringLiteral("missing/x.txt")), false);
        // The warning comes once the copy, off the GUI thread, failed; without it, the case sees no box.
        static_cast<void>(
            QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, kWaitMs));
        const QPointer<QWidget> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return {box, [box] { static_cast<QDialog*>(box.data())->done(0); }, {}};
    }

    // The drop into a folder of a file dragged out of the row.
    Opened openBubbleDrag()
    {
        QNChatMessage* bubble = receivedFileRow();
        if (!bubble) {
            return {};
        }
        const auto drag = [bubble] {
            const QPoint inside = bubble->m_frameLeftRect.center();
            QTest::mousePress(bubble, Qt::LeftButton, {}, inside);
            QMouseEvent move(QEvent::MouseMove, inside + QPoint(1, 0), bubble->mapToGlobal(inside), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(bubble, &move);
        };
        return {bubble, drag, [] { return !qelu_file_manager::HostHooks::pasteCalls().isEmpty(); }};
    }

    Opened openMoreMenu()
    {
        TransmissionRecordWidget* panel = m_view->panel();
        panel->findChild<QAbstractButton*>()->click();
        return choosing(shownMenu(), QStringLiteral("Clear history"),
                        [panel = QPointer<TransmissionRecordWidget>(panel)] {
                            return panel && panel->findChild<ClearRecordTipDialog*>();
                        });
    }

    Opened openClearQuestion()
    {
        m_view->panel()->slot_clearRecordsAction();
        const QPointer<QWidget> question = qobject_cast<ClearRecordTipDialog*>(QApplication::activeModalWidget());
        return {question, [question] { static_cast<QDialog*>(question.data())->accept(); },
                calls(QStringLiteral("transmissionDetele"))};
    }

    Opened openFileDialog()
    {
        const QString file = fileOnClipboard();
        m_view->panel()->slot_selectFileToolBtn();
        const QPointer<QWidget> dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return {dialog, [dialog, file] { answerFileDialog(dialog, file, true); }, calls(QStringLiteral("uploadFile"))};
    }

    Opened openTextBoxMenu()
    {
        fileOnClipboard();
        emit m_view->panel()->findChild<CustomTextEdit*>()->customContextMenuRequested(QPoint(5, 5));
        return choosing(shownMenu(), QStringLiteral("Paste"), calls(QStringLiteral("uploadFile")));
    }

    Opened openAlbumMenu()
    {
        MobileAlbumView* album = listedAlbum();
        return choosing(album ? albumItemMenu(album) : nullptr, QStringLiteral("Delete"),
                        calls(QStringLiteral("deleteFile")));
    }

    Opened openAlbumPasteMenu()
    {
        MobileAlbumView* album = listedAlbum();
        if (!album) {
            return {};
        }
        fileOnClipboard();
        const QWidget* viewport = album->view()->viewport();
        emit album->view()->customContextMenuRequested(QPoint(viewport->width() - 20, viewport->height() - 20));
        return choosing(shownMenu(), QStringLiteral("Paste"), calls(QStringLiteral("uploadFile")));
    }

    Opened openOpenWith()
    {
        const QPointer<PhoneOpenWithDialog> dialog = openWithDialog(listedAlbum());
        return {dialog.data(), [dialog] { emit dialog->sig_startOpen(kPhoneFile, QString()); },
                calls(QStringLiteral("openFile"))};
    }

    // "Add other programs" of the open-with dialog, answered with a program.
    Opened openOtherProgramChooser()
    {
        PhoneOpenWithDialog* dialog = openWithDialog(listedAlbum());
        if (!dialog) {
            return {};
        }
        dialog->findChild<Zarn::Widget::YvCommandLinkButton*>()->click();
        const QPointer<QWidget> chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return {chooser, [chooser] { answerFileDialog(chooser, QStringLiteral("/bin/cat"), true); },
                [] { return QFileInfo::exists(CustomOpenEntry::pathFor(QStringLiteral("image/jpeg"))); }};
    }

    Opened openPendingOpenQuestion()
    {
        MobileAlbumView* album = listedAlbum();
        if (!album || !pendingOpen(album)) {
            return {};
        }
        // A listing page ends the busy state, not the pending open.
        album->initModel({});
        triggerAlbumEntry(album, QStringLiteral("Open"));
        const QPointer<QWidget> question = qobject_cast<WaitOpeningFileDialog*>(QApplication::activeModalWidget());
        return {question, [question] { buttonNamed(question, QStringLiteral("stop load"))->click(); },
                calls(QStringLiteral("openFile"))};
    }

    Opened openOpeningNotice()
    {
        MobileAlbumView* album = listedAlbum();
        if (!album || !pendingOpen(album)) {
            return {};
        }
        const QPointer<QWidget> notice = album->findChild<OpeningWidget*>();
        return {notice, [notice] { notice->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click(); },
                calls(QStringLiteral("cancelDownload"))};
    }

    // The download into a folder of a phone file dragged out of the page.
    Opened openAlbumDrag()
    {
        MobileAlbumView* album = listedAlbum();
        if (!album) {
            return {};
        }
        MobileAlbumListView* list = album->view();
        const auto drag = [list, start = itemCentre(album)] {
            QMouseEvent press(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &press);
            QMouseEvent move(QEvent::MouseMove, start + QPoint(30, 30), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &move);
        };
        return {list, drag, calls(QStringLiteral("downloadFile"))};
    }

    Opened openCategoryMenu()
    {
        fileOnClipboard();
        auto* list = m_view->categoryPage()->findChild<QListView*>();
        const QWidget* viewport = list->viewport();
        emit list->customContextMenuRequested(QPoint(viewport->width() - 20, viewport->height() - 20));
        return choosing(shownMenu(), QStringLiteral("Paste"), calls(QStringLiteral("uploadFile")));
    }

    Opened openDisconnectQuestion()
    {
        const QPointer<QWidget> question = disconnectQuestion();
        return {question,
                [question] { question->findChild<QPushButton*>(QStringLiteral("disconnectButton"))->click(); },
                calls(QStringLiteral("interrupt"))};
    }

    // "Disconnecting..." while the daemon ends the session the user asked to end.
    Opened openDisconnecting()
    {
        DisconnectWidget* question = disconnectQuestion();
        if (!question) {
            return {};
        }
        question->findChild<QPushButton*>(QStringLiteral("disconnectButton"))->click();
        QPointer<QWidget> waiting;
        for (QWidget* window : shownWindows()) {
            if (qobject_cast<Zarn::Widget::YvDialog*>(window) &&
                window->findChild<QLabel*>(QStringLiteral("disconnectingLabel"))) {
                waiting = window;
            }
        }
        return {waiting, [waiting] { waiting->close(); }, {}};
    }

    // The pairing page's connection request, whose answer does nothing.
    Opened openConnectionRequest()
    {
        m_view->view.widget()->findChild<UnconnectPhoneWidget*>()->slotConnectionConfirm();
        const QPointer<QWidget> request = QApplication::activeModalWidget();
        return {request, [request] { buttonNamed(request, QStringLiteral("Connect"))->click(); }, {}};
    }

    // One window of the table: how it is opened, the endings that take away what it acts on, whether it is a drag.
    struct Item
    {
        const char* name;
        Opened (TestPhoneplaceSessionEnd::*open)();
        QStringList endings;
        bool drag = false;
    };

    static const QList<Item>& items()
    {
        using T = TestPhoneplaceSessionEnd;
        static const QList<Item> table = {
            {"bubble menu", &T::openBubbleMenu, kRowEndings},
            {"bubble menu icon", &T::openBubbleMenuIcon, kRowEndings},
            {"save as", &T::openSaveAs, kRowEndings},
            {"save as warning", &T::openSaveAsWarning, kRowEndings},
            {"bubble drag", &T::openBubbleDrag, kRowEndings, true},
            {"more menu", &T::openMoreMenu, kSessionEndings},
            {"clear question", &T::openClearQuestion, kSessionEndings},
            {"file dialog", &T::openFileDialog, kSessionEndings},
            {"text box menu", &T::openTextBoxMenu, kSessionEndings},
            {"album menu", &T::openAlbumMenu, kPageEndings},
            {"album paste menu", &T::openAlbumPasteMenu, kPageEndings},
            {"open with", &T::openOpenWith, kPageEndings},
            {"other program chooser", &T::openOtherProgramChooser, kPageEndings},
            {"pending open question", &T::openPendingOpenQuestion, kPageEndings},
            {"opening notice", &T::openOpeningNotice, kPageEndings},
            {"album drag", &T::openAlbumDrag, kPageEndings, true},
            {"category menu", &T::openCategoryMenu, kSessionEndings},
            {"disconnect question", &T::openDisconnectQuestion, kSessionEndings},
            {"disconnecting", &T::openDisconnecting, kSessionEndings},
            {"connection request", &T::openConnectionRequest, {kViewClosed}},
        };
        return table;
    }

    static const Item& itemNamed(const QString& name)
    {
        const QList<Item>& table = items();
        return *std::find_if(table.begin(), table.end(), [&name](const Item& item) { return name == item.name; });
    }

    // Ends the session in the way named and waits until the views have heard it.
    bool end(const QString& ending)
    {
        if (ending == kViewClosed) {
            m_view.reset();
            return true;
        }
        bool sent = false;
        if (ending == kInterrupt) {
            sent = m_daemon.emitInterrupt(0, QString(), 0);
        } else if (ending == kHeartbeatLost) {
            // As the daemon does: the lost heartbeat, then the end of the session.
            sent = m_daemon.emitTransferResult(0, QString(), kHeartbeatLost, 0, 0, 0, 0) &&
                   m_daemon.emitInterrupt(0, QString(), 0);
        } else if (ending == kRowDeleted) {
            sent = m_daemon.emitTransferResult(0, QString(), kRowDeleted, 0, kRowTaskId, 0, 0);
        } else if (ending == kStatusBroadcast) {
            sent = m_daemon.emitCurrentStatus(4, kPhoneName, QStringLiteral("acc"), 0);
        } else if (ending == kClearedElsewhere) {
            m_other->panel()->slot_clearRecordsAction();
            auto* question = m_other->panel()->findChild<ClearRecordTipDialog*>();
            sent = question != nullptr;
            if (question) {
                question->accept();
            }
        }
        return sent && m_host.passBarrier();
    }

    static bool shown(const QPointer<QWidget>& window) { return window && window->isVisible(); }

    // Ends the session (unless the ending is none) while the window is open, then makes the user's choice in it.
    void chooseAfter(const QString& ending, const Opened& opened)
    {
        if (ending != kNoEnd) {
            QVERIFY(end(ending));
            QVERIFY2(!shown(opened.window), "still open after the session ended");
        }
        QVERIFY(m_daemon.clear());
        if (opened.window) {
            opened.choose();
        }
    }

    // Starts the drag; the session ends (unless the ending is none) while it runs, and the drop into a folder comes
    // after.
    void dropAfter(const QString& ending, const Opened& opened)
    {
        const QString folder = home(QStringLiteral("Drop here"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(m_daemon.clear());
        bool ended = true;
        bool gone = true;
        const auto endWhileDragging = [&] {
            if (ending != kNoEnd) {
                ended = end(ending) && m_daemon.clear();
                gone = !shown(opened.window);
            }
        };
        Zarn::TestHooks::scriptFileDrag(
            Zarn::TestHooks::ScriptedDrag{QUrl::fromLocalFile(folder), Qt::CopyAction, endWhileDragging});
        opened.choose();
        QVERIFY(ended);
        QVERIFY2(gone, "the source still shown after the session ended");
    }

private slots:
    void initTestCase()
    {
        PairingFixture::setUp(QStringLiteral("[phoneview]\ndisconnectWaitMs=60000\nthumbnailRequestIntervalMs=20\n"));
        QVERIFY(m_daemon.start());
        QVERIFY(m_host.start());
        QVERIFY(Utils::instance()->createTable(QStringLiteral("pairdesk_record")));
    }

    void init()
    {
        QVERIFY(m_daemon.reset());
        m_host.cdTo.clear();
        qelu_file_manager::HostHooks::clearPasteCalls();
        QFile::remove(home(QStringLiteral("saved.txt")));
        QFile::remove(CustomOpenEntry::pathFor(QStringLiteral("image/jpeg")));
        QVERIFY(storeReceivedFile());
    }

    void cleanup()
    {
        Zarn::TestHooks::scriptFileDrag(std::nullopt);
        m_view.reset();
        m_other.reset();
        QApplication::clipboard()->clear();
        QTRY_VERIFY(shownWindows().isEmpty());
    }

    void windowsCloseWithTheSession_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("ending");
        for (const Item& item : items()) {
            for (const QString& ending : QStringList{kNoEnd} + item.endings) {
                QTest::addRow("%s, %s", qPrintable(item.name), qPrintable(ending)) << item.name << ending;
            }
        }
    }

    void windowsCloseWithTheSession()
    {
        QFETCH(QString, item);
        QFETCH(QString, ending);
        const Item& tried = itemNamed(item);
        QVERIFY(connectViews(ending == kClearedElsewhere));
        const Opened opened = (this->*tried.open)();
        QVERIFY2(shown(opened.window), "it did not open");
        DeferredDeletes held;
        held.hold(opened.window);
        if (tried.drag) {
            dropAfter(ending, opened);
        } else {
            chooseAfter(ending, opened);
        }
        if (QTest::currentTestFailed()) {
            return;
        }
        QCoreApplication::processEvents();
        if (opened.effect) {
            QCOMPARE(opened.effect(), ending == kNoEnd);
        }
    }

    // A view closed while connected, then the session ends, then a new view: it is not connected.
    void closedViewLeavesNoConnection()
    {
        QVERIFY(connectViews(false));
        QVERIFY(YvfmPhoneView::queryloadPluginMenuStatus());
        m_view.reset();
        QVERIFY(m_daemon.emitInterrupt(0, QString(), 0));
        QVERIFY(m_host.passBarrier());
        QVERIFY(!YvfmPhoneView::queryloadPluginMenuStatus());

        ShownView fresh;
        m_host.cdTo.clear();
        QVERIFY(fresh.view.setRootUrl(YvUrl(kRoot + kAlbum)));
        QCOMPARE(fresh.view.rootUrl(), YvUrl(kRoot));
        QCOMPARE(m_host.cdTo, QStringList{kRoot});
        QVERIFY(m_daemon.emitCurrentStatus(1, PairingFixture::kPairingText, QString(),
                                           PairingFixture::newestStatusContext(m_daemon)));
        QTRY_COMPARE(fresh.page(), 0);
        // A queued upload makes no waiting row while no phone is connected.
        QVERIFY(m_daemon.emitTransferResult(0, home(QStringLiteral("Downloads/a.txt")), QStringLiteral("120000"), 1, 5,
                                            0, 0));
        QVERIFY(m_host.passBarrier());
        QCOMPARE(fresh.panel()->listCount(), 0);
    }
};

QTEST_MAIN(TestPhoneplaceSessionEnd)
#include "tst_phoneplace_session_end.moc"
