// The pairing page and its dialog driven by the fake daemon's broadcasts and the fake network daemon: the QR page,
// the page choice, page-0 "Cancel", the Refresh's one receiver and the address line.
#include "dbuscontroler.h"
#include "fakedaemon.h"
#include "fakenetworkdaemon.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "pairingfixture.h"
#include "phoneplace/activeconnection.h"
#include "phoneplace/logindialog.h"
#include "phoneplace/unconnectphonewidget.h"
#include "toolrun.h"
#include "utils.h"

#include "zarn/gui/yvguiapplicationhelper.h"
#include "zarn/testhooks.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvspinner.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <unistd.h>

// Lets Qt Test carry the type in a data column. An empty optional stands for a network daemon that
// gives no answer.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace PairingFixture;
using Zarn::Gui::YvGuiApplicationHelper;
using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSpinner;

namespace {

const QString kSameNetwork = QStringLiteral("Connect your phone and computer to the same network");
const QString kSameWireless = QStringLiteral("Connect your phone and computer to the same wireless network");
const QString kFailed = QStringLiteral("Connection failed, click to refresh");
// Written into the settings and used for the limits in the tests, so both change together.
constexpr int kNetworkQueryTimeoutMs = 300;

// Searches below the login dialog and gives null if no child has this type and name. Most callers
// dereference the result at once, so a renamed widget ends the run instead of failing a check.
template <typename T> T* child(const char* name)
{
    return loginDialog()->findChild<T*>(QLatin1String(name));
}

// Reads the first label found. Several labels can share a name, which is why some tests go through
// findChildren() instead.
QString text(const char* name)
{
    return child<YvLabel>(name)->text();
}

// A label without a pixmap gives a null image, so the retried comparisons can run before the code
// is drawn.
QImage shownQRcode()
{
    const QPixmap* pixmap = child<YvLabel>("qrLabel")->pixmap();
    return pixmap ? pixmap->toImage() : QImage();
}

// Drawn by the same helper at the label's side of 105 and the screen's pixel ratio, so the images
// can be compared pixel by pixel.
QImage expectedQRcode(const QString& text)
{
    return Utils::qrCodeFitting(text, 105, qApp->devicePixelRatio()).toImage();
}

// QVERIFY returns from this function alone: a missing button marks the test as failed, but the
// calling test runs on.
void click(const char* name)
{
    QPushButton* button = child<QPushButton>(name);
    QVERIFY(button);
    button->click();
}

int callsOf(FakeDaemon& fake, const QString& member)
{
    int count = 0;
    for (const FakeDaemon::Call& call : fake.calls()) {
        count += call.member == member ? 1 : 0;
    }
    return count;
}

// The label text is compared exactly, spaces included. The template puts a space on each side, so
// " or " ends up with two before and two after the word.
QString separator(const QString& colour, const QString& text)
{
    return QStringLiteral("<font style = 'font-size:14px; color:%1; font-weight:normal'> %2 </font>").arg(colour, text);
}

QString address(const QString& text)
{
    return separator(QStringLiteral("#0080FF"), text);
}

// Runs action, then waits until the dialog has handled the network daemon's answers to every question so far.
bool afterAnswers(const std::function<void()>& action)
{
    // An empty action makes this a plain wait for the questions still open. The event loop runs
    // meanwhile, so broadcasts are handled too.
    const auto* query = loginDialog()->findChild<ActiveConnectionQuery*>();
    action();
    return QTest::qWaitFor([query] { return !query->isWaiting(); }, 5000);
}

} // namespace

