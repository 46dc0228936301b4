// The applet's windows for daemon events, over the fake daemon: prompts by result code, the reconnection reminder
// and its interrupt, the relay pop-ups and their positions, the "Sending to" dialog of uploads that overlap, and the
// connection notice.
#include "connectsuccessdialog.h"
#include "dockappletprobe.h"
#include "fakedaemon.h"
#include "imagerelaywidget.h"
#include "pairdeskwidget.h"
#include "promptwidget.h"
#include "textrelaywidget.h"
#include "transmissionwidget.h"
#include "windowpositionmemory.h"

#include "zarn/testhooks.h"
#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>

using DockAppletProbe::calls;
using DockAppletProbe::menuRows;

namespace {

// Shown while the applet waits for a lost phone to come back, which starts with code 40001 during
// a connection.
const QString kReminderText = QStringLiteral("Make sure your phone and computer are connecting to the same network");
// Shown for code 100002, and also when code 00003 ends a reconnection attempt.
const QString kReconnectText = QStringLiteral("Your phone is disconnected, please reconnect");

// Includes hidden windows, so the counts taken from it tell a window that was closed and kept from
// one that was deleted.
template <typename Window> QList<Window*> windows()
{
    QList<Window*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget)) {
            found.append(window);
        }
    }
    return found;
}

// Null both when there is no such window and when there are several, so a test that dereferences
// or checks the result also checks that no duplicate was made.
template <typename Window> Window* onlyWindow()
{
    const QList<Window*> found = windows<Window>();
    return found.size() == 1 ? found.constFirst() : nullptr;
}

// Needs a child label named "messageLabel"; the result of the lookup is used without a check.
QString messageOf(PromptWidget* prompt)
{
    return prompt->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
}

// Finds hidden prompts as well. A null result therefore means that the prompt was deleted or never
// made; a caller who needs it on screen has to check isVisible() too.
PromptWidget* promptWith(const QString& message)
{
    for (PromptWidget* prompt : windows<PromptWidget>()) {
        if (messageOf(prompt) == message) {
            return prompt;
        }
    }
    return nullptr;
}

// The order follows topLevelWidgets(), which promises none. The tests compare the list with at
// most one message for that reason; a comparison with two would have to sort first.
QStringList visiblePromptMessages()
{
    QStringList messages;
    for (PromptWidget* prompt : windows<PromptWidget>()) {
        if (prompt->isVisible()) {
            messages.append(messageOf(prompt));
        }
    }
    return messages;
}

