// The applet's side of the authorisation dialog, the access notice and the discovery settings over the fake
// daemon: which requests open a window, what answers reach the daemon, and when the windows go.
#include "computerauthcontrol.h"
#include "connectsettingdialog.h"
#include "connectsuccessdialog.h"
#include "dockappletprobe.h"
#include "dockconfigfixture.h"
#include "fakedaemon.h"
#include "fixturefiles.h"
#include "mobilecurrentaccessinfo.h"
#include "pairdeskwidget.h"

#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvswitchbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <optional>

using DockAppletProbe::buttonStartingWith;

namespace {

// The daemon calls after the applet's first "currentStatus(0)".
QStringList answers(FakeDaemon& daemon)
{
    // Every "currentStatus(0)" line is dropped, not just the first, so no test here can see a
    // repeated status query in this list.
    QStringList lines = DockAppletProbe::calls(daemon);
    lines.removeAll(QStringLiteral("currentStatus(0)"));
    return lines;
}

// Hidden windows are counted too, because topLevelWidgets() lists them. An empty list therefore
// means the window was destroyed, not merely closed, and that is why the tests wait for it with
// QTRY_VERIFY: a deferred deletion needs the event loop to run.
template <typename Window> QList<Window*> windowsOf()
{
    QList<Window*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget)) {
            windows.append(window);
        }
    }
    return windows;
}

// Counts the times any authorisation dialog was shown.
class AuthDialogShows : public QObject
{
public:
    // The filter sits on the application, so it sees the events of dialogs that do not exist yet.
    // Qt drops it when this object is destroyed at the end of the test.
    AuthDialogShows() { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The conditional covers the whole && expression, so one Show event of a dialog adds 1 and
        // any other event adds 0. A dialog that opened and closed again between two checks still
        // counts, which windowsOf() would miss.
        count += event->type() == QEvent::Show && qobject_cast<ComputerAuthControl*>(watched) ? 1 : 0;
        // False lets the event go on to its receiver; true would swallow it and the dialogs would
        // not work normally.
        return false;
    }
};

// A label of window shows text; a phone's or peer's text only as plain text.
bool showsText(QWidget* window, const QString& text, Qt::TextFormat format = Qt::PlainText)
{
    // Text and format must match on the same label. A name such as "<i>P</i>" in a label that
    // could render it as italics does not pass, even though text() returns the same string.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text() == text && label->textFormat() == format) {
            return true;
        }
    }
    return false;
}

} // namespace

// Each test builds its own applet on the stack, emits a daemon signal through one of the helpers
// and then checks windows and recorded calls. The fake daemon runs for the whole class, and its
// recorded calls are cleared after each test.
class TestDockAuthBus : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;
    // Empty until initTestCase() fills it. The helpers dereference it without a check, so they may
    // be called only from the tests that follow.
    std::optional<DaemonSignalBarrier> m_barrier;

    // Like report() and connectPhone(), emits one signal and then passes the barrier, so that the
    // caller can look at the applet's windows directly afterwards. False means that either the
    // emission or the barrier failed.
    bool askToConnect(const QString& name, const QString& id)
    {
        return m_fake.emitDifferentTesselIdConnectionRequest(name, id) && m_barrier->pass(m_fake);
    }

    bool report(const QString& code, const QString& info = QString())
    {
        return m_fake.emitTransferResult(0, info, code, 0, 0, 0, 0) && m_barrier->pass(m_fake);
    }

    // Status 4 is the one the applet takes as a connected phone; the id is the account that the
    // access lists are compared with.
    bool connectPhone(const QString& name, const QString& id)
    {
        return m_fake.emitCurrentStatus(4, name, id, 0) && m_barrier->pass(m_fake);
    }

