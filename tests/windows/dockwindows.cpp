// The dock's windows: prompts, the applet's menu, notices and pop-ups, authorisation, and both sides of fast
// transfer, opened through the applet where it opens them.
#include "basetransferdialog.h"
#include "deviceinfowidget.h"
#include "dockappletprobe.h"
#include "ftrecvtip.h"
#include "pairdeskwidget.h"
#include "promptwidget.h"
#include "windowcases.h"
#include "zidedurededereceivewidget.h"

#include <QAbstractButton>
#include <QDir>
#include <QListWidget>
#include <QMenu>

using namespace WindowFixture;

namespace {

// An applet with a phone connected and its connection notice closed.
PairdeskWidget* connectedApplet(OpenedWindows& opened, const QString& phoneName = kPhoneName)
{
    // The applet itself is handed over with keep rather than show: what these cases look at is the
    // windows it opens, not the applet.
    auto* applet = opened.keep(new PairdeskWidget);
    applet->slotConnectSuccess(phoneName, QStringLiteral("acc-1"), 0);
    // Connecting raises a notice that would sit beside whatever the caller opens next, so it is
    // closed here. topLevelWidgets returns a list of its own, which closing a window during the
    // walk does not disturb.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The match goes by class name as text, so the dialog's header is not needed. If the class
        // were renamed this would still compile, match nothing and leave the notice up.
        if (widget->inherits("ConnectSuccessDialog")) {
            widget->close();
        }
    }
    return applet;
}

// Computers and phones, every third one remote; the first has a long name.
QString deviceList(int count)
{
    // Entry i takes the name at i % 6, so a seventh device would carry the first name again. The
    // type follows parity alone, whatever the name says. For a count of 4: H0 is a remote pc_nexo,
    // H1 a phone, H2 a pc_nexo, H3 a remote phone called "Studio computer".
    const QStringList names{kPeerName,
                            QStringLiteral("Tablet"),
                            kApostropheName,
                            QStringLiteral("Studio computer"),
                            QStringLiteral("Phone"),
                            QStringLiteral("Printer room")};
    QStringList entries;
    for (int i = 0; i < count; ++i) {
        // The number fills %1 first; the remaining three places are filled in a single call, so a
        // percent sign inside a name is not taken for a place. Names go in without JSON escaping:
        // an apostrophe is fine, but a double quote or a backslash would break the entry. The last
        // value stands without quotes because it is a JSON boolean, not text.
        entries.append(QStringLiteral(R"({"devHostId": "H%1", "devName": "%2", "devType": "%3", "n2nConnection": %4})")
                           .arg(i)
                           .arg(names.at(i % names.size()), i % 2 ? QStringLiteral("phone") : QStringLiteral("pc_nexo"),
                                i % 3 == 0 ? QStringLiteral("true") : QStringLiteral("false")));
    }
    // A count of 0 gives "[]", the same text the case without devices passes by hand.
    return QLatin1Char('[') + entries.join(QLatin1String(", ")) + QLatin1Char(']');
}

// The notice connectedApplet would close is the subject here, so the applet is made directly and
// its notice left open.
void connectionNotice(OpenedWindows& opened, const QString& phoneName)
{
    opened.keep(new PairdeskWidget)->slotConnectSuccess(phoneName, QStringLiteral("a"), 0);
}

// The request reaches a fresh applet with no phone connected before it, so no connection notice
// has to be cleared away first.
void connectionAuthorisation(OpenedWindows& opened, const QString& phoneName)
{
    opened.keep(new PairdeskWidget)->slotHandleDifferentTesselIdConnection(phoneName, QStringLiteral("acc-2"));
}

void sending(OpenedWindows& opened, const QString& phoneName)
{
    // The phone's name reaches the window through the connection made first, not through the
    // sending call, which carries just the task, its type, the path and a number.
    connectedApplet(opened, phoneName)
        ->slotSendToPhoneBegin(QStringLiteral("9"), QStringLiteral("FILE"), file(kLongFileName), 1000);
}

// An applet whose send dialog searches for peers to send files to.
PairdeskWidget* sendingApplet(OpenedWindows& opened, const QStringList& files)
{
    // The dialog is not returned. Callers that need it look it up afterwards with
    // topLevel<BaseTransferDialog>(), and feed devices through the applet's slotFastTransDevList.
    auto* applet = opened.keep(new PairdeskWidget);
    applet->slotFastTransShow(files, QStringLiteral("uuid"));
    return applet;
}

