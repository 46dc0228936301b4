// One big file sent by fast transfer to this process's own server, then posted to the same route by curl under an
// accepted share: the rate of both, their ratio and the growth of the process's peak resident memory.
#include "curlrequest.h"
#include "discovery/fasttransmanager.h"
#include "fixturefiles.h"
#include "phoneroutes.h"
#include "scriptedmdnsquery.h"
#include "utils/daemonrecords.h"
#include "utils/randomids.h"
#include "utils/transportstop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Measures a loopback transfer: the process registers its own server as a discovered peer, so the
// file it sends comes back to its own routes. The send starts as a commit task; the share is
// answered, the accepted result hands out the send task, and a final result code ends the event
// loop. Curl then posts the same source file, after a commit of its own, to give a rate to compare
// with. The peer has to be searched for before the first task is handed out.
const QString kPeer = QStringLiteral("bench-peer");

// Reads the kernel's high-water mark, which does not fall when memory is freed, so a difference of
// two readings is growth of the peak. Gives 0 when the line is not found.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    static const QRegularExpression line(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// Writes one 1 MiB block over and over, so the memory used does not grow with the file's size.
QString writeSource(qint64 mebibytes)
{
    const QString path = QDir::homePath() + QStringLiteral("/bench.bin");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) {
        block[i] = char(i * 31);
    }
    for (qint64 i = 0; i < mebibytes; ++i) {
        file.write(block);
    }
    return path;
}

// Decimal megabytes: 1073741824 bytes in 2000 ms give 536.9. A time of 0 ms gives 0 instead of a
// division by zero.
double megabytesPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? bytes / 1e6 / (ms / 1e3) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    PhoneRoutes routes(QStringLiteral("\n[timers]\nshareFileTimeoutMs=600000\n"));
    if (!routes.isServing()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    writeConnectSetting(QStringLiteral("2"), QStringLiteral("1"));
    ScriptedMdnsQuery mdns;
    // The port is the one this process serves on, so it is known only once routes is serving.
    mdns.setDevices({{QStringLiteral("127.0.0.1"), quint16(routes.port()), kPeer}});
    FastTransManager::instance()->setMdnsQuerySource(&mdns);
    int count = 0;
    FastTransManager::instance()->searchPeers(count, false, TransportStop());
    const QString saveFolder = QDir::homePath() + QStringLiteral("/Received");
    QDir().mkpath(saveFolder);
    const QString source = writeSource(mebibytes);
    const qint64 bytes = mebibytes << 20;

    RoTransService& service = routes.service();
    // The direct connection answers in the thread that emits the request, so the answer does not
    // depend on the main thread running its event loop, which it does only during the send.
    QObject::connect(
        &service, &RoTransService::sigQuiklyShareCommitRequest, &app,
        [&routes, &saveFolder](qulonglong id) { routes.host().answerShare(id, saveFolder); }, Qt::DirectConnection);
    // The send task keeps the id, context and peer of the accepted commit, which tie it to the
    // share just agreed.
    QObject::connect(
        &service, &RoTransService::sigQuiklyShareCommitResult, &app,
        [&service](bool accepted, qulonglong id, const QStringList& files, qulonglong context, const QString& peer) {
            if (accepted) {
                service.handoutTask({id, ETT_ZidedurEdedeSend, files, QString(), context, peer});
            }
        });
    QEventLoop sending;
    // The receiver lives in the main thread, so a result emitted by another thread is queued and
    // still ends the loop if it comes before exec() starts.
    QObject::connect(&service, &RoTransService::sigTransferResult, &sending, [&sending](const TransferResult& result) {
        if (result.code == QLatin1String("181004") || result.code == QLatin1String("181005")) {
            sending.quit();
        }
    });

    // Read after the source is written, so that writing it is not counted as growth.
    const qint64 peakBefore = peakResidentKiB();
    QElapsedTimer timer;
    timer.start();
    // The clock covers the commit and its answer as well as the file's bytes.
    service.handoutTask(
        {uniqueTimestampMs(), ETT_ZidedurEdedeCommit, QStringList{source}, QStringLiteral("1"), 0, kPeer});
    sending.exec();
    const qint64 sendMs = timer.elapsed();

    const quint64 id = uniqueTimestampMs();
    const QString ticket = QStringLiteral("bench");
    const QStringList offer{
        QStringLiteral("ZidedurEdede-Version: 13"), QStringLiteral("ZidedurEdede-Taskid: %1").arg(id),
        QStringLiteral("ZidedurEdede-Ticket: ") + ticket, QStringLiteral("ZidedurEdede-FileNum: 1")};
    curlHttps(routes.port(), QStringLiteral("/zidedurededecommit"), offer, postBody("filesType=3"));
    // Repeats the commit's id and ticket, so the post belongs to the accepted share. Total and
    // current size are equal because the share holds a single file, sent from offset 0.
    const QStringList file = offer + QStringList{QStringLiteral("ZidedurEdede-Filename: curl.bin"),
                                                 QStringLiteral("ZidedurEdede-Totalsize: %1").arg(bytes),
                                                 QStringLiteral("ZidedurEdede-Cursize: %1").arg(bytes),
                                                 QStringLiteral("ZidedurEdede-Sendsize: 0"),
                                                 QStringLiteral("Content-Type: application/octet-stream")};
    timer.restart();
    // With --data-binary curl posts the file's bytes unchanged; plain --data would strip newlines.
    const CurlReply reply = curlHttps(routes.port(), QStringLiteral("/zideduredederecv"), file,
                                      {QStringLiteral("--max-time"), QStringLiteral("600"),
                                       QStringLiteral("--data-binary"), QLatin1Char('@') + source});
    const qint64 curlMs = timer.elapsed();

    const double sendRate = megabytesPerSecond(bytes, sendMs);
    const double curlRate = megabytesPerSecond(bytes, curlMs);
    std::printf("fast transfer: %.1f MB/s\ncurl (status %d): %.1f MB/s\nratio: %.2f\nVmHWM growth: %lld KiB\n",
                sendRate, reply.status, curlRate, curlRate > 0 ? sendRate / curlRate : 0.0,
                peakResidentKiB() - peakBefore);
    return 0;
}
