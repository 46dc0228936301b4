// The three relay pop-ups as windows: size, stay-on-top, hidden and kept by a close, their positions in an existing
// "plugin-config.conf" only, and labels that follow the theme.
#include "clientsettings.h"
#include "documentrelaywidget.h"
#include "fixturefiles.h"
#include "imagerelaywidget.h"
#include "textrelaywidget.h"

#include "zarn/gui/yvguiapplicationhelper.h"
#include "zarn/testhooks.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using Zarn::Gui::YvGuiApplicationHelper;

namespace {

// Puts the text, image and document windows through the same checks by handing each test a
// factory, a settings group and the expected look from windows_data(). Positions go to a
// configuration file that init() removes before each test and row, so a test that expects storing
// calls createPluginConfig() before it makes its window. This interval is loaded once as the
// position write interval and also scales the waits after which nothing may have been written.
constexpr int kIntervalMs = 50;

using WindowFactory = std::function<RelayBaseWidget*()>;

// A failed QVERIFY returns only from this helper: the failure is recorded, but the calling test
// goes on.
void showAndWait(QWidget& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

QColor textColour(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace

// Lets the factory travel through QVariant, which addColumn and QFETCH need. The macro specialises
// a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(WindowFactory)

class TestRelayWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ClientSettings::load(
            writeClientSettings(QStringLiteral("[windows]\npositionWriteIntervalMs=%1\n").arg(kIntervalMs)));
    }

    // Removing a file that is not there merely returns false, so it does not matter whether the
    // previous test created one.
    void init() { QFile::remove(pluginConfigPath()); }

    // Runs after a failed test too, so a dark theme left by labelsFollowTheTheme() does not reach
    // the next one.
    void cleanup() { Zarn::TestHooks::setThemeType(YvGuiApplicationHelper::LightType); }

    // Shared by the other _data slots. Qt Test does not run a slot whose name ends in _data as a
    // test, so this one needs no partner.
    void windows_data()
    {
        QTest::addColumn<WindowFactory>("make");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("title");
        QTest::newRow("text") << WindowFactory([] { return new TextRelayWidget; }) << "text" << QSize(380, 133)
                              << "Copied to clipboard";
        QTest::newRow("image") << WindowFactory([] { return new ImageRelayWidget; }) << "image" << QSize(240, 219)
                               << "";
        QTest::newRow("document") << WindowFactory([] { return new DocumentRelayWidget; }) << "document"
                                  << QSize(240, 219) << "";
    }

    void closeHidesAndKeepsTheWindow_data() { windows_data(); }

    void closeHidesAndKeepsTheWindow()
    {
        QFETCH(WindowFactory, make);
        QFETCH(QSize, size);
        QFETCH(QString, title);
        // The QPointer turns null if the close deletes the widget, while the unique_ptr frees it
        // at the end of the test.
        QPointer<RelayBaseWidget> window(make());
        std::unique_ptr<RelayBaseWidget> owner(window.data());
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(window->size(), size);
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), title);
        showAndWait(*window);
        QSignalSpy finished(window.data(), &QDialog::finished);

        QTest::mouseClick(window->findChild<Zarn::Widget::YvWindowCloseButton*>(), Qt::LeftButton);
        // A widget that deletes itself on close does so through a queued DeferredDelete event.
        // Delivering such events here lets the next check notice a deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(window);
        QVERIFY(window->isHidden());
        QCOMPARE(finished.count(), 0);
        showAndWait(*window);
    }

    void withoutTheFileNothingIsCreated_data() { windows_data(); }

    void withoutTheFileNothingIsCreated()
    {
        QFETCH(WindowFactory, make);
        std::unique_ptr<RelayBaseWidget> window(make());
        showAndWait(*window);

        window->move(40, 60);
        QTest::qWait(3 * kIntervalMs);
        // Closing after the wait means that both occasions for storing, the move and the close,
        // have passed before the file is looked for.
        window->close();

        QVERIFY(!QFile::exists(pluginConfigPath()));
    }

    void closeStoresThePosition_data() { windows_data(); }

    void closeStoresThePosition()
    {
        QFETCH(WindowFactory, make);
        QFETCH(QString, group);
        createPluginConfig();
        std::unique_ptr<RelayBaseWidget> window(make());
        showAndWait(*window);

        window->move(1500, 800);
        window->close();

        // Read without any wait, so the close itself has to store the position and cannot leave it
        // to the write interval.
        QCOMPARE(pluginConfigValue(group + QStringLiteral("/x")), QStringLiteral("1500"));
        QCOMPARE(pluginConfigValue(group + QStringLiteral("/y")), QStringLiteral("800"));
    }

    void moveWhileShownStoresTheEventPosition_data() { windows_data(); }

    void moveWhileShownStoresTheEventPosition()
    {
        QFETCH(WindowFactory, make);
        QFETCH(QString, group);
        createPluginConfig();
        std::unique_ptr<RelayBaseWidget> window(make());
        showAndWait(*window);

        window->move(321, 123);

        // Polls because the write may follow the move with a delay. Once x has arrived, y is
        // expected with it, so a single comparison is enough.
        QTRY_COMPARE(pluginConfigValue(group + QStringLiteral("/x")), QStringLiteral("321"));
        QCOMPARE(pluginConfigValue(group + QStringLiteral("/y")), QStringLiteral("123"));
    }

    void moveWhileHiddenStoresNothing()
    {
        createPluginConfig();
        ImageRelayWidget window;

        window.move(77, 88);
        QTest::qWait(3 * kIntervalMs);

        // The file exists in this test, so the missing value is due to the window being hidden and
        // not to an absent file.
        QCOMPARE(pluginConfigValue(QStringLiteral("image/x")), QString());
    }

    void labelsFollowTheTheme()
    {
        TextRelayWidget text;
        DocumentRelayWidget document;
        const QList<const QLabel*> labels{text.findChild<QLabel*>(QStringLiteral("titleLabel")),
                                          text.findChild<QLabel*>(QStringLiteral("textLabel")),
                                          document.findChild<QLabel*>(QStringLiteral("titleLabel")),
                                          document.findChild<QLabel*>(QStringLiteral("fileNameLabel"))};

        // The windows already exist when the theme changes, so the labels have to react to the
        // change; colours picked once at construction would fail here or on the way back.
        Zarn::TestHooks::setThemeType(YvGuiApplicationHelper::DarkType);
        for (const QLabel* label : labels) {
            QCOMPARE(textColour(label), QColor(0xC0, 0xC6, 0xD4));
        }

        Zarn::TestHooks::setThemeType(YvGuiApplicationHelper::LightType);
        for (const QLabel* label : labels) {
            QCOMPARE(textColour(label), QColor(0x00, 0x1A, 0x2E));
        }
    }
};

QTEST_MAIN(TestRelayWindows)
#include "tst_relay_windows.moc"