// One device row in each state.
void deviceStates(OpenedWindows& opened, const QList<SendStatus>& states)
{
    // The list is made as long as states, since the loop below uses the row number as an index
    // into states. That needs one row for each entry, in the order of the entries: with {Waiting,
    // Sending, Declined}, row 2 is device H2 and ends as Declined.
    sendingApplet(opened, {file(QStringLiteral("notes.txt"))})->slotFastTransDevList(deviceList(states.size()));
    auto* list = topLevel<BaseTransferDialog>()->findChild<QListWidget*>(QStringLiteral("deviceList"));
    for (int row = 0; row < list->count(); ++row) {
        auto* device = qobject_cast<DeviceInfoWidget*>(list->itemWidget(list->item(row)));
        // A row enters Waiting first and its own state second, so none jumps from its initial
        // state straight to an ending such as Failed. Where the wanted state is Waiting itself,
        // the same call is simply made twice.
        device->setCurrentStatus(Waiting);
        device->setCurrentStatus(states.at(row));
    }
}

// Two offers at once: a dozen items from a long-named computer, one from a short-named one.
void offerTips(OpenedWindows& opened, int fileType)
{
    // The expected picture is registered before the first tip opens, by the window's class name
    // and the colour to look for. Pictures passed as pngBase64() go with kThumbnailColour, those
    // passed as picture files with kPictureColour.
    opened.expectPicture("FTRecvTip", kThumbnailColour);
    auto* applet = opened.keep(new PairdeskWidget);
    // The two offers need different ids to stand as two tips. The false asks for an offer to be
    // answered; pastThePlaces passes true to get a window that is already receiving. By the cases
    // that call this, fileType is 0 for photos, 1 for videos, 2 for folders and 3 for files. The
    // second offer leaves its last thumbnail empty.
    applet->slotShowZidedurEdedeReceiverConfirmDialog(1, kPeerName, 12, false, pngBase64(), pngBase64(), fileType);
    applet->slotShowZidedurEdedeReceiverConfirmDialog(2, QStringLiteral("Tablet"), 1, false, pngBase64(), QString(),
                                                      fileType);
}

// offers tips of photos, and the save menu of the lowest tip on the screen opened: where least room is below it.
void openSaveMenu(OpenedWindows& opened, int offers)
{
    opened.expectPicture("FTRecvTip", kThumbnailColour);
    auto* applet = opened.keep(new PairdeskWidget);
    for (int id = 1; id <= offers; ++id) {
        applet->slotShowZidedurEdedeReceiverConfirmDialog(quint64(id), kPeerName, 12, false, pngBase64(), pngBase64(),
                                                          0);
    }
    // Stays null until a visible tip is found, and the click below relies on one being there, so
    // offers must be at least 1.
    FTRecvTip* lowest = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* tip = qobject_cast<FTRecvTip*>(widget);
        // Screen coordinates grow downwards, so the greatest bottom edge is the lowest tip: of
        // bottoms at 300, 500 and 400 the second wins. The geometry is the one with the window
        // frame, and hidden tips are passed over. On a tie the tip found first stays.
        if (tip && tip->isVisible() && (!lowest || tip->frameGeometry().bottom() > lowest->frameGeometry().bottom())) {
            lowest = tip;
        }
    }
    // The menu is opened by clicking the tip's own button, found by its object name, so it is
    // placed by the tip's code and not by a position chosen here.
    lowest->findChild<QAbstractButton*>(QStringLiteral("acceptButton"))->click();
}