private slots:
    void initTestCase()
    {
        m_barrier.emplace();
        // Done once, not between tests: what one test leaves in the configuration is still there
        // for the next. accessAuthorisation() and settings() therefore write the values they
        // depend on themselves.
        QVERIFY(DockConfigFixture::clear());
        QVERIFY(m_fake.start());
    }

    void cleanup() { QVERIFY(m_fake.clear()); }

    void authorisation()
    {
        PairdeskWidget applet;
        AuthDialogShows shows;

        // Allow with "Do not ask again".
        QVERIFY(askToConnect(QStringLiteral("Phone"), QStringLiteral("alice")));
        QCOMPARE(windowsOf<ComputerAuthControl>().size(), 1);
        ComputerAuthControl* dialog = windowsOf<ComputerAuthControl>().constFirst();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->testAttribute(Qt::WA_WState_Visible));
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        // The box has to be ticked before Allow is clicked, because the click on Allow ends the
        // dialog. The second request from "alice" below depends on this choice being remembered.
        dialog->findChild<QCheckBox*>()->click();
        buttonStartingWith(dialog, QStringLiteral("Allow"))->click();
        QTRY_COMPARE(answers(m_fake), QStringList{"differentTesselIdConnectionResponce(true)"});
        QTRY_VERIFY(windowsOf<ComputerAuthControl>().isEmpty());
        QCOMPARE(shows.count, 1);

        // The same account again: answered without a window.
        QVERIFY(m_fake.clear());
        QVERIFY(askToConnect(QStringLiteral("Phone"), QStringLiteral("alice")));
        QTRY_COMPARE(answers(m_fake), QStringList{"differentTesselIdConnectionResponce(true)"});
        QTRY_VERIFY(windowsOf<ComputerAuthControl>().isEmpty());
        // Still 1, the show from the first request: the remembered account was answered without a
        // dialog flashing up.
        QCOMPARE(shows.count, 1);

        // A second request while one is asked is ignored.
        QVERIFY(m_fake.clear());
        QVERIFY(askToConnect(QStringLiteral("Phone B"), QStringLiteral("bob")));
        QVERIFY(askToConnect(QStringLiteral("Phone C"), QStringLiteral("carol")));
        QCOMPARE(windowsOf<ComputerAuthControl>().size(), 1);
        dialog = windowsOf<ComputerAuthControl>().constFirst();
        // The dialog still names the first caller, so the later request neither replaced the
        // question nor changed whom the answer is for.
        QVERIFY(showsText(dialog, QStringLiteral("Phone B")));
        QVERIFY(m_barrier->pass(m_fake));
        // The ignored request gets no automatic refusal either. The barrier before this line gives
        // such a call time to arrive, since comparing with an empty list would otherwise succeed
        // too early.
        QCOMPARE(answers(m_fake), QStringList());
        buttonStartingWith(dialog, QStringLiteral("Decline"))->click();
        QTRY_COMPARE(answers(m_fake), QStringList{"differentTesselIdConnectionResponce(false)"});
        QTRY_VERIFY(windowsOf<ComputerAuthControl>().isEmpty());

        // A request without an account id cannot be remembered.
        QVERIFY(askToConnect(QStringLiteral("<i>P</i>"), QString()));
        QCOMPARE(windowsOf<ComputerAuthControl>().size(), 1);
        dialog = windowsOf<ComputerAuthControl>().constFirst();
        QVERIFY(!dialog->findChild<QCheckBox*>()->isEnabled());
        QVERIFY(showsText(dialog, QStringLiteral("<i>P</i>")));

        // A disconnect takes the open question along without answering it.
        QVERIFY(m_fake.clear());
        QVERIFY(connectPhone(QStringLiteral("Phone"), QStringLiteral("alice")));
        QVERIFY(m_fake.emitInterrupt(0, QString(), 0) && m_barrier->pass(m_fake));
        QTRY_VERIFY(windowsOf<ComputerAuthControl>().isEmpty());
        QVERIFY(m_barrier->pass(m_fake));
        // Neither true nor false may be sent: closing the question because the connection ended is
        // not the same as the user clicking Decline.
        QCOMPARE(answers(m_fake), QStringList());
    }

    // Two separate lists are kept in the file, one for connecting and one for file access. The
    // second row proves that an account allowed to connect without a question is still asked about
    // before it reaches the files.
    void accessAuthorisation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("asks");
        QTest::newRow("listed for access")
            << "{\"ForeverConnectDevInfo\": [], \"ForeverAccessPcDevInfo\": [\"alice\"]}" << false;
        QTest::newRow("listed for connecting only")
            << "{\"ForeverConnectDevInfo\": [\"alice\"], \"ForeverAccessPcDevInfo\": []}" << true;
    }

    void accessAuthorisation()
    {
        QFETCH(QString, file);
        QFETCH(bool, asks);
        // Written before the applet is built, so the lists are in place whether it reads them at
        // start or at the request.
        QVERIFY(DockConfigFixture::write(DockConfigFixture::daemonConfigPath(), file.toUtf8()));
        PairdeskWidget applet;
        AuthDialogShows shows;
        QVERIFY(connectPhone(QStringLiteral("Phone"), QStringLiteral("alice")));
        // Code 150000 is the phone's request for access to the computer's files; unlike a
        // connection request it comes as a transfer result and is answered with
        // accessComputerAuth.
        QVERIFY(report(QStringLiteral("150000")));
        if (!asks) {
            QTRY_COMPARE(answers(m_fake), QStringList{"accessComputerAuth(true)"});
            QTRY_VERIFY(windowsOf<ComputerAuthControl>().isEmpty());
            // The show count settles this row: a window list that is empty now does not exclude a
            // dialog that was shown briefly.
            QCOMPARE(shows.count, 0);
            return;
        }
        QCOMPARE(windowsOf<ComputerAuthControl>().size(), 1);
        ComputerAuthControl* dialog = windowsOf<ComputerAuthControl>().constFirst();
        // This sentence is the applet's own, so its label may keep QLabel's default AutoText;
        // PlainText is required only for text that comes from the phone.
        QVERIFY(showsText(dialog, QStringLiteral("Requesting access to files on the computer"), Qt::AutoText));
        buttonStartingWith(dialog, QStringLiteral("Allow"))->click();
        QTRY_COMPARE(answers(m_fake), QStringList{"accessComputerAuth(true)"});
        QVERIFY(m_fake.emitInterrupt(0, QString(), 0) && m_barrier->pass(m_fake));
    }

    void accessNotice()
    {
        PairdeskWidget applet;
        const QString name = QStringLiteral("<i>P</i>");
        QVERIFY(connectPhone(name, QStringLiteral("alice")));
        QVERIFY(report(QStringLiteral("150001"), QStringLiteral("/etc")));
        QCOMPARE(windowsOf<MobileCurrentAccessInfo>().size(), 1);
        // QPointer becomes null when the notice is destroyed, which lets the steps below tell a
        // hidden notice from a deleted one.
        QPointer<MobileCurrentAccessInfo> notice = windowsOf<MobileCurrentAccessInfo>().constFirst();
        QVERIFY(notice->isVisible());
        QVERIFY(notice->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(showsText(notice, name));
        QVERIFY(showsText(notice, QStringLiteral("File path:/etc")));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // 10 px from the right edge: (width - 320, height - 205) for the notice's designed 310 x 195, were the
        // connection notice not there; it stands 10 px above that one instead.
        const QRect connected = windowsOf<ConnectSuccessDialog>().constFirst()->frameGeometry();
        // QRect::right() is left + width - 1. On a screen 800 px wide the notice starts at 800 -
        // 320 = 480 and its last column is 480 + 310 - 1 = 789, which is 800 - 11.
        QCOMPARE(notice->frameGeometry().right(), available.width() - 11);
        // Also inclusive: with the connection notice's top at 436 the last row here is 425,
        // leaving rows 426 to 435, 10 px, free between them.
        QCOMPARE(notice->frameGeometry().bottom(), connected.top() - 11);

        // The phone left: hidden, kept; a new path shows it again.
        QVERIFY(report(QStringLiteral("170000")));
        QVERIFY(notice && notice->isHidden());
        QVERIFY(report(QStringLiteral("150001"), QStringLiteral("/usr")));
        QVERIFY(notice && notice->isVisible());
        QVERIFY(showsText(notice, QStringLiteral("File path:/usr")));

        // Escape: the applet deletes it, and the next path makes a new one.
        QTest::keyClick(notice.data(), Qt::Key_Escape);
        QTRY_VERIFY(notice.isNull());
        QVERIFY(report(QStringLiteral("150001"), QStringLiteral("/etc")));
        QCOMPARE(windowsOf<MobileCurrentAccessInfo>().size(), 1);
        notice = windowsOf<MobileCurrentAccessInfo>().constFirst();
        QVERIFY(notice->isVisible());

        // The link ends the connection, and the notice with it.
        notice->findChild<Zarn::Widget::YvCommandLinkButton*>()->click();
        QTRY_COMPARE(answers(m_fake), QStringList{"interrupt(false, 0)"});
        // Checked without waiting: the applet regards the phone as gone at the click, before any
        // reply from the daemon. Only the deletion of the notice needs the event loop.
        QVERIFY(!applet.isPhoneConnected());
        QTRY_VERIFY(notice.isNull());
    }

    void settings()
    {
        // LAN is set to 2 and WAN to 0, so that the two values stay distinguishable and a click on
        // the switch has a visible effect.
        writeConnectSetting(QStringLiteral("2"), QStringLiteral("0"));
        PairdeskWidget applet;
        DockAppletProbe::menuOf(applet)->actions().constFirst()->trigger();
        QCOMPARE(windowsOf<ConnectSettingDialog>().size(), 1);
        QPointer<ConnectSettingDialog> dialog = windowsOf<ConnectSettingDialog>().constFirst();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        // Choosing the entry again while the dialog is open must not create a second one.
        DockAppletProbe::menuOf(applet)->actions().constFirst()->trigger();
        QCOMPARE(windowsOf<ConnectSettingDialog>().size(), 1);

        QStringList fileWhenReported;
        // The slot reads the file at the moment of the signal, which pins the order: the choice is
        // saved first and reported afterwards. Checking the file after the click could not show
        // that.
        connect(dialog.data(), &ConnectSettingDialog::sigConnectionAuthorityChanged, this, [&] {
            fileWhenReported.append(
                DockConfigFixture::iniValue(connectSettingPath(), QStringLiteral("lan_discovered")) + QLatin1Char('/') +
                DockConfigFixture::iniValue(connectSettingPath(), QStringLiteral("wan_discovered")));
        });
        QTest::mouseClick(dialog->findChild<Zarn::Widget::YvSwitchButton*>(), Qt::LeftButton);
        // One report only. The switch moved WAN from 0 to 1 and left LAN at 2, and the daemon gets
        // the same pair below.
        QCOMPARE(fileWhenReported, QStringList{"2/1"});
        QTRY_COMPARE(answers(m_fake), QStringList{"setConnectionAuthority(2, 1)"});

        // A LAN choice goes only to the file.
        for (auto* label : dialog->findChildren<Zarn::Widget::YvLabel*>()) {
            if (label->text() == QLatin1String("Undiscoverable")) {
                QTest::mouseClick(label, Qt::LeftButton);
            }
        }
        QCOMPARE(DockConfigFixture::iniValue(connectSettingPath(), QStringLiteral("lan_discovered")),
                 QStringLiteral("0"));
        QVERIFY(m_barrier->pass(m_fake));
        // The list still holds just the call made for the switch; the barrier has given a second
        // one time to arrive.
        QCOMPARE(answers(m_fake), QStringList{"setConnectionAuthority(2, 1)"});

        // Closed, it is released; the next opening makes a new one.
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        DockAppletProbe::menuOf(applet)->actions().constFirst()->trigger();
        QCOMPARE(windowsOf<ConnectSettingDialog>().size(), 1);
    }
};

// Supplies main() with a QApplication and runs the private slots in the order of declaration, a
// _data slot filling the rows of its namesake. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestDockAuthBus)
#include "tst_dock_auth_bus.moc"
