// The phone view against the fake daemon: which page its status answers show, navigation with the calls it makes
// and the cache folders it creates, listings and thumbnails, disconnection and the splitter's handle; and against the
// daemon itself when it comes after the view or in place of another. The host's navigation hook feeds every
// requestCdTo back into setRootUrl, queued, as the host file manager does.
#include "album/mobilealbumview.h"
#include "backgroundwork.h"
#include "common/phonelistview.h"
#include "daemonprocess.h"
#include "fakedaemon.h"
#include "fixturefiles.h"
#include "history/mylabel.h"
#include "history/transmissionrecordwidget.h"
#include "pairingfixture.h"
#include "phoneplace/disconnectwidget.h"
#include "phoneplace/logindialog.h"
#include "phoneplace/phoneview.h"
#include "phoneplace/yvfmphoneview.h"
#include "releaseddrop.h"
#include "viewfixture.h"

#include "zarn/widget/yvdialog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// Tests append page paths such as "Photos/Camera" directly, so the trailing slash has to stay. It
// is also the URL the view reports after falling back from an album.
const QString kRoot = QStringLiteral("plugin://phone/");
const QString kPhoneName = QStringLiteral("Test Phone");
// Used as the context of a status answer meant for somebody else. Views use page addresses as
// contexts, so a number this small does not collide with one.
const quint64 kForeignContext = 12345;
// Short waits, because the "no answer" row of disconnectEnds has to see the dialog go within the
// five seconds that QTRY allows.
const QString kSettings = QStringLiteral("[phoneview]\ndisconnectWaitMs=400\nthumbnailRequestIntervalMs=20\n");

// Counts the rows of the category page's model: 4 when the same-account check allowed the phone, 0
// otherwise.
int tilesOf(const PhoneView* page)
{
    return page->view()->model()->rowCount();
}

// A page's address is the context it puts on its daemon calls. The number may be kept after the
// page is deleted, which is how listingPages and disconnectEnds address an answer to a page that
// has gone.
quint64 idOf(const QObject* page)
{
    return quint64(reinterpret_cast<quintptr>(page));
}

// init() deletes this whole folder before each test, so the home the tests run under must hold
// nothing there worth keeping.
QString cacheRoot()
{
    return QDir::homePath() + QStringLiteral("/.cache/devuzadodedoduduve");
}

// The items an album page reports in view, each once, in the order first reported: the page's probes may hit an
// item twice.
QList<ItemInfo> inView(const MobileAlbumView* album)
{
    QList<ItemInfo> items;
    QSet<QString> seen;
    for (const ItemInfo& item : album->visibleIndexes()) {
        // The newline keeps the two parts apart: without it, name "ab" with path "c" and name "a"
        // with path "bc" would count as one item.
        const QString key = item.name + QLatin1Char('\n') + item.path;
        if (!seen.contains(key)) {
            seen.insert(key);
            items.append(item);
        }
    }
    return items;
}

QStringList namesOf(const QList<ItemInfo>& items)
{
    QStringList names;
    for (const ItemInfo& item : items) {
        names.append(item.name);
    }
    return names;
}

// The "Disconnecting..." dialog on screen, or null.
Zarn::Widget::YvDialog* disconnectingDialog()
{
    // Other windows may be of the same dialog class, so the label inside identifies this one. A
    // hidden dialog counts as gone, which lets tests wait for its end by waiting for null.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<Zarn::Widget::YvDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->findChild<QLabel*>(QStringLiteral("disconnectingLabel"))) {
            return dialog;
        }
    }
    return nullptr;
}

// The open question whether to disconnect, or null. Unlike disconnectingDialog() it also returns a
// hidden one, so a test that cares about visibility checks it itself.
DisconnectWidget* disconnectQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* question = qobject_cast<DisconnectWidget*>(widget)) {
            return question;
        }
    }
    return nullptr;
}

// The status answers that whichever daemon owns the name sends, as "status context".
class StatusAnswers : public QObject
{
    Q_OBJECT

public:
    // The match is on the well-known name, so one subscription made before any daemon runs hears
    // the fake and later the daemon itself. The SLOT signature must fit the signal's arguments, or
    // connect() returns false.
    bool listen()
    {
        return QDBusConnection::sessionBus().connect(
            QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
            QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("sigCurrentStatus"), this,
            SLOT(heard(int, QString, QString, qulonglong)));
    }

    // Status 1 sent for context 77 is kept as "1 77". Tests clear the list before a step so that
    // an older answer cannot satisfy a later check.
    QStringList lines;

private slots:
    void heard(int status, const QString&, const QString&, qulonglong context)
    {
        lines.append(QStringLiteral("%1 %2").arg(status).arg(context));
    }
};

// Succeeds once the process has exited, within 20 seconds, and the bus name is free again. Waiting
// for the name matters where a second daemon is started next and has to take it.
bool stopDaemon(DaemonProcess& daemon)
{
    daemon.sendSignal(SIGINT);
    return daemon.waitForExit(20000) && daemon.waitForNameReleased();
}

} // namespace