// A phone connected with its notice and a text pop-up up, then ten offers: more than a small screen has places for.
void tenOffersBesideNotices(OpenedWindows& opened)
{
    opened.expectPicture("FTRecvTip", kThumbnailColour);
    auto* applet = opened.keep(new PairdeskWidget);
    // connectedApplet would close the notice, so the phone is connected by hand. Notice and pop-up
    // come before the offers and have taken their places by the time the first tip looks for one.
    applet->slotConnectSuccess(kPhoneName, QStringLiteral("acc-1"), 0);
    applet->slotHandleShareTextOK(QStringLiteral("Bring the keys of the storage room."), 0, 1);
    // Odd ids come from the long-named computer, even ones from the tablet, and the id doubles as
    // the item count. id % 4 walks through the four file types: offer 1 is one item of type 1,
    // offer 4 is four items of type 0.
    for (quint64 id = 1; id <= 10; ++id) {
        applet->slotShowZidedurEdedeReceiverConfirmDialog(id, id % 2 ? kPeerName : QStringLiteral("Tablet"), int(id),
                                                          false, pngBase64(), QString(), int(id % 4));
    }
}

// More dialogs than the grid has places for on any screen: receive windows running, offers that come meanwhile.
void pastThePlaces(OpenedWindows& opened, int receives, int offers)
{
    // A run without offers opens no tip, so a picture expected in one would have no window to be
    // found in.
    if (offers > 0) {
        opened.expectPicture("FTRecvTip", kThumbnailColour);
    }
    opened.expectPicture("ZidedurEdedeReceiveWidget", kThumbnailColour);
    auto* applet = opened.keep(new PairdeskWidget);
    // Ids up to receives start receiving at once and the later ones are offers, so the offers
    // arrive while receive windows are already up. With 1 and 10, id 1 receives and ids 2 to 11
    // are offers; with 11 and 0 the eleven windows all receive. Either way eleven dialogs ask for
    // a place.
    for (int id = 1; id <= receives + offers; ++id) {
        applet->slotShowZidedurEdedeReceiverConfirmDialog(quint64(id), id % 2 ? kPeerName : QStringLiteral("Tablet"),
                                                          id, id <= receives, pngBase64(), QString(), id % 4);
    }
}

void receiveWindow(OpenedWindows& opened, ZidedurEdedeReceiveWidgetType type, int count)
{
    opened.expectPicture("ZidedurEdedeReceiveWidget", kThumbnailColour);
    // Made directly, without an applet or an offer, so that the window can be put into an ending
    // at will. The count decides the wording: 1 gives "a file", 12 gives "12 files", as the
    // expected texts below show.
    auto* window =
        opened.keep(new ZidedurEdedeReceiveWidget(QStringLiteral("7"), kPeerName, count, pngBase64(), pngBase64(), 3));
    // An ending is entered from Receiving, as it is in a real transfer, not from the state the
    // constructor leaves. When type is Receiving the second call repeats the first.
    window->setWidgetType(ZidedurEdedeReceiveWidgetType::Receiving);
    window->setWidgetType(type);
}

void prompt(OpenedWindows& opened, PromptType kind)
{
    opened.show(new PromptWidget(kind));
}

} // namespace

// Nothing here outlives a case, unlike the daemon that the phone place's cases share, so there is
// nothing to stop. Both sets of cases define the same functions at global scope, so they have to
// be linked into separate programs.
void finishWindowCases() {}

QStringList windowTranslations(const QLocale& locale)
{
    return pluginTranslations(locale);
}

