// The send side of fast transfer over the fake daemon: the announcement, the device lists, the offer events of
// the rows, Cancel / Done, the peer search ids; and the progress ring, the masked address and the icon pile.
#include "basetransferdialog.h"
#include "clientsettings.h"
#include "customiconlabel.h"
#include "customlabel.h"
#include "deviceinfowidget.h"
#include "dockappletprobe.h"
#include "fakedaemon.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "pairdeskwidget.h"
#include "promptwidget.h"
#include "remotelabel.h"
#include "ringprogressbar.h"
#include "tipwidget.h"

#include "zarn/widget/yvspinner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

using DockAppletProbe::calls;

namespace {

// Each device exercises a display case: H1 has a non-ASCII name, so a wrong decoding shows, and H2
// has markup in its name, so a label that interprets rich text shows. H2 also sets n2nConnection,
// which the expected row reports as Remote; H1 leaves the key out and must not be marked.
const QString kTwoDevices = QString::fromUtf8(
    R"([{"devHostId": "H1", "devName": "Büro-PC", "devType": "pc_nexo", "devHostName": "https://10.0.0.8:4430"},)"
    R"( {"devHostId": "H2", "devName": "<b>Tab</b>", "devType": "phone", "n2nConnection": true}])");
// What describe() must give for kTwoDevices, in list order. The test data uses it both for freshly
// filled lists and for updates that must leave the rows alone.
const QStringList kTwoRows{QString::fromUtf8("H1 Büro-PC computer"), "H2 <b>Tab</b> phone Remote"};

// A device list of computers named "Name <id>".
QString devices(const QStringList& hostIds)
{
    QStringList entries;
    for (const QString& id : hostIds) {
        // One arg() call fills both places of %1, so the id H3 gives the host id "H3" and the name
        // "Name H3".
        entries.append(QStringLiteral(R"({"devHostId": "%1", "devName": "Name %1", "devType": "pc_nexo"})").arg(id));
    }
    // With no host ids the join is empty and the result is "[]", still a valid JSON list.
    return QLatin1Char('[') + entries.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Looks the dialog up among the application's top-level windows, because the applet owns it and
// the tests hold no pointer to it. Returns null when none exists, and the first match otherwise,
// so it relies on a single dialog at a time.
BaseTransferDialog* sendDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<BaseTransferDialog*>(widget)) {
            return dialog;
        }
    }
    return nullptr;
}

// The index of the page on show. The dialog must not be null, and the lookup depends on the object
// name "pages".
int pageOf(BaseTransferDialog* dialog)
{
    return dialog->findChild<QStackedWidget*>(QStringLiteral("pages"))->currentIndex();
}

QListWidget* listOf(BaseTransferDialog* dialog)
{
    return dialog->findChild<QListWidget*>(QStringLiteral("deviceList"));
}

QPushButton* buttonOf(BaseTransferDialog* dialog, const QString& name)
{
    return dialog->findChild<QPushButton*>(name);
}

// The row widgets from top to bottom, so the tests can compare order as well as content. An item
// without a DeviceInfoWidget would give a null entry, which describe() and rowOf() dereference.
QList<DeviceInfoWidget*> rowsOf(BaseTransferDialog* dialog)
{
    QList<DeviceInfoWidget*> rows;
    QListWidget* list = listOf(dialog);
    for (int i = 0; i < list->count(); ++i) {
        rows.append(qobject_cast<DeviceInfoWidget*>(list->itemWidget(list->item(i))));
    }
    return rows;
}

// Finds a row by host id rather than by position, since an update may insert rows above it.
// Returns null for an unknown id, and the callers use the result unchecked.
DeviceInfoWidget* rowOf(BaseTransferDialog* dialog, const QString& hostId)
{
    for (DeviceInfoWidget* row : rowsOf(dialog)) {
        if (row->getDevHostId() == hostId) {
            return row;
        }
    }
    return nullptr;
}

// "<host id> <name as shown> <icon>[ Remote]"; the name must be shown as plain text on both pages.
QString describe(DeviceInfoWidget* row)
{
    QStringList names;
    for (QLabel* label : row->findChildren<QLabel*>(QStringLiteral("nameLabel"))) {
        // A label in any other text format is replaced by a marker, so the comparison with the
        // expected row fails even if the text itself is right.
        names.append(label->textFormat() == Qt::PlainText ? label->text() : QStringLiteral("<rich text>"));
    }
    // Equal names collapse into one. If the labels disagree, both stay and are joined with a bar,
    // as in "A|B", which matches no expected row.
    names.removeDuplicates();
    const bool remote = !row->findChildren<RemoteLabel*>().isEmpty();
    return QStringList{row->getDevHostId(), names.join(QLatin1Char('|')), row->ringProgressBar()->iconName()}.join(
               QLatin1Char(' ')) +
           (remote ? QStringLiteral(" Remote") : QString());
}

QStringList describeRows(BaseTransferDialog* dialog)
{
    QStringList rows;
    for (DeviceInfoWidget* row : rowsOf(dialog)) {
        rows.append(describe(row));
    }
    return rows;
}

QString statusOf(DeviceInfoWidget* row)
{
    // The text is compared in English by the tests, so it depends on no translation being
    // installed.
    return row->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
}

void clickRow(DeviceInfoWidget* row)
{
    // The click lands at a fixed point of the row itself, in row coordinates, to keep it apart
    // from clickRowButton(), which acts on the tool button.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 20));
}