// One fake daemon and one host serve the whole run, while each test builds its own views. A change
// is awaited with QTRY; where nothing may change there is nothing to wait for, so passBarrier()
// runs before the comparison, which would otherwise pass simply because the signal had not arrived
// yet.
class TestPhoneplaceView : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;
    // Members are constructed in declaration order and this one takes m_daemon, so it has to be
    // declared after it.
    ViewHost m_host{m_daemon};

    QList<FakeDaemon::Call> callsOf(const QString& member) { return PairingFixture::daemonCalls(m_daemon, member); }

    // Each call as "path context".
    QStringList listings()
    {
        QStringList lines;
        for (const FakeDaemon::Call& call : callsOf(QStringLiteral("listCatalog"))) {
            // value() gives an empty text for a missing argument, so a malformed call fails a
            // comparison instead of crashing the test.
            lines.append(call.arguments.value(0).toString() + QLatin1Char(' ') + call.arguments.value(1).toString());
        }
        return lines;
    }

    // Argument 1 of a thumbnail call is the local PNG to be written; argument 0 is the file on the
    // phone and argument 2 the page's context.
    QStringList thumbnailTargets()
    {
        QStringList targets;
        for (const FakeDaemon::Call& call : callsOf(QStringLiteral("thumbnail"))) {
            targets.append(call.arguments.value(1).toString());
        }
        return targets;
    }

    // The context of the latest status request, or 0 if there was none. Read it right after
    // creating a view, before another view makes a request of its own.
    quint64 newestStatusContext() { return PairingFixture::newestStatusContext(m_daemon); }

    // A new view connected by the daemon's answer to its own status request, at the root.
    std::unique_ptr<ShownView> connectedView()
    {
        auto shown = std::make_unique<ShownView>();
        const quint64 context = newestStatusContext();
        // Status 4 is the connected answer, and page 1 is what the view then shows; page 2 stands
        // before any answer and page 0 when no phone is connected. QVERIFY cannot be used in a
        // function that returns a value, so failure is reported as null and each caller checks it.
        if (context == 0 || !m_daemon.emitCurrentStatus(4, kPhoneName, QStringLiteral("acc"), context) ||
            !QTest::qWaitFor([&] { return shown->page() == 1; }, 5000)) {
            return nullptr;
        }
        return shown;
    }

    // Opens url in the view as the host does, and lets the host answer the view's own navigation request.
    static bool open(ShownView& shown, const QString& url)
    {
        // The host's reply is queued, so it reaches setRootUrl only when events are processed. The
        // value returned is that of the first, direct call; what the host's repetition returned is
        // not seen here.
        const bool taken = shown.view.setRootUrl(YvUrl(url));
        QCoreApplication::processEvents();
        return taken;
    }