bool windowsStandAlone()
{
    return true;
}

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. A case's name is also its key: shownTexts repeats it letter for letter, and renaming a
// case means renaming it there too. The functions capture nothing; what a case needs it makes
// itself, through the OpenedWindows it is given.
const QList<WindowCase>& windowCases()
{
    using Type = ZidedurEdedeReceiveWidgetType;
    static const QList<WindowCase> cases{
        {"prompt/save opened documents", [](OpenedWindows& o) { prompt(o, FileSynchronizationAndAachingTips); }},
        {"prompt/reconnecting", [](OpenedWindows& o) { prompt(o, ReconnectReminder); }},
        {"prompt/reconnection failed", [](OpenedWindows& o) { prompt(o, ReconnectPhone); }},
        {"prompt/replace file", [](OpenedWindows& o) { prompt(o, FileReplacement); }},
        {"prompt/not paired", [](OpenedWindows& o) { prompt(o, NoMatched); }},
        {"prompt/no folder access", [](OpenedWindows& o) { prompt(o, NoCatalogAuth); }},
        {"prompt/no upload access", [](OpenedWindows& o) { prompt(o, NoUploadFileAuth); }},
        {"prompt/empty folder", [](OpenedWindows& o) { prompt(o, NoEmptyFolder); }},
        {"applet/menu",
         [](OpenedWindows& o) { DockAppletProbe::menuOf(*connectedApplet(o))->popup(QPoint(200, 200)); }},
        {"applet/connection notice", [](OpenedWindows& o) { connectionNotice(o, kPhoneName); }},
        {"applet/phone dialog", [](OpenedWindows& o) { connectedApplet(o)->slotPhoneMenuTriggered(); }},
        {"applet/discovery settings", [](OpenedWindows& o) { o.keep(new PairdeskWidget)->slotSettingDialog(); }},
        {"applet/sending", [](OpenedWindows& o) { sending(o, kPhoneName); }},
        {"applet/sending finished",
         [](OpenedWindows& o) {
             PairdeskWidget* applet = connectedApplet(o);
             applet->slotSendToPhoneBegin(QStringLiteral("9"), QStringLiteral("FILE"), file(kLongFileName), 1000);
             // Ends the task begun just above: the number 9 here is the "9" given there as text.
             applet->slotSendToPhoneSuccess(9);
         }},
        {"applet/text pop-up",
         [](OpenedWindows& o) {
             // The sentence ends in a space so that its three copies run on as one long paragraph.
             connectedApplet(o)->slotHandleShareTextOK(
                 QStringLiteral("The meeting moves to Thursday at ten; bring the printed agenda and the keys of the "
                                "storage room, which the caretaker needs back before noon. ")
                     .repeated(3),
                 0, 1);
         }},
        {"applet/picture pop-up",
         [](OpenedWindows& o) {
             o.expectPicture("ImageRelayWidget", kPictureColour);
             connectedApplet(o)->slotHandlePictureOK(picture(QStringLiteral("sunset.png")), 0, 1);
         }},
        {"applet/document pop-up",
         [](OpenedWindows& o) { connectedApplet(o)->slotHandleDocumentOK(file(kLongFileName), 0, 1); }},
        {"applet/connection notice and text pop-up",
         [](OpenedWindows& o) {
             // Made by hand because connectedApplet would close the very notice that has to stand
             // beside the pop-up.
             auto* applet = o.keep(new PairdeskWidget);
             applet->slotConnectSuccess(kPhoneName, QStringLiteral("acc-1"), 0);
             applet->slotHandleShareTextOK(QStringLiteral("Bring the keys of the storage room."), 0, 1);
         }},
        {"applet/connection authorisation", [](OpenedWindows& o) { connectionAuthorisation(o, kPhoneName); }},
        {"applet/access authorisation",
         [](OpenedWindows& o) { connectedApplet(o)->slotHandleComputerAccessAuthApply(); }},
        {"applet/access notice",
         [](OpenedWindows& o) {
             // A deep path below the home directory. The text expected for this case starts at
             // /Documents, so the notice has to leave the home directory out.
             connectedApplet(o)->slotHandleComputerAccess(
                 QDir::homePath() + QStringLiteral("/Documents/Projects/2026/Regional sales/Quarterly reports/Drafts"));
         }},
        {"send/one file", [](OpenedWindows& o) { sendingApplet(o, {file(kLongFileName)}); }},
        {"send/files",
         [](OpenedWindows& o) {
             sendingApplet(o, {file(QStringLiteral("notes.txt")), file(QStringLiteral("a.odt")),
                               file(QStringLiteral("b.odt")), file(QStringLiteral("c.odt"))});
         }},
        {"send/files, blank first name",
         [](OpenedWindows& o) {
             sendingApplet(o,
                           {file(QStringLiteral("   ")), file(QStringLiteral("a.odt")), file(QStringLiteral("b.odt"))});
         }},
        {"send/photos",
         [](OpenedWindows& o) {
             o.expectPicture("BaseTransferDialog", kPictureColour);
             sendingApplet(o, {picture(QStringLiteral("holiday.png")), picture(QStringLiteral("beach.png")),
                               picture(QStringLiteral("sunset.png"))});
         }},
        {"send/videos",
         [](OpenedWindows& o) {
             // Two videos make the smallest case with a remainder. The expected English names the
             // first and counts the rest, "one more video", while the Chinese counts both, so its
             // number is 2.
             sendingApplet(o, {file(QStringLiteral("holiday_clip.mp4")), file(QStringLiteral("b.mp4"))});
         }},
        {"send/folder", [](OpenedWindows& o) { sendingApplet(o, {folder()}); }},
        {"send/devices",
         [](OpenedWindows& o) { sendingApplet(o, {file(kLongFileName)})->slotFastTransDevList(deviceList(4)); }},
        {"send/remote devices with long names",
         [](OpenedWindows& o) {
             // The compiler joins the raw pieces into one JSON array. The names hold a typographic
             // apostrophe, which is not ASCII, so the bytes are decoded as UTF-8 explicitly.
             sendingApplet(o, {file(QStringLiteral("notes.txt"))})
                 ->slotFastTransDevList(QString::fromUtf8(
                     R"([{"devHostId": "H1", "devName": "Lili’s little Linux lab in Ilfeld, still in Ilfeld",)"
                     R"( "devType": "pc_nexo", "n2nConnection": true},)"
                     R"( {"devHostId": "H2", "devName": "Will’s mini PC in the living room, left shelf",)"
                     R"( "devType": "pc_nexo", "n2nConnection": true}])"));
         }},
        {"send/device states",
         [](OpenedWindows& o) {
             // Three states make three devices; H0, the Waiting one, is the remote one.
             deviceStates(o, {Waiting, Sending, Declined});
         }},
        {"send/device endings",
         [](OpenedWindows& o) {
             deviceStates(o, {Canceled, Sent, Failed, Sending, Waiting});
         }},
        {"send/no device",
         [](OpenedWindows& o) {
             sendingApplet(o, {file(QStringLiteral("notes.txt"))})->slotFastTransDevList(QStringLiteral("[]"));
         }},
        {"send/tip",
         [](OpenedWindows& o) {
             // The dialog has to be opened first, as topLevel can find it only once it exists.
             sendingApplet(o, {file(QStringLiteral("notes.txt"))});
             topLevel<BaseTransferDialog>()->slotShowTipDialog();
         }},
        {"receive/photo offers", [](OpenedWindows& o) { offerTips(o, 0); }},
        {"receive/video offers", [](OpenedWindows& o) { offerTips(o, 1); }},
        {"receive/folder offers", [](OpenedWindows& o) { offerTips(o, 2); }},
        {"receive/file offers", [](OpenedWindows& o) { offerTips(o, 3); }},
        {"receive/offers without thumbnails",
         [](OpenedWindows& o) {
             // Both offers come without any thumbnail, and so no picture is registered as
             // expected.
             auto* applet = o.keep(new PairdeskWidget);
             applet->slotShowZidedurEdedeReceiverConfirmDialog(1, kPeerName, 3, false, QString(), QString(), 0);
             applet->slotShowZidedurEdedeReceiverConfirmDialog(2, QStringLiteral("Tablet"), 1, false, QString(),
                                                               QString(), 3);
         }},
        {"receive/ten offers beside the notices", tenOffersBesideNotices},
        {"receive/offers past the places", [](OpenedWindows& o) { pastThePlaces(o, 1, 10); }},
        {"receive/receives past the places", [](OpenedWindows& o) { pastThePlaces(o, 11, 0); }},
        {"receive/receiving", [](OpenedWindows& o) { receiveWindow(o, Type::Receiving, 12); }},
        {"receive/canceled", [](OpenedWindows& o) { receiveWindow(o, Type::Canceled, 12); }},
        {"receive/failed", [](OpenedWindows& o) { receiveWindow(o, Type::Failed, 1); }},
        {"receive/save menu", [](OpenedWindows& o) { openSaveMenu(o, 1); }},
        {"receive/save menu of the lowest of three", [](OpenedWindows& o) { openSaveMenu(o, 3); }},
        {"names/apostrophe connection notice", [](OpenedWindows& o) { connectionNotice(o, kApostropheName); }},
        {"names/apostrophe menu",
         [](OpenedWindows& o) {
             // popup returns at once and leaves the menu open to be looked at; exec would hold the
             // case here until the menu closed.
             DockAppletProbe::menuOf(*connectedApplet(o, kApostropheName))->popup(QPoint(200, 200));
         }},
        {"names/apostrophe phone dialog",
         [](OpenedWindows& o) { connectedApplet(o, kApostropheName)->slotPhoneMenuTriggered(); }},
        {"names/apostrophe authorisation", [](OpenedWindows& o) { connectionAuthorisation(o, kApostropheName); }},
        {"names/Arabic connection notice", [](OpenedWindows& o) { connectionNotice(o, kArabicName); }},
        {"names/Arabic authorisation", [](OpenedWindows& o) { connectionAuthorisation(o, kArabicName); }},
        {"names/Arabic sending", [](OpenedWindows& o) { sending(o, kArabicName); }},
        {"names/Arabic phone dialog",
         [](OpenedWindows& o) { connectedApplet(o, kArabicName)->slotPhoneMenuTriggered(); }},
        {"names/Arabic access authorisation",
         [](OpenedWindows& o) { connectedApplet(o, kArabicName)->slotHandleComputerAccessAuthApply(); }},
        {"names/Arabic access notice",
         [](OpenedWindows& o) { connectedApplet(o, kArabicName)->slotHandleComputerAccess(QDir::homePath()); }},
        {"names/Arabic document pop-up",
         [](OpenedWindows& o) {
             // The Arabic is in the file's name here, not the phone's, and ends in a Latin suffix,
             // so the text runs in both directions.
             connectedApplet(o)->slotHandleDocumentOK(
                 file(QStringLiteral("تقرير المبيعات الفصلي للفرق الإقليمية النهائي.pdf")), 0, 1);
         }},
        {"names/Arabic offer",
         [](OpenedWindows& o) {
             o.expectPicture("FTRecvTip", kThumbnailColour);
             o.keep(new PairdeskWidget)
                 ->slotShowZidedurEdedeReceiverConfirmDialog(1, kArabicName, 3, false, pngBase64(), QString(), 0);
         }},
        {"names/Arabic device",
         [](OpenedWindows& o) {
             sendingApplet(o, {file(QStringLiteral("notes.txt"))})
                 ->slotFastTransDevList(
                     QStringLiteral(
                         R"([{"devHostId": "H1", "devName": "%1", "devType": "pc_nexo", "n2nConnection": true}])")
                         .arg(kArabicName));
         }},
    };
    return cases;
}

