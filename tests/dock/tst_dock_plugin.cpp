// The dock plug-in in a fake dock: loading by interface id, the dock's store, the item's widgets and command, the
// translations, and an unload after which nothing of the plug-in runs.
#include "clienttypes.h"
#include "dockappletprobe.h"
#include "fakedaemon.h"
#include "fakedockhost.h"
#include "logcapture.h"
#include "pairdeskplugin.h"
#include "pairdeskwidget.h"

#include "zarn/testhooks.h"

#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

// One scenario on a host whose plug-in is made; what it saw, as lines.
using HostStep = std::function<QStringList(FakeDockHost& host, PluginsItemInterface& plugin)>;
// QFETCH and addColumn pass the step through QVariant, which needs this declaration at global
// scope before the first use of the type.
Q_DECLARE_METATYPE(HostStep)

namespace {

// Serves both as the expected plug-in name and as the key of its single item, and it also forms
// part of the key under which the sort position is stored.
const QString kItemKey = QStringLiteral("pairdesk_dock");

QString pluginFolder()
{
    // The build folder comes from the environment of the test run. With the variable unset the
    // path becomes "/plugins/dock", so the tests need PAIRDESK_BUILD_DIR to be set.
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/plugins/dock");
}

QString hostProgramPath()
{
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
           QStringLiteral("/tests/fakes/FakeDockHost/fake_dock_host");
}

QStringList storedSortKeys(const FakeDockHost& host)
{
    QStringList lines;
    // A local copy keeps begin() and end() on the same map. QVariantMap iterates in key order, so
    // the returned lines are sorted and can be compared as a list.
    const QVariantMap store = host.store();
    for (auto it = store.begin(); it != store.end(); ++it) {
        if (it.key().startsWith(QLatin1String("pos_"))) {
            lines.append(it.key() + QLatin1Char('=') + it.value().toString());
        }
    }
    return lines;
}

// The cast needs the class this program was linked with, so use it on a plug-in made here, not on
// one from a loaded module. The callers dereference the result without checking it.
PairdeskWidget* appletOf(PluginsItemInterface& plugin)
{
    return qobject_cast<PairdeskWidget*>(plugin.itemWidget(kItemKey));
}

} // namespace

class TestDockPlugin : public QObject
{
    Q_OBJECT

    FakeDaemon m_fake;
    // Empty until initTestCase has started the daemon. Declared after m_fake, so the capture is
    // destroyed before the daemon.
    std::optional<LogCapture> m_log;

private slots:
    // Qt Test runs this before the other slots, and a failed check here keeps them from running.
    void initTestCase()
    {
        QVERIFY(m_fake.start());
        m_log.emplace();
    }

