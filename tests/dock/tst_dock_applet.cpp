// The tray applet over the fake daemon: menu rows and connection state through event sequences, the phone dialog,
// a daemon that leaves and comes back, the configuration folder and the tray icon.
#include "dockappletprobe.h"
#include "fakedaemon.h"
#include "logcapture.h"
#include "menuwidget.h"
#include "pairdeskwidget.h"

#include "zarn/testhooks.h"
#include "zarn/widget/yvdialog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidgetAction>
#include <QtTest>

#include <optional>

using DockAppletProbe::calls;
using DockAppletProbe::menuRows;
using DockAppletProbe::yvDialogs;

namespace {

// The menu while no phone is connected. A connected phone adds its name as a third row, which is
// why phoneRow() looks at index 2.
const QStringList kRowsWithoutPhone{"Discovery settings", "My phone"};
const QString kPhone = QStringLiteral("Phone A");

QStringList rowsWithPhone(const QString& name)
{
    return kRowsWithoutPhone + QStringList{name};
}

// A client of the bus that does not own the daemon's name, sending the daemon's signals.
bool sendAsForeigner(const QString& name, const QVariantList& arguments)
{
    // A named connection of its own gets its own unique name on the bus, so the signal arrives
    // from a sender other than the owner of the daemon's name. Path, interface and member match
    // the real signal, which leaves the sender as the difference under test.
    QDBusConnection foreign = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("foreign"));
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/daemon/fileservice"),
                                                     QStringLiteral("com.vorlen.daemon.fileservice"), name);
    signal.setArguments(arguments);
    // The bus handles one client's messages in order: once it answered, it has routed the signal.
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    // send() merely queues the signal; the blocking GetId call is what proves that the bus has
    // dealt with it. A failure of either makes the step fail.
    return foreign.send(signal) && foreign.call(ping).type() == QDBusMessage::ReplyMessage;
}

// Null while the menu has just its two fixed rows, so callers that did not check for a connected
// phone first must test the result.
QAction* phoneRow(const PairdeskWidget& applet)
{
    const QList<QAction*> actions = DockAppletProbe::menuOf(applet)->actions();
    return actions.size() > 2 ? actions.at(2) : nullptr;
}

// Compares the whole text, unlike buttonStartingWith(), so it suits buttons without a countdown.
// Null when none matches.
QPushButton* buttonOf(QWidget* dialog, const QString& text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Renders the picture at the side the applet should use, so that the two images can be compared
// pixel by pixel.
QImage iconPicture(const QString& path, int side = 30)
{
    return QIcon(path).pixmap(QSize(side, side)).toImage();
}

} // namespace

// Tests of PairdeskWidget, each on an applet of its own. The fake daemon, the log capture and the
// barrier are shared by the whole run, so a test starts the daemon itself when it needs one, and
// cleanup() stops it again. Signals go out through runStep(), which returns once the applet has
// been handed them; after that its state can be compared without waiting.
class TestDockApplet : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;
    // Made in initTestCase() and kept for the run. It therefore also holds the lines of earlier
    // tests; a test notes the line count before it acts and looks at what came later.
    std::optional<LogCapture> m_log;
    // runStep() dereferences it unchecked, so it has to be filled before the first step.
    std::optional<DaemonSignalBarrier> m_barrier;

    // One step of an event sequence; false when it could not be made.
    bool runStep(PairdeskWidget& applet, const QString& step)
    {
        // Everything after the first colon: "status4:Phone A" gives "Phone A", and a step without
        // a colon gives an empty text.
        const QString argument = step.section(QLatin1Char(':'), 1);
        // Stays false for a step that matches no branch, so a misspelt step fails the test instead
        // of being skipped.
        bool sent = false;
        if (step.startsWith(QLatin1String("status4:"))) {
            sent = m_fake.emitCurrentStatus(4, argument, QStringLiteral("acct"), 0);
        } else if (step == QLatin1String("interrupt")) {
            sent = m_fake.emitInterrupt(0, QString(), 0);
        } else if (step.startsWith(QLatin1String("foreign status4:"))) {
            sent = sendAsForeigner(QStringLiteral("sigCurrentStatus"),
                                   {4, argument, QStringLiteral("acct"), QVariant::fromValue(qulonglong(0))});
        } else if (step == QLatin1String("foreign interrupt")) {
            sent = sendAsForeigner(QStringLiteral("SigInterrupt"), {0, QString(), QVariant::fromValue(qulonglong(0))});
        } else if (step == QLatin1String("disconnect in the phone dialog")) {
            sent = clickInPhoneDialog(applet, QStringLiteral("Disconnect"));
        }
        // The barrier's signal follows the step's, so the applet has got the step once it returns.
        // This holds for the foreign steps too: sendAsForeigner() has seen the bus route its
        // signal before the barrier sends one.
        return sent && m_barrier->pass(m_fake);
    }

    // Opens the dialog through the phone's menu row, as a user would, and presses the button with
    // this text. False when there is no phone row, no such button, or a number of dialogs other
    // than one.
    bool clickInPhoneDialog(PairdeskWidget& applet, const QString& buttonText)
    {
        QAction* row = phoneRow(applet);
        if (!row) {
            return false;
        }
        row->trigger();
        const QList<Zarn::Widget::YvDialog*> dialogs = yvDialogs();
        // With a dialog left over from before, the click could land in the wrong one, so exactly
        // one is required.
        QPushButton* button = dialogs.size() == 1 ? buttonOf(dialogs.constFirst(), buttonText) : nullptr;
        if (!button) {
            return false;
        }
        button->click();
        return true;
    }

