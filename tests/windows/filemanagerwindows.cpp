// The phone place's windows: the pairing page and its dialogs, the root page, the opening and disconnect dialogs,
// and the history panel with rows of every kind.
#include "album/mobilealbumlistview.h"
#include "album/mobilealbumview.h"
#include "common/openingwidget.h"
#include "common/waitopeningfiledialog.h"
#include "fakedaemon.h"
#include "history/clearrecordtipdialog.h"
#include "history/customtextedit.h"
#include "history/mylabel.h"
#include "history/qnchatmessage.h"
#include "history/transmissionrecordwidget.h"
#include "pairingfixture.h"
#include "phoneopenwithdialog.h"
#include "phoneplace/disconnectwidget.h"
#include "phoneplace/loadingwidget.h"
#include "phoneplace/logindialog.h"
#include "phoneplace/phoneview.h"
#include "phoneplace/unconnectphonewidget.h"
#include "phoneplace/yvfmphoneview.h"
#include "transmissiondatainfo.h"
#include "windowcases.h"

#include "zarn/widget/yvcommandlinkbutton.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace WindowFixture;

namespace {

// Started by the first case that needs it, stopped by finishWindowCases.
std::unique_ptr<FakeDaemon>& fakeDaemon()
{
    // Empty until daemon() fills it. It is handed out by reference so that finishWindowCases can
    // empty it again; otherwise the daemon would last until static objects are destroyed, after
    // main has returned.
    static std::unique_ptr<FakeDaemon> fake;
    return fake;
}

FakeDaemon& daemon()
{
    // A second call finds the daemon running and returns the same one. After finishWindowCases a
    // call would start a new one.
    if (!fakeDaemon()) {
        fakeDaemon() = std::make_unique<FakeDaemon>();
        fakeDaemon()->start();
    }
    return *fakeDaemon();
}

// A pairing page whose status requests the daemon answers (no daemon restart takes the dialog to its loading page).
UnconnectPhoneWidget* startPage(OpenedWindows& opened, const QSize& size)
{
    // Called for its effect: the daemon must be running before the page is made, or the page's
    // first status requests would go unanswered.
    daemon();
    auto* page = opened.show(new UnconnectPhoneWidget);
    page->resize(size);
    return page;
}

// The connection request as it opens: its countdown held at its first second, however long the check takes to look.
void connectionRequest(OpenedWindows& opened)
{
    startPage(opened, QSize(900, 600))->slotConnectionConfirm();
    // The request's window is not returned by the slot, so the timers are sought in every
    // top-level window. Going by object name leaves other timers running. With the countdown
    // stopped before the event loop runs again, the button stays at "Cancel (30s)", which
    // shownTexts expects.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QTimer* countdown : window->findChildren<QTimer*>(QStringLiteral("countdownTimer"))) {
            countdown->stop();
        }
    }
}

// The dialog alone: its start page stays hidden.
LoginDialog* pairingDialog(OpenedWindows& opened)
{
    daemon();
    // The page is kept without being shown, and its button's slot called directly. The dialog that
    // opens is then found by its type, and the cases switch it to the page they want.
    opened.keep(new UnconnectPhoneWidget)->slotConnectBtnclicked();
    return topLevel<LoginDialog>();
}

// The width is the caller's, to see the page wide at 700 and narrow at 420; the height stays 500.
PhoneView* rootPage(OpenedWindows& opened, int width, const QString& phoneName = kPhoneName)
{
    auto* page = opened.show(new PhoneView);
    page->setPhoneInfo(phoneName);
    page->setSameTesselIdFlag(true);
    page->resize(width, 500);
    return page;
}

// When the rows were recorded: a fixed moment long past, whatever the clock says (rows shown as of a date).
qint64 recordedAt()
{
    // The date is read in the local time zone, so the rows say 18:11 wherever this runs, while the
    // number of seconds differs from zone to zone.
    return QDateTime(QDate(2024, 5, 14), QTime(18, 11)).toSecsSinceEpoch();
}

TransmissionDataInfo record(const QString& type, const QString& info, const QString& status, int percent)
{
    // Shared by all records of a run and raised before use, so the first task is "101" and no two
    // rows have the same id, even across panels.
    static int task = 100;
    TransmissionDataInfo data;
    data.Type = type;
    data.Info = info;
    data.Time = QString::number(recordedAt());
    data.Status = status;
    data.Percent = percent;
    // 3 MiB, or 3145728 bytes, for any kind of row: the size does not follow the file named in
    // info.
    data.Size = 3 * 1024 * 1024;
    data.TaskId = QString::number(++task);
    return data;
}

