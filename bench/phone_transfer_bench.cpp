// phone_transfer_bench: one round of one transfer path between the daemon (in this process, paired with the fake
// phone on loopback) and its reference, printed as
//   RESULT <path> <daemon ms> <reference ms> <peak memory growth KiB> [<pause ms> | <fresh pages per MiB>]
// Paths: download (from the phone; reference curl into a file from the same fake phone), upload (to the phone, from
// the body's start to the phone's reply; reference curl posting the same bytes), push (the phone's "/uploadfile";
// reference curl fetching the file from nginx over TLS into the receive folder), served (the phone's
// "/downloadfile"; reference nginx with the same file and certificate), folder (1,000 files of 4 KiB uploaded to the
// phone as one folder; no reference), phone-process (download from a phone that is a process of its own in another
// network namespace and writes its file in blocks of 1 MiB, as bench/phone_process_pair.sh starts it; reference curl
// into a file from the same phone). bench/run-transfer-benches.sh runs it; it needs a session bus and a HOME of its
// own (tests/support/isolate.sh).
#include "core/daemonmain.h"
#include "core/rofileservice.h"
#include "fixturefiles.h"
#include "phonelink/rotransservice.h"
#include "phonelink/transservicehost.h"
#include "processmemory.h"
#include "resultcodes.h"
#include "sessionharness.h"
#include "utils/daemonsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

namespace {

constexpr int kTransferTimeoutMs = 10 * 60 * 1000;
constexpr int kFolderFiles = 1000;
constexpr qint64 kFolderFileBytes = 4096;
constexpr qint64 kMebibyte = 1024 * 1024;

// The phone as a process of its own, from the arguments of phone-process: its network namespace, address and port,
// and the desktop's address in the namespace of this program.
struct PhoneProcess
{
    QString netns;
    QString address;
    quint16 port = 0;
    QString desktopAddress;

    QString url(const QString& path) const
    {
        return QStringLiteral("https://%1:%2%3").arg(address).arg(port).arg(path);
    }
};

struct Figures
{
    qint64 daemonMs = -1;
    qint64 referenceMs = -1;
    qint64 growthKiB = -1;
    qint64 pauseMs = -1;
    // Downloads: the pages this process touched afresh (minor faults) per MiB received. Blocks mapped afresh for
    // each piece show here whatever else the machine runs.
    qint64 freshPagesPerMiB = -1;
};

// Minor page faults of this process so far.
qint64 minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

bool writeBigFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 state = 12345;
    for (char& byte : block) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    for (qint64 left = size; left > 0; left -= block.size()) {
        const qint64 piece = qMin<qint64>(left, block.size());
        if (file.write(block.constData(), piece) != piece) {
            return false;
        }
    }
    return true;
}

// The moment each result code first came from the transport, on a clock started by start().
class ResultTimes
{
public:
    explicit ResultTimes(RoTransService& transport)
    {
        QObject::connect(
            &transport, &RoTransService::sigTransferResult, &m_context,
            [this](const TransferResult& result) {
                const QMutexLocker lock(&m_mutex);
                if (!m_times.contains(result.code)) {
                    m_times.insert(result.code, m_clock.elapsed());
                    m_infos.insert(result.code, result.info);
                }
            },
            Qt::DirectConnection);
    }

    void start()
    {
        const QMutexLocker lock(&m_mutex);
        m_times.clear();
        m_clock.start();
    }
    qint64 elapsed() const { return m_clock.elapsed(); }

    // Waits while the event loop runs for the code; its time, or -1.
    qint64 waitFor(const char* code, QString* info = nullptr)
    {
        qint64 time = -1;
        // time stays -1 when the wait runs out.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                const QMutexLocker lock(&m_mutex);
                time = m_times.value(QLatin1String(code), -1);
                if (info) {
                    *info = m_infos.value(QLatin1String(code));
                }
                return time >= 0;
            },
            kTransferTimeoutMs));
        return time;
    }

private:
    QObject m_context;
    QMutex m_mutex; // guards m_times, m_infos and the clock's start
    QHash<QString, qint64> m_times;
    QHash<QString, QString> m_infos;
    QElapsedTimer m_clock;
};

// Runs curl while the event loop runs (the daemon in this process answers it); the elapsed ms, or -1 on failure.
qint64 runCurl(const QStringList& headers, const QStringList& arguments)
{
    QStringList command{QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("-f")};
    for (const QString& header : headers) {
        command << QStringLiteral("-H") << header;
    }
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), command + arguments);
    if (!waitForProcess(curl, kTransferTimeoutMs) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    return clock.elapsed();
}

