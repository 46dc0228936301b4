// The toolkit stand-in: one object of every class, and what its test hooks promise (theme signal, recorded
// show-folder calls, scripted drags, translation folder) and what callers rely on (dialog result, flow layout).
#include "zarn/core/yvlogmanager.h"
#include "zarn/gui/yvfiledrag.h"
#include "zarn/gui/yvfiledragserver.h"
#include "zarn/gui/yvguiapplicationhelper.h"
#include "zarn/gui/yvpalette.h"
#include "zarn/gui/yvthumbnailprovider.h"
#include "zarn/testhooks.h"
#include "zarn/widget/yvabstractdialog.h"
#include "zarn/widget/yvapplication.h"
#include "zarn/widget/yvapplicationhelper.h"
#include "zarn/widget/yvcommandlinkbutton.h"
#include "zarn/widget/yvdesktopservices.h"
#include "zarn/widget/yvdialog.h"
#include "zarn/widget/yvfiledialog.h"
#include "zarn/widget/yvfloatingmessage.h"
#include "zarn/widget/yvflowlayout.h"
#include "zarn/widget/yvhorizontalline.h"
#include "zarn/widget/yviconbutton.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvprogressbar.h"
#include "zarn/widget/yvspinner.h"
#include "zarn/widget/yvstandarditem.h"
#include "zarn/widget/yvsuggestbutton.h"
#include "zarn/widget/yvswitchbutton.h"
#include "zarn/widget/yvtitlebar.h"
#include "zarn/widget/yvtoolbutton.h"
#include "zarn/widget/yvverticalline.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

using namespace Zarn::Gui;
using namespace Zarn::Widget;
namespace Hooks = Zarn::TestHooks;

// Checks the toolkit as its callers see it: tests drive widgets and static helpers directly, or
// steer and read them through the hooks. main builds the YvApplication that the slots find as
// qApp, and QtTest then runs each slot, once per row where it has a _data slot. Theme, recorded
// folder calls, drag script and progress live outside the test object, so tests set or clear what
// they depend on, and cleanup resets the theme and drops translators.
Q_DECLARE_METATYPE(Hooks::ShowFolderCall)