private slots:
    // If either start fails, Qt Test runs none of the test functions.
    void initTestCase()
    {
        QVERIFY(m_daemon.start());
        QVERIFY(m_host.start());
    }

    void init()
    {
        // Settings are written before a view exists. Tests that need more of them call setUp()
        // again with kSettings extended, also before creating their view.
        PairingFixture::setUp(kSettings);
        // followsTheDaemon ends the fake.
        if (!m_daemon.isRunning()) {
            QVERIFY(m_daemon.start());
        }
        // sameAccountAnswers leaves the fake failing, silent or slow, and silentDaemonHoldsNothing
        // counts calls without clearing them first; both rely on this reset.
        QVERIFY(m_daemon.reset());
        m_host.cdTo.clear();
        // Succeeds as well when the folder does not exist. After it, a cache folder that a test
        // finds was created during that test.
        QVERIFY(QDir(cacheRoot()).removeRecursively());
    }

    // Walks through who heeds a status answer: one with another view's context is ignored, one
    // with the view's own context is obeyed, and context 0 addresses all views. A pairing answer
    // sent to all must not take a connected view off its page.
    void statusTable()
    {
        ShownView first;
        QCOMPARE(first.page(), 2);
        const quint64 firstContext = newestStatusContext();
        QVERIFY(firstContext != 0);

        // The page is already 2, so QTRY would succeed before the signal arrived; the barrier
        // makes the unchanged page mean something.
        QVERIFY(m_daemon.emitCurrentStatus(1, PairingFixture::kPairingText, QString(), kForeignContext));
        QVERIFY(m_host.passBarrier());
        QCOMPARE(first.page(), 2);
        QVERIFY(!PairingFixture::loginDialog()->isVisible());

        QVERIFY(m_daemon.emitCurrentStatus(1, PairingFixture::kPairingText, QString(), firstContext));
        QTRY_COMPARE(first.page(), 0);
        QVERIFY(PairingFixture::loginDialog()->isVisible());
        PairingFixture::loginDialog()->hide();

        ShownView second;
        // Each view asks for its own status with its own context, which is what lets the daemon
        // answer one of them alone.
        QVERIFY(newestStatusContext() != firstContext);
        // Context 0 moves both views at once, although one is at page 0 after its pairing answer
        // and the other still at page 2.
        QVERIFY(m_daemon.emitCurrentStatus(4, kPhoneName, QStringLiteral("acc"), 0));
        QTRY_COMPARE(first.page(), 1);
        QTRY_COMPARE(second.page(), 1);
        QCOMPARE(first.shownPhoneName(), kPhoneName);
        QCOMPARE(second.shownPhoneName(), kPhoneName);
        QVERIFY(first.sideHandle()->isVisible());

        QVERIFY(m_daemon.emitCurrentStatus(1, PairingFixture::kPairingText, QString(), 0));
        QVERIFY(m_host.passBarrier());
        QCOMPARE(first.page(), 1);
        QCOMPARE(second.page(), 1);
    }

    // Two moments times four answers make eight rows. Only the allowed rows expect tiles: an error
    // and a time-out count as a refusal.
    void sameAccountAnswers_data()
    {
        QTest::addColumn<QString>("daemon");
        QTest::addColumn<bool>("atRoot");
        QTest::addColumn<int>("tiles");
        for (const bool atRoot : {false, true}) {
            const char* where = atRoot ? "back at the root" : "at connection";
            QTest::addRow("%s, allowed", where) << "allowed" << atRoot << 4;
            QTest::addRow("%s, refused", where) << "refused" << atRoot << 0;
            QTest::addRow("%s, failing", where) << "failing" << atRoot << 0;
            QTest::addRow("%s, silent past the time-out", where) << "silent" << atRoot << 0;
        }
    }

    // The daemon's checkMyPhoneAuth answer, an error or no answer within the time-out decides the category page's
    // tiles; the page holds the other flag until then, so that the answer is seen to arrive.
    void sameAccountAnswers()
    {
        QFETCH(QString, daemon);
        QFETCH(bool, atRoot);
        QFETCH(int, tiles);
        // The time-out is shortened to 1500 ms so that the silent row ends within QTRY's five
        // seconds.
        PairingFixture::setUp(kSettings + QStringLiteral("[bus]\nauthCheckTimeoutMs=1500\n"));
        auto shown = connectedView();
        QVERIFY(shown);
        if (atRoot) {
            // Leaves the root first, so that setRootUrl(kRoot) below is a real navigation that
            // triggers a check.
            QVERIFY(open(*shown, kRoot + QStringLiteral("Photos")));
        }
        // Connecting has already made a check of its own. Dropping it from the record leaves
        // exactly one call to expect below.
        QVERIFY(m_daemon.clear());
        // The failing and silent rows keep the answer at true, so their 0 tiles can come only from
        // the error or the missing reply, not from a refusal.
        QVERIFY(m_daemon.setCheckMyPhoneAuth(daemon != QLatin1String("refused")));
        if (daemon == QLatin1String("failing")) {
            QVERIFY(m_daemon.setFailing(QStringLiteral("checkMyPhoneAuth")));
        } else if (daemon == QLatin1String("silent")) {
            QVERIFY(m_daemon.setSilent(QStringLiteral("checkMyPhoneAuth")));
        }
        // The answer comes later than the test's own steps.
        QVERIFY(m_daemon.setReplyDelay(200));

        PhoneView* page = nullptr;
        if (atRoot) {
            // setRootUrl() is called directly because open() would run the event loop, and the
            // page's flag has to be set before an answer can be handled. The cast gives null if
            // something other than a category page is current.
            QVERIFY(shown->view.setRootUrl(YvUrl(kRoot)));
            page = qobject_cast<PhoneView*>(shown->current());
        } else {
            page = shown->categoryPage();
            // A view that is already connected repeats the check when status 4 arrives again, here
            // on its first category page.
            QVERIFY(m_daemon.emitCurrentStatus(4, kPhoneName, QStringLiteral("acc"), 0));
        }
        QVERIFY(page);
        // The flag starts opposite to the expected result. In the refused row tiles is 0, so the
        // page first gets true and its 4 tiles, and the final comparison holds only after the
        // answer has removed them.
        page->setSameTesselIdFlag(tiles == 0);
        QTRY_COMPARE(callsOf(QStringLiteral("checkMyPhoneAuth")).size(), 1);
        QTRY_COMPARE(tilesOf(page), tiles);
    }

    // A daemon that keeps silent holds the view at neither moment; the answer stays out as long as its time-out.
    void silentDaemonHoldsNothing()
    {
        // A call that blocked the view would hold it for 60 seconds, far above the 10 second limit
        // below, while a merely slow machine stays under that limit.
        PairingFixture::setUp(kSettings + QStringLiteral("[bus]\nauthCheckTimeoutMs=60000\n"));
        QVERIFY(m_daemon.setSilent(QStringLiteral("checkMyPhoneAuth")));
        QElapsedTimer clock;
        clock.start();
        auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(m_host.passBarrier());
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // Gives the first category page its 4 tiles, so that the last line can tell whether an
        // unanswered check was taken for a refusal.
        shown->categoryPage()->setSameTesselIdFlag(true);

        QVERIFY(open(*shown, kRoot + QStringLiteral("Photos")));
        clock.restart();
        QVERIFY(open(*shown, kRoot));
        QVERIFY(m_host.passBarrier());
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // One check came from the connection and one from the return to the root; neither has been
        // answered.
        QTRY_COMPARE(callsOf(QStringLiteral("checkMyPhoneAuth")).size(), 2);
        QCOMPARE(tilesOf(shown->categoryPage()), 4);
    }

    // A checkMyPhoneAuth answer that comes after the view was closed reaches nothing.
    void lateSameAccountAnswerAfterClose()
    {
        auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(open(*shown, kRoot + QStringLiteral("Photos")));
        QVERIFY(m_daemon.clear());
        // The delay leaves time to delete the view after the fake has received the call and before
        // it replies. The wait further down is twice as long.
        QVERIFY(m_daemon.setReplyDelay(300));
        QVERIFY(shown->view.setRootUrl(YvUrl(kRoot)));
        // Waits until the call has reached the fake. Deleting the view earlier might mean that no
        // answer is outstanding at all.
        QTRY_COMPARE(callsOf(QStringLiteral("checkMyPhoneAuth")).size(), 1);
        shown.reset();
        QVERIFY(m_daemon.setReplyDelay(0));
        // The delayed answer has arrived and been dropped by then.
        QTest::qWait(600);
        // Nothing is left to compare: a reply delivered to the deleted page would show as a crash.
        QVERIFY(m_host.passBarrier());
    }

    // Follows a user from the category tile into Photos and from there by double click into
    // Camera, checking at each step the URL, the cache folder and the calls with their contexts.
    void photosThenCamera()
    {
        const auto shown = connectedView();
        QVERIFY(shown);
        const quint64 pairingContext = newestStatusContext();
        QVERIFY(m_daemon.clear());

        // Emits the category page's own signal, so the view starts the navigation itself instead
        // of being given a URL by the host.
        emit shown->categoryPage()->sig_goWidget(QStringLiteral("Photos"));
        QCOMPARE(shown->view.rootUrl(), YvUrl(kRoot + QStringLiteral("Photos")));
        // A single entry although the host hands the URL back to setRootUrl: opening the URL
        // already shown must not ask the host again, or the two would loop.
        QCOMPARE(m_host.cdTo, QStringList{kRoot + QStringLiteral("Photos")});
        // Guarded, because this page is deleted once Camera has replaced it.
        const QPointer<MobileAlbumView> photos = shown->album();
        QVERIFY(photos);
        QCOMPARE(namesOf(inView(photos)), (QStringList{"All photos", "Camera", "Screenshots", "WeChat", "QQ"}));
        QCOMPARE(inView(photos).constFirst().kind, QStringLiteral("userdir"));
        const QFileInfo folder(cacheRoot() + QStringLiteral("/Photos"));
        QVERIFY(folder.isDir());
        // In QFileDevice's flags the last two hex digits are the rights of group and others. A
        // folder with mode 0750 would give 0x7750 & 0x0077 = 0x0050 and fail; a private one gives
        // 0.
        QCOMPARE(folder.permissions() & 0x0077, QFileDevice::Permissions());
        // The Photos page shows fixed folders and lists nothing of the phone. The one call names
        // "/" and carries the context of the view's status request.
        QCOMPARE(listings(), QStringList{QStringLiteral("/ %1").arg(pairingContext)});

        auto* list = photos->findChild<QListView*>();
        // Row 1 is Camera, after "All photos" in row 0.
        const QPoint camera = list->visualRect(list->model()->index(1, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, camera);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, camera);
        MobileAlbumView* cameraPage = shown->album();
        // The Photos page is replaced but still alive at this point, since it is deleted later
        // from the event loop. The expected calls below need its address, and a null pointer would
        // turn it into 0.
        QVERIFY(cameraPage && cameraPage != photos);
        // A page being left lists "/" under its own id before the new page lists its folder under
        // another, so the order of these calls is part of what is checked.
        QCOMPARE(listings(), (QStringList{QStringLiteral("/ %1").arg(pairingContext),
                                          QStringLiteral("/ %1").arg(idOf(photos.data())),
                                          QStringLiteral("/PhoneImage/camera %1").arg(idOf(cameraPage))}));
        QCOMPARE(shown->view.rootUrl(), YvUrl(kRoot + QStringLiteral("Photos/Camera")));
        QVERIFY(QFileInfo(cacheRoot() + QStringLiteral("/Photos/Camera")).isDir());
        QTRY_VERIFY(photos.isNull());
    }

    void listedAtOnce_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("phoneFolder");
        QTest::addColumn<bool>("thumbnails");
        QTest::newRow("music") << "Music"
                               << "/PhoneAudio" << false;
        QTest::newRow("all docs") << "Docs/All docs"
                                  << "/PhoneDocument/alldoc" << true;
        QTest::newRow("weixin videos") << "Videos/Weixin"
                                       << "/PhoneVideo/weixinVideo" << true;
    }

    // For pages that ask for their phone folder as soon as they open. The page decides how an
    // entry is shown: the same .mp3 gets a PNG thumbnail in Docs and Videos and a local copy's
    // path in Music.
    void listedAtOnce()
    {
        QFETCH(QString, url);
        QFETCH(QString, phoneFolder);
        QFETCH(bool, thumbnails);
        const auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(m_daemon.clear());

        QVERIFY(open(*shown, kRoot + url));
        MobileAlbumView* album = shown->album();
        QVERIFY(album);
        // Only the last call is compared, because the page that was left adds a "/" listing before
        // it.
        QCOMPARE(listings().constLast(), QStringLiteral("%1 %2").arg(phoneFolder).arg(idOf(album)));

        const QString entry = phoneFolder + QStringLiteral("/song one.mp3");
        QVERIFY(m_daemon.emitListCatalog({entry}, idOf(album)));
        QTRY_COMPARE(inView(album).size(), 1);
        const ItemInfo item = inView(album).constFirst();
        QCOMPARE(item.name, QStringLiteral("song one.mp3"));
        QCOMPARE(item.path, entry);
        QCOMPARE(item.kind, QString());
        const QString folder = cacheRoot() + QLatin1Char('/') + url + QLatin1Char('/');
        if (thumbnails) {
            QVERIFY(item.iconName.startsWith(folder) && item.iconName.endsWith(QLatin1String(".png")));
            QCOMPARE(thumbnailTargets(), QStringList{item.iconName});
        } else {
            // The folder ends in a slash and the entry begins with one, so the expected path holds
            // both: ".../Music//PhoneAudio/song one.mp3".
            QCOMPARE(item.iconName, folder + entry);
            QCOMPARE(thumbnailTargets(), QStringList());
        }
    }

    void urlsThatOpenNothing()
    {
        const auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(open(*shown, kRoot + QStringLiteral("Photos")));
        QWidget* photos = shown->current();
        QVERIFY(m_daemon.clear());

        // With a trailing slash the URL still means the page already shown: it is accepted, but
        // makes neither a new page nor a call.
        QVERIFY(shown->view.setRootUrl(YvUrl(kRoot + QStringLiteral("Photos/"))));
        QVERIFY(m_host.passBarrier());
        QCOMPARE(shown->current(), photos);
        QCOMPARE(m_daemon.calls().size(), 0);

        // Refused URLs return false and leave the current page in place. The first would climb out
        // of the plugin's own tree through its ".." parts.
        QVERIFY(!shown->view.setRootUrl(YvUrl(kRoot + QStringLiteral("Music/../../../tmp"))));
        QVERIFY(!shown->view.setRootUrl(YvUrl(QStringLiteral("plugin://other/Photos"))));
        QVERIFY(!shown->view.setRootUrl(YvUrl(QStringLiteral("file:///tmp"))));
        QCOMPARE(shown->current(), photos);

        // An unknown name does open an album, but an empty one with no phone folder to list.
        shown->view.slot_go_widget(QStringLiteral("Foo"));
        QVERIFY(shown->album() && shown->album()->visibleIndexes().isEmpty());
        for (const QString& listing : listings()) {
            QVERIFY2(listing.startsWith(QLatin1String("/ ")), qPrintable(listing));
        }
        // The single call is the "/" listing caused by changing pages, so the three refused URLs
        // made none either.
        QCOMPARE(m_daemon.calls().size(), 1);
    }

    void typedAlbumOnAFreshView()
    {
        // Another connected view must exist: without one the typed URL would fall back to the
        // root, as unconnectedFallsBack shows.
        const auto connected = connectedView();
        QVERIFY(connected);
        ShownView fresh;
        const quint64 context = newestStatusContext();
        const QString url = kRoot + QStringLiteral("Photos/Camera");
        // The view takes the URL while it still waits for its own status answer, and opens the
        // album when that answer comes.
        QVERIFY(fresh.view.setRootUrl(YvUrl(url)));
        QCOMPARE(fresh.view.rootUrl(), YvUrl(url));
        QVERIFY(m_daemon.clear());

        QVERIFY(m_daemon.emitCurrentStatus(4, kPhoneName, QStringLiteral("acc"), context));
        QTRY_VERIFY(fresh.album());
        QCOMPARE(listings().constLast(), QStringLiteral("/PhoneImage/camera %1").arg(idOf(fresh.album())));
        QCOMPARE(fresh.view.rootUrl(), YvUrl(url));
        const QFileInfo folder(cacheRoot() + QStringLiteral("/Photos/Camera"));
        QVERIFY(folder.isDir());
        QCOMPARE(folder.permissions() & 0x0077, QFileDevice::Permissions());
        // The parent folder is created on the way to Photos/Camera and has to be just as private.
        QCOMPARE(QFileInfo(cacheRoot()).permissions() & 0x0077, QFileDevice::Permissions());
    }

    void unconnectedFallsBack()
    {
        ShownView alone;
        const QString photos = kRoot + QStringLiteral("Photos");
        // setRootUrl() returns true although the album is not opened: the view goes to the root
        // instead and tells the host so.
        QVERIFY(alone.view.setRootUrl(YvUrl(photos)));
        QCOMPARE(alone.view.rootUrl(), YvUrl(kRoot));
        QCOMPARE(m_host.cdTo, QStringList{kRoot});

        const auto connected = connectedView();
        QVERIFY(connected);
        ShownView another;
        m_host.cdTo.clear();
        // With a phone connected in another view the same URL is kept, and the host is not sent
        // elsewhere.
        QVERIFY(another.view.setRootUrl(YvUrl(photos)));
        QCOMPARE(another.view.rootUrl(), YvUrl(photos));
        QCOMPARE(m_host.cdTo, QStringList());
    }

    // Returning to the root shows a new category page, not the first one. The page of the previous
    // visit must be deleted, or the stack would grow with each visit.
    void rootVisitsKeepOneExtraCategoryPage()
    {
        const auto shown = connectedView();
        QVERIFY(shown);
        PhoneView* first = shown->categoryPage();
        QPointer<QWidget> earlier;
        for (int visit = 0; visit < 3; ++visit) {
            QVERIFY(open(*shown, kRoot + QStringLiteral("Music")));
            QVERIFY(open(*shown, kRoot));
            QVERIFY(qobject_cast<PhoneView*>(shown->current()));
            QVERIFY(shown->current() != first);
            QCOMPARE(shown->current()->findChild<QLabel*>(QStringLiteral("phoneNameLabel"))->text(), kPhoneName);
            // Null from the start in the first round. In later rounds it is the previous visit's
            // page, whose deletion waits for the event loop.
            QTRY_VERIFY(earlier.isNull());
            earlier = shown->current();
        }
        QCOMPARE(shown->categoryPage(), first);
        // Pages 0, 1 and 2 stay, and the last visit's extra category page makes four; the Music
        // albums are gone.
        QTRY_COMPARE(shown->stack()->count(), 4);
    }

    void listingPages()
    {
        const auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(open(*shown, kRoot + QStringLiteral("Photos")));
        // Kept as a number because the page itself is deleted once Camera opens.
        const quint64 photos = idOf(shown->current());
        QVERIFY(open(*shown, kRoot + QStringLiteral("Photos/Camera")));
        MobileAlbumView* album = shown->album();
        QVERIFY(m_daemon.clear());

        QVERIFY(m_daemon.emitListCatalog({"/DCIM/a b.jpg", "/DCIM/c.jpg"}, idOf(album)));
        const QString folder = cacheRoot() + QStringLiteral("/Photos/Camera/");
        // Written out instead of computed, so that a change in how thumbnail names are formed
        // fails here.
        const QString firstTarget = folder + QStringLiteral("50d19512fe527b77ec58e982a71d918c.png");
        QTRY_COMPARE(inView(album).size(), 2);
        const QList<FakeDaemon::Call> thumbnails = callsOf(QStringLiteral("thumbnail"));
        QCOMPARE(thumbnails.size(), 2);
        QCOMPARE(thumbnails.constFirst().arguments,
                 (QVariantList{QStringLiteral("/DCIM/a b.jpg"), firstTarget, idOf(album)}));

        QVERIFY(m_daemon.emitListCatalog({"/DCIM/d.jpg"}, idOf(album)));
        // Addressed to the Photos page that was left, so it must not reach Camera, whose list
        // grows only by d.jpg.
        QVERIFY(m_daemon.emitListCatalog({"/DCIM/late.jpg"}, photos));
        QVERIFY(m_host.passBarrier());
        // Entries could still be on their way through background work after the barrier, so both
        // have to finish before the list is compared.
        QVERIFY(backgroundWorkDone());
        QCOMPARE(namesOf(inView(album)), (QStringList{"a b.jpg", "c.jpg", "d.jpg"}));
        QCOMPARE(callsOf(QStringLiteral("thumbnail")).size(), 2);
    }

    void droppedEntries_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("kept");
        // Entries without a usable file name: "..", nothing, ".", an empty path, and a name
        // holding the bell control character, which is what \a means in a C++ literal.
        const QStringList bad{"/x/..", "/x/", "/x/.", "", "/DCIM/bell\a.jpg"};
        QTest::newRow("thumbnails") << "Photos/Camera" << (QStringList{"/DCIM/a.jpg"} + bad) << QStringList{"a.jpg"};
        // Here the phone path becomes part of the local path, so ".." matters in its middle too.
        // "/a/../../c.mp3" under Music goes into a, back to Music and then up to the cache root,
        // outside the page's folder.
        QTest::newRow("local copies")
            << "Music"
            << (QStringList{"/a/../../../../etc/passwd", "/PhoneAudio/b.mp3", "../../x.mp3", "/a/../../c.mp3"} + bad)
            << QStringList{"b.mp3"};
    }

    void droppedEntries()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, kept);
        const auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(open(*shown, kRoot + url));
        MobileAlbumView* album = shown->album();

        QVERIFY(m_daemon.emitListCatalog(entries, idOf(album)));
        QVERIFY(m_host.passBarrier());
        QVERIFY(backgroundWorkDone());
        const QList<ItemInfo> items = inView(album);
        QCOMPARE(namesOf(items), kept);
        const QString folder = cacheRoot() + QLatin1Char('/') + url + QLatin1Char('/');
        for (const ItemInfo& item : items) {
            // The path is cleaned first, since "folder/../x" also begins with the folder's text.
            // The slash at the folder's end keeps a neighbour with a longer name from matching.
            QVERIFY2(QDir::cleanPath(item.iconName).startsWith(folder), qPrintable(item.iconName));
        }
    }

    // Thumbnails are asked for what is in view while the list rests, each phone file once per page.
    void scrollingAsksWhatComesIntoView()
    {
        const auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(open(*shown, kRoot + QStringLiteral("Photos/All photos")));
        MobileAlbumView* album = shown->album();
        QStringList entries;
        for (int i = 0; i < 300; ++i) {
            // Three digits with leading zeros, from /DCIM/000.jpg to /DCIM/299.jpg.
            entries.append(QStringLiteral("/DCIM/%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        }
        QVERIFY(m_daemon.emitListCatalog(entries, idOf(album)));
        QTRY_VERIFY(!thumbnailTargets().isEmpty());
        const int shownCount = inView(album).size();
        QCOMPARE(thumbnailTargets().size(), shownCount);
        // Makes sure that most of the 300 entries are out of view, otherwise the scrolling below
        // would prove nothing.
        QVERIFY(shownCount < 100);

        const auto lastAsked = [&] {
            const QList<FakeDaemon::Call> calls = callsOf(QStringLiteral("thumbnail"));
            return calls.isEmpty() ? QString() : calls.constLast().arguments.value(0).toString();
        };
        QScrollBar* bar = album->findChild<QListView*>()->verticalScrollBar();
        // Runs through the whole range without returning to the event loop, so the list does not
        // rest until it reaches the end.
        for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
            bar->setValue(value);
        }
        QTRY_COMPARE(lastAsked(), QStringLiteral("/DCIM/299.jpg"));
        // Rows that only flew past are not asked for. With 20 items in view, the first and last
        // screens make about 40 requests, under the limit of 60.
        QVERIFY(thumbnailTargets().size() < 3 * shownCount);

        // Each page rests until its round has asked for it, however late a busy machine runs the round.
        const auto pageAsked = [&] {
            const QStringList targets = thumbnailTargets();
            const QList<ItemInfo> visible = album->visibleIndexes();
            return std::all_of(visible.begin(), visible.end(),
                               [&](const ItemInfo& item) { return targets.contains(item.iconName); });
        };
        while (bar->value() > bar->minimum()) {
            // setValue() stops at the minimum, so the loop ends even when the last step is shorter
            // than a page.
            bar->setValue(bar->value() - bar->pageStep());
            QTRY_VERIFY_WITH_TIMEOUT(pageAsked(), 20000);
        }
        // All 300 entries were in view at rest at some time, and the next lines check that no
        // target was asked for twice, although the end of the list was visited before the way back
        // up.
        QCOMPARE(thumbnailTargets().size(), entries.size());
        const QStringList targets = thumbnailTargets();
        QCOMPARE(QSet<QString>(targets.begin(), targets.end()).size(), targets.size());
    }

    void transferResultsReachThePanel()
    {
        const auto shown = connectedView();
        QVERIFY(shown);
        TransmissionRecordWidget* panel = shown->panel();
        QVERIFY(m_daemon.emitTransferResult(0, QStringLiteral("hello"), QStringLiteral("20000"), 5, 77, 0, 0));
        // The text and the time row above it.
        QTRY_COMPARE(panel->listCount(), 2);
        // The second result carries the same 77 as the text, and takes away both the text and its
        // time row.
        QVERIFY(m_daemon.emitTransferResult(0, QString(), QStringLiteral("140000"), 0, 77, 0, 0));
        QTRY_COMPARE(panel->listCount(), 0);
    }

    // Two waits times three ways of losing the page make six rows.
    void releasedAlbumSendsTheWholeDrop_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QString>("release");
        for (const int afterMs : {100, 500}) {
            for (const char* release : {"another album", "root", "session end"}) {
                QTest::addRow("%s at %d ms", release, afterMs) << afterMs << QString::fromLatin1(release);
            }
        }
    }

    // The page may be released while the dropped folder is still being listed: its files go all the same, as one
    // batch. Without a phone the daemon refuses each with "100001", which the dock shows.
    void releasedAlbumSendsTheWholeDrop()
    {
        QFETCH(int, afterMs);
        QFETCH(QString, release);
        const QString folder = droppedFolder(kReleasedDropFiles);
        QVERIFY(!folder.isEmpty());
        const auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(open(*shown, kRoot + QStringLiteral("Photos/Camera")));
        const QPointer<MobileAlbumView> album = shown->album();
        QVERIFY(m_daemon.clear());

        // The folder is still to be listed when the page goes, however fast the machine.
        HeldPool pool;
        QVERIFY(pool.held());
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder)});
        // A drop follows a drag enter on the same widget, as in a real drag; both events share one
        // QMimeData.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(album, &enter);
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(album, &drop);
        QTest::qWait(afterMs);
        if (release == QLatin1String("another album")) {
            QVERIFY(open(*shown, kRoot + QStringLiteral("Music")));
        } else if (release == QLatin1String("root")) {
            QVERIFY(open(*shown, kRoot));
        } else {
            QVERIFY(m_daemon.emitInterrupt(0, QString(), 0));
        }
        // The page has to be gone while the pool is still held. Freeing the pool earlier would let
        // the listing finish under a living page and miss the case.
        QTRY_VERIFY(!album);
        pool.free();

        QVERIFY(backgroundWorkDone(60000));
        // An empty text means that the whole batch arrived; otherwise it says what is missing and
        // becomes the failure message.
        const QString missing = wholeBatchMissing(m_daemon, kReleasedDropFiles);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    // A drop on the side-bar entry belongs to no view: it is sent whole when the view goes while it is listed.
    void sideBarDropOutlivesTheView()
    {
        const QString folder = droppedFolder(kReleasedDropFiles);
        QVERIFY(!folder.isEmpty());
        auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(m_daemon.clear());

        HeldPool pool;
        QVERIFY(pool.held());
        // A static call that needs no view. The held pool keeps the folder unlisted until the
        // connected view has been deleted.
        QVERIFY(YvfmPhoneView::dropFileToPhone({YvUrl(QUrl::fromLocalFile(folder))}, YvUrl()));
        QTest::qWait(100);
        shown.reset();
        pool.free();

        QVERIFY(backgroundWorkDone(60000));
        const QString missing = wholeBatchMissing(m_daemon, kReleasedDropFiles);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    // The column tells what ends the wait: the session's end signal, a transfer result with that
    // code, or nothing, which leaves it to disconnectWaitMs.
    void disconnectEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("session end") << "SigInterrupt";
        QTest::newRow("no phone matched") << "100001";
        QTest::newRow("no answer") << "";
    }

    void disconnectEnds()
    {
        QFETCH(QString, how);
        const auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(open(*shown, kRoot + QStringLiteral("Photos/Camera")));
        // Taken while the album lives; the late listing at the end is addressed to it.
        const quint64 album = idOf(shown->album());
        QVERIFY(m_daemon.clear());

        // The category page is hidden behind the album, but click() works on a hidden button. The
        // question has a button of the same name, so each is searched for within its own parent.
        shown->categoryPage()->findChild<QPushButton*>(QStringLiteral("disconnectButton"))->click();
        DisconnectWidget* question = disconnectQuestion();
        QVERIFY(question && question->isVisible());
        question->findChild<QPushButton*>(QStringLiteral("disconnectButton"))->click();
        QTRY_COMPARE(callsOf(QStringLiteral("interrupt")).size(), 1);
        QCOMPARE(callsOf(QStringLiteral("interrupt")).constFirst().arguments, (QVariantList{false, 0ULL}));
        QVERIFY(disconnectingDialog());
        // Centred by the size it shows with, not by its size before its layout sized it.
        QCOMPARE(disconnectingDialog()->geometry().center(),
                 QGuiApplication::primaryScreen()->availableGeometry().center());

        if (how == QLatin1String("SigInterrupt")) {
            QVERIFY(m_daemon.emitInterrupt(0, QString(), 0));
        } else if (!how.isEmpty()) {
            QVERIFY(m_daemon.emitTransferResult(0, QString(), how, 0, 0, 0, 0));
        }
        // In the "no answer" row nothing is sent, and the dialog goes when the 400 ms of kSettings
        // have passed.
        QTRY_VERIFY(!disconnectingDialog());
        QTRY_COMPARE(shown->page(), 0);
        QCOMPARE(shown->view.rootUrl(), YvUrl(kRoot));
        QVERIFY(!shown->sideHandle()->isVisible());
        QVERIFY(!YvfmPhoneView::queryloadPluginMenuStatus());

        // A listing for the album that was closed must neither bring it back nor leave the
        // disconnected page.
        QVERIFY(m_daemon.emitListCatalog({QStringLiteral("/DCIM/late.jpg")}, album));
        QVERIFY(m_host.passBarrier());
        QCOMPARE(shown->page(), 0);
        QVERIFY(shown->view.widget()->findChildren<MobileAlbumView*>().isEmpty());
    }

    void followsTheDaemon_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("opened before the daemon") << "nothing";
        QTest::newRow("open across a restart") << "the daemon";
        QTest::newRow("connected across a restart") << "a connected daemon";
    }

    // The daemon itself takes the name after the view opened, or after the daemon that the view knew left: the view
    // asks it for its status and shows its answer; nothing of the daemon that left stays shown.
    void followsTheDaemon()
    {
        QFETCH(QString, before);
        StatusAnswers answers;
        // Subscribed before the daemon starts, so that its first answer cannot be missed.
        QVERIFY(answers.listen());
        std::unique_ptr<ShownView> shown;
        if (before == QLatin1String("a connected daemon")) {
            shown = connectedView();
            QVERIFY(shown);
            QVERIFY(open(*shown, kRoot + QStringLiteral("Photos/Camera")));
            QVERIFY(shown->album());
            m_daemon.stop();
            // Losing the daemon's name is enough to end the connection: no interrupt signal is
            // sent here.
            QTRY_COMPARE(shown->page(), 0);
            QCOMPARE(shown->view.rootUrl(), YvUrl(kRoot));
            QVERIFY(!shown->sideHandle()->isVisible());
            QVERIFY(!YvfmPhoneView::queryloadPluginMenuStatus());
        } else {
            m_daemon.stop();
        }
        if (before == QLatin1String("the daemon")) {
            DaemonProcess first;
            QVERIFY(first.start());
            QVERIFY(first.waitForName());
            shown = std::make_unique<ShownView>();
            QTRY_COMPARE_WITH_TIMEOUT(shown->page(), 0, 10000);
            // The first daemon must have released the name before the second one starts and claims
            // it.
            QVERIFY(stopDaemon(first));
        } else if (before == QLatin1String("nothing")) {
            shown = std::make_unique<ShownView>();
            // With nobody to answer, the view stays on its waiting page.
            QCOMPARE(shown->page(), 2);
        }
        // Clears what the earlier daemon caused, both the recorded answers and the login dialog,
        // so that the checks below can be met only by the new one.
        answers.lines.clear();
        PairingFixture::loginDialog()->hide();

        DaemonProcess daemon;
        QVERIFY(daemon.start());
        QVERIFY(daemon.waitForName());
        // Expects status 1 under the address of the stack's first page, the context with which the
        // view asks for its status.
        const QString waiting = QStringLiteral("1 %1").arg(idOf(shown->stack()->widget(0)));
        QTRY_VERIFY2_WITH_TIMEOUT(answers.lines.contains(waiting), qPrintable(answers.lines.join(", ")), 10000);
        QTRY_COMPARE(shown->page(), 0);
        QVERIFY(PairingFixture::loginDialog()->isVisible());
        m_host.cdTo.clear();
        // The new daemon has no phone, so the album URL leads back to the root even where one was
        // open before the restart.
        QVERIFY(open(*shown, kRoot + QStringLiteral("Photos/Camera")));
        QCOMPARE(shown->view.rootUrl(), YvUrl(kRoot));
        QCOMPARE(m_host.cdTo, QStringList{kRoot});
        QTRY_VERIFY(shown->view.widget()->findChildren<MobileAlbumView*>().isEmpty());
        QVERIFY(stopDaemon(daemon));
    }

    // Deletes the view while it waits for the disconnection. The dialog is a window of its own and
    // has to go with the view, and the session's end that comes afterwards must find nothing to
    // act on.
    void deletedWhileDisconnecting()
    {
        auto shown = connectedView();
        QVERIFY(shown);
        shown->view.slot_handlePhoneViewDisconnect();
        disconnectQuestion()->findChild<QPushButton*>(QStringLiteral("disconnectButton"))->click();
        QTRY_VERIFY(disconnectingDialog());
        shown.reset();
        QVERIFY(!disconnectingDialog());
        QVERIFY(m_daemon.emitInterrupt(0, QString(), 0));
        QVERIFY(m_host.passBarrier());
        QTest::qWait(50);
    }

    // The two widths lie on either side of the limit: at 499 the handle is disabled, at 500
    // enabled.
    void handleFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("499") << 499 << false;
        QTest::newRow("500") << 500 << true;
    }

    void handleFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, enabled);
        ShownView shown;
        // QSplitter's handle 0 is always hidden; handle 1 is the one between the first two
        // widgets.
        QSplitterHandle* handle = shown.view.widget()->findChild<QSplitter*>()->handle(1);
        shown.view.widget()->resize(width, 600);
        QTRY_COMPARE(shown.view.widget()->width(), width);
        QCOMPARE(handle->isEnabled(), enabled);
    }

    void destructionDropsThumbnailWork()
    {
        auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(open(*shown, kRoot + QStringLiteral("Videos/All videos")));
        // The address has to be read before the view and its page are deleted.
        const quint64 album = idOf(shown->album());
        QVERIFY(m_daemon.clear());
        shown.reset();
        // Deleting the view sends the same "/" listing as leaving a page does, under the album's
        // id, and no other listing.
        QCOMPARE(listings(), QStringList{QStringLiteral("/ %1").arg(album)});
    }
};

// Provides main() with a QApplication. The moc file is included below because classes in this
// source file carry Q_OBJECT.
QTEST_MAIN(TestPhoneplaceView)
#include "tst_phoneplace_view.moc"
