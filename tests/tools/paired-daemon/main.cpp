// paired-daemon: the daemon's central object in a process of its own, paired with a fake phone that takes uploads,
// exported on the session bus as "com.vorlen.daemon"; for the tests of what a plug-in's process leaves it as it ends.
//
//     paired-daemon [INI-LINES]
//
// INI-LINES are daemon settings added to the harness's. Prints "port <port>" of its HTTPS server and "ready" once
// paired, "result <code> <task id> <size>" for each sigTransferResult, "phone <method> <path> [<name>]" for each
// request the phone gets, with the file name that an upload names, and "gathered <n>" when the count of files that
// the open folder batches gathered changes (see reportGatheredFiles); on SIGTERM or SIGINT it stops and prints "open
// batches <n>", the folder batches still waiting for their last file.
#include "core/daemonapplication.h"
#include "core/daemonmain.h"
#include "core/rofileservice.h"
#include "core/terminationsignals.h"
#include "sessionharness.h"
#include "storage/batchfilemanager.h"

#include <QApplication>
#include <QMutex>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

QMutex g_outputMutex; // covers standard output, written from the phone's connection threads too

void printLine(const QByteArray& line)
{
    QMutexLocker lock(&g_outputMutex);
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

void takeUploads(FakePhone& phone)
{
    phone.setReply("POST", "/breakpointTransmission",
                   phoneReply(200, {}, {{"offSet", "0"}, {"fileNameTemp", "part.temp"}}));
    phone.setReply("POST", "/uploadfile", phoneReply(200));
    phone.setObserver([](const FakeRequest& request) {
        const QByteArray name = request.header("name");
        printLine("phone " + request.method + ' ' + request.path + (name.isEmpty() ? QByteArray() : ' ' + name));
    });
}

// Looks often; with PAIRED_DAEMON_STOP_AT_GATHERED set, the process stops itself (SIGSTOP) once that many files were
// gathered, so that a test can kill it in the middle of a batch.
void reportGatheredFiles(QTimer& look)
{
    bool ok = false;
    const int stopAt = qEnvironmentVariableIntValue("PAIRED_DAEMON_STOP_AT_GATHERED", &ok);
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [last = 0, stopAt = ok ? stopAt : -1]() mutable {
        const int gathered = BatchFileManager::instance()->gatheredFiles();
        if (gathered == last) {
            return;
        }
        last = gathered;
        printLine("gathered " + QByteArray::number(gathered));
        if (stopAt > 0 && gathered >= stopAt) {
            printLine("stopped at gathered " + QByteArray::number(gathered));
            stopAt = -1;
            std::raise(SIGSTOP);
        }
    });
    look.start();
}

} // namespace

int main(int argc, char** argv)
{
    prepareDaemonProcess();
    DaemonApplication application(argc, argv);
    SessionHarness::loadSettings(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    SessionHarness harness;
    if (!harness.startPaired()) {
        std::fprintf(stderr, "paired-daemon: the phone was not matched\n");
        return 2;
    }
    takeUploads(harness.phone());
    QObject::connect(
        &harness.service(), &RoFileService::sigTransferResult, [](const TransferResult& result, qulonglong) {
            printLine(QStringLiteral("result %1 %2 %3").arg(result.code).arg(result.taskId).arg(result.size).toUtf8());
        });
    QTimer gatheredLook;
    reportGatheredFiles(gatheredLook);
    printLine("port " + QByteArray::number(harness.port()));
    printLine("ready");
    const TerminationSignals quitOnSignal;
    const int code = QApplication::exec();
    harness.service().shutdown();
    printLine("open batches " + QByteArray::number(BatchFileManager::instance()->openBatches()));
    return code;
}
