// The plug-in as the host file manager sees it: loading by interface id, side-bar entry, crumbs and drops through
// the test host; the history panel's configuration, count, reader and live rows on views against the fake daemon;
// and the clipboard bridge, in process and, under an X server, against xclip.
#include "common/yvfmglobalphone.h"
#include "fakedaemon.h"
#include "fakefilemanagerhost.h"
#include "fixturefiles.h"
#include "guistallmeter.h"
#include "history/bubblelist.h"
#include "history/mylabel.h"
#include "history/qnchatmessage.h"
#include "history/transmissionrecordwidget.h"
#include "pairingfixture.h"
#include "phoneplace/disconnectwidget.h"
#include "phoneplace/yvfmphoneview.h"
#include "qelu_file_manager/yvfmcrumbinterface.h"
#include "qelu_file_manager/yvfmsidebaritem.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <typeinfo>

namespace {

const QString kGnomeFormat = QStringLiteral("x-special/gnome-copied-files");

// Built on each call, so the path follows the home directory the process has at that moment.
QString recordDatabase()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

// A view as the host shows it.
struct ShownView
{
    YvfmPhoneView view;
    // isVisible() is true only when all ancestors are shown too, so the tests' checks on the panel
    // and the side handle depend on this show().
    ShownView()
    {
        view.widget()->resize(900, 600);
        view.widget()->show();
    }
    // Index of the first stacked widget found below the view; connectedView() takes 1 as the sign
    // that the view is connected.
    int page() const { return view.widget()->findChild<QStackedWidget*>()->currentIndex(); }
    TransmissionRecordWidget* panel() const { return view.widget()->findChild<TransmissionRecordWidget*>(); }
    MyLabel* sideHandle() const { return view.widget()->findChild<MyLabel*>(); }
    // Texts of the message rows from top to bottom. Time rows, and rows whose widget is no
    // QNChatMessage, are left out, so a test can compare against the plain list of messages.
    QStringList items() const
    {
        QStringList texts;
        const BubbleList* list = panel()->findChild<BubbleList*>();
        for (int row = 0; row < list->count(); ++row) {
            const auto* bubble = qobject_cast<QNChatMessage*>(list->rowWidget(row));
            if (bubble && bubble->m_userType != QNChatMessage::User_Time) {
                texts.append(bubble->m_msg);
            }
        }
        return texts;
    }
};

} // namespace

// One fake daemon and one temporary folder serve all the tests; init() resets the daemon between
// them. The barrier numbers are not reset but keep rising, so a listing left over from an earlier
// test cannot satisfy a later barrier.
class TestPhoneplaceBinding : public QObject
{
    Q_OBJECT

    FakeDaemon m_daemon;
    QTemporaryDir m_files;
    quint64 m_barriersSent = 0;
    // Holds the number carried by the latest barrier listing, not a count of arrivals.
    quint64 m_barriersSeen = 0;

    QList<FakeDaemon::Call> callsOf(const QString& member) { return PairingFixture::daemonCalls(m_daemon, member); }

    // connectedView() reads a result of 0 as "no view has asked yet".
    quint64 newestStatusContext() { return PairingFixture::newestStatusContext(m_daemon); }

    // A new view connected by the daemon's answer to its own status request.
    std::unique_ptr<ShownView> connectedView()
    {
        // Drops the requests recorded for earlier views, so the context looked up below is not one
        // of theirs.
        m_daemon.clear();
        auto shown = std::make_unique<ShownView>();
        const quint64 context = newestStatusContext();
        // The conditions run in order and stop at the first failure: no request seen, answer not
        // sent, or page 1 not reached within five seconds. Each gives a null pointer, so callers
        // must check the result before using it.
        if (context == 0 ||
            !m_daemon.emitCurrentStatus(4, QStringLiteral("Test Phone"), QStringLiteral("acc"), context) ||
            !QTest::qWaitFor([&] { return shown->page() == 1; }, 5000)) {
            return nullptr;
        }
        return shown;
    }