    void loadsByInterfaceId()
    {
        FakeDockHost host;
        QVERIFY(host.load(pluginFolder()));
        const QJsonObject metaData = host.metaData();
        // IID and className stand at the top level of the metadata, while the plug-in's own JSON,
        // with its api version, is nested under "MetaData".
        QCOMPARE(metaData.value(QStringLiteral("IID")).toString(),
                 QStringLiteral("com.vorlen.dock.PluginsItemInterface"));
        QCOMPARE(metaData.value(QStringLiteral("className")).toString(), QStringLiteral("PairdeskPlugin"));
        QCOMPARE(metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("api")).toString(),
                 QStringLiteral("1.1.1"));
        // Both names are read without calling init(), so they must be available as soon as the
        // module is loaded.
        QCOMPARE(host.plugin()->pluginName(), kItemKey);
        QCOMPARE(host.plugin()->pluginDisplayName(), QStringLiteral("Pairdesk Dock"));
    }

    // Rows that read the toolkit's test hooks or the applet's class use the plug-in of the library: a loaded module
    // has copies of its own.
    void hostAndStore_data()
    {
        // True loads the module from the plug-in folder; false uses a PairdeskPlugin constructed
        // in this program.
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QVariantMap>("store");
        QTest::addColumn<HostStep>("step");
        QTest::addColumn<QStringList>("expected");

        // Lists what the item asked of the host during init(), then whether a widget exists. The
        // two are separate: with disabled=true there is no addItem, yet itemWidget() still returns
        // a widget.
        const HostStep initOnly = [](FakeDockHost& host, PluginsItemInterface& plugin) {
            host.init();
            return host.itemCalls() << (plugin.itemWidget(kItemKey) ? QStringLiteral("applet built")
                                                                    : QStringLiteral("no applet"));
        };
        QTest::newRow("an empty store shows the item")
            << true << QVariantMap() << initOnly << QStringList{"addItem pairdesk_dock", "applet built"};
        QTest::newRow("disabled: the applet is built, the item not shown")
            << true << QVariantMap{{"disabled", true}} << initOnly << QStringList{"applet built"};

        QTest::newRow("switched twice: removed, added, enabled")
            << true << QVariantMap() << HostStep([](FakeDockHost& host, PluginsItemInterface& plugin) {
                   host.init();
                   // Drops the addItem that init() caused, so just the two switches are compared:
                   // the first removes the item, the second adds it again. The store began without
                   // a "disabled" key and ends with an explicit false.
                   host.clearItemCalls();
                   plugin.pluginStateSwitched();
                   plugin.pluginStateSwitched();
                   return host.itemCalls() << QStringLiteral("disabled=") + host.store().value("disabled").toString();
               })
            << QStringList{"removeItem pairdesk_dock", "addItem pairdesk_dock", "disabled=false"};

        QTest::newRow("sort key: 6 until set, stored under the item key")
            << true << QVariantMap() << HostStep([](FakeDockHost& host, PluginsItemInterface& plugin) {
                   host.init();
                   // Read before anything is stored, so this is the default, 6. After
                   // setSortKey(3) the getter returns 3 and the store holds one position entry,
                   // pos_pairdesk_dock_1=3.
                   const int before = plugin.itemSortKey(kItemKey);
                   plugin.setSortKey(kItemKey, 3);
                   return QStringList{QString::number(before), QString::number(plugin.itemSortKey(kItemKey))} +
                          storedSortKeys(host);
               })
            << QStringList{"6", "3", "pos_pairdesk_dock_1=3"};

        QTest::newRow("command opens the phone place and runs nothing; tips")
            << false << QVariantMap() << HostStep([](FakeDockHost& host, PluginsItemInterface& plugin) {
                   host.init();
                   // The hook's record is shared by the whole process, so entries of earlier calls
                   // must go before the command is asked for.
                   Zarn::TestHooks::clearShownFolders();
                   // Asking for the command is what opens the folder. The returned string stays
                   // empty, which leaves the host nothing to execute. Opening the place twice
                   // would add a second "shown" line and fail the row.
                   const QString command = plugin.itemCommand(kItemKey);
                   QStringList lines{QStringLiteral("command=") + command};
                   for (const Zarn::TestHooks::ShowFolderCall& call : Zarn::TestHooks::shownFolders()) {
                       lines.append(QStringLiteral("shown ") + call.path);
                   }
                   auto* tips = qobject_cast<QLabel*>(plugin.itemTipsWidget(kItemKey));
                   return lines << QStringLiteral("tips=") + (tips ? tips->text() : QStringLiteral("none"));
               })
            << QStringList{"command=", "shown plugin://phone/", "tips=Corvane Pairdesk"};

        QTest::newRow("refreshIcon rebuilds the pixmap for its own key only")
            << false << QVariantMap() << HostStep([](FakeDockHost& host, PluginsItemInterface& plugin) {
                   host.init();
                   PairdeskWidget* applet = appletOf(plugin);
                   // A pixmap's cache key changes when the pixmap is replaced or altered, so equal
                   // keys mean it was kept and different keys mean it was rebuilt, with no
                   // comparison of pixels.
                   const qint64 first = applet->trayPixmap().cacheKey();
                   plugin.refreshIcon(QStringLiteral("other"));
                   const qint64 afterOther = applet->trayPixmap().cacheKey();
                   plugin.refreshIcon(kItemKey);
                   const qint64 afterOwn = applet->trayPixmap().cacheKey();
                   return QStringList{afterOther == first ? QStringLiteral("other: kept")
                                                          : QStringLiteral("other: new"),
                                      afterOwn == first ? QStringLiteral("own: kept") : QStringLiteral("own: new")};
               })
            << QStringList{"other: kept", "own: new"};

        const HostStep applicationName = [](FakeDockHost& host, PluginsItemInterface&) {
            host.init();
            return QStringList{QCoreApplication::applicationName()};
        };
        QTest::newRow("the host's application name stays, module")
            << true << QVariantMap() << applicationName << QStringList{"fake-dock"};
        QTest::newRow("the host's application name stays, library")
            << false << QVariantMap() << applicationName << QStringList{"fake-dock"};
    }

    void hostAndStore()
    {
        QFETCH(bool, loaded);
        QFETCH(QVariantMap, store);
        QFETCH(HostStep, step);
        QFETCH(QStringList, expected);

        // Set afresh for each row before the plug-in exists, so the application name rows see a
        // change made by the plug-in and not one left by an earlier row.
        QCoreApplication::setApplicationName(QStringLiteral("fake-dock"));
        FakeDockHost host(store);
        // Keeps ownership of an adopted plug-in; the host gets a plain pointer. Declared after the
        // host, it is destroyed first, while the host still exists.
        std::unique_ptr<PairdeskPlugin> plugin;
        if (loaded) {
            QVERIFY(host.load(pluginFolder()));
        } else {
            plugin = std::make_unique<PairdeskPlugin>();
            host.adopt(plugin.get());
        }
        // The step must finish before the unload below, since its plug-in reference is valid only
        // while the module is loaded.
        QCOMPARE(step(host, *host.plugin()), expected);
        if (loaded) {
            QVERIFY(host.unload());
            // The module registered the bus types with its own functions; this program's own take their place.
            registerClientTypes();
        }
    }

    // Run with LC_ALL=zh_CN.UTF-8 (ctest dock_plugin_translations).
    void translations()
    {
        // With LC_ALL=zh_CN.UTF-8 the system locale's name is "zh_CN"; under other locales the
        // expected texts would not match.
        if (QLocale::system().name() != QLatin1String("zh_CN")) {
            QSKIP("needs the system locale zh_CN");
        }
        // A data folder of the session that holds the build's translations where an install puts them.
        QTemporaryDir dataFolder;
        // The parent folder must exist first, because QFile::link does not create it.
        QVERIFY(dataFolder.isValid() && QDir().mkpath(dataFolder.filePath(QStringLiteral("pairdesk"))));
        QVERIFY(QFile::link(qEnvironmentVariable("PAIRDESK_BUILD_DIR") + QStringLiteral("/resources/translations"),
                            dataFolder.filePath(QStringLiteral("pairdesk/translations"))));
        // Must precede the plug-in's construction and init(), so that its search for translations
        // sees this folder. The value replaces the list of data folders instead of extending it.
        qputenv("XDG_DATA_DIRS", dataFolder.path().toLocal8Bit());
        FakeDockHost host;
        PairdeskPlugin plugin;
        host.adopt(&plugin);
        host.init();
        auto* tips = qobject_cast<QLabel*>(plugin.itemTipsWidget(kItemKey));
        QVERIFY(tips);
        QCOMPARE(tips->text(), QStringLiteral("Corvane 协同"));
        // The parentheses around the list keep the macro from splitting it at its comma. The order
        // of the rows is compared too.
        QCOMPARE(DockAppletProbe::menuRows(*appletOf(plugin)), (QStringList{"发现设置", "我的手机"}));
    }

    // The fake dock as a program: the item's events on standard output, the plug-in unloaded at SIGTERM.
    void hostProgram_data()
    {
        // Extra arguments after --plugins, and the complete output expected up to and including
        // "ready".
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("an empty store") << QStringList()
                                        << QStringList{"loaded PairdeskPlugin", "addItem pairdesk_dock", "ready"};
        QTest::newRow("disabled") << QStringList{"--store", "disabled=true"}
                                  << QStringList{"loaded PairdeskPlugin", "ready"};
    }

    void hostProgram()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, lines);
        QProcess host;
        host.setProgram(hostProgramPath());
        host.setArguments(QStringList{"--plugins", pluginFolder()} + options);
        host.start();
        QVERIFY(host.waitForStarted());
        QStringList output;
        // Each call takes only what has arrived since the last one, so the lines are gathered in
        // output across the retries.
        const auto readUntilReady = [&] {
            output += QString::fromLocal8Bit(host.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return output.contains(QStringLiteral("ready"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(readUntilReady(), 10000);
        // On Unix this sends SIGTERM. A program that did not handle it would be reported as
        // CrashExit, so NormalExit with code 0 shows that it shut down by itself. Output after
        // "ready" is not read.
        host.terminate();
        QVERIFY(host.waitForFinished(10000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        QCOMPARE(output, lines);
    }

    void hostProgramGrabsThePanel()
    {
        QTemporaryDir folder;
        const QString picture = folder.filePath(QStringLiteral("panel.png"));
        // execute() blocks until the program ends and returns its exit code; a start failure or a
        // crash gives a negative value, which fails the comparison as well.
        QCOMPARE(
            QProcess::execute(hostProgramPath(), {"--plugins", pluginFolder(), "--height", "40", "--grab", picture}),
            0);
        // An image that is missing or unreadable loads as a null QImage of height 0, so this also
        // checks that the picture was written.
        QCOMPARE(QImage(picture).height(), 40);
    }

    // Deleting the plug-in ends its subscriptions and windows: the daemon's signals reach nothing of it.
    void nothingRunsAfterUnload()
    {
        DaemonSignalBarrier barrier;
        {
            FakeDockHost host;
            QVERIFY(host.load(pluginFolder()));
            host.init();
            host.panel()->show();
            // The counterpart to the silence checked below: while the plug-in is loaded, this same
            // signal must reach its slot and leave a log line. Without that, an unchanged log
            // after the unload would prove nothing.
            QVERIFY(m_fake.emitCurrentStatus(4, QStringLiteral("Phone A"), QStringLiteral("acct"), 0));
            QVERIFY(barrier.pass(m_fake));
            QVERIFY(m_log->contains(QStringLiteral("PairdeskWidget::slotConnectSuccess")));
            QVERIFY(host.unload());
            registerClientTypes();
        }
        // Counted after the unload and the host's destruction, so lines logged during the teardown
        // are not held against the plug-in.
        const int linesBefore = m_log->lines().size();
        QVERIFY(m_fake.emitCurrentStatus(4, QStringLiteral("Phone A"), QStringLiteral("acct"), 0));
        QVERIFY(m_fake.emitInterrupt(0, QString(), 0));
        // The other arguments stay the same; only the code varies, and none of the six may produce
        // a log line.
        for (const char* code : {"20000", "50004", "181001", "182001", "150001", "130000"}) {
            QVERIFY(m_fake.emitTransferResult(0, QStringLiteral("x"), QLatin1String(code), 1, 2, 3, 0));
        }
        QVERIFY(m_fake.emitDifferentTesselIdConnectionRequest(QStringLiteral("Phone B"), QStringLiteral("other")));
        QVERIFY(m_fake.emitFastTransShow({QStringLiteral("/tmp")}, QStringLiteral("id")));
        QVERIFY(m_fake.emitDevList(QStringLiteral("[]")));
        QVERIFY(m_fake.emitDevListUpdate(QStringLiteral("[]")));
        // Passed before the log is read, as in the first half, so the comparison does not run
        // ahead of the signals just emitted.
        QVERIFY(barrier.pass(m_fake));
        QCOMPARE(m_log->lines().mid(linesBefore), QStringList());
    }
};

// Supplies main() with the application object the widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDockPlugin)
#include "tst_dock_plugin.moc"
