// PromptWidget: texts and buttons of every kind, the signal of each click and of each way of closing, and the
// text colours that follow the theme.
#include "promptwidget.h"
#include "signalrecorder.h"

#include "zarn/gui/yvguiapplicationhelper.h"
#include "zarn/testhooks.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

using Zarn::Gui::YvGuiApplicationHelper;

namespace {

// The row's buttons as the user sees them, left to right.
QList<QPushButton*> rowButtons(PromptWidget& prompt)
{
    // findChildren() follows the object tree, not the layout, so the buttons are sorted by
    // position. Each origin is mapped into the prompt because x() alone is relative to the
    // button's own parent. The prompt must have been shown first, or the layout has not placed the
    // buttons yet.
    QList<QPushButton*> buttons = prompt.findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [&prompt](QPushButton* left, QPushButton* right) {
        return left->mapTo(&prompt, QPoint()).x() < right->mapTo(&prompt, QPoint()).x();
    });
    return buttons;
}

QStringList texts(const QList<QPushButton*>& buttons)
{
    QStringList result;
    for (const QPushButton* button : buttons) {
        result.append(button->text());
    }
    return result;
}

QLabel* label(PromptWidget& prompt, const char* name)
{
    // Looks the label up by object name and gives null if there is none. The callers use the
    // result unchecked, so a renamed label crashes the test rather than failing a comparison.
    return prompt.findChild<QLabel*>(QLatin1String(name));
}

void showAndWait(PromptWidget& prompt)
{
    prompt.show();
    // A failing QVERIFY returns from this helper only; the test is marked as failed, but its
    // caller carries on.
    QVERIFY(QTest::qWaitForWindowExposed(&prompt));
}

} // namespace

