// The window check's reading of a case: a window is read once its size has settled, and a case whose window changes
// its size after it was read fails, as one read before its layout settled; on an X server, the screen's grab shows
// the windows of the case.
#include "casereading.h"
#include "settledlayout.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

using Open = CaseReading::OpenWindows;

const QSize kFirstSize(317, 264);
const QSize kLaidOutSize(700, 500);
// Longer than the polls that find a layout settled, so that the check may read the window between two changes.
constexpr int kStepMs = SettledLayout::kPollMs * (SettledLayout::kStablePolls + 1);

QLabel* window(OpenedWindows& opened, const QSize& size)
{
    auto* label = opened.show(new QLabel(QStringLiteral("Studio")));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size);
    return label;
}

// Grows to its laid-out size once, delayMs after it is shown.
Open growingOnce(int delayMs)
{
    return [delayMs](OpenedWindows& opened) {
        QLabel* label = window(opened, kFirstSize);
        QTimer::singleShot(delayMs, label, [label] { label->setFixedSize(kLaidOutSize); });
    };
}

// Keeps changing its size, a step every kStepMs, as long as it is shown: whenever the check reads it, its layout
// changes after.
Open neverSettling()
{
    return [](OpenedWindows& opened) {
        QLabel* label = window(opened, kFirstSize);
        auto* steps = new QTimer(label);
        QObject::connect(steps, &QTimer::timeout, label,
                         [label] { label->setFixedSize(label->size() == kFirstSize ? kLaidOutSize : kFirstSize); });
        steps->start(kStepMs);
    };
}

} // namespace

Q_DECLARE_METATYPE(Open)

class TestCaseReading : public QObject
{
    Q_OBJECT

private slots:
    void readsASettledLayout_data()
    {
        QTest::addColumn<Open>("open");
        QTest::addColumn<QString>("fault");

        QTest::newRow("laid out when shown") << Open([](OpenedWindows& o) { window(o, kLaidOutSize); }) << QString();
        QTest::newRow("grows as it is shown") << growingOnce(0) << QString();
        QTest::newRow("grows before it settles") << growingOnce(SettledLayout::kPollMs * 2) << QString();
        QTest::newRow("read before its layout settles") << neverSettling() << QStringLiteral("settle");
    }

    void readsASettledLayout()
    {
        QFETCH(Open, open);
        QFETCH(QString, fault);
        const QStringList faults = CaseReading::readCase(open, QString(), true);
        const QString found = faults.join(QLatin1Char('\n'));
        if (fault.isEmpty()) {
            QVERIFY2(faults.isEmpty(), qPrintable(found));
        } else {
            QVERIFY2(found.contains(fault), qPrintable(found));
        }
    }

    // What the case's window painted is on the screen's grab, however soon after showing it is taken.
    void screenGrabShowsTheWindows()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("the screen's grab needs an X server");
        }
        QTemporaryDir grabs;
        const QStringList faults = CaseReading::readCase(
            [](OpenedWindows& o) {
                QLabel* label = window(o, kLaidOutSize);
                label->setStyleSheet(QStringLiteral("background: white"));
                label->move(100, 100);
            },
            grabs.path(), true);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const QStringList screens = QDir(grabs.path()).entryList({QStringLiteral("*-screen.png")});
        QCOMPARE(screens.size(), 1);
        const QImage screen(grabs.filePath(screens.constFirst()));
        const qreal scale = qreal(screen.width()) / QGuiApplication::primaryScreen()->geometry().width();
        const QPoint inside = QPoint(100 + kLaidOutSize.width() / 2, 100 + kLaidOutSize.height() / 2) * scale;
        QCOMPARE(QColor(screen.pixel(inside)), QColor(Qt::white));
    }
};

QTEST_MAIN(TestCaseReading)
#include "tst_case_reading.moc"