// The headers of a request the phone received, for curl to send the same.
QStringList headersOf(const FakeRequest& sample)
{
    QStringList headers;
    for (const auto& header : sample.headers) {
        const QByteArray name = header.first.toLower();
        if (name != "host" && name != "content-length" && name != "connection" && name != "accept" &&
            name != "user-agent" && name != "content-type") {
            headers << QString::fromUtf8(header.first + ": " + header.second);
        }
    }
    return headers;
}

// nginx serving root over TLS on loopback with the daemon's certificate, for the reference figures.
class Nginx
{
public:
    explicit Nginx(const QString& root)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        m_port = probe.serverPort();
        probe.close();
        const QString certificates = QDir::homePath() + QStringLiteral("/certificates");
        const QString work = QDir::homePath() + QStringLiteral("/nginx");
        m_process.start(QStringLiteral(PAIRDESK_BENCH_DIR "/nginx_tls.sh"),
                        {root, QStringLiteral("127.0.0.1"), QString::number(m_port),
                         certificates + QStringLiteral("/desktop.crt"), certificates + QStringLiteral("/desktop.key"),
                         work});
        const bool up = QTest::qWaitFor(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, m_port);
                return socket.waitForConnected(100) || m_process.state() == QProcess::NotRunning;
            },
            5000);
        if (!up || m_process.state() == QProcess::NotRunning) {
            qWarning() << "nginx did not start: the reference figures will be missing";
        }
    }
    ~Nginx()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QString url(const QString& name) const { return QStringLiteral("https://127.0.0.1:%1/%2").arg(m_port).arg(name); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Starts the central object serving on the desktop's address and pairs it with the phone process, whose "/grant"
// comes from the phone's namespace as a phone's does; false when the phone was not matched.
bool pairWithPhoneProcess(SessionHarness& harness, const PhoneProcess& phone)
{
    DaemonSettings::load(writeDaemonSettings(loopbackDaemonIni().replace(
        QStringLiteral("bindAddress=127.0.0.1"), QStringLiteral("bindAddress=") + phone.desktopAddress)));
    if (!harness.start(true)) {
        return false;
    }
    harness.mdns().setDevices({{phone.address, phone.port, SessionHarness::kPhoneHostId}});
    harness.service().currentStatus(0);
    QProcess grant;
    grant.start(QStringLiteral("ip"),
                {QStringLiteral("netns"), QStringLiteral("exec"), phone.netns, QStringLiteral("curl"),
                 QStringLiteral("-sk"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                 QStringLiteral("-H"), QStringLiteral("Content-Type: text/json"), QStringLiteral("-H"),
                 QStringLiteral("X-KESH-Version: 13"), QStringLiteral("--data-binary"), QStringLiteral("@-"),
                 QStringLiteral("https://%1:%2/grant").arg(phone.desktopAddress).arg(harness.port())});
    grant.write(QJsonDocument(harness.pairingBody()).toJson(QJsonDocument::Compact));
    grant.closeWriteChannel();
    if (!waitForProcess(grant, 10000) || grant.exitCode() != 0) {
        std::fprintf(stderr, "the phone's grant failed: %s\n", grant.readAllStandardError().constData());
        return false;
    }
    return QTest::qWaitFor([&harness] { return harness.status() == TransServiceHost::StatusMatched; }, 10000);
}

class Bench
{
public:
    Bench(SessionHarness& harness, qint64 size)
        : m_harness(harness), m_size(size), m_source(QDir::home().filePath(QStringLiteral("bench-source.bin"))),
          m_target(QDir::home().filePath(QStringLiteral("bench-target.bin")))
    {
    }

    // The fake phone's routes and the source file of the paths that start from them.
    bool prepare()
    {
        FakePhone& phone = m_harness.phone();
        FakeReply file;
        file.bodyFile = m_source;
        phone.setReply("GET", "/downloadfile", file);
        FakeReply resume;
        resume.headers = {{"offSet", "0"}, {"fileNameTemp", "bench.temp"}};
        phone.setReply("POST", "/breakpointTransmission", resume);
        phone.setReply("POST", "/uploadfile", FakeReply());
        return writeBigFile(m_source, m_size);
    }

    Figures download()
    {
        return downloadFrom(m_harness.phone().baseUrl() + QStringLiteral("/downloadfile"),
                            [this] { return headersOf(lastRequestTo(m_harness.phone(), "/downloadfile")); });
    }

    // A download of the phone process's file, which it serves in place of the fake phone's.
    Figures downloadFromProcess(const PhoneProcess& phone)
    {
        return downloadFrom(phone.url(QStringLiteral("/downloadfile")), [] { return QStringList(); });
    }

    Figures upload()
    {
        Figures figures;
        ResultTimes results(m_harness.transport(1));
        std::atomic<qint64> lastByteMs{-1};
        m_harness.phone().setObserver([&lastByteMs, &results](const FakeRequest& request) {
            if (request.path == "/uploadfile") {
                lastByteMs = results.elapsed();
            }
        });
        // From the end of the resume query, whose file digest is no part of the transfer, to the phone's reply.
        figures.daemonMs = measured(figures, [&] {
            results.start();
            gdbusCall(QStringLiteral("uploadFile"), {m_source, QStringLiteral("1")});
            const qint64 started = results.waitFor(ResultCode::UploadStarted);
            const qint64 done = results.waitFor(ResultCode::UploadDone);
            figures.pauseMs = done - lastByteMs;
            return started < 0 || done < 0 ? -1 : done - started;
        });
        m_harness.phone().setObserver(nullptr);
        const FakeRequest sample = lastRequestTo(m_harness.phone(), "/uploadfile");
        figures.referenceMs = runCurl(headersOf(sample) << QStringLiteral("Content-Type: application/octet-stream"),
                                      {QStringLiteral("-T"), m_source, QStringLiteral("-X"), QStringLiteral("POST"),
                                       m_harness.phone().baseUrl() + "/uploadfile"});
        return figures;
    }

    Figures push()
    {
        Figures figures;
        ResultTimes results(m_harness.transport(1));
        const QStringList headers = m_harness.phoneHeaders()
                                    << QStringLiteral("fileLength: %1").arg(m_size)
                                    << QStringLiteral("fileName: pushed.bin") << QStringLiteral("taskID: 1")
                                    << QStringLiteral("Content-Type: application/octet-stream");
        const QString url = QStringLiteral("https://127.0.0.1:%1/uploadfile").arg(m_harness.port());
        results.start();
        figures.daemonMs = measured(figures, [&] {
            return runCurl(headers,
                           {QStringLiteral("-T"), m_source, QStringLiteral("-X"), QStringLiteral("POST"), url});
        });
        QString received;
        if (results.waitFor(ResultCode::FileReceived, &received) < 0 || QFileInfo(received).size() != m_size) {
            std::fprintf(stderr, "the pushed file did not arrive whole\n");
            figures.daemonMs = -1;
        }
        QFile::remove(received);
        const QString copy = QFileInfo(received).path() + QStringLiteral("/reference.bin");
        figures.referenceMs = reference({QStringLiteral("-o"), copy});
        QFile::remove(copy);
        return figures;
    }

    Figures served()
    {
        Figures figures;
        const QStringList headers = m_harness.phoneHeaders() << QStringLiteral("Content-Type: text/json");
        const QString url = QStringLiteral("https://127.0.0.1:%1/downloadfile").arg(m_harness.port());
        const QString body = QStringLiteral("{\"filePath\":\"%1\",\"offset\":\"0\"}").arg(m_source);
        figures.daemonMs = measured(figures, [&] {
            return runCurl(headers, {QStringLiteral("--data-binary"), body, QStringLiteral("-o"), m_target, url});
        });
        if (QFileInfo(m_target).size() != m_size) {
            std::fprintf(stderr, "the served file did not arrive whole\n");
            figures.daemonMs = -1;
        }
        QFile::remove(m_target);
        figures.referenceMs = reference({QStringLiteral("-o"), m_target});
        QFile::remove(m_target);
        return figures;
    }

    Figures folder()
    {
        Figures figures;
        const QString folder = QDir::home().filePath(QStringLiteral("bench-folder"));
        QDir().mkpath(folder);
        QStringList files;
        for (int i = 0; i < kFolderFiles; ++i) {
            files << folder + QStringLiteral("/f%1.bin").arg(i);
            writeBigFile(files.last(), kFolderFileBytes);
        }
        ResultTimes results(m_harness.transport(1));
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        figures.daemonMs = measured(figures, [&] {
            results.start();
            for (const QString& file : qAsConst(files)) {
                m_harness.service().uploadBatchFile(uuid, file, 1, file == files.last());
            }
            return results.waitFor(ResultCode::UploadDone);
        });
        figures.referenceMs = 0;
        return figures;
    }

private:
    // The daemon's download of the phone's file, then curl's from url with the headers that curlHeaders gives after
    // the daemon's request.
    Figures downloadFrom(const QString& url, const std::function<QStringList()>& curlHeaders)
    {
        Figures figures;
        ResultTimes results(m_harness.transport(1));
        const qint64 faultsBefore = minorFaults();
        figures.daemonMs = measured(figures, [&] {
            results.start();
            gdbusCall(QStringLiteral("downloadFile"), {QStringLiteral("/sd/bench.bin"), m_target, QStringLiteral("1")});
            return results.waitFor(ResultCode::DownloadDone);
        });
        figures.freshPagesPerMiB = (minorFaults() - faultsBefore) / qMax<qint64>(1, m_size / kMebibyte);
        if (QFileInfo(m_target).size() != m_size) {
            std::fprintf(stderr, "the download did not arrive whole\n");
            figures.daemonMs = -1;
        }
        QFile::remove(m_target);
        figures.referenceMs = runCurl(curlHeaders(), {QStringLiteral("-o"), m_target, url});
        QFile::remove(m_target);
        return figures;
    }

    // Runs one daemon transfer with the peak memory reset before it; its ms.
    qint64 measured(Figures& figures, const std::function<qint64()>& transfer)
    {
        resetPeakResident();
        const qint64 before = peakResidentKb();
        const qint64 ms = transfer();
        figures.growthKiB = peakResidentKb() - before;
        return ms;
    }

    // curl fetching the source file from nginx over TLS with these output options.
    qint64 reference(QStringList output)
    {
        const Nginx nginx(QFileInfo(m_source).path());
        return runCurl({}, output << nginx.url(QFileInfo(m_source).fileName()));
    }

    SessionHarness& m_harness;
    const qint64 m_size;
    const QString m_source;
    const QString m_target;
};

} // namespace

int main(int argc, char* argv[])
{
    prepareDaemonProcess();
    QCoreApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const qint64 size = (argc > 2 ? QByteArray(argv[2]).toLongLong() : 512) << 20;
    const PhoneProcess phone{
        argc > 6 ? QString::fromLocal8Bit(argv[3]) : QString(), argc > 6 ? QString::fromLatin1(argv[4]) : QString(),
        quint16(argc > 6 ? QByteArray(argv[5]).toUInt() : 0), argc > 6 ? QString::fromLatin1(argv[6]) : QString()};
    SessionHarness harness;
    if (path == QLatin1String("phone-process")) {
        if (phone.port == 0 || !pairWithPhoneProcess(harness, phone)) {
            std::fprintf(stderr, "the daemon did not pair with the phone process\n");
            return 1;
        }
    } else {
        SessionHarness::loadSettings();
        if (!harness.startPaired()) {
            std::fprintf(stderr, "the daemon did not pair with the fake phone\n");
            return 1;
        }
    }
    Bench bench(harness, path == QLatin1String("folder") ? 0 : size);
    if (path != QLatin1String("phone-process") && !bench.prepare()) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }
    const QMap<QString, std::function<Figures()>> paths{
        {QStringLiteral("download"), [&] { return bench.download(); }},
        {QStringLiteral("upload"), [&] { return bench.upload(); }},
        {QStringLiteral("push"), [&] { return bench.push(); }},
        {QStringLiteral("served"), [&] { return bench.served(); }},
        {QStringLiteral("folder"), [&] { return bench.folder(); }},
        {QStringLiteral("phone-process"), [&] { return bench.downloadFromProcess(phone); }}};
    if (!paths.contains(path)) {
        std::fprintf(stderr, "usage: phone_transfer_bench download|upload|push|served|folder [MiB]\n"
                             "       phone_transfer_bench phone-process MiB PHONE_NETNS PHONE_ADDRESS PHONE_PORT "
                             "DESKTOP_ADDRESS\n");
        return 1;
    }
    const Figures figures = paths.value(path)();
    if (figures.daemonMs < 0 || figures.referenceMs < 0) {
        std::fprintf(stderr, "%s: a transfer failed\n", qPrintable(path));
        return 1;
    }
    std::printf("RESULT %s %lld %lld %lld", qPrintable(path), figures.daemonMs, figures.referenceMs, figures.growthKiB);
    if (figures.pauseMs >= 0) {
        std::printf(" %lld", figures.pauseMs);
    } else if (figures.freshPagesPerMiB >= 0) {
        std::printf(" %lld", figures.freshPagesPerMiB);
    }
    std::printf("\n");
    return 0;
}