class TestDialogsPrompt : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row. The theme is shared by the whole process, so without the reset the
    // dark row of textFollowsTheme would colour the tests after it.
    void cleanup() { Zarn::TestHooks::setThemeType(YvGuiApplicationHelper::LightType); }

    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("headingShown");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");
        // Per button, what its click emits; "" for nothing.
        QTest::addColumn<QStringList>("emitted");

        const QString ok = QStringLiteral("OK");
        const QString cancel = QStringLiteral("Cancel");
        QTest::newRow("0") << 0 << true << "Warning"
                           << "Phone disconnected, please save it to another location" << QStringList{ok}
                           << QStringList{""};
        QTest::newRow("1") << 1 << true << "Reconnecting your phone"
                           << "Make sure your phone and computer are connecting to the same network"
                           << QStringList{cancel} << QStringList{"sigCancelReconnect(true)"};
        QTest::newRow("2") << 2 << true << "Warning"
                           << "Your phone is disconnected, please reconnect" << QStringList{ok} << QStringList{""};
        QTest::newRow("3") << 3 << true << "The file was edited just on the phone."
                           << "Replace that file with the current one?" << QStringList{"Keep Both", cancel, "Replace"}
                           << QStringList{"sigKeep()", "sigCancel()", "sigReplace()"};
        // Cancel is silent for this kind, unlike in kinds 1 and 3; the prompt just closes.
        QTest::newRow("4") << 4 << true << "Note"
                           << "Your phone is disconnected" << QStringList{cancel, "Connect"}
                           << QStringList{"", "sigMatch()"};
        QTest::newRow("5") << 5 << false << ""
                           << "Unable to access files on your phone, please give permissions first" << QStringList{ok}
                           << QStringList{""};
        QTest::newRow("6") << 6 << false << ""
                           << "File sending failed, please give permissions on your phone" << QStringList{ok}
                           << QStringList{""};
        QTest::newRow("7") << 7 << false << ""
                           << "Transferring empty folders is not supported." << QStringList{ok} << QStringList{""};
        // A number beyond the kinds still shows its heading label, with no text and no buttons.
        // The click loop in kinds() then has nothing to do, so this row checks the look alone.
        QTest::newRow("8, outside the kinds") << 8 << true << ""
                                              << "" << QStringList() << QStringList();
    }

    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(bool, headingShown);
        QFETCH(QString, heading);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, emitted);

        // The braces matter: with round brackets the line would declare a function taking a
        // PromptType, not create a widget.
        PromptWidget shown{PromptType(kind)};
        showAndWait(shown);
        QCOMPARE(label(shown, "headingLabel")->isVisible(), headingShown);
        QCOMPARE(label(shown, "headingLabel")->text(), heading);
        QCOMPARE(label(shown, "messageLabel")->text(), message);
        // Also protects the loop below, which indexes the buttons and their expected signals by
        // the same position.
        QCOMPARE(texts(rowButtons(shown)), buttons);

        for (int i = 0; i < buttons.size(); ++i) {
            // A click closes the prompt, so each button gets a fresh one.
            PromptWidget prompt{PromptType(kind)};
            showAndWait(prompt);
            SignalRecorder recorder(&prompt);
            QTest::mouseClick(rowButtons(prompt).at(i), Qt::LeftButton);
            // The whole list is compared, so closing after a click must add nothing. For kind 1,
            // Cancel gives one sigCancelReconnect(true), not a second one from the close; for kind
            // 3, "Replace" gives sigReplace() without a sigCancel().
            QCOMPARE(recorder.events(), emitted.at(i).isEmpty() ? QStringList() : QStringList{emitted.at(i)});
            QVERIFY2(!prompt.isVisible(), qPrintable(buttons.at(i)));
        }
    }

    void closePaths_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("keepReconnecting");
        QTest::addColumn<bool>("byTitleButton");
        QTest::addColumn<QStringList>("emitted");
        // Kind 1 reports on every way of closing, and its argument is true unless setCancel(false)
        // was called before.
        QTest::newRow("1, title button") << 1 << false << true << QStringList{"sigCancelReconnect(true)"};
        QTest::newRow("1, close()") << 1 << false << false << QStringList{"sigCancelReconnect(true)"};
        QTest::newRow("1, setCancel(false), close()") << 1 << true << false << QStringList{"sigCancelReconnect(false)"};
        // Kind 3 tells the two ways apart: the title button counts as the user's cancel, while
        // close() from the program is silent.
        QTest::newRow("3, title button") << 3 << false << true << QStringList{"sigCancel()"};
        QTest::newRow("3, close()") << 3 << false << false << QStringList();
        for (int kind : {0, 2, 4, 5, 6, 7}) {
            QTest::addRow("%d, title button", kind) << kind << false << true << QStringList();
            QTest::addRow("%d, close()", kind) << kind << false << false << QStringList();
        }
    }

    void closePaths()
    {
        QFETCH(int, kind);
        QFETCH(bool, keepReconnecting);
        QFETCH(bool, byTitleButton);
        QFETCH(QStringList, emitted);
        PromptWidget prompt{PromptType(kind)};
        showAndWait(prompt);
        // Attached after the prompt is shown, so that just the signals of the close are recorded.
        SignalRecorder recorder(&prompt);
        if (keepReconnecting) {
            prompt.setCancel(false);
        }

        if (byTitleButton) {
            QTest::mouseClick(prompt.findChild<Zarn::Widget::YvWindowCloseButton*>(), Qt::LeftButton);
        } else {
            prompt.close();
        }

        QCOMPARE(recorder.events(), emitted);
        QVERIFY(!prompt.isVisible());
    }

    void textFollowsTheme_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("dark") << int(YvGuiApplicationHelper::DarkType) << QColor(0xC0, 0xC6, 0xD4);
        QTest::newRow("light") << int(YvGuiApplicationHelper::LightType) << QColor(0x00, 0x1A, 0x2E);
    }

    void textFollowsTheme()
    {
        QFETCH(int, theme);
        QFETCH(QColor, colour);
        // Starts from the opposite theme, so the switch below is a real change. Had the prompt
        // been built under the tested theme, its initial colours would pass without following
        // anything. The "dark" row goes from light to dark, the "light" row from dark to light.
        Zarn::TestHooks::setThemeType(theme == YvGuiApplicationHelper::DarkType ? YvGuiApplicationHelper::LightType
                                                                                : YvGuiApplicationHelper::DarkType);
        PromptWidget prompt(FileReplacement);
        showAndWait(prompt);

        Zarn::TestHooks::setThemeType(theme);

        for (const char* name : {"headingLabel", "messageLabel"}) {
            const QPalette palette = label(prompt, name)->palette();
            // A palette holds colours per group, so a colour set for the active group alone would
            // be lost once the window is inactive or disabled.
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                QCOMPARE(palette.color(group, QPalette::WindowText), colour);
            }
        }
    }
};

QTEST_MAIN(TestDialogsPrompt)
#include "tst_dialogs_prompt.moc"