class TestPhoneplacePairing : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;
    FakeNetworkDaemon m_network;
    QTemporaryDir m_sysfs;
    // Optional because the capture is to start in initTestCase(), after the set-up, and then last
    // for the remaining tests.
    std::optional<LogCapture> m_log;

    // The page, with the dialog opened by "Scan and Connect" and the QR page of the pairing text.
    void openQRpage(UnconnectPhoneWidget& page)
    {
        page.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
        QVERIFY(loginDialog()->isVisible());
        QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::NormalPage));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sysfs.isValid());
        QVERIFY(m_daemon.start());
        QVERIFY(m_network.start());
        QVERIFY(useNoPhysicalAddress(m_sysfs.path(),
                                     QStringLiteral("[bus]\nnetworkQueryTimeoutMs=%1\n").arg(kNetworkQueryTimeoutMs)));
        m_log.emplace();
        m_log->failOn(kCheckCode);
        // "ip -o link" prints one line per interface, so a single line means loopback alone.
        // Together with root this is taken as a namespace of our own; elsewhere the tests that add
        // interfaces are skipped and the machine's network is left untouched.
        const ToolResult links = runTool(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("link")});
        m_ownNamespace = geteuid() == 0 && links.exitCode == 0 && links.output.count('\n') == 1;
    }

    void init()
    {
        // Each test and data row starts with a wireless answer, so a test that silences the
        // network daemon need not restore it.
        m_network.setConnectionInfo(kWireless);
        QVERIFY(m_daemon.reset());
    }

    void scanAndConnectShowsQRcode()
    {
        UnconnectPhoneWidget page;
        page.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
        QTRY_COMPARE(callsOf(m_daemon, QStringLiteral("currentStatus")), 1);
        // The page asks with context 0, not with a number of its own.
        QCOMPARE(m_daemon.calls().constFirst().arguments, QVariantList{qulonglong(0)});
        QVERIFY(loginDialog()->isVisible());
        QCOMPARE(currentPage(), int(LoginDialog::LoadingPage));
        // The wait gives the network daemon's answer time to arrive; without a pairing text it
        // must not move the dialog off the loading page.
        QTRY_VERIFY(child<YvSpinner>("loadingSpinner")->isPlaying());
        QCOMPARE(currentPage(), int(LoginDialog::LoadingPage));

        QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::NormalPage));
        QCOMPARE(shownQRcode(), expectedQRcode(kPairingText));
        QCOMPARE(child<YvLabel>("qrLabel")->size(), QSize(105, 105));
        QCOMPARE(text("tipLabel"), kSameWireless);
        // Leaving the loading page has to stop its spinner as well.
        QVERIFY(!child<YvSpinner>("loadingSpinner")->isPlaying());
    }

    void hintFollowsTheConnection_data()
    {
        QTest::addColumn<std::optional<QString>>("connection");
        QTest::addColumn<QString>("hint");
        QTest::newRow("wireless") << std::optional<QString>(kWireless) << kSameWireless;
        QTest::newRow("wired") << std::optional<QString>(QStringLiteral("{\"ConnectionType\":\"wired\",\"Ssid\":\"\"}"))
                               << kSameNetwork;
        // The type says wireless, but the network name is empty, so the general hint applies. The
        // key after it checks that the empty value is not skipped in favour of the next one.
        QTest::newRow("empty Ssid before Band")
            << std::optional<QString>(
                   QStringLiteral("{\"ConnectionType\":\"wireless\",\"Ssid\":\"\",\"Band\":\"2.4GHz\"}"))
            << kSameNetwork;
        QTest::newRow("no Ssid") << std::optional<QString>(QStringLiteral("{\"ConnectionType\":\"vpn\"}"))
                                 << kSameNetwork;
        // The hint is then chosen once the question has timed out.
        QTest::newRow("no answer") << std::optional<QString>() << kSameNetwork;
    }

    void hintFollowsTheConnection()
    {
        QFETCH(std::optional<QString>, connection);
        QFETCH(QString, hint);
        m_network.setConnectionInfo(connection);
        UnconnectPhoneWidget page;
        QElapsedTimer clock;
        clock.start();
        // The first check runs inside the action, right after the dialog was asked for, and so
        // times the call itself; the second one includes the wait for the answers.
        QVERIFY(afterAnswers([&] {
            page.showLoginDialog(QString());
            // The questions do not hold the window.
            QVERIFY(clock.elapsed() < kNetworkQueryTimeoutMs);
        }));
        // Each answered within the network daemon's time-out.
        QVERIFY(clock.elapsed() < kNetworkQueryTimeoutMs + 1000);
        // All labels of this name are checked, including those on pages that are not showing.
        for (YvLabel* tip : loginDialog()->findChildren<YvLabel*>(QStringLiteral("tipLabel"))) {
            QCOMPARE(tip->text(), hint);
        }
    }

    // A network daemon that never answers holds no window: the dialog shows its loading page until the questions
    // time out, then chooses by the addresses (none here: offline).
    void silentNetworkDaemon()
    {
        m_network.setConnectionInfo(std::nullopt);
        UnconnectPhoneWidget page;
        QElapsedTimer clock;
        clock.start();
        page.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
        // Measured straight after the click: the handler must return without waiting for the 300
        // ms time-out.
        QVERIFY(clock.elapsed() < kNetworkQueryTimeoutMs);
        QVERIFY(loginDialog()->isVisible());
        QCOMPARE(currentPage(), int(LoginDialog::LoadingPage));
        QVERIFY(afterAnswers([] {}));
        // Shows that the answer was really waited for. The 50 ms allow for a timer that fires
        // slightly early, so 250 ms are enough.
        QVERIFY(clock.elapsed() >= kNetworkQueryTimeoutMs - 50);
        QCOMPARE(currentPage(), int(LoginDialog::InvalidPage));
        QCOMPARE(text("tipLabel"), kSameNetwork);
    }

    // A page that a broadcast shows while the network daemon is still asked stays: the late answer would have come
    // before it.
    void broadcastWinsOverALateAnswer()
    {
        UnconnectPhoneWidget page;
        // Lets the questions raised by the click be answered first, so the one still open further
        // down comes from the broadcasts.
        QVERIFY(afterAnswers([&] { page.findChild<QPushButton*>(QStringLiteral("connectButton"))->click(); }));
        m_network.setConnectionInfo(std::nullopt);
        // Status 1 makes the dialog ask the network daemon, now silent, and status 2 switches to
        // the connecting page while that question is open.
        QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 0));
        QVERIFY(m_daemon.emitCurrentStatus(2, QString(), QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::ConnectingPage));
        // Without an open question at this point the rest of the test would prove nothing.
        QVERIFY(loginDialog()->findChild<ActiveConnectionQuery*>()->isWaiting());
        QVERIFY(afterAnswers([] {}));
        QCOMPARE(currentPage(), int(LoginDialog::ConnectingPage));
        QVERIFY(child<YvSpinner>("connectingSpinner")->isPlaying());
    }

    void failedThenNetErrorKeepsTheStatusLine()
    {
        UnconnectPhoneWidget page;
        openQRpage(page);
        QVERIFY(m_daemon.emitCurrentStatus(2, QString(), QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::ConnectingPage));
        QVERIFY(child<YvSpinner>("connectingSpinner")->isPlaying());
        // The button cannot be clicked on this page, which is why another test emits the cancel
        // signal directly.
        QVERIFY(!child<QPushButton>("connectingCancelButton")->isEnabled());

        QVERIFY(m_daemon.emitCurrentStatus(3, QString(), QString(), 0));
        QTRY_COMPARE(text("statusLine"), kFailed);
        QCOMPARE(currentPage(), int(LoginDialog::InvalidPage));
        QVERIFY(!child<YvSpinner>("connectingSpinner")->isPlaying());

        // Status 7 on the failure page is followed by a new pairing text, which leads back to the
        // QR page. The later status 7 then starts from there.
        QVERIFY(m_daemon.emitCurrentStatus(7, QString(), QString(), 0));
        QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::NormalPage));
        QVERIFY(m_daemon.emitCurrentStatus(7, QString(), QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::InvalidPage));
        // Status 7 shows the same page as the failure but writes no line of its own, so the
        // earlier message is still there.
        QCOMPARE(text("statusLine"), kFailed);
    }

    void sessionEndForgetsThePairingText()
    {
        UnconnectPhoneWidget page;
        openQRpage(page);
        QVERIFY(m_daemon.emitInterrupt(0, QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::LoadingPage));
        QVERIFY(child<YvSpinner>("loadingSpinner")->isPlaying());
        // The text is gone: opening the dialog again does not bring the QR page back.
        loginDialog()->closeDialog();
        QVERIFY(afterAnswers([&] { page.showLoginDialog(QString()); }));
        // The network answer is wireless here, so a text that had been kept would lead to the QR
        // page.
        QCOMPARE(currentPage(), int(LoginDialog::LoadingPage));
    }

    void broadcastOfAnotherWidgetReachesTheHiddenDialog()
    {
        UnconnectPhoneWidget page;
        QVERIFY(!loginDialog()->isVisible());
        // The context belongs to another widget's request, and the dialog is hidden, yet both the
        // code and the page must be updated without the dialog being opened.
        QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 77));
        QTRY_COMPARE(shownQRcode(), expectedQRcode(kPairingText));
        QTRY_COMPARE(currentPage(), int(LoginDialog::NormalPage));
        QVERIFY(!loginDialog()->isVisible());

        // Offline ("null"): the text is kept, page 2; online again, showing the dialog brings the QR page.
        m_network.setConnectionInfo(QStringLiteral("null"));
        // "null" is an answer in its own right and means offline at once, unlike the empty
        // optional, which leaves the question open until its time-out.
        QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 78));
        QTRY_COMPARE(currentPage(), int(LoginDialog::InvalidPage));
        m_network.setConnectionInfo(kWireless);
        QVERIFY(afterAnswers([&] { page.showLoginDialog(QString()); }));
        QCOMPARE(currentPage(), int(LoginDialog::NormalPage));
    }

    void cancelOnTheQRpageRefusesThePairing()
    {
        UnconnectPhoneWidget page;
        openQRpage(page);
        click("normalCancelButton");
        QVERIFY(!loginDialog()->isVisible());
        QTRY_COMPARE(callsOf(m_daemon, QStringLiteral("refuseQRConnect")), 1);
        // Before the phone connects there is no session to end, so refusing the code is the one
        // request expected.
        QCOMPARE(callsOf(m_daemon, QStringLiteral("interrupt")), 0);
    }

    void cancelWhileConnectingEndsTheSession()
    {
        UnconnectPhoneWidget page;
        openQRpage(page);
        QVERIFY(m_daemon.emitCurrentStatus(2, QString(), QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::ConnectingPage));
        // The button is disabled; its signal still reaches the page.
        QVERIFY(afterAnswers([] { emit loginDialog()->sigCancelConnect(); }));
        QCOMPARE(currentPage(), int(LoginDialog::LoadingPage));
        QVERIFY(!child<YvSpinner>("connectingSpinner")->isPlaying());
        QTRY_COMPARE(callsOf(m_daemon, QStringLiteral("interrupt")), 1);
        for (const FakeDaemon::Call& call : m_daemon.calls()) {
            if (call.member == QLatin1String("interrupt")) {
                // The end of the session is requested with true and context 0.
                QCOMPARE(call.arguments, (QVariantList{true, qulonglong(0)}));
            }
        }
    }

    void refreshMakesOneReceiver()
    {
        UnconnectPhoneWidget page;
        openQRpage(page);
        QVERIFY(m_daemon.emitCurrentStatus(3, QString(), QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::InvalidPage));
        // Each click asks for the status again, so with the opening click the daemon sees 1 + 3 =
        // 4 requests, while the number of receivers must stay at one.
        for (int i = 0; i < 3; ++i) {
            click("refreshButton");
            QCOMPARE(currentPage(), int(LoginDialog::LoadingPage));
        }
        QTRY_COMPARE(callsOf(m_daemon, QStringLiteral("currentStatus")), 4);
        const QList<DBUSControler*> receivers = loginDialog()->findChildren<DBUSControler*>();
        QCOMPARE(receivers.size(), 1);

        // Status 4 after status 1 tells when every receiver has handled status 1.
        QSignalSpy handled(receivers.constFirst(), &DBUSControler::sigConnectSucces);
        // The invalid page's question may still be on its way to the network daemon.
        QVERIFY(afterAnswers([] {}));
        // Cleared once no question is open; a late one from the invalid page would otherwise be
        // added to the count below.
        m_network.clearConnectionInfoCalls();
        QVERIFY(afterAnswers([&] {
            QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 0));
            QVERIFY(m_daemon.emitCurrentStatus(4, QStringLiteral("phone"), QString(), 0));
            QVERIFY(handled.wait());
        }));
        QCOMPARE(currentPage(), int(LoginDialog::NormalPage));
        // Two questions are what one receiver causes. A second one handling the same status would
        // ask again and raise the number.
        QCOMPARE(m_network.connectionInfoCalls(), 2);
    }

    // Needs root in a namespace of its own (in_netns.sh).
    void addressLine_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("expected");
        const QString light = QStringLiteral("#414D68");
        const QString dark = QStringLiteral("#C0C6D4");
        const auto a = [](int n) { return address(QStringLiteral("192.0.2.%1").arg(n)); };
        QTest::newRow("none") << 0 << int(YvGuiApplicationHelper::LightType) << QString();
        // A single address stands as plain text, without colour or markup.
        QTest::newRow("one") << 1 << int(YvGuiApplicationHelper::LightType) << QStringLiteral("192.0.2.1");
        // Two addresses are joined by " or ". From three on the separator is " / ", and its colour
        // follows the theme while the addresses keep theirs.
        QTest::newRow("two") << 2 << int(YvGuiApplicationHelper::LightType)
                             << a(1) + separator(light, QStringLiteral(" or ")) + a(2);
        QTest::newRow("three dark") << 3 << int(YvGuiApplicationHelper::DarkType)
                                    << a(1) + separator(dark, QStringLiteral(" / ")) + a(2) +
                                           separator(dark, QStringLiteral(" / ")) + a(3);
        // At most three addresses are written out; of five, the last two are replaced by "...".
        QTest::newRow("five") << 5 << int(YvGuiApplicationHelper::LightType)
                              << a(1) + separator(light, QStringLiteral(" / ")) + a(2) +
                                     separator(light, QStringLiteral(" / ")) + a(3) +
                                     separator(light, QStringLiteral("..."));
    }

    void addressLine()
    {
        QFETCH(int, count);
        QFETCH(int, theme);
        QFETCH(QString, expected);
        if (!m_ownNamespace) {
            QSKIP("needs root in a network namespace of its own: run through tests/support/in_netns.sh");
        }
        // Addresses and theme are set before the dialog is shown, because the line is built from
        // what is found then.
        QVERIFY(usePhysicalVeth(count));
        Zarn::TestHooks::setThemeType(theme);
        UnconnectPhoneWidget page;
        QVERIFY(afterAnswers([&] { page.showLoginDialog(QString()); }));
        for (YvLabel* line : loginDialog()->findChildren<YvLabel*>(QStringLiteral("ipLabel"))) {
            QCOMPARE(line->text(), expected);
        }
        // The theme hook acts on the whole process, so the light theme is put back for the tests
        // that follow.
        Zarn::TestHooks::setThemeType(YvGuiApplicationHelper::LightType);
    }

    // Needs root in a namespace of its own (in_netns.sh).
    void pageChoiceWithOneAddress()
    {
        if (!m_ownNamespace) {
            QSKIP("needs root in a network namespace of its own: run through tests/support/in_netns.sh");
        }
        QVERIFY(usePhysicalVeth(1));
        UnconnectPhoneWidget page;
        // "null" means offline even with an address and a pairing text.
        m_network.setConnectionInfo(QStringLiteral("null"));
        // The broadcast brings the text while the network daemon reports offline, so the page is
        // refused by that report alone: address and text are both present.
        QVERIFY(m_daemon.emitCurrentStatus(1, kPairingText, QString(), 0));
        QTRY_COMPARE(currentPage(), int(LoginDialog::InvalidPage));
        QVERIFY(afterAnswers([&] { page.showLoginDialog(QString()); }));
        QCOMPARE(currentPage(), int(LoginDialog::InvalidPage));

        // A network daemon that does not answer, then none at all: the address makes the computer online.
        m_network.setConnectionInfo(std::nullopt);
        // After the time-out the address decides. The pairing text from the broadcast was kept, so
        // the QR page appears, with the general hint because no network name is known.
        QVERIFY(afterAnswers([&] { page.showLoginDialog(QString()); }));
        QCOMPARE(currentPage(), int(LoginDialog::NormalPage));
        QCOMPARE(text("tipLabel"), kSameNetwork);
        QCOMPARE(text("ipLabel"), QStringLiteral("192.0.2.1"));
        loginDialog()->closeDialog();
        m_network.stop();
        // Set on a stopped daemon, this answer cannot be delivered. If it were, the page would be
        // the invalid one, so the check below also shows that nobody answered.
        m_network.setConnectionInfo(QStringLiteral("null"));
        QVERIFY(afterAnswers([&] { page.showLoginDialog(QString()); }));
        QCOMPARE(currentPage(), int(LoginDialog::NormalPage));
        // Started again for the tests that follow.
        QVERIFY(m_network.start());
    }