// Rows of every kind and state, from both sides.
void fillHistory(TransmissionRecordWidget* panel)
{
    // A panel inside a connected view may already hold rows of its own; clearing them first gives
    // both callers the same history.
    panel->clearListWidget();
    const QString text = QStringLiteral("Please send me the signed contract before the meeting, and the slides about "
                                        "transportation infrastructure as well");
    panel->handleComputerSendToPhoneFromDB(record(QStringLiteral("TEXT"), text, QStringLiteral("SUCCEED"), 100));
    // Rows from the phone have an empty status and 0 percent; those from the computer carry the
    // status and progress they are to show. The text is a web address without a scheme.
    panel->handlePhoneSendToComputerFromDB(
        record(QStringLiteral("TEXT"), QStringLiteral("www.example.com/a/b"), QString(), 0));
    panel->handleComputerSendToPhoneFromDB(
        record(QStringLiteral("FILE"), file(kLongFileName), QStringLiteral("SENDING"), 40));
    panel->handlePhoneSendToComputerFromDB(
        record(QStringLiteral("FILE"), file(QStringLiteral("card.txt")), QString(), 0));
    panel->handleComputerSendToPhoneFromDB(
        record(QStringLiteral("IMAGE"), picture(QStringLiteral("beach.png")), QStringLiteral("SUCCEED"), 100));
    panel->handleComputerSendToPhoneFromDB(record(QStringLiteral("FILES"), folder(), QStringLiteral("PAUSE"), 30));
    panel->handleComputerSendToPhoneFromDB(
        record(QStringLiteral("FILE"), file(QStringLiteral("plan.odt")), QStringLiteral("FAILED"), 10));
    panel->handleComputerSendToPhoneFromDB(
        record(QStringLiteral("VIDEO"), file(QStringLiteral("clip.mp4")), QStringLiteral("WAIT"), 0));
    // Every byte left, the phone yet to confirm; a batch that failed.
    panel->handleComputerSendToPhoneFromDB(
        record(QStringLiteral("FILE"), file(QStringLiteral("slides.pdf")), QStringLiteral("SENDING"), 100));
    // A batch whose info names a single file, against the batches above and below that name a
    // folder.
    panel->handleComputerSendToPhoneFromDB(
        record(QStringLiteral("FILES"), file(QStringLiteral("minutes.txt")), QStringLiteral("FAILED"), 60));
    // A batch of a folder as a restart of the daemon leaves it: its record still holds the folder.
    panel->handleComputerSendToPhoneFromDB(record(QStringLiteral("FILES"), folder(), QStringLiteral("FAIL"), 40));
}

void historyPanel(OpenedWindows& opened, int width)
{
    // Here the panel is a window of its own, so topLevel can find it; inside a phone view it is a
    // child and has to be sought there.
    auto* panel = opened.show(new TransmissionRecordWidget);
    panel->resize(width, 700);
    fillHistory(panel);
}

// A phone view as the host shows it, connected to a phone on its root page.
YvfmPhoneView* connectedView(OpenedWindows& opened)
{
    // What earlier cases left in the shared daemon goes before the view is made, so that the
    // newest status context read below belongs to this view and not to an older one.
    daemon().clear();
    auto* view = opened.keep(new YvfmPhoneView);
    view->widget()->resize(1000, 640);
    view->widget()->show();
    // Stands in for the daemon reporting a connected phone. The context ties the report to the
    // view's own request, so the view must have been made before this.
    daemon().emitCurrentStatus(4, kPhoneName, QStringLiteral("acc"), PairingFixture::newestStatusContext(daemon()));
    auto* stack = view->widget()->findChild<QStackedWidget*>();
    // The report arrives through the event loop, so the page changes some time after the call
    // above; the wait keeps events running and ends as soon as page 1 is up. After 5 seconds it
    // gives a warning and goes on, so a case can continue on the wrong page with just that line to
    // tell why.
    if (!QTest::qWaitFor([stack] { return stack->currentIndex() == 1; }, 5000)) {
        qWarning("the phone view did not show its connected page");
    }
    return view;
}

