// ServedRoutes: the child's start, its port from its log, and /proc readings of its memory and CPU time.
#include "servedroutes.h"

#include "phoneroutes.h"
#include "processmemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

namespace {

// Upper bound of the constructor's wait in ms; it is used up only when the child keeps running
// without logging a port.
constexpr int kStartMs = 30000;
// Has to equal the check_code that newPhoneGrant sends, letter for letter, so change both
// together.
const QString kPairingCode = QStringLiteral("C0deC0deC0deC0de");

} // namespace

ServedRoutes::ServedRoutes(const QStringList& arguments)
{
    // Opening is what gives the temporary file its name. Without one no child is started, and
    // m_port stays 0, so isServing() is false.
    if (!m_log.open()) {
        return;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_log.fileName());
    // --serve goes first because serveWhenAsked looks for it in argv[1] alone.
    m_process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--serve")} + arguments);
    const QRegularExpression portLine(QStringLiteral("^port (\\d+)$"), QRegularExpression::MultilineOption);
    // The port, or none, tells how the start went.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // The whole log is read again at each poll, and the multiline option finds the port
            // line even when other output precedes it.
            const QRegularExpressionMatch match = portLine.match(log());
            m_port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
            return m_port != 0 || m_process.state() == QProcess::NotRunning;
        },
        kStartMs));
}

ServedRoutes::~ServedRoutes()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

qint64 ServedRoutes::residentKb() const
{
    const qint64 pid = m_process.processId();
    // The :: is needed to reach the free function, since the method of the same name hides it
    // here.
    return pid == 0 ? -1 : ::residentKb(pid);
}

qint64 ServedRoutes::cpuMs() const
{
    const qint64 used = processCpuMicroseconds(m_process.processId());
    // The -1 is passed on separately, because -1 / 1000 is 0 in C++ and would look like a reading.
    return used < 0 ? -1 : used / 1000;
}

QString ServedRoutes::log() const
{
    QFile file(m_log.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int ServedRoutes::serveWhenAsked(int argc, char** argv)
{
    // Runs before the test's own application object exists, since the serving branch makes its
    // own.
    if (argc < 2 || qstrcmp(argv[1], "--serve") != 0) {
        return -1;
    }
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int ini = arguments.indexOf(QStringLiteral("--ini"));
    // indexOf gives -1 without --ini, and value() gives an empty text when --ini is the last
    // argument.
    PhoneRoutes routes(ini > 0 ? arguments.value(ini + 1) : QString());
    if (arguments.contains(QStringLiteral("--pairing"))) {
        routes.host().status = TransServiceHost::StatusWaiting;
        routes.host().allowPairing(kPairingCode);
        // The direct connection prints in the emitting thread at once. puts adds the newline that
        // granted() counts with the word.
        QObject::connect(
            &routes.service(), &RoTransService::sigGrantRequest, &routes.service(),
            [] {
                std::puts("granted");
                std::fflush(stdout);
            },
            Qt::DirectConnection);
    }
    std::printf("port %d\n", routes.port());
    // Output to a file is buffered in full, so without the flush the parent would go on waiting
    // for the port.
    std::fflush(stdout);
    return routes.isServing() ? QCoreApplication::exec() : 2;
}
