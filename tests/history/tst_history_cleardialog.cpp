// The clear-history question: its sizes by UI language and its answers; the side handle's presses.
#include "utils.h"

#include "history/clearrecordtipdialog.h"
#include "history/mylabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestHistoryClearDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Utils::addSharedFont(); }
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void sizes_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QSize>("dialog");
        QTest::addColumn<QSize>("frame");
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << QSize(380, 153) << QSize(293, 42);
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << QSize(380, 195)
                                 << QSize(293, 84);
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << QSize(380, 195) << QSize(293, 84);
    }

    void sizes()
    {
        QFETCH(QLocale, locale);
        QFETCH(QSize, dialog);
        QFETCH(QSize, frame);
        QLocale::setDefault(locale);
        ClearRecordTipDialog question;
        auto* textFrame = question.findChild<QFrame*>(QStringLiteral("textFrame"));
        QVERIFY(textFrame);
        // The question is never cut: frame and dialog grow by the lines it needs beyond the designed sizes.
        const int needed = textFrame->findChild<QLabel*>()->heightForWidth(frame.width());
        const int growth = qMax(0, needed - frame.height());
        QCOMPARE(textFrame->size(), QSize(frame.width(), frame.height() + growth));
        const QSize grown(dialog.width(), dialog.height() + growth);
        QCOMPARE(question.size(), grown);
        QCOMPARE(question.minimumSize(), grown);
        QCOMPARE(question.maximumSize(), grown);
        QVERIFY(question.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("close") << QString() << int(QDialog::Rejected);
        QTest::newRow("Cancel") << QStringLiteral("Cancel") << int(QDialog::Rejected);
        QTest::newRow("Delete") << QStringLiteral("Delete") << int(QDialog::Accepted);
    }

    void answers()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        ClearRecordTipDialog question;
        question.open();
        QAbstractButton* pressed = nullptr;
        if (button.isEmpty()) {
            pressed = question.findChild<Zarn::Widget::YvWindowCloseButton*>();
        } else {
            for (QPushButton* candidate : question.findChildren<QPushButton*>()) {
                if (candidate->text() == button) {
                    pressed = candidate;
                }
            }
        }
        QVERIFY(pressed);
        QCOMPARE(pressed->size(), button.isEmpty() ? QSize(50, 50) : QSize(170, 36));
        QSignalSpy finished(&question, &QDialog::finished);
        QTest::mouseClick(pressed, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(question.result(), result);
    }

    void sideHandle()
    {
        MyLabel label;
        QSignalSpy pressed(&label, &MyLabel::sig_mouseLeftPress);
        QTest::mousePress(&label, Qt::RightButton);
        QTest::mousePress(&label, Qt::MiddleButton);
        QCOMPARE(pressed.count(), 0);
        QTest::mousePress(&label, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
    }
};

QTEST_MAIN(TestHistoryClearDialog)
#include "tst_history_cleardialog.moc"
