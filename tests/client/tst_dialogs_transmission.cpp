// TransmissionWidget: position writes into an existing "plugin-config.conf" (coalesced while dragging, at once
// on every close, none while hidden or without the file), the cancel request and the plain-text title.
#include "clientsettings.h"
#include "fixturefiles.h"
#include "transmissionwidget.h"
#include "windowpositionmemory.h"

#include "zarn/widget/yvlabel.h"
#include "zarn/widget/yvwindowclosebutton.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Written into the client settings by initTestCase and used by waitPastTheInterval, so the waits
// always fit the interval the window runs with.
constexpr int kIntervalMs = 100;

QString stored(const char* key)
{
    return pluginConfigValue(QStringLiteral("transmission/") + QLatin1String(key));
}

int writes(TransmissionWidget& window)
{
    // The count belongs to the window's own WindowPositionMemory child, so tests with a window
    // each do not disturb one another.
    return window.findChild<WindowPositionMemory*>()->writeCount();
}

void showAndWait(TransmissionWidget& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

// Time for a coalesced write that should not happen.
void waitPastTheInterval()
{
    QTest::qWait(3 * kIntervalMs);
}

// The ways to close the window; data tables use it to run the same checks on each.
enum class CloseBy
{
    TitleButton,
    Cancel,
    Program
};

void closeBy(TransmissionWidget& window, CloseBy way)
{
    switch (way) {
    case CloseBy::TitleButton:
        QTest::mouseClick(window.findChild<Zarn::Widget::YvWindowCloseButton*>(), Qt::LeftButton);
        break;
    case CloseBy::Cancel:
        QTest::mouseClick(window.m_cancelBtn, Qt::LeftButton);
        break;
    case CloseBy::Program:
        window.close();
        break;
    }
}

} // namespace

// Lets CloseBy be a test data column. It must stand at global scope and ahead of the first use of
// the type in a column or QFETCH.
Q_DECLARE_METATYPE(CloseBy)