// The open-with dialog once its rows are all made: it makes them a turn at a time, later on a busy machine.
void openWithDialog(OpenedWindows& opened)
{
    auto* dialog = opened.show(new PhoneOpenWithDialog(file(kLongFileName)));
    // The spy must be attached before events run again, as it does not see a signal sent earlier.
    // The wait below then runs the event loop, for up to 20 seconds, while the rows are made.
    QSignalSpy filled(dialog, &PhoneOpenWithDialog::listsFilled);
    if (!filled.wait(20000)) {
        qWarning("the open-with dialog did not fill its lists");
    }
}

// The view with its history panel opened by its side handle.
void viewWithHistory(OpenedWindows& opened)
{
    YvfmPhoneView* view = connectedView(opened);
    auto* panel = view->widget()->findChild<TransmissionRecordWidget*>();
    // The handle is pressed only if the panel is hidden, so a panel that is already open is left
    // as it is. isHidden asks about the panel itself, not about whether its parents are on screen.
    // The signal is sent directly in place of a mouse press, from the first MyLabel found in the
    // view.
    if (panel->isHidden()) {
        emit view->widget()->findChild<MyLabel*>()->sig_mouseLeftPress();
    }
    // Filled after the panel has opened, so that rows it put there on opening are replaced too.
    fillHistory(panel);
}

// An album page of documents as the phone lists them: a date splitter, long names, types the theme may lack.
MobileAlbumView* documentsAlbum(OpenedWindows& opened)
{
    const auto item = [](const QString& name) {
        return ItemInfo{name, QString(), QStringLiteral("doc"), QStringLiteral("/Documents/") + name};
    };
    auto* page = opened.keep(new MobileAlbumView);
    // The splitter is an item of the model like the documents, so it takes row 0 and the documents
    // are rows 1 to 6.
    page->initModel({ItemInfo{QStringLiteral("Earlier"), QStringLiteral("splitter"), QString(), QString()},
                     item(kLongFileName), item(QStringLiteral("plan.odt")), item(QStringLiteral("notes.txt")),
                     item(QStringLiteral("README")), item(QStringLiteral("budget.xlsx")),
                     item(QStringLiteral("the first words of a long name then more and more words ending.pdf"))});
    page->resize(800, 500);
    page->show();
    return page;
}

// Two documents selected: their tiles show the check mark.
void documentsSelected(OpenedWindows& opened)
{
    MobileAlbumListView* list = documentsAlbum(opened)->view();
    // Rows 1 and 3 are the long name and notes.txt; row 0 is the date splitter. Select adds to the
    // selection, whereas ClearAndSelect would leave row 3 alone selected.
    for (int row : {1, 3}) {
        list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
    }
}

void missingFileNotice(OpenedWindows& opened)
{
    auto* bubble = opened.show(new QNChatMessage);
    bubble->setFixedWidth(400);
    bubble->m_msgType = QNChatMessage::Msg_File;
    // The bubble's clock stands at the moment of the message itself, so its time label does not
    // change with the day of the run. It is set before setText, which brings in the time.
    bubble->setClock([] { return recordedAt(); });
    bubble->setText(file(QStringLiteral("gone.txt")), QString::number(recordedAt()),
                    bubble->fontRect(file(QStringLiteral("gone.txt"))), QNChatMessage::User_Me);
    // The notice is asked for outright, not brought about by trying to open the file.
    bubble->showFileNotExistTips();
}

} // namespace

void finishWindowCases()
{
    // Does nothing if no case needed the daemon. It belongs after the last case, since the views
    // made by the cases talk to it.
    fakeDaemon().reset();
}

QStringList windowTranslations(const QLocale& locale)
{
    return pluginTranslations(locale);
}