QPushButton* buttonOf(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QStringList labelTexts(QWidget* window)
{
    QStringList texts;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

bool onTop(QWidget* window)
{
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Separates the two forms of the call: interrupt(true, 0) is sent when a reconnection is given up,
// interrupt(false, 0) when the user clicks the disconnect link in the connection notice.
int interruptCalls(FakeDaemon& daemon, bool now)
{
    return calls(daemon).filter(QStringLiteral("interrupt(%1, 0)").arg(now ? "true" : "false")).size();
}

void writePositions(const QVariantMap& positions)
{
    // Removing the file first keeps the positions of an earlier row out of this one. An empty map
    // stops here and leaves no file at all, the state of a user who never moved a window.
    QFile::remove(WindowPositionMemory::configFilePath());
    if (positions.isEmpty()) {
        return;
    }
    // The values reach the disk at the latest when this local object is destroyed at the end of
    // the function, so the caller can count on the file afterwards.
    QSettings settings(WindowPositionMemory::configFilePath(), QSettings::IniFormat);
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        settings.setValue(it.key(), it.value());
    }
}

// Runs what is connected to the timer at once instead of waiting for its interval. The signal goes
// through the meta-object because timeout is a private signal that other classes cannot emit
// directly. It also works on a timer that is already stopped, which sendProgress() makes use of.
void fire(QTimer* timer)
{
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
}

} // namespace

// Each test gets a freshly started fake daemon from init(), builds an applet on the stack and
// drives it with result codes, status changes and interrupts. The applet is destroyed when the
// test function returns, before cleanup() stops the daemon and clears away what is still waiting
// for deletion.
class TestDockNotices : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;
    // Filled in initTestCase() and dereferenced unchecked by passBarrier(), on which the emitting
    // helpers rest.
    std::optional<DaemonSignalBarrier> m_barrier;
    QTemporaryDir m_files;

    bool passBarrier() { return m_barrier->pass(m_fake); }

    // Sends one transfer result and returns once the barrier is passed, so the windows can be
    // checked on the next line. Codes that concern an upload carry its task id; for relays info is
    // the text or the file path, for uploads the path.
    bool result(const QString& code, quint64 taskId = 0, const QString& info = QString(), quint8 type = 0)
    {
        return m_fake.emitTransferResult(type, info, code, 0, taskId, 0, 0) && passBarrier();
    }

    // The account is the same for each call, so connecting again with another name still means the
    // same account.
    bool connectPhone(const QString& name = QStringLiteral("Phone A"))
    {
        return m_fake.emitCurrentStatus(4, name, QStringLiteral("acct"), 0) && passBarrier();
    }

    // The daemon's report that the connection is over, as opposed to a disconnect that the user
    // starts in the applet.
    bool phoneInterrupt() { return m_fake.emitInterrupt(0, QString(), 0) && passBarrier(); }

    // One step of a reconnection sequence: a result code, "close reminder", "SigInterrupt" or "status 4".
    bool reconnectionStep(const QString& step)
    {
        if (step == QLatin1String("close reminder")) {
            PromptWidget* reminder = promptWith(kReminderText);
            // Fails the step when no reminder is on screen. Without this a row that expects no
            // visible prompt could pass although the reminder never appeared.
            if (!reminder || !reminder->isVisible()) {
                return false;
            }
            reminder->findChild<Zarn::Widget::YvWindowCloseButton*>()->click();
            return true;
        }
        if (step == QLatin1String("SigInterrupt")) {
            return phoneInterrupt();
        }
        if (step == QLatin1String("status 4")) {
            return connectPhone();
        }
        // Code 00002 is sent with type 2 and the others with type 0;
        // sendProgressAfterReconnection() sends it the same way.
        const quint8 type = step == QLatin1String("00002") ? 2 : 0;
        return result(step, 0, QString(), type);
    }

    QString picture()
    {
        const QString path = m_files.filePath(QStringLiteral("photo.png"));
        // Drawn on first use and shared by the later tests, since the directory lives as long as
        // the test object.
        if (!QFileInfo::exists(path)) {
            QImage image(20, 10, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            image.save(path);
        }
        return path;
    }

    // The applet keeps one such dialog, hidden while there is nothing to show, so this finds it
    // even before the first upload.
    static TransmissionWidget* sendDialog() { return onlyWindow<TransmissionWidget>(); }

private slots:
    void initTestCase()
    {
        m_barrier.emplace();
        QVERIFY(m_files.isValid());
    }

    void init()
    {
        // The daemon has to be running before the test builds its applet, which asks for the
        // current status at the start.
        QVERIFY(m_fake.start());
        writePositions({});
    }

    void cleanup()
    {
        m_fake.stop();
        // Windows released with deleteLater() would otherwise survive into the next test and spoil
        // its window counts. Naming DeferredDelete makes Qt carry out these deletions now, without
        // a return to the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Prompts that report a lost phone may be covered by other windows; those about missing
    // permissions and empty folders stay on top.
    void codeToPrompt_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("alwaysOnTop");
        QTest::newRow("1001: kind 0") << "1001"
                                      << "Phone disconnected, please save it to another location" << false;
        QTest::newRow("100002: kind 2") << "100002" << kReconnectText << false;
        QTest::newRow("100001: kind 4") << "100001"
                                        << "Your phone is disconnected" << false;
        QTest::newRow("160000: kind 5") << "160000"
                                        << "Unable to access files on your phone, please give permissions first"
                                        << true;
        QTest::newRow("160001: kind 6") << "160001"
                                        << "File sending failed, please give permissions on your phone" << true;
        QTest::newRow("50004: kind 7") << "50004"
                                       << "Transferring empty folders is not supported." << true;
    }

    void codeToPrompt()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, alwaysOnTop);

        PairdeskWidget applet;
        QVERIFY(result(code));
        QCOMPARE(visiblePromptMessages(), QStringList{message});
        PromptWidget* prompt = promptWith(message);
        QCOMPARE(onTop(prompt), alwaysOnTop);
        // Without a parent the prompt is a window of its own, so the applet's widget tree does not
        // delete it.
        QVERIFY(!prompt->parent());

        prompt->close();
        QVERIFY(result(code));
        // The list must hold this very object: a repeated code shows the closed prompt again and
        // does not make a second one.
        QCOMPARE(windows<PromptWidget>(), QList<PromptWidget*>{prompt});
        QVERIFY(prompt->isVisible());

        if (code == QLatin1String("100001")) {
            // Forgets folders recorded by earlier tests, so that the size of 1 below counts just
            // this click.
            Zarn::TestHooks::clearShownFolders();
            buttonOf(prompt, QStringLiteral("Connect"))->click();
            QVERIFY(!prompt->isVisible());
            QCOMPARE(Zarn::TestHooks::shownFolders().size(), 1);
            QCOMPARE(Zarn::TestHooks::shownFolders().constFirst().path, QStringLiteral("plugin://phone/"));
        }
    }

    // A connection hides the prompts that say the phone is gone.
    void connectionHidesDisconnectedPrompts()
    {
        PairdeskWidget applet;
        QVERIFY(result(QStringLiteral("100002")));
        QVERIFY(result(QStringLiteral("100001")));
        QVERIFY(result(QStringLiteral("1001")));
        QVERIFY(connectPhone());
        // The prompt of code 1001 stays, since it tells the user to save a file elsewhere and is
        // still of use after the phone has come back.
        QCOMPARE(visiblePromptMessages(), QStringList{"Phone disconnected, please save it to another location"});
    }

    // The empty-folder prompt and the connection notice belong to the connection that ended.
    void disconnectReleases()
    {
        PairdeskWidget applet;
        QVERIFY(connectPhone());
        QVERIFY(result(QStringLiteral("50004")));
        QVERIFY(result(QStringLiteral("1001")));
        // Both prompts exist before the disconnect, so the single one left afterwards shows that
        // the empty-folder prompt was deleted and not just hidden.
        QCOMPARE(windows<PromptWidget>().size(), 2);
        QVERIFY(onlyWindow<ConnectSuccessDialog>());
        QVERIFY(phoneInterrupt());
        QTRY_VERIFY(windows<ConnectSuccessDialog>().isEmpty());
        QTRY_COMPARE(windows<PromptWidget>().size(), 1);
        QCOMPARE(visiblePromptMessages(), QStringList{"Phone disconnected, please save it to another location"});
    }

    // Column "interrupts" counts the interrupt(true, 0) calls, "promptsShown" lists the messages
    // on screen at the end, and "prompts" counts the prompt windows that still exist, hidden ones
    // included. A closed reminder thus gives an empty list and a count of 1, a deleted one gives
    // 0.
    void reconnection_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("interrupts");
        QTest::addColumn<QStringList>("promptsShown");
        QTest::addColumn<int>("prompts");

        const QStringList none;
        QTest::newRow("40001 twice: one reminder, no call")
            << QStringList{"status 4", "40001", "40001"} << 0 << QStringList{kReminderText} << 1;
        QTest::newRow("reminder closed: one call")
            << QStringList{"status 4", "40001", "close reminder"} << 1 << none << 1;
        QTest::newRow("reminder closed, then 00003: nothing more")
            << QStringList{"status 4", "40001", "close reminder", "00003"} << 1 << none << 1;
        // Traced: 40001 opens the reminder; 00003 then sends the interrupt, deletes the reminder
        // and opens the reconnect prompt. That leaves one call and one prompt, the visible one.
        QTest::newRow("00003 while reconnecting: one call, prompt 2, reminder deleted")
            << QStringList{"status 4", "40001", "00003"} << 1 << QStringList{kReconnectText} << 1;
        QTest::newRow("00002 while reconnecting: no call, reminder deleted")
            << QStringList{"status 4", "40001", "00002"} << 0 << none << 0;
        QTest::newRow("00002 while idle: nothing") << QStringList{"00002"} << 0 << none << 0;
        QTest::newRow("00003 while idle: nothing") << QStringList{"00003"} << 0 << none << 0;
        QTest::newRow("40001 without a phone: nothing") << QStringList{"40001"} << 0 << none << 0;
        // Closing the reminder gives up for the rest of this connection, so the second 40001 must
        // neither show it again nor add a call.
        QTest::newRow("given up: a later 40001 of the connection opens nothing")
            << QStringList{"status 4", "40001", "close reminder", "40001"} << 1 << none << 1;
        // The first connection gives one call, the end of the session lifts the giving up, and the
        // second connection gives another: 2 in all. One prompt window remains although the
        // reminder was shown twice.
        QTest::newRow("one call per connection")
            << QStringList{"status 4", "40001", "close reminder", "SigInterrupt", "status 4", "40001", "close reminder"}
            << 2 << none << 1;
        // The session is already over here, so there is nothing left to interrupt. The reminder is
        // hidden but kept, unlike after 00002 or 00003.
        QTest::newRow("the connection ends while reconnecting: reminder closed, no call")
            << QStringList{"status 4", "40001", "SigInterrupt"} << 0 << none << 1;
    }

    void reconnection()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, interrupts);
        QFETCH(QStringList, promptsShown);
        QFETCH(int, prompts);

        PairdeskWidget applet;
        for (const QString& step : steps) {
            QVERIFY2(reconnectionStep(step), qPrintable(step));
        }
        // Waits for the expected calls to arrive. For a row that expects 0 this succeeds at once,
        // so the second comparison, after the barrier, is the one that would catch an unwanted
        // call.
        QTRY_COMPARE(interruptCalls(m_fake, true), interrupts);
        QVERIFY(passBarrier());
        QCOMPARE(interruptCalls(m_fake, true), interrupts);
        QCOMPARE(interruptCalls(m_fake, false), 0);
        QCOMPARE(visiblePromptMessages(), promptsShown);
        QCOMPARE(windows<PromptWidget>().size(), prompts);
    }

    // The daemon gives the phone up ("00003", then its SigInterrupt); a retry result of the ended session comes late;
    // the phone is paired again.
    void lateRetryAfterFreshPairing_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("late 40001 after the session's end")
            << QStringList{"status 4", "40001", "00003", "SigInterrupt", "40001", "status 4"};
        QTest::newRow("late 40001 before the session's end")
            << QStringList{"status 4", "40001", "00003", "40001", "SigInterrupt", "status 4"};
        QTest::newRow("no 40001 seen before the loss")
            << QStringList{"status 4", "00003", "SigInterrupt", "40001", "status 4"};
    }

    void lateRetryAfterFreshPairing()
    {
        QFETCH(QStringList, steps);
        PairdeskWidget applet;
        for (const QString& step : steps) {
            QVERIFY2(reconnectionStep(step), qPrintable(step));
        }
        QVERIFY(applet.isPhoneConnected());
        // A plain wait, because the point is that nothing appears: a reminder opened with some
        // delay would show up within this second.
        QTest::qWait(1000);
        QVERIFY(!visiblePromptMessages().contains(kReminderText));

        QVERIFY(passBarrier());
        // Calls made up to here belong to the steps; mid() below skips them and leaves only what
        // the clicks cause.
        const QStringList callsBefore = calls(m_fake);
        // Clicks whatever the user could still click in a leftover prompt. None of these buttons
        // may act for the ended session and cut the new connection.
        for (PromptWidget* prompt : windows<PromptWidget>()) {
            if (!prompt->isVisible()) {
                continue;
            }
            for (QAbstractButton* button : prompt->findChildren<QAbstractButton*>()) {
                // Asked again for each button, since an earlier click may have closed the prompt
                // and hidden the rest of its buttons.
                if (button->isVisible()) {
                    button->click();
                }
            }
        }
        QVERIFY(passBarrier());
        // The filter matches both forms, interrupt(true, 0) and interrupt(false, 0).
        QCOMPARE(calls(m_fake).mid(callsBefore.size()).filter(QStringLiteral("interrupt")), QStringList());
        QVERIFY(applet.isPhoneConnected());
    }

    void relayText()
    {
        PairdeskWidget applet;
        // Found by object name, as the applet has more than one timer; sendProgress() looks up the
        // other one.
        auto* timer = applet.findChild<QTimer*>(QStringLiteral("relayTimer"));
        QVERIFY(timer);
        QVERIFY(result(QStringLiteral("20000"), 1, QStringLiteral("hello")));
        TextRelayWidget* popup = onlyWindow<TextRelayWidget>();
        QVERIFY(popup && popup->isVisible());
        QCOMPARE(popup->pos(), QPoint(409, 467));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));
        QVERIFY(timer->isActive());

        // As if most of the first text's time had passed.
        timer->start(1000);
        QVERIFY(result(QStringLiteral("20000"), 2, QStringLiteral("world")));
        // The second text reuses the open pop-up; the new content goes to the clipboard as well.
        QCOMPARE(onlyWindow<TextRelayWidget>(), popup);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world"));
        QVERIFY2(timer->remainingTime() > 9000, qPrintable(QString::number(timer->remainingTime())));

        fire(timer);
        QVERIFY(!popup->isVisible());
        // After its time is up the pop-up is hidden but kept.
        QCOMPARE(onlyWindow<TextRelayWidget>(), popup);
    }

    // The expected places hold for a screen of 800 x 600. A remembered place is moved as far as
    // needed to bring the whole pop-up onto the screen; without any entry in its own group a
    // pop-up goes to its default place near the bottom right corner.
    void relayPositions_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("remembered");
        QTest::addColumn<QPoint>("position");

        QTest::newRow("text, nothing remembered") << "text" << QVariantMap() << QPoint(409, 467);
        // One remembered coordinate is enough to count as a remembered place, and the missing one
        // is taken as 0: hence (100, 0) and not the default y of 467.
        QTest::newRow("text, x only") << "text" << QVariantMap{{"text/x", "100"}} << QPoint(100, 0);
        // The pop-up is 380 px wide, so x is cut from 5000 to 800 - 380 = 420, and y is raised
        // from -50 to 0.
        QTest::newRow("text, off the screen")
            << "text" << QVariantMap{{"text/x", "5000"}, {"text/y", "-50"}} << QPoint(800 - 380, 0);
        // Text that is no number counts as 0, while the valid y of 20 is kept.
        QTest::newRow("text, not a number")
            << "text" << QVariantMap{{"text/x", "left"}, {"text/y", "20"}} << QPoint(0, 20);
        QTest::newRow("text, another group only") << "text" << QVariantMap{{"image/x", "10"}} << QPoint(409, 467);
        QTest::newRow("image, nothing remembered") << "image" << QVariantMap() << QPoint(560, 381);
        QTest::newRow("image, remembered")
            << "image" << QVariantMap{{"image/x", "30"}, {"image/y", "40"}} << QPoint(30, 40);
        // From (700, 500) the pop-up is pulled back until it just fits: 800 - 240 = 560 and 600 -
        // 219 = 381. This equals the default place for pictures.
        QTest::newRow("image, partly off the screen")
            << "image" << QVariantMap{{"image/x", "700"}, {"image/y", "500"}} << QPoint(560, 381);
        QTest::newRow("document, nothing remembered") << "document" << QVariantMap() << QPoint(560, 381);
        QTest::newRow("document, remembered")
            << "document" << QVariantMap{{"document/x", "-7"}, {"document/y", "12"}} << QPoint(0, 12);
    }

    void relayPositions()
    {
        QFETCH(QString, kind);
        QFETCH(QVariantMap, remembered);
        QFETCH(QPoint, position);

        PairdeskWidget applet;
        // Written after the applet was built, so the row passes only if the place is read when the
        // pop-up opens and not once at start.
        writePositions(remembered);
        const QString info = kind == QLatin1String("text")    ? QStringLiteral("hello")
                             : kind == QLatin1String("image") ? picture()
                                                              : m_files.filePath(QStringLiteral("plan.pdf"));
        // Pictures and documents share code 30000, so the choice between their two pop-ups depends
        // on the file that info names.
        QVERIFY(result(kind == QLatin1String("text") ? QStringLiteral("20000") : QStringLiteral("30000"), 1, info));
        QWidget* popup = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<RelayBaseWidget*>(widget) && widget->isVisible()) {
                // Stops at a second visible pop-up, so one message cannot open two kinds at once.
                QVERIFY(!popup);
                popup = widget;
            }
        }
        QVERIFY(popup);
        // Compares the class name in lower case: kind "text" must give TextRelayWidget, that is
        // "textrelaywidget".
        QCOMPARE(QString::fromLatin1(popup->metaObject()->className()).toLower(), kind + QStringLiteral("relaywidget"));
        QCOMPARE(popup->pos(), position);
        QVERIFY(QRect(0, 0, 800, 600).contains(popup->geometry()));
    }

    // The file manager's history panel shows pictures and files itself, not texts.
    void relayWithHistoryPanel()
    {
        PairdeskWidget applet;
        // Code 130000 marks the panel as open and 130001 as closed; the same picture message is
        // sent in both states.
        QVERIFY(result(QStringLiteral("130000")));
        QVERIFY(result(QStringLiteral("30000"), 1, picture()));
        QVERIFY(windows<ImageRelayWidget>().isEmpty());
        QVERIFY(result(QStringLiteral("20000"), 2, QStringLiteral("hello")));
        QVERIFY(onlyWindow<TextRelayWidget>() && onlyWindow<TextRelayWidget>()->isVisible());

        QVERIFY(result(QStringLiteral("130001")));
        QVERIFY(result(QStringLiteral("30000"), 3, picture()));
        ImageRelayWidget* popup = onlyWindow<ImageRelayWidget>();
        QVERIFY(popup && popup->isVisible());
        // Its own corner place (560, 381) would cover the text pop-up: it stands 10 px above it instead.
        QCOMPARE(popup->pos(), QPoint(550, 238));
        QVERIFY(!popup->frameGeometry().intersects(onlyWindow<TextRelayWidget>()->frameGeometry()));
    }

    void sendProgress()
    {
        // Three uploads: a is shown, b runs beside it without being shown, and c starts while the
        // finished a is still on screen.
        const quint64 a = 1001, b = 1002, c = 1003;
        PairdeskWidget applet;
        QVERIFY(connectPhone(QStringLiteral("Phone A")));
        auto* closeTimer = applet.findChild<QTimer*>(QStringLiteral("sendFinishedTimer"));
        QVERIFY(closeTimer);
        TransmissionWidget* dialog = sendDialog();
        // The dialog exists from the start but stays hidden until an upload reports progress.
        QVERIFY(dialog && !dialog->isVisible());

        QVERIFY(result(QStringLiteral("50003"), a, QStringLiteral("/home/u/dir/plan.pdf")));
        QVERIFY(dialog->isVisible());
        // Its own corner place (420, 461) would cover the connection notice: it stands 10 px above it instead.
        QCOMPARE(dialog->pos(), QPoint(411, 288));
        QVERIFY(!dialog->frameGeometry().intersects(onlyWindow<ConnectSuccessDialog>()->frameGeometry()));
        // Only the file name is shown, without the folders of the path.
        QCOMPARE(dialog->m_nameLabel->text(), QStringLiteral("plan.pdf"));
        QCOMPARE(dialog->m_taskId, a);
        QVERIFY(labelTexts(dialog).contains(QStringLiteral("Sending to Phone A")));
        QVERIFY(dialog->m_cancelBtn->isVisible());
        QVERIFY(!dialog->m_finishLabel->isVisible());

        // The end of another upload must leave the shown one alone: same task, Cancel still
        // offered and no closing timer started.
        QVERIFY(result(QStringLiteral("50000"), b));
        QCOMPARE(dialog->m_taskId, a);
        QVERIFY(dialog->m_cancelBtn->isVisible());
        QVERIFY(!dialog->m_finishLabel->isVisible());
        QVERIFY(!closeTimer->isActive());

        QVERIFY(result(QStringLiteral("50000"), a));
        QVERIFY(dialog->isVisible());
        // The task id returns to 0 as soon as the upload is finished, although the dialog stays
        // open with the finish label until the timer closes it.
        QCOMPARE(dialog->m_taskId, quint64(0));
        QVERIFY(dialog->m_finishLabel->isVisible());
        QVERIFY(!dialog->m_cancelBtn->isVisible());
        QVERIFY(closeTimer->isActive());

        // The next upload takes the dialog before the finished one's close.
        QVERIFY(result(QStringLiteral("50003"), c, QStringLiteral("/home/u/notes.txt")));
        QVERIFY(!closeTimer->isActive());
        // Delivers the timeout although the timer is stopped. The handler itself must leave a
        // dialog alone that has a running upload, not merely rely on the timer having been
        // stopped.
        fire(closeTimer);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->m_taskId, c);
        QCOMPARE(dialog->m_nameLabel->text(), QStringLiteral("notes.txt"));

        QVERIFY(result(QStringLiteral("50000"), c));
        fire(closeTimer);
        QVERIFY(!dialog->isVisible());
    }

    // These codes close the dialog at once, without the finish label phase that 50000 goes
    // through, but only when they carry the id of the upload shown.
    void sendProgressEnds_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("shownTask");
        QTest::newRow("50002, shown upload") << "50002" << true;
        QTest::newRow("50001, shown upload") << "50001" << true;
        QTest::newRow("50006, shown upload") << "50006" << true;
        QTest::newRow("50002, another upload") << "50002" << false;
        QTest::newRow("50006, another upload") << "50006" << false;
    }

    void sendProgressEnds()
    {
        QFETCH(QString, code);
        QFETCH(bool, shownTask);
        const quint64 shown = 2001;
        PairdeskWidget applet;
        QVERIFY(connectPhone());
        QVERIFY(result(QStringLiteral("50003"), shown, QStringLiteral("/tmp/a.txt")));
        // The other upload gets the id 2002, next to the shown 2001; the dialog must compare ids
        // and not react to the code alone.
        QVERIFY(result(code, shownTask ? shown : shown + 1));
        TransmissionWidget* dialog = sendDialog();
        QCOMPARE(dialog->isVisible(), !shownTask);
        QCOMPARE(dialog->m_taskId, shownTask ? quint64(0) : shown);
    }

    // In both cases the progress is dropped altogether: the dialog stays hidden and does not even
    // take the task id.
    void sendProgressNotShown_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::newRow("no phone connected") << QStringList();
        QTest::newRow("a history panel open") << QStringList{"status 4", "130000"};
    }

    void sendProgressNotShown()
    {
        QFETCH(QStringList, before);
        PairdeskWidget applet;
        for (const QString& step : before) {
            QVERIFY(step == QLatin1String("status 4") ? connectPhone() : result(step));
        }
        QVERIFY(result(QStringLiteral("50003"), 7, QStringLiteral("/tmp/a.txt")));
        QVERIFY(!sendDialog()->isVisible());
        QCOMPARE(sendDialog()->m_taskId, quint64(0));
    }

    void sendProgressAfterReconnection_data()
    {
        QTest::addColumn<bool>("finishedWhileReconnecting");
        QTest::addColumn<bool>("shown");
        QTest::newRow("upload still running: shown again") << false << true;
        QTest::newRow("upload finished meanwhile: stays hidden") << true << false;
    }

    void sendProgressAfterReconnection()
    {
        QFETCH(bool, finishedWhileReconnecting);
        QFETCH(bool, shown);
        const quint64 d = 3001;
        PairdeskWidget applet;
        QVERIFY(connectPhone());
        QVERIFY(result(QStringLiteral("40001")));
        // During the reconnection the dialog takes over the upload's id and name but stays hidden,
        // ready to be shown when the phone is back.
        QVERIFY(result(QStringLiteral("50003"), d, QStringLiteral("/tmp/dir/video.mp4")));
        TransmissionWidget* dialog = sendDialog();
        QCOMPARE(dialog->m_taskId, d);
        QCOMPARE(dialog->m_nameLabel->text(), QStringLiteral("video.mp4"));
        QVERIFY(!dialog->isVisible());
        if (finishedWhileReconnecting) {
            // Clears the upload while the dialog is hidden, so the return of the phone finds
            // nothing to show.
            QVERIFY(result(QStringLiteral("50000"), d));
        }
        QVERIFY(result(QStringLiteral("00002"), 0, QString(), 2));
        QCOMPARE(dialog->isVisible(), shown);
        // Null also excludes a hidden reminder: a successful reconnection deletes it.
        QVERIFY(promptWith(kReminderText) == nullptr);
    }

    void sendProgressCancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("the phone disconnects") << "SigInterrupt";
    }

    void sendProgressCancel()
    {
        QFETCH(QString, how);
        // Larger than a 32-bit number can hold (4294967295), so an id shortened on the way would
        // no longer match the expected call.
        const quint64 e = 1700000000123;
        PairdeskWidget applet;
        QVERIFY(connectPhone());
        QVERIFY(result(QStringLiteral("50003"), e, QStringLiteral("/tmp/a.txt")));
        TransmissionWidget* dialog = sendDialog();
        QVERIFY(dialog->isVisible());
        if (how == QLatin1String("Cancel")) {
            dialog->m_cancelBtn->click();
        } else {
            QVERIFY(phoneInterrupt());
            QCOMPARE(dialog->m_taskId, quint64(0));
        }
        QVERIFY(!dialog->isVisible());
        // Both ways out must cancel the upload at the daemon. Hiding the dialog alone would let it
        // go on unseen.
        const QString cancel = QStringLiteral("cancelUpload(1700000000123, 0)");
        QTRY_VERIFY(calls(m_fake).contains(cancel));
        QVERIFY(passBarrier());
        // Exactly one call for the upload, even after the barrier has given a repeated one time to
        // arrive.
        QCOMPARE(calls(m_fake).filter(QStringLiteral("cancelUpload")), QStringList{cancel});
    }

    // The first name checks that markup is shown as typed, the second that a very long name does
    // not stretch the notice.
    void connectionNotice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("markup") << "<i>P</i>";
        QTest::newRow("200 characters") << QString(200, QLatin1Char('W'));
    }

    void connectionNotice()
    {
        QFETCH(QString, name);
        PairdeskWidget applet;
        QVERIFY(connectPhone(name));
        ConnectSuccessDialog* notice = onlyWindow<ConnectSuccessDialog>();
        QVERIFY(notice && notice->isVisible());
        QVERIFY(onTop(notice));
        // The notice keeps 10 px from both edges of the 800 x 600 screen: 480 + 310 = 790 and 436
        // + 154 = 590.
        QCOMPARE(notice->pos(), QPoint(480, 436));
        QCOMPARE(notice->size(), QSize(310, 154));
        QStringList names;
        for (QLabel* label : notice->findChildren<QLabel*>()) {
            if (label->text() == name && label->textFormat() == Qt::PlainText) {
                names.append(label->text());
                // The label has this width for the short name and the long one alike, while its
                // text() still returns the whole name.
                QCOMPARE(label->width(), 180);
            }
        }
        QCOMPARE(names.size(), 1);
        // "please disconnect": the invitation's own space parts it from the link's word.
        auto* invitation = [notice] {
            for (auto* label : notice->findChildren<QLabel*>()) {
                if (label->text() == QStringLiteral("If it was not your request, please ")) {
                    return label;
                }
            }
            // The cast gives both return statements the same type, which a lambda without a
            // declared return type needs.
            return static_cast<QLabel*>(nullptr);
        }();
        QVERIFY(invitation);
        // One pixel more than the measured text, trailing space included, so the label is not cut
        // off and the space stays visible before the link.
        QCOMPARE(invitation->width(), invitation->fontMetrics().horizontalAdvance(invitation->text()) + 1);
        // The link begins on the first pixel after the label. With a label at x = 20 and 200 px
        // wide, right() is 219 and the link stands at 220.
        QCOMPARE(notice->findChild<Zarn::Widget::YvCommandLinkButton*>()->x(), invitation->geometry().right() + 1);

        QPointer<ConnectSuccessDialog> closed(notice);
        notice->findChild<Zarn::Widget::YvWindowCloseButton*>()->click();
        QTRY_VERIFY(closed.isNull());
        QVERIFY(passBarrier());
        // Closing the notice is not a disconnect: the status query from the start remains the only
        // call, and the applet still counts the phone as connected.
        QCOMPARE(calls(m_fake), QStringList{"currentStatus(0)"});
        QCOMPARE(menuRows(applet).size(), 3);
        QVERIFY(applet.isPhoneConnected());
    }

    void connectionNoticeDisconnect()
    {
        PairdeskWidget applet;
        QVERIFY(connectPhone());
        QPointer<ConnectSuccessDialog> notice(onlyWindow<ConnectSuccessDialog>());
        QVERIFY(notice);
        notice->findChild<Zarn::Widget::YvCommandLinkButton*>()->click();
        QVERIFY(!applet.isPhoneConnected());
        // The menu has 2 rows without a phone and 3 with one, as the test above checks for the
        // connected state.
        QCOMPARE(menuRows(applet).size(), 2);
        // The notice must outlive the click, since the signal comes from one of its own buttons.
        // It goes only when the event loop runs, which the next line waits for.
        QVERIFY(!notice.isNull());
        QTRY_VERIFY(notice.isNull());
        QTRY_COMPARE(interruptCalls(m_fake, false), 1);

        // The next connection makes a new notice.
        QVERIFY(connectPhone(QStringLiteral("Phone B")));
        QVERIFY(onlyWindow<ConnectSuccessDialog>() && onlyWindow<ConnectSuccessDialog>()->isVisible());
    }
};

// The generated moc code is included after this line because the test class is defined here and
// not in a header.
QTEST_MAIN(TestDockNotices)
#include "tst_dock_notices.moc"