    // Signals of one sender reach every receiver of the connection in order: once the barrier's listing came
    // back, the fake's signals before it have reached the views. Its small contexts are no page's.
    bool passBarrier()
    {
        // Raised before sending: the first barrier is 1 while m_barriersSeen is still 0, so the
        // wait cannot end before the listing has come back.
        const quint64 barrier = ++m_barriersSent;
        return m_daemon.emitListCatalog({QStringLiteral("barrier")}, barrier) &&
               QTest::qWaitFor([&] { return m_barriersSeen >= barrier; }, 5000);
    }

    // Writes a one-byte file into the shared folder and returns its full path, or an empty string
    // when the write fails. Calling it again creates a file that an earlier row has moved away.
    QString localFile(const QString& name)
    {
        const QString path = m_files.filePath(name);
        return writeFile(path, "x") ? path : QString();
    }

public slots:
    // A public slot, because Qt Test runs private slots as test functions. The bus connection
    // finds it by its signature in text form, so the parameter types here and in the SLOT() below
    // must change together.
    void listingCame(const QStringList& entries, qulonglong context)
    {
        // Listings with other entries leave the barrier alone.
        if (entries == QStringList{QStringLiteral("barrier")}) {
            m_barriersSeen = context;
        }
    }

private slots:
    void initTestCase()
    {
        // The reader waits for a lock that the test holds; the loaded module reads the same settings.
        const QString settings = QStringLiteral("[sql]\nbusyTimeoutMs=20000\n");
        // The 20 seconds outlast the three for which reader() keeps the database locked, so a read
        // that meets the lock waits for it instead of giving up.
        PairingFixture::setUp(settings);
        // An environment variable reaches code loaded into this process later, so it has to be set
        // before the first host.load().
        qputenv("PAIRDESK_CLIENT_CONFIG", writeClientSettings(settings).toLocal8Bit());
        QVERIFY(m_daemon.start());
        QVERIFY(m_files.isValid());
        // A failed check in initTestCase() stops the whole run, so no test starts without a
        // working barrier connection.
        QVERIFY(QDBusConnection::sessionBus().connect(
            QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
            QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("sigListCatalog"), this,
            SLOT(listingCame(QStringList, qulonglong))));
    }

    // Qt Test calls this before each test function and before each data row, so the exact call
    // lists below start from a reset daemon.
    void init() { QVERIFY(m_daemon.reset()); }

