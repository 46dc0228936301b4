// The push road as the programs around the daemon see it: after pairing, the phone's resume point and two partial
// uploads signed with kesh-ticket and sent with curl give one whole file, one "30000" on the bus (gdbus monitor)
// and no resume row left (sqlite3); a shared text reaches the bus as "20000".
#include "sessionharness.h"
#include "toolrun.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

constexpr int kFileBytes = 300000;
// The rest is 180000 bytes. The resume check below spells the offset out as "120000", so that text
// has to change together with this value.
constexpr int kFirstPart = 120000;

// Runs the ticket tool with the phone's key and host id and trims the line end from its output,
// which would otherwise end up inside the header. PAIRDESK_BUILD_DIR must name the build folder,
// or the tool is not found.
QString ticketHeader()
{
    const QString tool =
        QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/tests/fakes/kesh-ticket/kesh-ticket");
    const ToolResult ticket = runTool(tool, {SessionHarness::kPhoneKey, SessionHarness::kPhoneHostId});
    return QStringLiteral("X-KESH-Ticket: ") + QString::fromLatin1(ticket.output.trimmed());
}

// Runs the tool anew at each call, so every request gets a ticket made just before it is sent.
QStringList phoneHeaders()
{
    return {QStringLiteral("X-KESH-Version: 13"), ticketHeader()};
}

// Returns the path so that a caller can name and write a slice in one expression. The QFile closes
// when the function returns, so the data is on disk before curl reads it.
QString writeSlice(const QString& path, const QByteArray& data)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

} // namespace

class TestPushBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SessionHarness::loadSettings();
        // Built here and not as a plain member, so that its constructor runs after the settings
        // are loaded.
        m_harness.reset(new SessionHarness);
        QVERIFY(m_harness->start(true));
        QVERIFY(m_harness->pair());
    }

    void cleanupTestCase() { m_harness.reset(); }

    void resumedUploadReachesTheBusOnce()
    {
        QProcess monitor;
        monitor.start(QStringLiteral("gdbus"), {QStringLiteral("monitor"), QStringLiteral("--session"),
                                                QStringLiteral("--dest"), QStringLiteral("com.vorlen.daemon")});
        QByteArray seen;
        // Each read drains the pipe, so the output is gathered in seen. Nothing is sent before
        // gdbus reports that it is monitoring, since a signal sent earlier would be lost to it.
        QTRY_VERIFY((seen += monitor.readAllStandardOutput()).contains("Monitoring"));
        QByteArray data(kFileBytes, '\0');
        for (int i = 0; i < kFileBytes; ++i) {
            // The pattern repeats every 251 bytes, so a misplaced part changes the checksum. The
            // second part starts at 120000, and 120000 % 251 is 22: written at the wrong offset,
            // its bytes would not continue the first part's sequence.
            data[i] = char(i % 251);
        }
        const QString source = writeSlice(QDir::homePath() + QStringLiteral("/photo.jpg"), data);
        const QString first = writeSlice(source + QStringLiteral(".1"), data.left(kFirstPart));
        const QString second = writeSlice(source + QStringLiteral(".2"), data.mid(kFirstPart));
        // Sent unchanged both times. Its taskID is the one upload() puts in its header, which ties
        // the two parts and the two questions to one transfer.
        const QByteArray point = R"([{"name":"photo.jpg","hash":"c0ffee","taskID":"5150"}])";

        HttpsCall start(m_harness->port(), "POST", QStringLiteral("/breakpointTransmission"), phoneHeaders(), point);
        QVERIFY(start.wait());
        QVERIFY(start.reply().body.contains("\"offSet\": \"0\""));
        // The first part ends short of the declared length: a failure for the phone, resumable here.
        upload(kFileBytes, first, 500);
        HttpsCall resume(m_harness->port(), "POST", QStringLiteral("/breakpointTransmission"), phoneHeaders(), point);
        QVERIFY(resume.wait());
        QVERIFY(resume.reply().body.contains("\"offSet\": \"120000\""));
        // Declares only the 180000 bytes that remain, not the length of the whole file.
        upload(kFileBytes - kFirstPart, second, 200);

        const QString received = downloadPath() + QStringLiteral("/photo.jpg");
        // sha1sum prints 40 hex digits and then the path. The paths differ, so only the digits are
        // compared.
        QCOMPARE(runTool(QStringLiteral("sha1sum"), {received}).output.left(40),
                 runTool(QStringLiteral("sha1sum"), {source}).output.left(40));
        // The quotes belong to the pattern, so the digits match only as a complete string argument
        // and not inside a longer number.
        QTRY_VERIFY((seen += monitor.readAllStandardOutput()).contains("'30000'"));
        QCOMPARE(seen.count("'30000'"), 1);
        QCOMPARE(seen.count("'30001'"), 1);
        monitor.kill();
        monitor.waitForFinished();
        // count(*) gives a row even for an empty table, so "0" proves that the query ran and found
        // nothing, unlike empty output.
        const QString rows = QString::fromUtf8(
            runTool(QStringLiteral("sqlite3"), {dataFolderPath() + QStringLiteral("pairdesk-daemon.db"),
                                                QStringLiteral("select count(*) from DownloadHistoryTable")})
                .output.trimmed());
        QCOMPARE(rows, QStringLiteral("0"));
    }

    void sharedTextReachesTheBus()
    {
        QProcess monitor;
        monitor.start(QStringLiteral("gdbus"), {QStringLiteral("monitor"), QStringLiteral("--session"),
                                                QStringLiteral("--dest"), QStringLiteral("com.vorlen.daemon")});
        QByteArray seen;
        QTRY_VERIFY((seen += monitor.readAllStandardOutput()).contains("Monitoring"));
        HttpsCall text(m_harness->port(), "POST", QStringLiteral("/sharetext"), phoneHeaders(),
                       R"({"text":"from the phone","id":7})");
        QVERIFY(text.wait());
        QCOMPARE(text.reply().status, 200);
        QTRY_VERIFY((seen += monitor.readAllStandardOutput()).contains("'20000'"));
        // The order is that of the TransferResult fields: text, code, size, task id. The id 7 from
        // the JSON body comes back as the last of these.
        QVERIFY2(seen.contains("'from the phone', '20000', uint64 0, uint64 7"), seen.constData());
        monitor.kill();
        monitor.waitForFinished();
    }

private:
    // A failed check in here returns only from this helper; the calling test is marked as failed
    // but runs on. The declared length is a header of its own, apart from the real body size,
    // which is what lets the first part fall short.
    void upload(qint64 declared, const QString& bodyFile, int status)
    {
        // The data holds zero, line feed and carriage return bytes, which curl's plain --data
        // would strip from a file; --data-binary sends them as they are. The explicit Content-Type
        // replaces curl's form default.
        HttpsCall call(m_harness->port(), "POST", QStringLiteral("/uploadfile"),
                       phoneHeaders() << QStringLiteral("fileName: photo.jpg")
                                      << QStringLiteral("fileLength: %1").arg(declared)
                                      << QStringLiteral("taskID: 5150")
                                      << QStringLiteral("Content-Type: application/octet-stream"),
                       QByteArray(), {QStringLiteral("--data-binary"), QLatin1Char('@') + bodyFile});
        QVERIFY(call.wait());
        QCOMPARE(call.reply().status, status);
    }

    std::unique_ptr<SessionHarness> m_harness;
};

QTEST_MAIN(TestPushBus)
#include "tst_push_bus.moc"