private slots:
    void initTestCase()
    {
        m_log.emplace();
        m_barrier.emplace();
    }

    // Runs after each test and data row, also when a failed check left the test early. Without it
    // a dialog left open would be counted by the next test's yvDialogs(), and a running daemon
    // would still hold the earlier calls.
    void cleanup()
    {
        for (Zarn::Widget::YvDialog* dialog : yvDialogs()) {
            delete dialog;
        }
        m_fake.stop();
    }

    void menuRows_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("daemonCalls");

        // The applet asks for the status once and makes no further call in response to the
        // signals, however many come.
        const QStringList onlyStatus{"currentStatus(0)"};
        QTest::newRow("status 4") << QStringList{"status4:Phone A"} << rowsWithPhone(kPhone) << true << onlyStatus;
        QTest::newRow("status 4 twice") << QStringList{"status4:Phone A", "status4:Phone A"} << rowsWithPhone(kPhone)
                                        << true << onlyStatus;
        QTest::newRow("status 4, SigInterrupt")
            << QStringList{"status4:Phone A", "interrupt"} << kRowsWithoutPhone << false << onlyStatus;
        QTest::newRow("status 4, SigInterrupt, status 4")
            << QStringList{"status4:Phone A", "interrupt", "status4:Phone B"} << rowsWithPhone("Phone B") << true
            << onlyStatus;
        // The click has to call the daemon's interrupt, and the SigInterrupt that follows must not
        // cause a second call.
        QTest::newRow("Disconnect in the phone dialog, then SigInterrupt")
            << QStringList{"status4:Phone A", "disconnect in the phone dialog", "interrupt"} << kRowsWithoutPhone
            << false << QStringList{"currentStatus(0)", "interrupt(false, 0)"};
        // This row and the next check that a foreign sender changes nothing in either direction:
        // it can neither add a phone nor remove the connected one.
        QTest::newRow("status 4 from a client that does not own the name")
            << QStringList{"foreign status4:Phone A"} << kRowsWithoutPhone << false << onlyStatus;
        QTest::newRow("SigInterrupt from a client that does not own the name")
            << QStringList{"status4:Phone A", "foreign interrupt"} << rowsWithPhone(kPhone) << true << onlyStatus;
    }

    void menuRows()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        QFETCH(bool, connected);
        QFETCH(QStringList, daemonCalls);

        // The daemon is up before the applet is built, so the applet's first status request is
        // among the recorded calls.
        QVERIFY(m_fake.start());
        const int linesBefore = m_log->lines().size();
        PairdeskWidget applet;
        for (const QString& step : steps) {
            QVERIFY2(runStep(applet, step), qPrintable(step));
        }
        // The name has to be qualified: inside the class, menuRows is this test slot, which hides
        // the function brought in by the using declaration.
        QCOMPARE(DockAppletProbe::menuRows(applet), rows);
        QCOMPARE(applet.isPhoneConnected(), connected);
        QCOMPARE(calls(m_fake), daemonCalls);
        const QStringList logged = m_log->lines().mid(linesBefore);
        // Finds problems that the applet merely logs and that would not show in its rows or state.
        QVERIFY2(logged.filter(QStringLiteral("PairdeskWidget: cannot")).isEmpty(), qPrintable(logged.join('\n')));
    }

    void phoneNameShownAsPlainText()
    {
        // Reads as rich text to a label that detects its format: it would then show a bold name
        // without the tags.
        const QString name = QStringLiteral("<b>Phone A</b>");
        QVERIFY(m_fake.start());
        PairdeskWidget applet;
        QVERIFY(runStep(applet, QStringLiteral("status4:") + name));
        QCOMPARE(DockAppletProbe::menuRows(applet), rowsWithPhone(name));
        auto* row = qobject_cast<MenuWidget*>(qobject_cast<QWidgetAction*>(phoneRow(applet))->defaultWidget());
        QStringList rowLabels;
        for (QLabel* label : row->findChildren<QLabel*>()) {
            // Labels in another format are skipped, so a name shown as rich text leaves the list
            // empty and the comparison fails.
            if (label->textFormat() == Qt::PlainText) {
                rowLabels.append(label->text());
            }
        }
        QCOMPARE(rowLabels, QStringList{name});

        phoneRow(applet)->trigger();
        QCOMPARE(yvDialogs().size(), 1);
        QStringList dialogNames;
        for (QLabel* label : yvDialogs().constFirst()->findChildren<QLabel*>()) {
            if (label->text() == name) {
                // Recorded as a word, so that a name missing from the dialog, one shown twice and
                // one in the wrong format each give a different list.
                dialogNames.append(label->textFormat() == Qt::PlainText ? QStringLiteral("plain")
                                                                        : QStringLiteral("rich"));
            }
        }
        QCOMPARE(dialogNames, QStringList{"plain"});
    }

    void phoneDialogOnceAndFreed()
    {
        QVERIFY(m_fake.start());
        PairdeskWidget applet;
        QVERIFY(runStep(applet, QStringLiteral("status4:Phone A")));
        phoneRow(applet)->trigger();
        // A second press while the dialog is open must not add another one.
        phoneRow(applet)->trigger();
        QCOMPARE(yvDialogs().size(), 1);
        QVERIFY(yvDialogs().constFirst()->isVisible());
        QVERIFY(buttonOf(yvDialogs().constFirst(), QStringLiteral("My Phone")));

        // The list of shown folders outlives a test, so it is emptied before the click whose entry
        // is counted.
        Zarn::TestHooks::clearShownFolders();
        buttonOf(yvDialogs().constFirst(), QStringLiteral("My Phone"))->click();
        // Waits with the event loop running, which lets a deferred deletion take place. An empty
        // list means that the dialog is gone and not just hidden.
        QTRY_VERIFY(yvDialogs().isEmpty());
        QCOMPARE(Zarn::TestHooks::shownFolders().size(), 1);
        QCOMPARE(Zarn::TestHooks::shownFolders().constFirst().path, QStringLiteral("plugin://phone/"));
        // Opening the phone's folder must leave the connection as it is.
        QVERIFY(applet.isPhoneConnected());

        phoneRow(applet)->trigger();
        QCOMPARE(yvDialogs().size(), 1);
        yvDialogs().constFirst()->close();
        QTRY_VERIFY(yvDialogs().isEmpty());
    }

    void daemonRestarts()
    {
        // Built while no daemon is on the bus: the applet has to notice the daemon's arrival by
        // itself and then ask for the status, hence the waiting comparison below.
        PairdeskWidget applet;
        QVERIFY(m_fake.start());
        QTRY_COMPARE(calls(m_fake), QStringList{"currentStatus(0)"});
        QVERIFY(runStep(applet, QStringLiteral("status4:Phone A")));
        QCOMPARE(DockAppletProbe::menuRows(applet), rowsWithPhone(kPhone));

        m_fake.stop();
        // No SigInterrupt was sent. The daemon's departure alone has to clear the connection and
        // the phone's row.
        QTRY_VERIFY(!applet.isPhoneConnected());
        QCOMPARE(DockAppletProbe::menuRows(applet), kRowsWithoutPhone);

        QVERIFY(m_fake.start());
        // One call again and not two: the list starts afresh with the restarted daemon, and the
        // applet has asked the new one.
        QTRY_COMPARE(calls(m_fake), QStringList{"currentStatus(0)"});
        QVERIFY(runStep(applet, QStringLiteral("status4:Phone B")));
        QCOMPARE(DockAppletProbe::menuRows(applet), rowsWithPhone("Phone B"));
    }

    void initConfigPath_data()
    {
        QTest::addColumn<QString>("home");
        QTest::newRow("no settings file: written with lan 2, wan 1") << "empty";
        QTest::newRow("a settings file: left as it is") << "with file";
        QTest::newRow("home is a plain file: logged, applet built") << "plain file";
    }

    void initConfigPath()
    {
        QFETCH(QString, home);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString homePath = root.filePath(QStringLiteral("home"));
        const QString folder = homePath + QStringLiteral("/.config/vorlen/vorlen-pairdesk");
        const QString settingsPath = folder + QStringLiteral("/connect_setting.conf");
        const QString keptPath = root.filePath(QStringLiteral("kept.conf"));
        // Values other than 2 and 1, keys out of alphabetical order and a comment line, so a file
        // written anew by QSettings would differ in its bytes.
        const QByteArray written("[General]\nwan_discovered=0\nlan_discovered=1\n; the user's own\n");
        if (home == QLatin1String("plain file")) {
            // With a plain file where the home should be, no folder can be made below it.
            QFile file(homePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            // The folder exists in both other cases, so "empty" is about a missing file in a
            // folder that is there.
            QVERIFY(QDir().mkpath(folder));
        }
        if (home == QLatin1String("with file")) {
            for (const QString& path : {settingsPath, keptPath}) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(written) == written.size());
            }
        }
        const QByteArray savedHome = qgetenv("HOME");
        // Changed before the applet is built, because its constructor is what handles the
        // configuration folder.
        qputenv("HOME", homePath.toLocal8Bit());
        const int linesBefore = m_log->lines().size();
        {
            PairdeskWidget applet;
            QCOMPARE(DockAppletProbe::menuRows(applet), kRowsWithoutPhone);
        }
        qputenv("HOME", savedHome);
        const bool failLogged = m_log->lines().mid(linesBefore).contains(QStringLiteral("initConfigPath fail"));
        // Checks both directions: the failure is logged with the plain file and stays out of the
        // log in the other two cases.
        QCOMPARE(failLogged, home == QLatin1String("plain file"));

        if (home == QLatin1String("empty")) {
            QSettings settings(settingsPath, QSettings::IniFormat);
            // allKeys() returns the keys sorted, and those of [General] without a prefix.
            QCOMPARE(settings.allKeys(), (QStringList{"lan_discovered", "wan_discovered"}));
            QCOMPARE(settings.value(QStringLiteral("lan_discovered")).toInt(), 2);
            QCOMPARE(settings.value(QStringLiteral("wan_discovered")).toInt(), 1);
        } else if (home == QLatin1String("with file")) {
            QCOMPARE(QProcess::execute(QStringLiteral("cmp"), {settingsPath, keptPath}), 0);
        }
    }

    // The dark icon only on a low applet in the light theme, also when the theme changes later.
    void trayIcon_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("icon");
        const QString dark = QStringLiteral(":/images/trayicon_dark.svg");
        const QString light = QStringLiteral(":/images/trayicon_light.svg");
        // Heights 20 and 21 lie on either side of the limit: 20 px still counts as low, 21 px does
        // not.
        QTest::newRow("20 px, light theme") << 20 << 1 << dark;
        QTest::newRow("20 px, dark theme") << 20 << 2 << light;
        QTest::newRow("21 px, light theme") << 21 << 1 << light;
        QTest::newRow("21 px, dark theme") << 21 << 2 << light;
    }

    void trayIcon()
    {
        QFETCH(int, height);
        QFETCH(int, theme);
        QFETCH(QString, icon);
        const QString dark = QStringLiteral(":/images/trayicon_dark.svg");
        const QString light = QStringLiteral(":/images/trayicon_light.svg");
        // Guards the comparisons below: if the pictures failed to load, both would be null images,
        // equal to each other, and the test could not tell the icons apart.
        QVERIFY(iconPicture(dark) != iconPicture(light));
        // Swaps 1 (light) and 2 (dark).
        const int otherTheme = 3 - theme;
        // For 20 px starting in the dark theme the other theme is 1, so the dark icon is due after
        // the switch; at 21 px the light icon stays.
        const QString otherIcon = height <= 20 && otherTheme == 1 ? dark : light;

        Zarn::TestHooks::setThemeType(theme);
        PairdeskWidget applet;
        applet.resize(40, height);
        applet.show();
        // As high as the applet, up to 30 px.
        const int side = qMin(30, height);
        QCOMPARE(applet.trayPixmap().toImage(), iconPicture(icon, side));

        // The applet already exists and is shown, so it has to pick up the change itself;
        // switching back shows that it follows more than once.
        Zarn::TestHooks::setThemeType(otherTheme);
        QCOMPARE(applet.trayPixmap().toImage(), iconPicture(otherIcon, side));
        Zarn::TestHooks::setThemeType(theme);
        QCOMPARE(applet.trayPixmap().toImage(), iconPicture(icon, side));
    }

    // An applet lower than the icon shows the icon whole, centred, at the applet's height.
    void trayIconWholeInALowApplet()
    {
        Zarn::TestHooks::setThemeType(2);
        PairdeskWidget applet;
        applet.resize(40, 20);
        applet.show();
        const QImage icon = applet.trayPixmap().toImage();
        // The pixmap's size is in device pixels, so the 20 px side is multiplied by the pixel
        // ratio.
        QCOMPARE(icon.size(), QSize(20, 20) * applet.devicePixelRatioF());
        QImage expected(applet.size() * applet.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        expected.setDevicePixelRatio(applet.devicePixelRatioF());
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        // Centred: (40 - 20) / 2 = 10 from the left and 0 from the top. The painter works in
        // logical pixels because the image has its ratio set.
        painter.drawImage(QPointF(10, 0), icon);
        painter.end();
        const QImage drawn = applet.grab().toImage();
        int opaque = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                // Half-transparent pixels at the edges blend with the applet's background and
                // would differ, so just the opaque ones are compared.
                if (qAlpha(expected.pixel(x, y)) == 255) {
                    ++opaque;
                    QCOMPARE(drawn.pixel(x, y), expected.pixel(x, y));
                }
            }
        }
        // Without one opaque pixel the loop would have compared nothing and passed.
        QVERIFY(opaque > 0);
    }

    // The pixmap is drawn centred; a right click opens the menu, other buttons do not.
    void paintAndMenu()
    {
        Zarn::TestHooks::setThemeType(2);
        PairdeskWidget applet;
        applet.resize(40, 40);
        applet.show();
        const QImage icon = applet.trayPixmap().toImage();
        const QImage drawn = applet.grab().toImage();
        // Where a centred 30 px icon starts in a 40 px applet: (40 - 30) / 2 = 5 on both axes.
        const QPoint origin(5, 5);
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                if (qAlpha(icon.pixel(x, y)) == 255) {
                    ++opaque;
                    QCOMPARE(drawn.pixel(origin + QPoint(x, y)), icon.pixel(x, y));
                }
            }
        }
        QVERIFY(opaque > 0);

        QMenu* menu = DockAppletProbe::menuOf(applet);
        // The left button goes first, while the menu is still closed; after the right click this
        // check would say nothing.
        QTest::mouseClick(&applet, Qt::LeftButton);
        QVERIFY(!menu->isVisible());
        QTest::mouseClick(&applet, Qt::RightButton);
        QTRY_VERIFY(menu->isVisible());
    }

    // 30 px at a pixel ratio of 1; dock_applet_trayIconSide_scaled runs it with QT_SCALE_FACTOR=2.
    void trayIconSide()
    {
        // The integer lookup gives 0 for an unset variable, so that case is mapped to a scale of
        // 1.
        const int scale =
            qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariableIntValue("QT_SCALE_FACTOR") : 1;
        PairdeskWidget applet;
        applet.resize(40, 40);
        applet.show();
        // The applet's 40 px are capped at 30. With a scale of 2 the pixmap has 60 x 60 pixels at
        // a ratio of 2, which is again 30 px on screen.
        QCOMPARE(applet.trayPixmap().size(), QSize(30 * scale, 30 * scale));
        QCOMPARE(applet.trayPixmap().devicePixelRatio(), qreal(scale));
    }
};

QTEST_MAIN(TestDockApplet)
#include "tst_dock_applet.moc"