    void loadsThePlugin()
    {
        // A marker name: the comparison after load() shows that loading the module does not rename
        // the host application.
        QCoreApplication::setApplicationName(QStringLiteral("test-host"));
        FakeFileManagerHost host;
        QVERIFY(host.load(qEnvironmentVariable("PAIRDESK_BUILD_DIR") + QStringLiteral("/plugins/filemanager")));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("test-host"));
        const QJsonObject meta = host.metaData();
        QCOMPARE(meta.value(QStringLiteral("IID")).toString(),
                 QStringLiteral("com.vorlen.filemanager.YvfmFileSchemePluginInterface_iid"));
        QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("MyPhonePlugin"));
        // The whole object is compared, so an additional key in the plug-in's metadata fails as
        // well as a missing one.
        QCOMPARE(meta.value(QStringLiteral("MetaData")).toObject(),
                 (QJsonObject{{QStringLiteral("Keys"), QJsonArray()}}));
        QVERIFY(qobject_cast<SchemePluginInterface*>(host.instance()));
        QCOMPARE(host.plugin()->pluginName(), QStringLiteral("phone"));
        QVERIFY(host.plugin()->isSideBarItemSupportedDrop());
        // The factory is identified by the compiler's own name for the view class, so renaming the
        // class or moving it to a namespace changes both sides together here.
        QCOMPARE(host.viewFactory().first, QString::fromLatin1(typeid(YvfmPhoneView).name()));

        const qelu_file_manager::YvfmSideBarItem* item = host.sideBarItem();
        QCOMPARE(item->text(), QStringLiteral("My Phone"));
        QCOMPARE(item->url(), YvUrl(QStringLiteral("plugin://phone/")));
        QCOMPARE(item->group(), QStringLiteral("plugin"));
        // The full mask is compared: 0xA1 is 0x80 + 0x20 + 0x01, and a further bit would fail too.
        QCOMPARE(int(item->flags()), 0xA1);
        QCOMPARE(item->registeredHandler(), QStringLiteral("__phone"));

        // The factory hands out a raw pointer that the test owns. The menu is declared after the
        // handler and is therefore destroyed before it.
        std::unique_ptr<qelu_file_manager::YvfmSideBarItemInterface> handler(host.sideBarHandlerFactory().second());
        const std::unique_ptr<QMenu> menu(handler->contextMenu(nullptr, item));
        // The side-bar entry has to return a menu object, but one without actions; a null pointer
        // is not accepted in its place.
        QVERIFY(menu && menu->actions().isEmpty());
    }

    void crumbs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("crumbs");
        // A crumb is written as "text|url|icon name". The root alone carries an icon name, so the
        // other expected strings end with a bar.
        const QString root = QStringLiteral("My Phone|plugin://phone/|phone-android");
        QTest::newRow("root") << "plugin://phone/" << QStringList{root};
        QTest::newRow("no path") << "plugin://phone" << QStringList{root};
        // Each crumb's URL extends the one before it: phone, then /Photos, then /Photos/All
        // photos. The %20 shows as a space in both text and URL because the test prints the URL
        // fully decoded.
        QTest::newRow("encoded") << "plugin://phone/Photos/All%20photos"
                                 << QStringList{root, "Photos|plugin://phone/Photos|",
                                                "All photos|plugin://phone/Photos/All photos|"};
        // "//Docs//" yields one crumb besides the root: the empty parts between slashes make none,
        // and the crumb's URL has single slashes.
        QTest::newRow("empty segments") << "plugin://phone//Docs//" << QStringList{root, "Docs|plugin://phone/Docs|"};
    }

    void crumbs()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, crumbs);
        FakeFileManagerHost host;
        QVERIFY(host.load(qEnvironmentVariable("PAIRDESK_BUILD_DIR") + QStringLiteral("/plugins/filemanager")));
        const std::unique_ptr<qelu_file_manager::YvfmCrumbInterface> controller(host.crumbFactory().second());
        QVERIFY(controller->supportedUrl(YvUrl(url)));
        QStringList made;
        for (const qelu_file_manager::CrumbData& crumb : controller->seprateUrl(YvUrl(url))) {
            // This value is the same for each crumb, so it is checked here and kept out of the
            // joined strings.
            QCOMPARE(crumb.iconKey, QStringLiteral("icon"));
            made.append(crumb.displayText + QLatin1Char('|') + crumb.url.toString(QUrl::FullyDecoded) +
                        QLatin1Char('|') + crumb.iconName);
        }
        QCOMPARE(made, crumbs);
        // Neither another scheme nor another host under the plugin scheme may be claimed, since
        // the host asks this to choose the controller.
        QVERIFY(!controller->supportedUrl(YvUrl(QStringLiteral("file:///tmp"))));
        QVERIFY(!controller->supportedUrl(YvUrl(QStringLiteral("plugin://other/"))));
    }

    // The form of a dropped name tells sideBarDrops() what to prepare: "://" makes it a URL as it
    // stands, a final slash a new empty folder, a final "!" a path that is not created, and a
    // plain name a real file.
    void sideBarDrops_data()
    {
        QTest::addColumn<QStringList>("dropped"); // local names, or URLs with a scheme
        QTest::addColumn<QStringList>("calls");   // "member argument..." with {uuid} for the batch id
        // Two files go as separate uploads. From the three in the next row they share one batch
        // id, and the last argument is true for the final file alone: a false, b false, c true.
        QTest::newRow("two files") << QStringList{"a", "b"} << QStringList{"uploadFile a 0", "uploadFile b 0"};
        QTest::newRow("three files") << QStringList{"a", "b", "c"}
                                     << QStringList{"uploadBatchFile {uuid} a 0 false",
                                                    "uploadBatchFile {uuid} b 0 false",
                                                    "uploadBatchFile {uuid} c 0 true"};
        QTest::newRow("empty folder") << QStringList{"empty/"} << QStringList{"folderNotUploadable 0"};
        // The web address and the missing file drop out, which leaves one file and so a single
        // plain upload.
        QTest::newRow("mixed") << QStringList{"a", "http://h/b", "missing!"} << QStringList{"uploadFile a 0"};
    }

    void sideBarDrops()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, calls);
        FakeFileManagerHost host;
        QVERIFY(host.load(qEnvironmentVariable("PAIRDESK_BUILD_DIR") + QStringLiteral("/plugins/filemanager")));
        QList<YvUrl> urls;
        for (const QString& name : dropped) {
            if (name.contains(QLatin1String("://"))) {
                urls.append(YvUrl(name));
            } else if (name.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir(m_files.path()).mkpath(name));
                urls.append(YvUrl(QUrl::fromLocalFile(m_files.filePath(name))));
            } else if (name.endsWith(QLatin1Char('!'))) {
                urls.append(YvUrl(QUrl::fromLocalFile(m_files.filePath(name))));
            } else {
                urls.append(YvUrl(QUrl::fromLocalFile(localFile(name))));
            }
        }
        QVERIFY(host.dropOnSideBar(urls));

        const QStringList members{"uploadFile", "uploadBatchFile", "folderNotUploadable"};
        QStringList made;
        QString uuid;
        // The macro evaluates the lambda again on each try, so the list is cleared at its start;
        // otherwise the calls would pile up from try to try. It waits on the count alone, and the
        // contents are compared once afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                made.clear();
                for (const FakeDaemon::Call& call : m_daemon.calls()) {
                    if (!members.contains(call.member)) {
                        continue;
                    }
                    QStringList words{call.member};
                    for (const QVariant& argument : call.arguments) {
                        // Removing the temporary folder from the path turns it back into the short
                        // name of the data row, such as "a".
                        QString word = argument.toString().replace(m_files.path() + QLatin1Char('/'), QString());
                        // With only the member name in the list so far, this argument is the first
                        // one, the batch id. It differs on each run, so a placeholder stands in
                        // the comparison and the value is kept for the format check.
                        if (call.member == QLatin1String("uploadBatchFile") && words.size() == 1) {
                            uuid = word;
                            word = QStringLiteral("{uuid}");
                        }
                        words.append(word);
                    }
                    made.append(words.join(QLatin1Char(' ')));
                }
                return made.size();
            }(),
            calls.size(), 5000);
        QCOMPARE(made, calls);
        // Stays empty for rows without a batch. Otherwise the id must be lower-case hexadecimal in
        // groups of 8-4-4-4-12, without braces.
        if (!uuid.isEmpty()) {
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                        .match(uuid)
                        .hasMatch());
        }
    }
    void config()
    {
        // With no configuration file, building a view must be enough to write one with the panel
        // switched on.
        QFile::remove(pluginConfigPath());
        {
            ShownView first;
            QCOMPARE(pluginConfigValue(QStringLiteral("transmission/isShow")), QStringLiteral("true"));
        }
        // Starts again from the fixture's own file, with which a view that connects by the answer
        // to its own request keeps the panel hidden and shows the handle.
        QFile::remove(pluginConfigPath());
        createPluginConfig();
        auto shown = connectedView();
        QVERIFY(shown);
        QVERIFY(shown->panel()->isHidden());
        QVERIFY(shown->sideHandle()->isVisible());

        // The same status with context 0, which is no answer to this view's request, does open the
        // panel, and the new state is stored at once.
        QVERIFY(m_daemon.emitCurrentStatus(4, QStringLiteral("Test Phone"), QStringLiteral("acc"), 0));
        QTRY_VERIFY(shown->panel()->isVisible());
        QCOMPARE(pluginConfigValue(QStringLiteral("transmission/isShow")), QStringLiteral("true"));

        // The text is looked up after reset() has destroyed the view. Closing must save it and
        // must not record the panel as hidden.
        shown->panel()->setTextEdit(QStringLiteral("hello"));
        shown.reset();
        QCOMPARE(pluginConfigValue(QStringLiteral("transmission/isShow")), QStringLiteral("true"));
        QCOMPARE(pluginConfigValue(QStringLiteral("transmission/text")), QStringLiteral("hello"));
    }

    // Checks the open and close reports sent to the daemon: repeated connections must not report a
    // second opening, and destroying the view must report the closing.
    void panelCount()
    {
        auto shown = connectedView();
        QVERIFY(shown);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(m_daemon.emitCurrentStatus(4, QStringLiteral("Test Phone"), QStringLiteral("acc"), 0));
        }
        // The panel may be visible after the first broadcast already, so visibility would not
        // prove that the other two were handled.
        QVERIFY(passBarrier());
        QVERIFY(shown->panel()->isVisible());
        // An even number of clicks brings the panel back to where it was: hidden, shown, hidden,
        // shown.
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(shown->sideHandle(), Qt::LeftButton);
        }
        QVERIFY(shown->panel()->isVisible());
        shown.reset();

        QList<bool> flags;
        // Six reports are expected: one opening, four clicks and the closing by destruction.
        QTRY_VERIFY([&] {
            flags.clear();
            for (const FakeDaemon::Call& call : callsOf(QStringLiteral("transWidgetOpt"))) {
                flags.append(call.arguments.value(0).toBool());
            }
            return flags.size() >= 6;
        }());
        int open = 0;
        for (const bool flag : qAsConst(flags)) {
            // True, false, true, false, true, false gives the sums 1, 0, 1, 0, 1, 0. A second
            // "true" for a repeated status would reach 2, and a second "false" would reach -1.
            open += flag ? 1 : -1;
            QVERIFY2(open >= 0 && open <= 1, qPrintable(QStringLiteral("running sum %1").arg(open)));
        }
        QCOMPARE(open, 0);
    }

    // Checks which stored records the panel shows, and that reading them while another process
    // holds the database does not freeze the window.
    void reader()
    {
        QFile::remove(recordDatabase());
        QVERIFY(QDir().mkpath(QFileInfo(recordDatabase()).path()));
        QVERIFY(createPairdeskRecordTable(recordDatabase()));
        QStringList values;
        for (int i = 1; i <= 12; ++i) {
            // Record 7 has no text, and each third record comes from the phone. For i = 3 the
            // values are id 3, sender "phone", text "row03" and second 03.
            const QString info = i == 7 ? QString() : QStringLiteral("row%1").arg(i, 2, 10, QLatin1Char('0'));
            const QString sender = i % 3 == 0 ? QStringLiteral("phone") : QString();
            // The two-argument arg() fills %2 and %3 in a single pass, so an empty sender cannot
            // shift the text into the wrong column.
            values.append(QStringLiteral("('%1','acc','%2','TEXT','%3',0,'2026-01-01 10:00:%4',100,'SUCCESS')")
                              .arg(i)
                              .arg(sender, info)
                              .arg(i, 2, 10, QLatin1Char('0')));
        }
        // The newest record of all, but of another account, so it would head the list if the
        // account were ignored.
        values.append(QStringLiteral("('99','other','','TEXT','foreign',0,'2026-01-01 11:00:00',100,'SUCCESS')"));
        // A null result means that the tool failed; an INSERT prints nothing and gives an empty
        // result that is not null.
        QVERIFY(!sqlite3Output(recordDatabase(),
                               QStringLiteral("INSERT INTO pairdesk_record VALUES ") + values.join(QLatin1Char(',')))
                     .isNull());
        createPluginConfig();
        // The temporary QSettings object writes the file when it is destroyed at the end of this
        // statement, before the view is built.
        QSettings(pluginConfigPath(), QSettings::IniFormat).setValue(QStringLiteral("transmission/isShow"), true);

        QProcess locker;
        locker.start(QStringLiteral("sqlite3"), {recordDatabase()});
        QVERIFY(locker.waitForStarted());
        // The lock ends by itself: the reads wait for the file, the GUI thread does not. The tool waits for the
        // probes' short shared locks before it takes its own.
        locker.write(".timeout 30000\nBEGIN EXCLUSIVE;\n.shell sleep 3\nCOMMIT;\n");
        // End of input makes the tool exit after its COMMIT, which the later wait for the process
        // relies on.
        locker.closeWriteChannel();
        // The view may be built only once the lock is really held; otherwise its reads could
        // finish first and the stall check would measure nothing.
        QTRY_VERIFY(sqliteReadersKeptOut(recordDatabase()));

        ShownView shown;
        GuiStallMeter meter;
        meter.start();
        QVERIFY(m_daemon.emitCurrentStatus(4, QStringLiteral("Test Phone"), QStringLiteral("acc"), 0));
        QTRY_VERIFY(shown.panel()->isVisible());
        // Asks for the records a second time while the first read may still be waiting; the rows
        // must not appear twice.
        QVERIFY(m_daemon.emitCurrentStatus(4, QStringLiteral("Test Phone"), QStringLiteral("acc"), 0));
        QVERIFY(passBarrier());
        QTRY_COMPARE_WITH_TIMEOUT(locker.state(), QProcess::NotRunning, 10000);
        meter.stop();
        // A GUI thread that waited out the lock would stand still for about 3000 ms, twice the
        // limit.
        QVERIFY2(meter.longestStallMs() < 1500, qPrintable(QString::number(meter.longestStallMs())));

        // Eight texts, oldest first: row07 is missing because it is empty, rows 01 to 03 are older
        // than those kept, and "foreign" belongs to another account.
        const QStringList newest{"row04", "row05", "row06", "row08", "row09", "row10", "row11", "row12"};
        QTRY_COMPARE(shown.items(), newest);
        const BubbleList* list = shown.panel()->findChild<BubbleList*>();
        for (int row = 0; row < list->count(); ++row) {
            const auto* bubble = qobject_cast<QNChatMessage*>(list->rowWidget(row));
            if (bubble->m_userType == QNChatMessage::User_Time) {
                continue;
            }
            // The side follows from the record number: "row09" gives 9, divisible by 3 and so from
            // the phone, while "row10" is from the computer.
            const bool fromPhone = bubble->m_msg.right(2).toInt() % 3 == 0;
            QCOMPARE(shown.panel()->isSentByComputer(row), !fromPhone);
        }
        // Leaves time for a late second result, which would show as repeated rows.
        QTest::qWait(100);
        QCOMPARE(shown.items(), newest);

        // Written behind the panel's back: hiding and showing the panel must not read the database
        // again, so row13 stays out of the list.
        QVERIFY(!sqlite3Output(recordDatabase(), QStringLiteral("INSERT INTO pairdesk_record VALUES "
                                                                "('13','acc','','TEXT','row13',0,"
                                                                "'2026-01-01 10:00:13',100,'SUCCESS')"))
                     .isNull());
        QTest::mouseClick(shown.sideHandle(), Qt::LeftButton);
        QTest::mouseClick(shown.sideHandle(), Qt::LeftButton);
        QTest::qWait(200);
        QCOMPARE(shown.items(), newest);
    }

    void liveRows()
    {
        // Stays unconnected, so a transfer result must add no row. As nothing visible happens, the
        // barrier tells when the signal has been handled.
        ShownView alone;
        QVERIFY(
            m_daemon.emitTransferResult(0, QStringLiteral("/tmp/report.pdf"), QStringLiteral("120000"), 5, 21, 0, 0));
        QVERIFY(passBarrier());
        QCOMPARE(alone.items(), QStringList());

        // Each call clears the daemon's record first, so the second view is connected by its own
        // context while the first stays alive.
        auto first = connectedView();
        auto second = connectedView();
        QVERIFY(first && second);
        QVERIFY(
            m_daemon.emitTransferResult(0, QStringLiteral("/tmp/report.pdf"), QStringLiteral("120000"), 5, 22, 0, 0));
        QTRY_COMPARE(first->items(), QStringList{"/tmp/report.pdf"});
        QTRY_COMPARE(second->items(), QStringList{"/tmp/report.pdf"});

        const QString plain = QStringLiteral("Are you sure you want to disconnect your phone from the computer?");
        const QString busy =
            QStringLiteral("File transfer is in progress. Are you sure you want to disconnect your phone?");
        // Opens the disconnect dialog and returns its message, or an empty string if none exists.
        // The dialog is looked for after the slot has returned, so the slot must not block until
        // the user answers.
        const auto question = [&] {
            first->view.slot_handlePhoneViewDisconnect();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<DisconnectWidget*>(widget)) {
                    return dialog->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
                }
            }
            return QString();
        };
        // This result changes no row the test could wait for, only the next question, so the
        // barrier has to come before asking.
        QVERIFY(
            m_daemon.emitTransferResult(0, QStringLiteral("/tmp/report.pdf"), QStringLiteral("50003"), 5, 17, 0, 0));
        QVERIFY(passBarrier());
        QCOMPARE(question(), busy);
        // The warning is given once: asking again without a new result brings back the plain
        // question.
        QCOMPARE(question(), plain);
        // The start of sending a file does not bring the warning back.
        first->view.slot_handleBeginSendtoPhone(QStringLiteral("abc"), QStringLiteral("FILE"), QStringLiteral("x"), 0);
        QCOMPARE(question(), plain);
    }

    void clipboardInProcess()
    {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->setText(QStringLiteral("keep"));
        // With no action the clipboard must be left as it was, which the earlier text shows.
        YvfmGlobalPhone::setUrlsToClipboard({QUrl(QStringLiteral("file:///a"))}, YvfmGlobalPhone::ActionNone);
        QCOMPARE(clipboard->text(), QStringLiteral("keep"));

        YvfmGlobalPhone::setUrlsToClipboard({QUrl(QStringLiteral("file:///a")), QUrl(QStringLiteral("file:///b"))},
                                            YvfmGlobalPhone::ActionCopy);
        // The clipboard owns this object and replaces it on the next change, so it is fetched
        // again after the cut below.
        const QMimeData* data = clipboard->mimeData();
        QCOMPARE(data->data(kGnomeFormat), QByteArray("copy\nfile:///a\nfile:///b"));
        // The plain text holds local paths where the file format holds full URLs.
        QCOMPARE(data->text(), QStringLiteral("/a\n/b"));
        // data() is empty for an absent format too, so its presence needs a check of its own.
        QVERIFY(data->hasFormat(QStringLiteral("x-yvfm-copied/file-icons")));
        QVERIFY(data->data(QStringLiteral("x-yvfm-copied/file-icons")).isEmpty());
        QCOMPARE(YvfmGlobalPhone::fetchClipboardAction(), YvfmGlobalPhone::ActionCopy);

        YvfmGlobalPhone::setUrlsToClipboard({QUrl(QStringLiteral("file:///a")), QUrl(QStringLiteral("http://h/b"))},
                                            YvfmGlobalPhone::ActionCut);
        // The web address is kept in the file format and in the fetched URLs, but the plain text
        // lists local files alone and is just "/a".
        QCOMPARE(clipboard->mimeData()->data(kGnomeFormat), QByteArray("cut\nfile:///a\nhttp://h/b"));
        QCOMPARE(clipboard->text(), QStringLiteral("/a"));
        QCOMPARE(YvfmGlobalPhone::fetchUrlsFromClipboard().size(), 2);
        QCOMPARE(YvfmGlobalPhone::fetchClipboardAction(), YvfmGlobalPhone::ActionCut);
    }

    // The column "then" names what happens to the clipboard after the bridge has filled it; of the
    // four courses, only a paste of the cut files may be announced.
    void cutCompleted_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("emitted");
        QTest::newRow("cut, then a text") << int(YvfmGlobalPhone::ActionCut) << "text" << 0;
        QTest::newRow("cut, then pasted") << int(YvfmGlobalPhone::ActionCut) << "paste" << 1;
        QTest::newRow("copy, then a text") << int(YvfmGlobalPhone::ActionCopy) << "text" << 0;
        QTest::newRow("cut, another cut, cleared") << int(YvfmGlobalPhone::ActionCut) << "foreign cut" << 0;
    }

    void cutCompleted()
    {
        QFETCH(int, action);
        QFETCH(QString, then);
        QFETCH(int, emitted);
        QClipboard* clipboard = QApplication::clipboard();
        // Cleared before the spy exists, so the end of a cut left by an earlier row is not counted
        // here.
        clipboard->clear();
        QSignalSpy completed(YvfmGlobalPhone::instance(), &YvfmGlobalPhone::sig_clipboardDataChanged);
        QTemporaryDir target;
        const QString file = localFile(QStringLiteral("cut me.txt"));
        YvfmGlobalPhone::setUrlsToClipboard({QUrl::fromLocalFile(file)}, YvfmGlobalPhone::ClipboardAction(action));

        if (then == QLatin1String("text")) {
            clipboard->setText(QStringLiteral("a word"));
        } else if (then == QLatin1String("paste")) {
            // The paste must move the source file away; the signal is then expected exactly once.
            QVERIFY(FakeFileManagerHost::pasteCut(target.path()));
            QVERIFY(!QFileInfo::exists(file));
        } else {
            // setMimeData() takes ownership, so the object is not deleted here.
            auto* foreign = new QMimeData;
            foreign->setData(kGnomeFormat, "cut\nfile:///elsewhere");
            clipboard->setMimeData(foreign);
            // The file vanishes and the clipboard empties, as after a paste, but the cut on the
            // clipboard was by then another program's, so nothing may be announced.
            QFile::remove(file);
            clipboard->clear();
        }
        // Lets queued events run before counting; the rows that expect 0 would otherwise pass too
        // early.
        QCoreApplication::processEvents();
        QCOMPARE(completed.count(), emitted);
    }

    // Under an X server: other programs read what the bridge wrote, and a text that another program puts on the
    // clipboard after a cut completes nothing.
    void clipboardUnderX()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs an X server (xvfb-run, QT_QPA_PLATFORM=xcb)");
        }
        // Spaces and a non-ASCII letter in the name check that the URL reaches the other program
        // in the expected encoding.
        const QString file = localFile(QStringLiteral("a b é.txt"));
        const QUrl url = QUrl::fromLocalFile(file);
        YvfmGlobalPhone::setUrlsToClipboard({url}, YvfmGlobalPhone::ActionCopy);
        QProcess reader;
        QSignalSpy read(&reader, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        reader.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", kGnomeFormat});
        // The wait must run the event loop: this process owns the selection and has to answer
        // xclip's request, so a blocking wait for the process would leave xclip without data.
        QVERIFY(read.wait(10000));
        QCOMPARE(reader.readAllStandardOutput(), QByteArray("copy\n") + url.toString().toUtf8());

        QSignalSpy completed(YvfmGlobalPhone::instance(), &YvfmGlobalPhone::sig_clipboardDataChanged);
        QSignalSpy changed(QApplication::clipboard(), &QClipboard::dataChanged);
        YvfmGlobalPhone::setUrlsToClipboard({url}, YvfmGlobalPhone::ActionCut);
        // Forgets the change made by the bridge itself, so the wait below can end only on a later
        // one, that of xclip.
        changed.clear();
        QProcess writer;
        QSignalSpy written(&writer, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        writer.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i"});
        writer.write("hello");
        writer.closeWriteChannel();
        QVERIFY(written.wait(10000));
        // xclip's exit does not mean that Qt has noticed the new owner, so the text is read after
        // the change signal.
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 10000);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));
        QCOMPARE(YvfmGlobalPhone::fetchClipboardAction(), YvfmGlobalPhone::ActionNone);
        QCOMPARE(completed.count(), 0);
    }
};

// Creates the QApplication that the widgets and the clipboard need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPhoneplaceBinding)
#include "tst_phoneplace_binding.moc"
