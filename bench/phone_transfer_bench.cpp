// phone_transfer_bench: moves one large file from and to the fake phone on loopback, through the daemon's bus
// interface and with curl, and prints the throughput of each, their ratios and the growth of the process's peak
// memory. Run it with bench/run_phone_transfer_bench.sh.
#include "core/rofileservice.h"
#include "phonelink/rotransservice.h"
#include "processmemory.h"
#include "resultcodes.h"
#include "sessionharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

constexpr qint64 kDefaultBytes = qint64(1) << 30;
constexpr int kTransferTimeoutMs = 10 * 60 * 1000;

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

// Waits for a result with this code from the transport while the event loop runs; the elapsed ms, or -1.
qint64 waitForCode(QSignalSpy& results, const char* code, const QElapsedTimer& clock)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kTransferTimeoutMs) {
        for (const QList<QVariant>& arguments : results) {
            if (arguments.at(0).value<TransferResult>().code == QLatin1String(code)) {
                return clock.elapsed();
            }
        }
        results.wait(1000);
    }
    return -1;
}

// Runs curl with the phone's ticket headers; the elapsed ms, or -1 when it failed.
qint64 runCurl(const QStringList& arguments, const FakeRequest& sample)
{
    QStringList command{QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("-f")};
    for (const auto& header : sample.headers) {
        const QByteArray name = header.first.toLower();
        if (name == "host" || name == "content-length" || name == "connection" || name == "accept" ||
            name == "user-agent") {
            continue;
        }
        command << QStringLiteral("-H") << QString::fromUtf8(header.first + ": " + header.second);
    }
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), command + arguments);
    if (!curl.waitForFinished(kTransferTimeoutMs) || curl.exitCode() != 0) {
        return -1;
    }
    return clock.elapsed();
}

double megabytesPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / 1e6 / (double(ms) / 1000.0) : 0.0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() : kDefaultBytes;
    QTextStream out(stdout);
    SessionHarness::loadSettings();
    SessionHarness harness;
    if (!harness.startPaired()) {
        out << "the daemon did not pair with the fake phone\n";
        return 1;
    }
    const QString source = QDir::home().filePath(QStringLiteral("bench-source.bin"));
    const QString target = QDir::home().filePath(QStringLiteral("bench-target.bin"));
    if (!writeBigFile(source, size)) {
        out << "cannot write " << source << "\n";
        return 1;
    }
    FakePhone& phone = harness.phone();
    FakeReply file;
    file.bodyFile = source;
    phone.setReply("GET", "/downloadfile", file);
    FakeReply resume;
    resume.headers = {{"offSet", "0"}, {"fileNameTemp", "bench.temp"}};
    phone.setReply("POST", "/breakpointTransmission", resume);
    phone.setReply("POST", "/uploadfile", FakeReply());
    // The moment the phone has read the last byte of an upload.
    std::atomic<qint64> lastByteMs{-1};
    QElapsedTimer clock;
    phone.setObserver([&lastByteMs, &clock](const FakeRequest& request) {
        if (request.path == "/uploadfile") {
            lastByteMs = clock.elapsed();
        }
    });
    QSignalSpy results(&harness.transport(1), &RoTransService::sigTransferResult);
    resetPeakResident();
    const qint64 peakBefore = peakResidentKb();

    clock.start();
    gdbusCall(QStringLiteral("downloadFile"), {QStringLiteral("/sd/bench.bin"), target, QStringLiteral("1")});
    const qint64 daemonDownMs = waitForCode(results, ResultCode::DownloadDone, clock);
    QFile::remove(target);
    results.clear();

    clock.start();
    gdbusCall(QStringLiteral("uploadFile"), {source, QStringLiteral("1")});
    const qint64 doneMs = waitForCode(results, ResultCode::UploadDone, clock);
    const qint64 daemonUpMs = lastByteMs;
    const qint64 peakAfter = peakResidentKb();

    const QString url = phone.baseUrl();
    const qint64 curlDownMs = runCurl({QStringLiteral("-o"), QStringLiteral("/dev/null"), url + "/downloadfile"},
                                      lastRequestTo(phone, "/downloadfile"));
    // The daemon writes its copy to disk; so does this run, for a like-for-like figure.
    const qint64 curlToFileMs =
        runCurl({QStringLiteral("-o"), target, url + "/downloadfile"}, lastRequestTo(phone, "/downloadfile"));
    QFile::remove(target);
    const qint64 curlUpMs =
        runCurl({QStringLiteral("-T"), source, QStringLiteral("-X"), QStringLiteral("POST"), url + "/uploadfile"},
                lastRequestTo(phone, "/uploadfile"));
    QFile::remove(source);
    if (daemonDownMs < 0 || doneMs < 0 || daemonUpMs < 0 || curlDownMs < 0 || curlUpMs < 0) {
        out << "a transfer failed: daemon down " << daemonDownMs << " ms, up " << daemonUpMs << "/" << doneMs
            << " ms, curl down " << curlDownMs << " ms, up " << curlUpMs << " ms\n";
        return 1;
    }

    const double daemonDown = megabytesPerSecond(size, daemonDownMs);
    const double daemonUp = megabytesPerSecond(size, daemonUpMs);
    const double curlDown = megabytesPerSecond(size, curlDownMs);
    const double curlUp = megabytesPerSecond(size, curlUpMs);
    const qint64 growthKiB = peakAfter - peakBefore;
    out << QStringLiteral("bytes moved each way: %1\n").arg(size);
    out << QStringLiteral("download: daemon %1 MB/s, curl %2 MB/s, ratio %3\n")
               .arg(daemonDown, 0, 'f', 1)
               .arg(curlDown, 0, 'f', 1)
               .arg(daemonDown / curlDown, 0, 'f', 2);
    const double curlToFile = megabytesPerSecond(size, curlToFileMs);
    out << QStringLiteral("download: curl into a file %1 MB/s, ratio %2\n")
               .arg(curlToFile, 0, 'f', 1)
               .arg(daemonDown / curlToFile, 0, 'f', 2);
    out << QStringLiteral("upload:   daemon %1 MB/s, curl %2 MB/s, ratio %3 (to the phone's last byte)\n")
               .arg(daemonUp, 0, 'f', 1)
               .arg(curlUp, 0, 'f', 1)
               .arg(daemonUp / curlUp, 0, 'f', 2);
    out << QStringLiteral("upload: pause after the body until the reply was read: %1 ms\n").arg(doneMs - daemonUpMs);
    out << QStringLiteral("peak memory (VmHWM) growth: %1 MiB\n").arg(double(growthKiB) / 1024.0, 0, 'f', 1);
    const bool met = daemonDown >= 0.9 * curlDown && daemonUp >= 0.9 * curlUp && growthKiB < 64 * 1024;
    out << (met ? "goal met\n" : "goal missed\n");
    return met ? 0 : 2;
}