// An entry holds a case's name, then a text its windows show in English and the same in Chinese.
// The texts can be parts of a longer one: the Chinese for a failed transfer starts after the
// sender's name. Numbers must agree with what the case passes in, such as the 12 of the canceled
// transfer. Changing a wording in a window means changing it here.
const QList<ShownText>& shownTexts()
{
    // Counts stay with their classifiers and nouns: word joiners hold them on one line.
    static const QList<ShownText> texts{
        {"receive/failed", QStringLiteral("Failed to transfer a file from ") + kPeerName,
         QStringLiteral("的1\u2060个\u2060文\u2060件传输失败")},
        {"receive/canceled",
         QStringLiteral("The transfer of 12 files from ") + kPeerName + QStringLiteral(" was canceled"),
         QStringLiteral("的12\u2060个\u2060文\u2060件已取消传输")},
        {"applet/phone dialog", QStringLiteral("Connected"), QStringLiteral("已连接")},
        // The countdown with its number, as the file manager's pairing request counts down.
        {"applet/connection authorisation", QStringLiteral("Decline (29s)"), QStringLiteral("拒绝（29秒）")},
        {"applet/access authorisation", QStringLiteral("Decline (29s)"), QStringLiteral("拒绝（29秒）")},
        {"prompt/reconnecting", QStringLiteral("Make sure your phone and computer are connected to the same network"),
         QStringLiteral("请确保手机和电脑连接到同一网络")},
        {"applet/access notice", QStringLiteral("File path: /Documents/Projects/2026"),
         QStringLiteral("文件路径：/Documents/Projects/2026")},
        {"send/no device",
         QStringLiteral("1. Check that the receiver is discoverable (\u201cDiscovery settings\u201d)."),
         QStringLiteral("1.请检查接收方是否已在\u201c发现设置\u201d中将设备设为可被发现。")},
        {"send/device states", QStringLiteral("Waiting..."), QStringLiteral("等待中\u2026\u2026")},
        {"send/videos", QStringLiteral("holiday_clip.mp4 and one more video"),
         QStringLiteral("等2\u2060个\u2060视\u2060频")},
    };
    return texts;
}