private:
    // A veth "v0" with count addresses 192.0.2.1, 192.0.2.2, ... marked physical in a sysfs tree.
    bool usePhysicalVeth(int count)
    {
        // The result is ignored because the first call finds no v0. Deleting one end removes its
        // peer and its addresses, so each data row starts clean.
        runIp({"link", "del", "v0"});
        if (!runIp({"link", "add", "v0", "type", "veth", "peer", "name", "v1"})) {
            return false;
        }
        // A count of 0 leaves the interface without an address, as the row "none" needs.
        for (int i = 1; i <= count; ++i) {
            if (!runIp({"addr", "add", QStringLiteral("192.0.2.%1/24").arg(i), "dev", "v0"})) {
                return false;
            }
        }
        const QString root = m_vethSysfs.path();
        // The tree is built on the first call and reused. isSymLink() looks at the entry itself
        // and so does not depend on what its target holds. v0 points below a PCI device and the
        // others below "virtual", which is what makes v0 alone count as physical.
        if (!QFileInfo(root + QStringLiteral("/v0")).isSymLink() &&
            !makeSysfsNetTree(root, {{QStringLiteral("lo"), QStringLiteral("../../devices/virtual/net/lo")},
                                     {QStringLiteral("v0"), QStringLiteral("../../devices/pci0000:00/net/v0")},
                                     {QStringLiteral("v1"), QStringLiteral("../../devices/virtual/net/v1")}})) {
            return false;
        }
        // The time-out is given again beside the new root, because this text takes the place of
        // the settings made in initTestCase().
        setUp(QStringLiteral("[bus]\nnetworkQueryTimeoutMs=%1\n[paths]\nsysfsNetRoot=%2\n")
                  .arg(kNetworkQueryTimeoutMs)
                  .arg(root));
        return true;
    }

    // Kept for the whole run, since the settings go on naming this folder after usePhysicalVeth()
    // has returned.
    QTemporaryDir m_vethSysfs;
    bool m_ownNamespace = false; // root in a namespace that held only loopback at start
};

// Supplies the main function with a QApplication, which the page and its dialog need before they
// can be built.
QTEST_MAIN(TestPhoneplacePairing)
#include "tst_phoneplace_pairing.moc"