const QList<WindowCase>& windowCases()
{
    static const QList<WindowCase> cases{
        {"pairing/start page", [](OpenedWindows& o) { startPage(o, QSize(860, 550)); }},
        {"pairing/start page large", [](OpenedWindows& o) { startPage(o, QSize(1400, 900)); }},
        {"pairing/download dialog",
         [](OpenedWindows& o) {
             startPage(o, QSize(900, 600))
                 ->findChild<Zarn::Widget::YvCommandLinkButton*>(QStringLiteral("downloadLink"))
                 ->click();
         }},
        {"pairing/connection request", connectionRequest},
        {"pairing/loading", [](OpenedWindows& o) { pairingDialog(o); }},
        {"pairing/QR code",
         [](OpenedWindows& o) {
             pairingDialog(o)->setQRcodeInfo(QStringLiteral("pv=13&host=h&code=Ab3x&ip=10.0.0.2"));
         }},
        {"pairing/connecting", [](OpenedWindows& o) { pairingDialog(o)->setSpinnerStart(); }},
        {"pairing/failed", [](OpenedWindows& o) { pairingDialog(o)->setDisplayFailedWidget(); }},
        {"pairing/network error", [](OpenedWindows& o) { pairingDialog(o)->setNetErrorWidget(); }},
        {"phone/loading", [](OpenedWindows& o) { o.show(new LoadingWidget); }},
        {"phone/root page", [](OpenedWindows& o) { rootPage(o, 700); }},
        {"phone/root page narrow", [](OpenedWindows& o) { rootPage(o, 420); }},
        {"phone/disconnect", [](OpenedWindows& o) { o.show(new DisconnectWidget(true)); }},
        {"phone/disconnect while sending", [](OpenedWindows& o) { o.show(new DisconnectWidget(false)); }},
        {"phone/opening", [](OpenedWindows& o) { o.show(new OpeningWidget); }},
        {"phone/wait for opening", [](OpenedWindows& o) { o.show(new WaitOpeningFileDialog(kLongFileName)); }},
        {"phone/wait for opening, blank name",
         [](OpenedWindows& o) { o.show(new WaitOpeningFileDialog(QStringLiteral("/Documents/   "))); }},
        {"phone/connected", [](OpenedWindows& o) { connectedView(o); }},
        {"phone/photos",
         [](OpenedWindows& o) {
             // The page is chosen by its translated name, so the word is looked up in the view's
             // own context; a plain "Photos" would fit just the untranslated run. Without a
             // translation the lookup gives back "Photos" itself.
             connectedView(o)->slot_go_widget(QCoreApplication::translate("YvfmPhoneView", "Photos"));
         }},
        {"phone/history", [](OpenedWindows& o) { viewWithHistory(o); }},
        {"album/documents", [](OpenedWindows& o) { documentsAlbum(o); }},
        {"album/documents selected", [](OpenedWindows& o) { documentsSelected(o); }},
        {"phone/disconnecting", [](OpenedWindows& o) { connectedView(o)->showDisconnectingDialog(); }},
        {"phone/open with", [](OpenedWindows& o) { openWithDialog(o); }},
        {"history/clear", [](OpenedWindows& o) { o.show(new ClearRecordTipDialog); }},
        {"history/missing file", [](OpenedWindows& o) { missingFileNotice(o); }},
        {"history/panel", [](OpenedWindows& o) { historyPanel(o, 332); }},
        {"history/panel narrow", [](OpenedWindows& o) { historyPanel(o, 220); }},
        {"phone/root page menu", [](OpenedWindows& o) { rootPage(o, 700)->contextMenu(QPoint(650, 400)); }},
        {"history/input menu",
         [](OpenedWindows& o) {
             historyPanel(o, 332);
             // The panel made just above is found again by type, as historyPanel does not return
             // it. The menu is then requested by sending the input's own signal, with a point
             // inside the input.
             auto* input = topLevel<TransmissionRecordWidget>()->findChild<CustomTextEdit*>();
             emit input->customContextMenuRequested(QPoint(5, 5));
         }},
        {"names/apostrophe root page", [](OpenedWindows& o) { rootPage(o, 700, kApostropheName); }},
        {"names/Arabic root page", [](OpenedWindows& o) { rootPage(o, 420, kArabicName); }},
    };
    return cases;
}

bool windowsStandAlone()
{
    return false;
}

// A case may have several entries, one for each text to be found: the connection request has its
// explanation and its button. The button reads 30 seconds because connectionRequest stops the
// countdown at its start.
const QList<ShownText>& shownTexts()
{
    static const QList<ShownText> texts{
        {"pairing/connection request",
         QStringLiteral("Once connected, the computer can access the photos and files on your phone"),
         QStringLiteral("连接后，电脑将可以访问手机上的照片和文件")},
        {"pairing/connection request", QStringLiteral("Cancel (30s)"), QStringLiteral("取消（30秒）")},
        {"history/panel", QStringLiteral("Type your text and click Send (Enter)"),
         QStringLiteral("输入文字，点击发送（Enter）")},
        {"phone/disconnecting", QStringLiteral("Disconnecting..."), QStringLiteral("正在断开连接\u2026\u2026")},
    };
    return texts;
}