class TestDialogsTransmission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Loaded before any window is created, so they all see the short interval.
        ClientSettings::load(
            writeClientSettings(QStringLiteral("[windows]\npositionWriteIntervalMs=%1\n").arg(kIntervalMs)));
    }

    // Every row starts without the file. Tests that expect writes call createPluginConfig() first;
    // the others rely on its absence.
    void init() { QFile::remove(pluginConfigPath()); }

    void window()
    {
        TransmissionWidget window;
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(window.size(), QSize(380, 139));
        // The window is not shown here, so isVisible() would be false for both widgets.
        // isVisibleTo() tells whether they would appear with the window.
        QVERIFY(window.m_cancelBtn->isVisibleTo(&window));
        QVERIFY(!window.m_finishLabel->isVisibleTo(&window));
        QCOMPARE(window.m_taskId, quint64(0));
    }

    void moveWhileShownIsWritten()
    {
        createPluginConfig();
        TransmissionWidget window;
        showAndWait(window);

        window.move(300, 200);

        QTRY_COMPARE_WITH_TIMEOUT(stored("x"), QStringLiteral("300"), 2000);
        QCOMPARE(stored("y"), QStringLiteral("200"));
    }

    void burstOfMovesWritesAtMostTwice()
    {
        createPluginConfig();
        TransmissionWidget window;
        showAndWait(window);
        // Showing the window causes a write of its own. Waiting for it here keeps it out of the
        // burst's count.
        QTRY_COMPARE(writes(window), 1); // the position it was shown at
        const int before = writes(window);

        for (int i = 0; i < 50; ++i) {
            window.move(100 + i, 150 + i);
        }

        // The last move has i = 49, which gives x = 100 + 49 = 149 and y = 150 + 49 = 199. The
        // final position must land even though most moves are merged.
        QTRY_COMPARE_WITH_TIMEOUT(stored("x"), QStringLiteral("149"), 2000);
        QCOMPARE(stored("y"), QStringLiteral("199"));
        waitPastTheInterval();
        // Counted after a further 300 ms, so a late write would still be seen. Fifty moves may
        // cost two writes at most.
        QVERIFY2(writes(window) - before <= 2, qPrintable(QString::number(writes(window) - before)));
    }

    void moveWhileHiddenWritesNothing_data()
    {
        QTest::addColumn<bool>("shownBefore");
        QTest::newRow("never shown") << false;
        QTest::newRow("shown, then hidden") << true;
    }

    void moveWhileHiddenWritesNothing()
    {
        QFETCH(bool, shownBefore);
        createPluginConfig();
        TransmissionWidget window;
        if (shownBefore) {
            showAndWait(window);
            // The write from showing must be done before hiding; otherwise it could not be told
            // from one caused by the hidden move.
            QTRY_COMPARE(writes(window), 1);
            window.hide();
        }
        const int before = writes(window);
        const QString x = stored("x");

        window.move(20, 30);
        waitPastTheInterval();

        QCOMPARE(writes(window), before);
        QCOMPARE(stored("x"), x);
    }

    void closeWritesTheCurrentPosition_data()
    {
        QTest::addColumn<CloseBy>("way");
        QTest::newRow("title button") << CloseBy::TitleButton;
        QTest::newRow("Cancel") << CloseBy::Cancel;
        QTest::newRow("close()") << CloseBy::Program;
    }

    void closeWritesTheCurrentPosition()
    {
        QFETCH(CloseBy, way);
        createPluginConfig();
        TransmissionWidget window;
        showAndWait(window);
        QTRY_COMPARE(writes(window), 1);

        window.move(120, 80);
        closeBy(window, way);

        // Checked without waiting, so the close has to write before it returns: one write from
        // showing, one from closing. The move's own write is still pending then.
        QCOMPARE(writes(window), 2);
        QCOMPARE(stored("x"), QString::number(window.pos().x()));
        QCOMPARE(stored("y"), QString::number(window.pos().y()));
        // Without this, the two checks above would also pass if the window had been placed
        // somewhere else.
        QCOMPARE(window.pos(), QPoint(120, 80));
        waitPastTheInterval();
        QCOMPARE(writes(window), 2); // the move's write was dropped by the close
    }

    // Uses the same three ways of closing, with the file missing.
    void withoutTheFileNothingIsCreated_data() { closeWritesTheCurrentPosition_data(); }

    void withoutTheFileNothingIsCreated()
    {
        QFETCH(CloseBy, way);
        TransmissionWidget window;
        showAndWait(window);
        // Tries each trigger in turn: moves with time for the merged write, then the close, then a
        // new config context. None may create the file or count as a write.
        for (int i = 0; i < 5; ++i) {
            window.move(40 + i, 60);
        }
        waitPastTheInterval();
        closeBy(window, way);
        window.setConfigContext(QStringLiteral("1"), QStringLiteral("2"));

        QVERIFY(!QFile::exists(pluginConfigPath()));
        QCOMPARE(writes(window), 0);
    }

    void cancelReportsTheTaskId_data()
    {
        QTest::addColumn<quint64>("taskId");
        QTest::newRow("no upload") << quint64(0);
        QTest::newRow("upload 77") << quint64(77);
    }

    void cancelReportsTheTaskId()
    {
        QFETCH(quint64, taskId);
        TransmissionWidget window;
        window.m_taskId = taskId;
        showAndWait(window);
        QSignalSpy cancelled(&window, &TransmissionWidget::sig_transmissionCancle);

        QTest::mouseClick(window.m_cancelBtn, Qt::LeftButton);

        // One click gives one signal, although it also closes the window. Task id 0, with no
        // upload running, is reported like any other.
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(cancelled.at(0).at(0).value<qulonglong>(), taskId);
        QVERIFY(!window.isVisible());
    }

    void phoneNameIsPlainText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("markup") << QStringLiteral("<b>x</b>");
    }

    void phoneNameIsPlainText()
    {
        QFETCH(QString, name);
        TransmissionWidget window;

        window.setPhoneName(name);

        const QLabel* title = window.findChild<QLabel*>(QStringLiteral("titleLabel"));
        QCOMPARE(title->text(), QStringLiteral("Sending to ") + name);
        // With the automatic format, QLabel would render "<b>x</b>" as a bold x. The plain format
        // shows the phone's name literally.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(window.m_nameLabel->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestDialogsTransmission)
#include "tst_dialogs_transmission.moc"