class TestZarnStandin : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and each data row, failed ones too, so a dark
    // theme or a loaded translation can't leak into the next.
    void cleanup()
    {
        Hooks::setThemeType(YvGuiApplicationHelper::LightType);
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    void everyClassMakesAnObject()
    {
        QVERIFY(qobject_cast<YvApplication*>(qApp));
        QVERIFY(!Zarn::Core::YvLogManager::getlogFilePath().isEmpty());
        QCOMPARE(YvApplicationHelper::instance(), YvGuiApplicationHelper::instance());
        QVERIFY(YvThumbnailProvider::instance());

        QWidget host;
        YvFileDragServer dragServer;
        // Declared after host and dragServer because it is given pointers to both: locals are
        // destroyed in reverse order, so the drag goes first.
        YvFileDrag drag(&host, &dragServer);
        YvAbstractDialog abstractDialog;
        YvDialog dialog;
        YvTitlebar titlebar;
        YvLabel label;
        YvSuggestButton suggestButton(QStringLiteral("Suggest"));
        YvToolButton toolButton;
        YvIconButton iconButton;
        YvCommandLinkButton linkButton(QStringLiteral("Link"));
        YvWindowCloseButton closeButton;
        YvHorizontalLine horizontalLine;
        YvVerticalLine verticalLine;
        YvProgressBar progressBar;
        YvFloatingMessage floatingMessage;
        YvFileDialog fileDialog;
        YvStandardItem standardItem(QStringLiteral("Item"));
        YvFlowLayout flowLayout;
        YvPalette palette = YvApplicationHelper::palette(&label);
        QVERIFY(palette.color(YvPalette::ItemBackground).isValid());

        YvSpinner spinner;
        spinner.start();
        QVERIFY(spinner.isPlaying());
        spinner.stop();
        QVERIFY(!spinner.isPlaying());

        YvSwitchButton switchButton;
        QSignalSpy switched(&switchButton, &YvSwitchButton::checkedChanged);
        switchButton.click();
        QCOMPARE(switched.count(), 1);
        QCOMPARE(switched.at(0).at(0).toBool(), true);
    }

    void themeChangeReachesSubscriberOnce()
    {
        YvGuiApplicationHelper* helper = YvApplicationHelper::instance();
        // The spy must be connected before the theme changes. The test also relies on the theme
        // not being dark at the start, or neither call below would count as a change.
        QSignalSpy changed(helper, &YvGuiApplicationHelper::themeTypeChanged);
        YvLabel title;
        title.setForegroundRole(YvPalette::TextTitle);

        Hooks::setThemeType(YvGuiApplicationHelper::DarkType);
        // Setting the type already in force must stay silent, which is why two calls give a count
        // of 1.
        Hooks::setThemeType(YvGuiApplicationHelper::DarkType);

        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<YvGuiApplicationHelper::ColorType>(), YvGuiApplicationHelper::DarkType);
        QCOMPARE(helper->themeType(), YvGuiApplicationHelper::DarkType);
        QCOMPARE(title.palette().color(QPalette::WindowText), QColor(0xC0, 0xC6, 0xD4));
    }

    void colourRules_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("type");
        QTest::newRow("white") << QColor(Qt::white) << int(YvGuiApplicationHelper::LightType);
        // A case away from the extremes: its lightness is (192 + 212) / 2 = 202 and it counts as
        // light, while the dark text row has (0 + 46) / 2 = 23 and counts as dark.
        QTest::newRow("light text") << QColor(0xC0, 0xC6, 0xD4) << int(YvGuiApplicationHelper::LightType);
        QTest::newRow("dark text") << QColor(0x00, 0x1A, 0x2E) << int(YvGuiApplicationHelper::DarkType);
        QTest::newRow("black") << QColor(Qt::black) << int(YvGuiApplicationHelper::DarkType);
    }

    void colourRules()
    {
        QFETCH(QColor, color);
        QFETCH(int, type);
        QCOMPARE(int(YvGuiApplicationHelper::toColorType(color)), type);
        const QColor lighter = YvGuiApplicationHelper::adjustColor(color, 0, 0, 5, 0, 0, 0, 0);
        // White is already at 255 and can't get lighter, so it passes by the second condition;
        // black, at 0, must really rise.
        QVERIFY(lighter.lightness() > color.lightness() || color.lightness() == 255);
        QCOMPARE(lighter.alpha(), color.alpha());
    }

    void showFolderIsRecorded()
    {
        Hooks::clearShownFolders();
        QVERIFY(YvDesktopServices::showFolder(QStringLiteral("/x/y"), QString()));
        QVERIFY(YvDesktopServices::showFolder(QStringLiteral("plugin://phone/"), QStringLiteral("id")));
        const QList<Hooks::ShowFolderCall> expected{{QStringLiteral("/x/y"), QString()},
                                                    {QStringLiteral("plugin://phone/"), QStringLiteral("id")}};
        QVERIFY(Hooks::shownFolders() == expected);
    }

    void dialogReturnsClickedButton_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("result");
        QTest::newRow("A") << QStringLiteral("A") << 0;
        QTest::newRow("B") << QStringLiteral("B") << 1;
        // Z goes in at index 0 and moves A to 1 and B to 2: the result is the button's position
        // when clicked, not the order of adding.
        QTest::newRow("inserted first") << QStringLiteral("Z") << 0;
        // A null text matches neither A nor B, so the title bar's close button stays the target
        // and exec gives -1.
        QTest::newRow("title close") << QString() << -1;
    }

    void dialogReturnsClickedButton()
    {
        QFETCH(QString, press);
        QFETCH(int, result);
        YvDialog dialog;
        dialog.addButton(QStringLiteral("A"));
        dialog.addButton(QStringLiteral("B"), true, YvDialog::ButtonRecommend);
        if (press == QLatin1String("Z")) {
            dialog.insertButton(0, QStringLiteral("Z"));
        }
        QAbstractButton* target = dialog.titlebar()->closeButton();
        for (int i = 0; i < dialog.buttonCount(); ++i) {
            if (dialog.getButton(i)->text() == press) {
                target = dialog.getButton(i);
            }
        }
        // exec blocks in its own event loop, so the click has to be queued before it. The zero
        // timer fires once that loop runs; without it the dialog would wait for a click that never
        // comes.
        QTimer::singleShot(0, target, [target] { QTest::mouseClick(target, Qt::LeftButton); });
        QCOMPARE(dialog.exec(), result);
    }

    void scriptedDragReportsUrlThenAction()
    {
        const QUrl target = QUrl::fromLocalFile(QStringLiteral("/home/someone/Desktop"));
        Hooks::scriptFileDrag(Hooks::ScriptedDrag{target, Qt::CopyAction});
        QWidget source;
        YvFileDragServer server;
        auto* drag = new YvFileDrag(&source, &server);
        // Set once exec is back, so the lambda below can tell that the URL arrives while the drag
        // is still running.
        bool returned = false;
        QList<QUrl> reported;
        connect(drag, &YvFileDrag::targetUrlChanged, this, [&](const QUrl& url) {
            QVERIFY(!returned);
            reported.append(url);
        });

        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        returned = true;
        // Cleared before the checks because a failing QCOMPARE returns at once and would leave the
        // script set for later drags.
        Hooks::scriptFileDrag(std::nullopt);

        QCOMPARE(reported, QList<QUrl>{target});
        QCOMPARE(action, Qt::CopyAction);
        QCOMPARE(server.targetUrl(), target);
    }

    void dragProgressIsReadable()
    {
        Hooks::clearFileDragProgress();
        YvFileDragServer first;
        YvFileDragServer second;
        first.setProgress(40);
        second.setProgress(100);
        // Progress from both servers lands in one list, in call order. The extra parentheses keep
        // the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(Hooks::fileDragProgress(), (QList<int>{40, 100}));
        Hooks::clearFileDragProgress();
        QVERIFY(Hooks::fileDragProgress().isEmpty());
    }

    void translatorReadsTheFolder_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("cancel");
        // With no translation loaded, translate gives back the source text, hence the English
        // word.
        QTest::newRow("no file") << QLocale(QLocale::German) << false << QStringLiteral("Cancel");
        QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << true << QStringLiteral("取消");
    }

    void translatorReadsTheFolder()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, loaded);
        QFETCH(QString, cancel);
        QCoreApplication::setApplicationName(QStringLiteral("pairdesk-daemon"));
        Hooks::setTranslationFolder(qEnvironmentVariable("PAIRDESK_BUILD_DIR") +
                                    QStringLiteral("/resources/translations"));

        QCOMPARE(YvApplication::loadTranslator({locale}), loaded);
        QCOMPARE(QCoreApplication::translate("PromptWidget", "Cancel"), cancel);
    }

    void flowLayoutWraps()
    {
        QWidget page;
        auto* flow = new YvFlowLayout(&page);
        QList<QWidget*> items;
        for (int i = 0; i < 3; ++i) {
            items.append(new QWidget(&page));
            items.last()->setFixedSize(100, 20);
            flow->addWidget(items.last());
        }
        // The page is never shown, so the layout is run by hand. Two items need 100 + 10 + 100 =
        // 210 of the 250 available; a third would need 320, so it wraps to y = 20 + 10 = 30.
        flow->setGeometry(QRect(0, 0, 250, 100));

        QCOMPARE(items.at(0)->geometry(), QRect(0, 0, 100, 20));
        QCOMPARE(items.at(1)->geometry(), QRect(110, 0, 100, 20));
        QCOMPARE(items.at(2)->geometry(), QRect(0, 30, 100, 20));
        // Two rows take 20 + 10 + 20 = 50; at a width of 400 the three items fit in one row of 20.
        QCOMPARE(flow->heightForWidth(250), 50);
        QCOMPARE(flow->heightForWidth(400), 20);
    }
};

// Written out instead of using a QtTest main macro because the first test needs qApp to be a
// YvApplication. qExec gives 0 when nothing failed, and its result becomes the exit code.
int main(int argc, char** argv)
{
    YvApplication app(argc, argv);
    TestZarnStandin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_zarn_standin.moc"
