// The phone place's disconnect question, "Opening..." notice and wait-for-opening question: their buttons, signals,
// results, texts and theme colours.
#include "common/openingwidget.h"
#include "common/waitopeningfiledialog.h"
#include "phoneplace/disconnectwidget.h"
#include "textfit.h"

#include "zarn/testhooks.h"
#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvspinner.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QLayout>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QtTest>

#include <functional>

using Zarn::Widget::YvLabel;
using Zarn::Widget::YvSpinner;
using Zarn::Widget::YvWindowCloseButton;

namespace {

const QString kIdleQuestion = QStringLiteral("Are you sure you want to disconnect your phone from the computer?");
const QString kBusyQuestion =
    QStringLiteral("File transfer is in progress. Are you sure you want to disconnect your phone?");
// It starts with a space because it follows the file name directly. A path without a name leaves
// just this text, space included.
const QString kNotLoaded = QStringLiteral(" The file is not loaded. Do you want to stop loading now?");
// The message colours expected under theme type 1 and, below, type 2, the numbers
// themeSwitchRecolours passes to the test hook.
const QColor kLightText(0, 26, 46);
const QColor kDarkText(192, 198, 212);

// "close" and "Esc" are special words; any other text is taken as the object name of a push
// button.
void press(QDialog& dialog, const QString& control)
{
    if (control == QLatin1String("close")) {
        dialog.findChild<YvWindowCloseButton*>()->click();
    } else if (control == QLatin1String("Esc")) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
        QPushButton* button = dialog.findChild<QPushButton*>(control);
        // A failed check returns from this helper only. The calling test goes on, already marked
        // as failed, and its next checks run against a dialog nobody answered.
        QVERIFY2(button, qPrintable(control));
        button->click();
    }
}

QColor textColour(QWidget& dialog)
{
    // Labels draw their text in the WindowText role. The label must exist under this name, as the
    // result of the search is used unchecked.
    return dialog.findChild<YvLabel*>(QStringLiteral("messageLabel"))->palette().color(QPalette::WindowText);
}

} // namespace

