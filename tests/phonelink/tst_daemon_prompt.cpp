// The daemon's prompt offscreen: its answers, the reconnect reminder's close, the theme colour and the font.
#include "fixturefiles.h"
#include "phonelink/promptwidget.h"
#include "utils/daemonsettings.h"
#include "zarn/testhooks.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Matches the whole label exactly and returns null when no button has it, so callers check the
// result before they click.
QPushButton* buttonOf(PromptWidget& prompt, const QString& text)
{
    for (QPushButton* button : prompt.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

// Each test builds its own prompt, but the settings, the theme type and the registered fonts
// belong to the process and carry over from one test to the next.
class TestDaemonPrompt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Loaded before the first prompt is built; fontIsAddedOnce needs the font file named here
        // to exist.
        DaemonSettings::load(writeDaemonSettings(
            QStringLiteral("[paths]\npromptFontFile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf\n")));
    }

    void replacementAnswersOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keep both") << "Keep Both"
                                   << "keep";
        QTest::newRow("cancel") << "Cancel"
                                << "cancel";
        QTest::newRow("replace") << "Replace"
                                 << "replace";
        // Closing the window or pressing Escape picks no button, yet each must be reported as a
        // cancel.
        QTest::newRow("close button") << "close"
                                      << "cancel";
        QTest::newRow("escape") << "escape"
                                << "cancel";
    }

    void replacementAnswersOnce()
    {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        PromptWidget prompt(FileReplacement);
        QSignalSpy keep(&prompt, &PromptWidget::sigKeep);
        QSignalSpy cancel(&prompt, &PromptWidget::sigCancel);
        QSignalSpy replace(&prompt, &PromptWidget::sigReplace);
        // The daemon's handlers close the prompt on each answer as well.
        connect(&prompt, &PromptWidget::sigCancel, &prompt, &QWidget::close);
        prompt.show();
        if (how == QLatin1String("close")) {
            prompt.findChild<Zarn::Widget::YvWindowCloseButton*>()->click();
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(&prompt, Qt::Key_Escape);
            // The second press comes after the first has been answered, so the count of one below
            // also shows that a repeated Escape adds no second cancel.
            QTest::keyClick(&prompt, Qt::Key_Escape);
        } else {
            QPushButton* button = buttonOf(prompt, how);
            QVERIFY(button);
            button->click();
        }
        QVERIFY(!prompt.isVisible());
        // Compares the three counts together, so an extra signal fails as surely as a missing one.
        // For the escape row both sides must read 0, 1, 0.
        QCOMPARE(QStringList({QString::number(keep.count()), QString::number(cancel.count()),
                              QString::number(replace.count())}),
                 QStringList({QString::number(expected == QLatin1String("keep")),
                              QString::number(expected == QLatin1String("cancel")),
                              QString::number(expected == QLatin1String("replace"))}));
    }

    void reminderReportsItsCancelFlag_data()
    {
        QTest::addColumn<bool>("setFalse");
        QTest::newRow("default") << false;
        QTest::newRow("set to false") << true;
    }

    void reminderReportsItsCancelFlag()
    {
        QFETCH(bool, setFalse);
        PromptWidget prompt(ReconnectReminder);
        QSignalSpy reported(&prompt, &PromptWidget::sigCancelReconnect);
        if (setFalse) {
            prompt.setCancel(false);
        }
        prompt.show();
        // Closed without an answer: the signal must come once and carry the flag, true by default
        // and false after setCancel(false).
        prompt.close();
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported.at(0).at(0).toBool(), !setFalse);
    }

    void themeChangeRecoloursTheLabels()
    {
        Zarn::TestHooks::setThemeType(1);
        PromptWidget prompt(FileReplacement);
        // Collects the distinct text colours of the labels that have text. Equality with a set of
        // one colour therefore means that at least one such label exists and that they all share
        // the colour.
        const auto colours = [&prompt] {
            QSet<QRgb> seen;
            for (QLabel* label : prompt.findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    seen.insert(label->palette().color(QPalette::WindowText).rgb());
                }
            }
            return seen;
        };
        QCOMPARE(colours(), QSet<QRgb>{qRgb(0, 26, 46)});
        // The prompt already exists here, so its labels must follow the change without being
        // rebuilt.
        Zarn::TestHooks::setThemeType(2);
        QCOMPARE(colours(), QSet<QRgb>{qRgb(192, 198, 212)});
        // The theme type outlives this prompt, so it is put back for the tests that follow.
        Zarn::TestHooks::setThemeType(1);
    }

    void unknownTypeHasNoButtons()
    {
        PromptWidget prompt(static_cast<PromptType>(5));
        QVERIFY(prompt.findChildren<QPushButton*>().isEmpty());
        // The same query on a known type finds two buttons, which shows that the empty result
        // above comes from the type.
        QCOMPARE(PromptWidget(NoMatched).findChildren<QPushButton*>().size(), 2);
    }

    void fontIsAddedOnce()
    {
        for (int i = 0; i < 10; ++i) {
            PromptWidget prompt(FileReplacement);
        }
        // Qt numbers application fonts from 0 as they are added, and an unknown id has no
        // families. Id 0 present and id 1 absent means one registration for all prompts built in
        // this process.
        QVERIFY(!QFontDatabase::applicationFontFamilies(0).isEmpty());
        QVERIFY(QFontDatabase::applicationFontFamilies(1).isEmpty());
    }
};

QTEST_MAIN(TestDaemonPrompt)
#include "tst_daemon_prompt.moc"