void clickRowButton(DeviceInfoWidget* row)
{
    // The same button stops a running offer and resends an ended one; which of the two happens
    // depends on the row's status at the time of the click.
    row->findChild<QToolButton*>(QStringLiteral("toolButton"))->click();
}

// The empty-folder prompt, when it is shown.
PromptWidget* emptyFolderPrompt()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* prompt = qobject_cast<PromptWidget*>(widget);
        // Both visibility and the exact message must match, so a hidden prompt or one with another
        // text counts as not shown.
        if (prompt && prompt->isVisible() &&
            prompt->findChild<QLabel*>(QStringLiteral("messageLabel"))->text() ==
                QLatin1String("Transferring empty folders is not supported.")) {
            return prompt;
        }
    }
    return nullptr;
}

int tipWindows()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Counts the tip windows that exist, whether visible or not, so a result of 0 means that
        // they are destroyed and not just hidden.
        count += qobject_cast<TipWidget*>(widget) ? 1 : 0;
    }
    return count;
}

QImage solidPicture(const QColor& colour)
{
    // 128 pixels is more than the largest icon size used in iconPile(), 96, because QIcon scales a
    // pixmap down but never up. A smaller picture would leave the icon short of its expected
    // edges.
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

// The fake daemon and the applet are set up anew for each test and each data row, while the log
// capture, the barrier and the folder last for the whole run. A typical test announces files,
// feeds in device lists and results as daemon signals, then compares the widgets and the calls
// that the fake recorded.
class TestDockSend : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;
    // Shared by all tests, so its lines pile up; a test has to count from the position where it
    // started, as deviceLists() does.
    std::optional<LogCapture> m_log;
    std::optional<DaemonSignalBarrier> m_barrier;
    QTemporaryDir m_dir;
    // Created after the fake has started and reset before it stops. The dialogs under test come
    // from this applet's reaction to the daemon's signals.
    std::unique_ptr<PairdeskWidget> m_applet;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Emits the announcement for names relative to the temporary folder. The callers inspect the
    // dialog right after it without polling, so the barrier has to pass before it returns. False
    // means that the signal was not sent or the barrier failed.
    bool announce(const QStringList& names)
    {
        QStringList files;
        for (const QString& name : names) {
            files.append(path(name));
        }
        return m_fake.emitFastTransShow(files, QStringLiteral("1")) && m_barrier->pass(m_fake);
    }

    // "list <json>" for a full list, "update <json>" for a later pass.
    bool sendDeviceList(const QString& step)
    {
        // Takes everything after the first space, so spaces inside the JSON survive: "list [1, 2]"
        // gives "[1, 2]".
        const QString json = step.section(QLatin1Char(' '), 1);
        // Any step that does not start with "list " is sent as an update, so a misspelt step would
        // go out as one without an error.
        const bool sent =
            step.startsWith(QLatin1String("list ")) ? m_fake.emitDevList(json) : m_fake.emitDevListUpdate(json);
        return sent && m_barrier->pass(m_fake);
    }

    // Sends one result event of an offer. With code 181007 the info holds the host id, which ties
    // the task id to that row; the later events leave the info empty and are matched by task id
    // alone. The progress matters to the tests for 181003.
    bool sendResult(const QString& code, qulonglong taskId, const QString& info = QString(), int progress = 0)
    {
        return m_fake.emitTransferResult(0, info, code, 0, taskId, progress, 0) && m_barrier->pass(m_fake);
    }

    // The dialog for a.txt with a row per host id, and no daemon calls recorded so far.
    BaseTransferDialog* dialogWithRows(const QString& json)
    {
        // The announcement has to come first, because a device list that arrives without a dialog
        // opens none. Clearing comes last, so the recorded calls start with what the test itself
        // triggers. If a step fails the rest is skipped and the caller gets null, which is why the
        // tests verify the pointer before using it.
        if (!announce({QStringLiteral("a.txt")}) || !sendDeviceList(QStringLiteral("list ") + json) ||
            !m_fake.clear()) {
            return nullptr;
        }
        return sendDialog();
    }

    QString offerCall(const QString& hostId) const
    {
        // Both values go into a single arg() call, so a percent sign in the temporary path is not
        // taken for a placeholder. For H1 the result reads "zidedurEdede([<folder>/a.txt], H1)".
        return QStringLiteral("zidedurEdede([%1], %2)").arg(path(QStringLiteral("a.txt")), hostId);
    }

private slots:
    void initTestCase()
    {
        m_log.emplace();
        m_barrier.emplace();
        QVERIFY(m_dir.isValid());
        // mkpath() creates the parents too, so "emptytree/inner" yields a folder whose only
        // content is another empty folder.
        for (const QString& folder : {"emptydir", "hiddenonly", "nested/deep", "emptytree/inner"}) {
            QVERIFY(QDir(m_dir.path()).mkpath(folder));
        }
        for (const QString& file : {"a.txt", "b.txt", "hiddenonly/.secret", "nested/deep/c.txt"}) {
            // Opening for writing is enough to create the file, and the destructor closes it. The
            // files stay at zero bytes, so the tests also show that an empty file counts as
            // something to send.
            QFile touched(path(file));
            QVERIFY(touched.open(QIODevice::WriteOnly));
        }
        // eth0 is a physical interface for the masked address; the rest of the machine's are not looked at.
        const QString sysfs = path(QStringLiteral("sysfs"));
        QVERIFY(QDir().mkpath(sysfs));
        QVERIFY(makeSysfsNetTree(sysfs, {{"eth0", "../../devices/pci0000:00/0000:00:03.0/net/eth0"}}));
        // Points the interface lookup at the tree just built, so the masked address does not
        // depend on the network hardware of the test machine. It is loaded before init() creates
        // the first applet.
        ClientSettings::load(writeClientSettings(QStringLiteral("[paths]\nsysfsNetRoot=%1\n").arg(sysfs)));
    }

    void init()
    {
        // The daemon has to be up before the applet is built. The clear afterwards drops whatever
        // calls the applet made while starting, so that tests can compare the complete list of
        // calls.
        QVERIFY(m_fake.start());
        m_applet = std::make_unique<PairdeskWidget>();
        QVERIFY(m_fake.clear());
    }

    void cleanup()
    {
        // The applet goes first, while the daemon it talks to is still running.
        m_applet.reset();
        // Undoes the locale set by maskedAddress() and the codec set by deviceLists(). It is done
        // here and not at the end of those tests because a failed check returns early, while
        // cleanup() still runs. A null codec brings back the system's default.
        QLocale::setDefault(QLocale::c());
        QTextCodec::setCodecForLocale(nullptr);
        m_fake.stop();
    }

    // The first entry with something to send opens the dialog on its searching page; empty folders (hidden
    // files do not count) end the search instead.
    void announcement_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("dialogShown");

        QTest::newRow("a file") << QStringList{"a.txt"} << true;
        QTest::newRow("an empty folder, then a folder with a file deep down")
            << QStringList{"emptydir", "nested"} << true;
        QTest::newRow("an empty folder") << QStringList{"emptydir"} << false;
        QTest::newRow("a folder of empty folders") << QStringList{"emptytree"} << false;
        QTest::newRow("a folder with only a hidden file") << QStringList{"hiddenonly"} << false;
        // An empty list of entries must behave like a list of empty folders: no dialog, the
        // prompt, and the search ended.
        QTest::newRow("nothing") << QStringList{} << false;
    }

    void announcement()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, dialogShown);

        QVERIFY(announce(entries));
        BaseTransferDialog* dialog = sendDialog();
        QCOMPARE(dialog != nullptr, dialogShown);
        // The announcement by itself must not lead to a call when there is something to send.
        // Otherwise exactly one call is expected, the one that ends the search.
        QCOMPARE(calls(m_fake), dialogShown ? QStringList{} : QStringList{"zidedurEdedeQuick()"});
        QCOMPARE(emptyFolderPrompt() == nullptr, dialogShown);
        if (dialogShown) {
            QVERIFY(dialog->isVisible());
            QCOMPARE(pageOf(dialog), int(BaseTransferDialog::SearchingPage));
            QVERIFY(dialog->findChild<Zarn::Widget::YvSpinner*>(QStringLiteral("spinner"))->isPlaying());
            // isHidden() looks at the button's own flag and not at whether its page is on show, so
            // the check holds on whichever page the button sits.
            QVERIFY(buttonOf(dialog, QStringLiteral("refreshButton"))->isHidden());
        }
    }

    // Nothing to send while a dialog is open: the search ends, but the dialog and its offers stay.
    void emptyAnnouncementKeepsTheDialog()
    {
        BaseTransferDialog* dialog = dialogWithRows(kTwoDevices);
        QVERIFY(dialog);
        clickRow(rowOf(dialog, QStringLiteral("H1")));
        // Gives the row a task id, which later shows that the row survived; a rebuilt row would
        // not carry 11.
        QVERIFY(sendResult(QStringLiteral("181007"), 11, QStringLiteral("H1")));
        QVERIFY(m_fake.clear());

        QVERIFY(announce({QStringLiteral("emptydir")}));
        QCOMPARE(calls(m_fake), QStringList{"zidedurEdedeQuick()"});
        QCOMPARE(sendDialog(), dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(rowOf(dialog, QStringLiteral("H1"))->getTaskId(), qulonglong(11));
        // A QPointer turns null when the prompt is destroyed, so the check at the end can see the
        // deletion without touching freed memory.
        QPointer<PromptWidget> prompt = emptyFolderPrompt();
        QVERIFY(prompt);

        // Something to send again: the prompt goes.
        QVERIFY(announce({QStringLiteral("a.txt")}));
        // The deletion may need the event loop, so this polls instead of checking once.
        QTRY_VERIFY(!prompt);
    }

    // Device lists after an announcement of a.txt; device names arrive in UTF-8 whatever the locale's encoding
    // (dock_send_deviceLists runs with LC_ALL=C, which Qt reads as UTF-8, so the test sets Latin-1 itself).
    void deviceLists_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("garbageLogged");

        const QString full = QStringLiteral("list ") + kTwoDevices;
        // Puts extra rows into the standard two at the given indexes. QMap iterates in ascending
        // key order, so each index is the position in the finished list: {1, H4} gives H1, H4, H2.
        auto rowsWith = [](const QMap<int, QString>& added) {
            QStringList rows = kTwoRows;
            for (auto entry = added.cbegin(); entry != added.cend(); ++entry) {
                rows.insert(entry.key(), entry.value());
            }
            return rows;
        };
        QTest::newRow("full list") << QStringList{full} << 1 << kTwoRows << 0;
        QTest::newRow("empty full list") << QStringList{"list []"} << 2 << QStringList{} << 0;
        // Unreadable text is handled like an empty list but leaves one line in the log. The empty
        // list above expects 0 lines, so the two cases stay distinguishable.
        QTest::newRow("not JSON") << QStringList{"list garbage"} << 2 << QStringList{} << 1;
        QTest::newRow("update [] keeps page and rows") << QStringList{full, "update []"} << 1 << kTwoRows << 0;
        // An empty update must not switch pages either way; here it stays on page 2, while the
        // case above stays on page 1.
        QTest::newRow("update [] on the no-device page")
            << QStringList{"list []", "update []"} << 2 << QStringList{} << 0;
        QTest::newRow("update [H1] adds nothing")
            << QStringList{full, "update " + devices({"H1"})} << 1 << kTwoRows << 0;
        // A new device takes its place from the update's order relative to the known rows: H3
        // stands before H1 there, so it goes to index 0. H2 is missing from the update and its row
        // stays nonetheless.
        QTest::newRow("update [H3, H1]: H3 first")
            << QStringList{full, "update " + devices({"H3", "H1"})} << 1 << rowsWith({{0, "H3 Name H3 computer"}}) << 0;
        QTest::newRow("update [H1, H4]: H4 second")
            << QStringList{full, "update " + devices({"H1", "H4"})} << 1 << rowsWith({{1, "H4 Name H4 computer"}}) << 0;
        QTest::newRow("update [H1, H2, H5]: H5 last") << QStringList{full, "update " + devices({"H1", "H2", "H5"})} << 1
                                                      << rowsWith({{2, "H5 Name H5 computer"}}) << 0;
        // The rows before the last step are H3, H1 and H2. None of them is in the new full list,
        // so only H4 may remain, whereas an update would have kept them.
        QTest::newRow("a new full list replaces the rows")
            << QStringList{full, "update " + devices({"H3"}), "list " + devices({"H4"})} << 1
            << QStringList{"H4 Name H4 computer"} << 0;
    }

    void deviceLists()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, page);
        QFETCH(QStringList, rows);
        QFETCH(int, garbageLogged);
        // With this codec, decoding the daemon's bytes by locale would split the ü into two
        // characters and the name would read "BÃ¼ro-PC". The codec is global to the process;
        // cleanup() resets it.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));

        QVERIFY(announce({QStringLiteral("a.txt")}));
        // The log holds the lines of earlier tests too, so only those after this point are
        // counted.
        const int linesBefore = m_log->lines().size();
        for (const QString& step : steps) {
            QVERIFY2(sendDeviceList(step), qPrintable(step));
        }
        BaseTransferDialog* dialog = sendDialog();
        QCOMPARE(pageOf(dialog), page);
        QCOMPARE(describeRows(dialog), rows);
        // The refresh button is offered on page 2 alone, the page without devices.
        QCOMPARE(buttonOf(dialog, QStringLiteral("refreshButton"))->isHidden(), page != 2);
        // Any list ends the searching state, even an empty or unreadable one, so the spinner must
        // have stopped in every case.
        QVERIFY(!dialog->findChild<Zarn::Widget::YvSpinner*>(QStringLiteral("spinner"))->isPlaying());
        QCOMPARE(m_log->lines().mid(linesBefore).count(QStringLiteral("===> please check the string garbage")),
                 garbageLogged);
        for (int i = 0; i < listOf(dialog)->count(); ++i) {
            // The item's size hint reserves the height for the row widget placed on it; the list
            // does not take it from the widget.
            QCOMPARE(listOf(dialog)->item(i)->sizeHint().height(), 53);
        }
    }

    void deviceListWithoutDialog()
    {
        // Neither kind of list may open a dialog by itself or fail for lack of one.
        QVERIFY(sendDeviceList(QStringLiteral("list ") + kTwoDevices));
        QVERIFY(sendDeviceList(QStringLiteral("update ") + kTwoDevices));
        QVERIFY(!sendDialog());
    }

    // The daemon's events of an offer move its row and the Cancel / Done button.
    void offerEvents()
    {
        BaseTransferDialog* dialog = dialogWithRows(kTwoDevices);
        QVERIFY(dialog);
        DeviceInfoWidget* h1 = rowOf(dialog, QStringLiteral("H1"));
        DeviceInfoWidget* h2 = rowOf(dialog, QStringLiteral("H2"));
        QPushButton* cancel = buttonOf(dialog, QStringLiteral("cancelButton"));

        clickRow(h1);
        QCOMPARE(calls(m_fake), QStringList{offerCall("H1")});
        // The button still says Done here although the offer is out. It turns to Cancel once the
        // daemon has named a task, since there is nothing to cancel by before that.
        QCOMPARE(cancel->text(), QStringLiteral("Done"));
        QCOMPARE(statusOf(h1), QStringLiteral("Waiting..."));
        QVERIFY(h1->ringProgressBar()->isSending());

        // Binds task 11 to H1. From here on the events carry only the task id, and the row has to
        // be found through it.
        QVERIFY(sendResult(QStringLiteral("181007"), 11, QStringLiteral("H1")));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(h1->getTaskId(), qulonglong(11));
        QVERIFY(sendResult(QStringLiteral("181001"), 11));
        QCOMPARE(statusOf(h1), QStringLiteral("Sending..."));
        QVERIFY(sendResult(QStringLiteral("181003"), 11, QString(), 40));
        QCOMPARE(h1->ringProgressBar()->value(), 40);

        // Task 99 belongs to no row, so its progress of 60 must be dropped: H1 keeps 40 and H2,
        // which was never offered anything, stays at 0 and not sending.
        QVERIFY(sendResult(QStringLiteral("181003"), 99, QString(), 60));
        QCOMPARE(h1->ringProgressBar()->value(), 40);
        QCOMPARE(h2->ringProgressBar()->value(), 0);
        QCOMPARE(h2->getCurrentStatus(), Waiting);
        QVERIFY(!h2->ringProgressBar()->isSending());
        QCOMPARE(statusOf(h1), QStringLiteral("Sending..."));

        QVERIFY(sendResult(QStringLiteral("181004"), 11));
        QCOMPARE(statusOf(h1), QStringLiteral("Sent"));
        QCOMPARE(cancel->text(), QStringLiteral("Done"));

        // Once sent, neither the row nor its button may start another offer. The calls were not
        // cleared since the first click, so the list must still hold that one offer; the barrier
        // comes first so that a stray call would have been recorded.
        clickRow(h1);
        clickRowButton(h1);
        QVERIFY(m_barrier->pass(m_fake));
        QCOMPARE(calls(m_fake), QStringList{offerCall("H1")});
    }

    // Refused and failed offers can be sent again from the row; the resend is a new offer.
    void refusedFailedAndResent_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("status");
        QTest::newRow("declined") << "181002"
                                  << "Delined";
        QTest::newRow("failed") << "181005"
                                << "Failed";
    }

    void refusedFailedAndResent()
    {
        QFETCH(QString, code);
        QFETCH(QString, status);
        BaseTransferDialog* dialog = dialogWithRows(kTwoDevices);
        QVERIFY(dialog);
        DeviceInfoWidget* h1 = rowOf(dialog, QStringLiteral("H1"));
        clickRow(h1);
        QVERIFY(sendResult(QStringLiteral("181007"), 11, QStringLiteral("H1")));
        QVERIFY(sendResult(code, 11));
        QCOMPARE(statusOf(h1), status);
        QCOMPARE(buttonOf(dialog, QStringLiteral("cancelButton"))->text(), QStringLiteral("Done"));

        // In these end states the button resends. The daemon then names a new task, 12, and the
        // row has to follow it instead of the finished 11.
        clickRowButton(h1);
        QCOMPARE(statusOf(h1), QStringLiteral("Waiting..."));
        QVERIFY(sendResult(QStringLiteral("181007"), 12, QStringLiteral("H1")));
        QVERIFY(sendResult(QStringLiteral("181001"), 12));
        QCOMPARE(statusOf(h1), QStringLiteral("Sending..."));
        // The extra parentheses keep the commas inside the braces from being read as separate
        // arguments of the macro.
        QCOMPARE(calls(m_fake), (QStringList{offerCall("H1"), offerCall("H1")}));
    }

    // A stop pressed before the daemon named the offer's task cancels the task as soon as it is named, and the
    // offer's later events leave the row Canceled; a resend is a new offer that runs.
    void stopBeforeTheTaskIsNamed()
    {
        BaseTransferDialog* dialog = dialogWithRows(kTwoDevices);
        QVERIFY(dialog);
        DeviceInfoWidget* h2 = rowOf(dialog, QStringLiteral("H2"));
        clickRow(h2);
        // The row is waiting and has no task id yet, so this stop can only be remembered. The
        // check below confirms that no cancel call has gone out.
        clickRowButton(h2);
        QCOMPARE(statusOf(h2), QStringLiteral("Canceled"));
        QVERIFY(m_barrier->pass(m_fake));
        QCOMPARE(calls(m_fake), QStringList{offerCall("H2")});

        // The name arrives and the remembered stop is carried out with it, as a cancel of task 12.
        QVERIFY(sendResult(QStringLiteral("181007"), 12, QStringLiteral("H2")));
        QCOMPARE(calls(m_fake), (QStringList{offerCall("H2"), "zidedurEdedeCancel(12)"}));
        // These events may already be on their way when the cancel goes out. Neither the start,
        // nor the progress of 30, nor the completion may revive the row, so the ring stays at 0.
        QVERIFY(sendResult(QStringLiteral("181001"), 12));
        QVERIFY(sendResult(QStringLiteral("181003"), 12, QString(), 30));
        QVERIFY(sendResult(QStringLiteral("181004"), 12));
        QCOMPARE(statusOf(h2), QStringLiteral("Canceled"));
        QCOMPARE(h2->ringProgressBar()->value(), 0);

        QVERIFY(m_fake.clear());
        clickRowButton(h2);
        QCOMPARE(statusOf(h2), QStringLiteral("Waiting..."));
        // The remembered stop must be used up by now. If it carried over to the new offer, a
        // cancel of 13 would appear in the calls below.
        QVERIFY(sendResult(QStringLiteral("181007"), 13, QStringLiteral("H2")));
        QVERIFY(sendResult(QStringLiteral("181001"), 13));
        QCOMPARE(statusOf(h2), QStringLiteral("Sending..."));
        QCOMPARE(calls(m_fake), QStringList{offerCall("H2")});
    }

    // A stop with the task known cancels it at once.
    void stopARunningOffer()
    {
        BaseTransferDialog* dialog = dialogWithRows(kTwoDevices);
        QVERIFY(dialog);
        DeviceInfoWidget* h1 = rowOf(dialog, QStringLiteral("H1"));
        clickRow(h1);
        QVERIFY(sendResult(QStringLiteral("181007"), 11, QStringLiteral("H1")));
        QVERIFY(sendResult(QStringLiteral("181001"), 11));
        clickRowButton(h1);
        QCOMPARE(statusOf(h1), QStringLiteral("Canceled"));
        QVERIFY(m_barrier->pass(m_fake));
        QCOMPARE(calls(m_fake), (QStringList{offerCall("H1"), "zidedurEdedeCancel(11)"}));
        // The daemon's own event for the cancelled task arrives after the row has changed already
        // and must leave it as it is.
        QVERIFY(sendResult(QStringLiteral("181006"), 11));
        QCOMPARE(statusOf(h1), QStringLiteral("Canceled"));
        QCOMPARE(buttonOf(dialog, QStringLiteral("cancelButton"))->text(), QStringLiteral("Done"));
    }

    // Cancel ends the search, then cancels every running offer in the order they became known, then the
    // applet deletes the dialog; the tip goes at once. Escape does the same.
    void cancelWithRunningOffers_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelWithRunningOffers()
    {
        QFETCH(bool, escape);
        // A QPointer, because the dialog is deleted during the test and the test has to notice
        // when.
        QPointer<BaseTransferDialog> dialog = dialogWithRows(devices({"H1", "H2", "H3"}));
        QVERIFY(dialog);
        for (const QString& host : {"H1", "H2", "H3"}) {
            clickRow(rowOf(dialog, host));
        }
        // The tasks become known in the order 11, 12, 13, and the cancel calls are expected in
        // that order.
        QVERIFY(sendResult(QStringLiteral("181007"), 11, QStringLiteral("H1")));
        QVERIFY(sendResult(QStringLiteral("181007"), 12, QStringLiteral("H2")));
        QVERIFY(sendResult(QStringLiteral("181007"), 13, QStringLiteral("H3")));
        // Drops the three offers, so the final comparison holds only what the cancelling causes.
        QVERIFY(m_fake.clear());

        auto* tipLink = dialog->findChild<CustomLabel*>();
        QEvent enter(QEvent::Enter);
        // The hover event is sent directly to the label, so the tip appears without moving the
        // real pointer.
        QCoreApplication::sendEvent(tipLink, &enter);
        QCOMPARE(tipWindows(), 1);

        QSignalSpy cancelled(dialog.data(), &BaseTransferDialog::sigCancelBtnClicked);
        if (escape) {
            QTest::keyClick(dialog.data(), Qt::Key_Escape);
        } else {
            buttonOf(dialog, QStringLiteral("cancelButton"))->click();
        }
        QCOMPARE(cancelled.count(), 1);
        // The dialog must outlive the click that closes it, since the click is still being handled
        // by one of its own widgets. The deletion comes later, from the event loop.
        QVERIFY(dialog);
        QCOMPARE(tipWindows(), 0);
        // The label still exists between the cancelling and the deletion, so a hover can reach it
        // in that gap. The dialog must still go away afterwards.
        QCoreApplication::sendEvent(tipLink, &enter);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(m_barrier->pass(m_fake));
        QCOMPARE(calls(m_fake), (QStringList{"zidedurEdedeQuick()", "zidedurEdedeCancel(11)", "zidedurEdedeCancel(12)",
                                             "zidedurEdedeCancel(13)"}));

        // A later announcement has to build a new dialog: searching, and with no rows left over
        // from the cancelled one.
        QVERIFY(announce({QStringLiteral("a.txt")}));
        QVERIFY(sendDialog());
        QCOMPARE(pageOf(sendDialog()), int(BaseTransferDialog::SearchingPage));
        QVERIFY(rowsOf(sendDialog()).isEmpty());
    }

    // Each search has an id of its own, even two in the same second, and announces every path under it.
    void refreshTwice()
    {
        QVERIFY(announce({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        // The empty list leads to the page where the refresh button is offered.
        QVERIFY(sendDeviceList(QStringLiteral("list []")));
        QVERIFY(m_fake.clear());
        BaseTransferDialog* dialog = sendDialog();
        QPushButton* refresh = buttonOf(dialog, QStringLiteral("refreshButton"));
        // Two clicks with nothing in between will nearly always fall into the same second, so an
        // id made from the time in seconds alone would repeat.
        refresh->click();
        refresh->click();
        QCOMPARE(pageOf(dialog), int(BaseTransferDialog::DeviceListPage));
        QVERIFY(m_barrier->pass(m_fake));

        const QList<FakeDaemon::Call> made = m_fake.calls();
        // Two searches with two paths each make four calls, in the order a.txt, b.txt, a.txt,
        // b.txt. Calls 0 and 1 therefore belong to the first search and must share an id, as must
        // 2 and 3.
        QCOMPARE(made.size(), 4);
        QStringList ids;
        for (int i = 0; i < made.size(); ++i) {
            QCOMPARE(made.at(i).member, QStringLiteral("fastTrans"));
            QCOMPARE(made.at(i).arguments.at(0).toString(), path(i % 2 ? "b.txt" : "a.txt"));
            QCOMPARE(made.at(i).arguments.at(2).toInt(), 2);
            ids.append(made.at(i).arguments.at(1).toString());
        }
        QCOMPARE(ids.at(0), ids.at(1));
        QCOMPARE(ids.at(2), ids.at(3));
        QVERIFY2(ids.at(0) != ids.at(2), qPrintable(ids.join(' ')));
    }

    // The ring never falls, ignores values above 100 and starts empty again for a resend.
    void ring_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("value");
        QTest::newRow("30 then 20") << QStringList{"30", "20"} << 30;
        // A value above 100 is dropped and not cut to 100, so the ring stays at 30.
        QTest::newRow("30 then 101") << QStringList{"30", "101"} << 30;
        QTest::newRow("100") << QStringList{"100"} << 100;
        QTest::newRow("failed at 60, resent") << QStringList{"60", "Failed", "resend"} << 0;
        // Without the reset on resend the rule that the ring never falls would hold it at 60, and
        // the new offer's 5 would be ignored.
        QTest::newRow("failed at 60, resent, 5") << QStringList{"60", "Failed", "resend", "5"} << 5;
    }

    void ring()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, value);
        // The row works without a dialog or daemon here, so beginOffer() stands in for the click
        // on the row.
        DeviceInfoWidget row(DeviceInfo{"H1", "Name", "pc_nexo", QString(), false});
        row.beginOffer();
        for (const QString& step : steps) {
            if (step == QLatin1String("Failed")) {
                row.setCurrentStatus(Failed);
            } else if (step == QLatin1String("resend")) {
                clickRowButton(&row);
            } else {
                row.setProgress(step.toInt());
            }
        }
        QCOMPARE(row.ringProgressBar()->value(), value);
    }

    // The arc starts at twelve o'clock and runs clockwise, around the centre ((53 - 1) / 2 - 4 / r,
    // (53 - 1) / 2 + 1 / r) at pixel ratio r; dock_send_ringPainting_scaled runs it with QT_SCALE_FACTOR=2.
    void ringPainting_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QList<QPointF>>("blue");
        QTest::addColumn<QList<QPointF>>("notBlue");
        // Points on the circle of radius 20, as offsets from the centre.
        const QPointF twelve(0, -20);
        const QPointF three(20, 0);
        const QPointF six(0, 20);
        const QPointF nine(-20, 0);
        QTest::newRow("100 %") << 100 << QList<QPointF>{twelve, three, six, nine} << QList<QPointF>{};
        // A quarter runs from twelve to three. Both of its end points must already be blue, while
        // six and nine must not, which would catch an arc drawn counterclockwise.
        QTest::newRow("25 %") << 25 << QList<QPointF>{twelve, three} << QList<QPointF>{six, nine};
        QTest::newRow("0 %") << 0 << QList<QPointF>{} << QList<QPointF>{twelve, three, six, nine};
    }

    void ringPainting()
    {
        QFETCH(int, percent);
        QFETCH(QList<QPointF>, blue);
        QFETCH(QList<QPointF>, notBlue);
        RingProgressBar ring(QStringLiteral("computer"));
        ring.setFixedSize(53, 53);
        ring.setSendStatus(true);
        ring.setCurrentValue(percent);
        const QImage picture = ring.grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        // Confirms that the scaled run really is scaled; otherwise it would repeat the plain one
        // unnoticed. The variable counts as soon as it is set, so a factor other than 2 fails
        // here.
        QCOMPARE(ratio, qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? 2.0 : 1.0);
        // 26 is (53 - 1) / 2. The centre is (22, 27) at ratio 1 and (24, 26.5) at ratio 2, in
        // device-independent units.
        const QPointF centre(26 - 4 / ratio, 26 + 1 / ratio);
        // The pixel whose corner lies on the point: under the middle of the 3 px pen it is fully covered.
        auto colourAt = [&](const QPointF& offset) {
            // Converts to device pixels before rounding. At ratio 1 the point at three o'clock is
            // (42, 27) and pixel (41, 26) is read; at ratio 2 it is (88, 53) and pixel (87, 52) is
            // read.
            const QPointF point = (centre + offset) * ratio;
            return QColor(picture.pixel(qFloor(point.x() - 0.5), qFloor(point.y() - 0.5))).name();
        };
        // QColor::name() returns lower-case hex digits, so the expected text has to be lower case
        // too.
        const QString expected = QStringLiteral("#0080ff");
        for (const QPointF& offset : blue) {
            QCOMPARE(colourAt(offset), expected);
        }
        for (const QPointF& offset : notBlue) {
            QVERIFY(colourAt(offset) != expected);
        }
    }

    // The stop and resend buttons follow the pointer; a sent row's button does not.
    void buttonPictures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("pictures");
        // The order is hover, normal, pressed, the same order in which buttonPictures() produces
        // the states.
        const QStringList stop{":/images/stop_hover.svg", ":/images/stop_normal.svg", ":/images/stop_clicked.svg"};
        const QStringList resend{":/images/retrans_hover.svg", ":/images/retrans_normal.svg",
                                 ":/images/retrans_clicked.svg"};
        QTest::newRow("Waiting") << int(Waiting) << stop;
        QTest::newRow("Sending") << int(Sending) << stop;
        QTest::newRow("Declined") << int(Declined) << resend;
        QTest::newRow("Canceled") << int(Canceled) << resend;
        QTest::newRow("Failed") << int(Failed) << resend;
        const QString finish = QStringLiteral(":/images/finish.svg");
        // The same picture three times, so hovering, leaving and pressing must all leave it
        // unchanged.
        QTest::newRow("Sent") << int(Sent) << QStringList{finish, finish, finish};
    }

    void buttonPictures()
    {
        QFETCH(int, status);
        QFETCH(QStringList, pictures);
        DeviceInfoWidget row(DeviceInfo{"H1", "Name", "phone", QString(), false});
        row.setCurrentStatus(SendStatus(status));
        auto* button = row.findChild<QToolButton*>(QStringLiteral("toolButton"));
        auto shows = [button](const QString& path) {
            // QIcon has no comparison of its own, so both icons are rendered at the same size and
            // compared pixel by pixel.
            return button->icon().pixmap(14, 14).toImage() == QIcon(path).pixmap(14, 14).toImage();
        };
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button, &enter);
        QVERIFY(shows(pictures.at(0)));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        QVERIFY(shows(pictures.at(1)));
        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(shows(pictures.at(2)));
        // The release completes a click and may change the row's status, so it comes after the
        // last picture check.
        QTest::mouseRelease(button, Qt::LeftButton);
    }

    void maskedAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<QString>("shown");
        QTest::newRow("English") << "10.0.0.7" << QLocale::English << "10.0.0.***.";
        QTest::newRow("Chinese") << "10.0.0.7" << QLocale::Chinese << "10.0.0.***";
        // With no usable address the part before the mask is empty, but the mask and the full stop
        // still appear.
        QTest::newRow("no address") << "" << QLocale::English << ".***.";
    }

    void maskedAddress()
    {
        QFETCH(QString, address);
        QFETCH(QLocale::Language, language);
        QFETCH(QString, shown);
        // Set before the dialog is built, so that the dialog finds this language from the start.
        QLocale::setDefault(QLocale(language));
        const InterfaceSource interfaces = [address]() -> InterfaceList {
            // The loopback entry is present in each case and comes first, so taking simply the
            // first interface would show 127.0.0.***. The name eth0 matches the entry in the sysfs
            // tree from initTestCase().
            QVector<InterfaceAddress> list{{"lo", "127.0.0.1"}};
            if (!address.isEmpty()) {
                list.append({"eth0", address});
            }
            return list;
        };
        BaseTransferDialog dialog(nullptr, interfaces);
        QStringList hints;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            // The hint is recognised by the colour in its markup, as the test has no object name
            // to go by. Exactly one label may match.
            if (label->text().contains(QLatin1String("#0080FF"))) {
                hints.append(label->text());
            }
        }
        QCOMPARE(hints.size(), 1);
        QVERIFY2(hints.constFirst().endsWith(QStringLiteral("'> %1 </font>").arg(shown)),
                 qPrintable(hints.constFirst()));
    }

    // Solid pictures show where each icon lands in the label.
    void iconPile()
    {
        const QIcon red(QPixmap::fromImage(solidPicture(Qt::red)));
        const QIcon blue(QPixmap::fromImage(solidPicture(Qt::blue)));
        CustomIconLabel label;
        label.setFixedSize(64, 64);
        // The front icon is 54 wide and centred in 64, so it starts at (64 - 54) / 2 = 5 and ends
        // at 58. The rear one is 44 wide and starts at (64 - 44) / 2 = 10, ending at 53.
        label.setIcons(red, blue, 64, 54, 44, 4);
        QImage picture = label.grab().toImage();
        auto colourAt = [&picture](int x, int y) { return QColor(picture.pixel(x, y)); };
        // Front: (5, 5) to (58, 58).
        QCOMPARE(colourAt(5, 5), QColor(Qt::red));
        QCOMPARE(colourAt(58, 58), QColor(Qt::red));
        QVERIFY(colourAt(4, 30) != QColor(Qt::red));
        QVERIFY(colourAt(59, 30) != QColor(Qt::red));
        // Rear: (10, 0) to (53, 43), seen above the front.
        QCOMPARE(colourAt(10, 0), QColor(Qt::blue));
        // Rows 0 to 4 lie above the front icon's upper edge, so only the rear icon can colour this
        // pixel.
        QCOMPARE(colourAt(53, 4), QColor(Qt::blue));
        QVERIFY(colourAt(9, 0) != QColor(Qt::blue));
        QVERIFY(colourAt(54, 0) != QColor(Qt::blue));

        label.clearIcons();
        label.setFixedSize(100, 100);
        // Without a rear icon the first size applies: 96 centred in 100 starts at (100 - 96) / 2 =
        // 2 and ends at 97. The pixels at 1 and 98 must therefore be free of red.
        label.setIcons(red, QIcon(), 96, 84, 72, 7);
        // The lambda holds the picture by reference, so it reads the new image from here on.
        picture = label.grab().toImage();
        QCOMPARE(colourAt(2, 2), QColor(Qt::red));
        QCOMPARE(colourAt(97, 97), QColor(Qt::red));
        QVERIFY(colourAt(1, 1) != QColor(Qt::red));
        QVERIFY(colourAt(98, 98) != QColor(Qt::red));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDockSend)
#include "tst_dock_send.moc"