class TestPhoneplaceRootDialogs : public QObject
{
    Q_OBJECT

private slots:
    void disconnectEmitsOnlyOnDisconnect_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("emitted");
        // Three ways out leave the phone connected and must stay silent; only the last row
        // confirms.
        QTest::newRow("Cancel") << QStringLiteral("cancelButton") << 0;
        QTest::newRow("close button") << QStringLiteral("close") << 0;
        QTest::newRow("Esc") << QStringLiteral("Esc") << 0;
        QTest::newRow("Disconnect") << QStringLiteral("disconnectButton") << 1;
    }

    void disconnectEmitsOnlyOnDisconnect()
    {
        QFETCH(QString, control);
        QFETCH(int, emitted);
        DisconnectWidget dialog(true);
        // 139 px high as designed, grown by what title row, question and buttons need beyond it.
        QCOMPARE(dialog.size(), QSize(380, 139).expandedTo(dialog.layout()->totalSizeHint()));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        dialog.show();
        int confirmations = 0;
        bool hiddenWhenConfirmed = false;
        connect(&dialog, &DisconnectWidget::sig_confirmBtnClicked, this, [&] {
            ++confirmations;
            // Read inside the signal, which is delivered directly, so it records whether the
            // dialog was already hidden at the moment of emission. Checking after press() could
            // not tell which came first.
            hiddenWhenConfirmed = !dialog.isVisible();
        });
        press(dialog, control);
        QCOMPARE(confirmations, emitted);
        QVERIFY(!dialog.isVisible());
        // Without a signal the flag keeps its initial false, so this one comparison holds for the
        // silent rows too.
        QCOMPARE(hiddenWhenConfirmed, emitted == 1);
    }

    void disconnectQuestionFollowsTheTransfer()
    {
        // The argument is true when no transfer is running, both here and in showInfo(). Going to
        // true and back shows that the text follows every change and not only the first.
        DisconnectWidget dialog(false);
        auto* question = dialog.findChild<YvLabel*>(QStringLiteral("messageLabel"));
        QCOMPARE(question->text(), kBusyQuestion);
        dialog.showInfo(true);
        QCOMPARE(question->text(), kIdleQuestion);
        dialog.showInfo(false);
        QCOMPARE(question->text(), kBusyQuestion);
    }

    void openingCancelsOnce_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("close button") << QStringLiteral("close");
        QTest::newRow("Cancel") << QStringLiteral("cancelButton");
    }

    void openingCancelsOnce()
    {
        QFETCH(QString, control);
        OpeningWidget notice;
        QCOMPARE(notice.size(), QSize(380, 139).expandedTo(notice.layout()->totalSizeHint()));
        QCOMPARE(notice.minimumSize(), notice.maximumSize());
        // The spinner has to run from construction on; the notice is not shown until later.
        QVERIFY(notice.findChild<YvSpinner*>()->isPlaying());
        QCOMPARE(notice.findChild<YvLabel*>(QStringLiteral("messageLabel"))->text(), QStringLiteral("Opening..."));
        notice.show();
        QSignalSpy cancels(&notice, &OpeningWidget::sigCancelOpen);
        press(notice, control);
        // Exactly one: the button both cancels and closes the notice, and the closing must not
        // report a second cancel.
        QCOMPARE(cancels.count(), 1);
        QVERIFY(!notice.isVisible());
    }

    void waitAnswers_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("result");
        // Only "stop load" gives 1. Closing the dialog or pressing Esc counts as going on waiting,
        // so a stray key cannot end the loading.
        QTest::newRow("stop load") << QStringLiteral("stopLoadButton") << 1;
        QTest::newRow("continue wait") << QStringLiteral("continueWaitButton") << 0;
        QTest::newRow("close button") << QStringLiteral("close") << 0;
        QTest::newRow("Esc") << QStringLiteral("Esc") << 0;
    }

    void waitAnswers()
    {
        QFETCH(QString, control);
        QFETCH(int, result);
        WaitOpeningFileDialog dialog(QStringLiteral("/DCIM/Camera/IMG_1.jpg"));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(dialog.size(), QSize(380, 181).expandedTo(dialog.layout()->totalSizeHint()));
        // exec() blocks in its own event loop, so the press is queued first and runs once that
        // loop is turning. If the control were not found, nothing would end the loop.
        QTimer::singleShot(0, &dialog, [&] { press(dialog, control); });
        QCOMPARE(dialog.exec(), result);
    }

    void waitMessage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown"); // the whole text, or the name's start when the name is cut
        QTest::addColumn<bool>("cut");
        QTest::newRow("camera") << QStringLiteral("/DCIM/Camera/IMG_1.jpg") << QStringLiteral("IMG_1.jpg") + kNotLoaded
                                << false;
        // 296 letters and the four characters of ".jpg" make a name of 300.
        const QString longName = QString(296, QLatin1Char('n')) + QStringLiteral(".jpg");
        QTest::newRow("300 characters") << QStringLiteral("/DCIM/") + longName << QStringLiteral("nnnnn") << true;
        QTest::newRow("tags") << QStringLiteral("/DCIM/<b>x<br>y.jpg") << QStringLiteral("<b>x<br>y.jpg") + kNotLoaded
                              << false;
        // A closing tag holds a "/", so only what follows it is the name.
        QTest::newRow("closing tag") << QStringLiteral("<i>x</i>.jpg") << QStringLiteral("i>.jpg") + kNotLoaded
                                     << false;
        // The name is what follows the last "/", here nothing, so the question stands alone.
        QTest::newRow("trailing slash") << QStringLiteral("/DCIM/Camera/") << kNotLoaded << false;
    }

    void waitMessage()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QFETCH(bool, cut);
        WaitOpeningFileDialog dialog(path);
        auto* message = dialog.findChild<YvLabel*>(QStringLiteral("messageLabel"));
        // As plain text the tags in a file name are shown as typed and not taken as formatting.
        QCOMPARE(message->textFormat(), Qt::PlainText);
        // Two lines of the label at most, the question always whole.
        QVERIFY(TextFit::fitsLabel(message->text(), message->font(), message->width(), 2));
        if (!cut) {
            QCOMPARE(message->text(), shown);
            // A tooltip would only repeat a text that is already whole.
            QVERIFY(message->toolTip().isEmpty());
            return;
        }
        // A long name gives way in its middle; the tooltip holds the whole text.
        QVERIFY(message->text().startsWith(shown));
        // The end of the name stays, so the file type can still be read along with the full
        // question.
        QVERIFY(message->text().endsWith(QStringLiteral(".jpg") + kNotLoaded));
        QVERIFY(message->text().contains(QChar(0x2026)));
        // The tooltip is read as HTML and turned back into plain text, so the comparison is with
        // what the user sees, whatever markup or escaping it holds.
        QCOMPARE(QTextDocumentFragment::fromHtml(message->toolTip()).toPlainText(),
                 path.section(QLatin1Char('/'), -1) + kNotLoaded);
    }

    void themeSwitchRecolours()
    {
        // Set before the dialogs are made, so that they start from a known theme.
        Zarn::TestHooks::setThemeType(1);
        DisconnectWidget disconnect(true);
        OpeningWidget opening;
        WaitOpeningFileDialog wait(QStringLiteral("/DCIM/a.jpg"));
        // The waiting dialog is left out because its text stays black under both themes; it is
        // checked on its own.
        const QList<QWidget*> themed{&disconnect, &opening};
        for (QWidget* dialog : themed) {
            QCOMPARE(textColour(*dialog), kLightText);
        }
        // The dialogs exist already, and no events run before the colours are read, so the switch
        // has to reach them at once.
        Zarn::TestHooks::setThemeType(2);
        for (QWidget* dialog : themed) {
            QCOMPARE(textColour(*dialog), kDarkText);
        }
        QCOMPARE(textColour(wait), QColor(Qt::black));
        // Switching back shows that the dialogs keep following the theme, and leaves the process
        // with the type it was given at the start.
        Zarn::TestHooks::setThemeType(1);
        for (QWidget* dialog : themed) {
            QCOMPARE(textColour(*dialog), kLightText);
        }
        QCOMPARE(textColour(wait), QColor(Qt::black));
    }
};

QTEST_MAIN(TestPhoneplaceRootDialogs)
#include "tst_phoneplace_root_dialogs.moc"
