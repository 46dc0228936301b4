// The count of open history panels follows the callers on the bus: a plug-in process that dies with a panel open
// takes its panel with it, and "130001" goes out when the last open panel went that way.
#include "resultcodes.h"
#include "rofileservicetestaccess.h"
#include "servedfileservice.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const char kHoldPanel[] = "--hold-panel";

// The child's side: opens a panel on the daemon at destination, says so, and keeps its bus connection until its
// standard input closes.
int holdPanel(const QString& destination)
{
    QDBusMessage call = QDBusMessage::createMethodCall(destination, QStringLiteral("/daemon/fileservice"),
                                                       QStringLiteral("com.vorlen.daemon.fileservice"),
                                                       QStringLiteral("transWidgetOpt"));
    call << true;
    if (QDBusConnection::sessionBus().call(call).type() != QDBusMessage::ReplyMessage) {
        return 1;
    }
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write("ready\n");
    out.flush();
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    in.readAll();
    return 0;
}

} // namespace

class TestHistoryPanels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ServedFileService::loadSettings(); }

    void panelsLeaveWithTheirCaller()
    {
        ServedFileService daemon;
        std::unique_ptr<QProcess> killed = startHolder();
        std::unique_ptr<QProcess> leaving = startHolder();
        QVERIFY(waitReady(*killed) && waitReady(*leaving));
        QCOMPARE(RoFileServiceTestAccess::openHistoryPanels(daemon.service()), 2U);
        QCOMPARE(daemon.resultCodes(), QStringList{ResultCode::HistoryPanelOpened});

        killed->kill();
        QVERIFY(killed->waitForFinished(5000));
        QTRY_COMPARE(RoFileServiceTestAccess::openHistoryPanels(daemon.service()), 1U);
        QCOMPARE(daemon.resultCodes(), QStringList{ResultCode::HistoryPanelOpened});

        leaving->closeWriteChannel();
        QTRY_COMPARE(daemon.resultCodes(),
                     (QStringList{ResultCode::HistoryPanelOpened, ResultCode::HistoryPanelsClosed}));
        QCOMPARE(RoFileServiceTestAccess::openHistoryPanels(daemon.service()), 0U);
        QTRY_COMPARE(leaving->state(), QProcess::NotRunning);
        QCOMPARE(leaving->exitCode(), 0);
    }

    // A caller closes only what it opened: a close from another caller neither lowers the count nor hides it.
    void closeOfAnotherCallerKeepsTheCount()
    {
        ServedFileService daemon;
        std::unique_ptr<QProcess> holder = startHolder();
        QVERIFY(waitReady(*holder));
        daemon.call(QStringLiteral("transWidgetOpt"), {false});
        QCOMPARE(RoFileServiceTestAccess::openHistoryPanels(daemon.service()), 1U);
        QCOMPARE(daemon.resultCodes(), QStringList{ResultCode::HistoryPanelOpened});
        holder->closeWriteChannel();
        QTRY_COMPARE(daemon.resultCodes(),
                     (QStringList{ResultCode::HistoryPanelOpened, ResultCode::HistoryPanelsClosed}));
        QTRY_COMPARE(holder->state(), QProcess::NotRunning);
    }

private:
    static std::unique_ptr<QProcess> startHolder()
    {
        auto holder = std::make_unique<QProcess>();
        holder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder->start(QCoreApplication::applicationFilePath(),
                      {QLatin1String(kHoldPanel), QDBusConnection::sessionBus().baseService()});
        return holder;
    }

    static bool waitReady(QProcess& holder)
    {
        return QTest::qWaitFor([&holder] { return holder.canReadLine(); }, 10000) && holder.readLine() == "ready\n";
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], kHoldPanel) == 0) {
        QCoreApplication application(argc, argv);
        return holdPanel(QString::fromLatin1(argv[2]));
    }
    QApplication application(argc, argv);
    TestHistoryPanels test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_panels.moc"
