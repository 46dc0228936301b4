// ServedRoutes: the child's start, its port from its log, and /proc readings of its memory and CPU time.
#include "servedroutes.h"

#include "phoneroutes.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kStartMs = 30000;
const QString kPairingCode = QStringLiteral("C0deC0deC0deC0de");

} // namespace

ServedRoutes::ServedRoutes(const QStringList& arguments)
{
    if (!m_log.open()) {
        return;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_log.fileName());
    m_process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--serve")} + arguments);
    const QRegularExpression portLine(QStringLiteral("^port (\\d+)$"), QRegularExpression::MultilineOption);
    QTest::qWaitFor(
        [&] {
            const QRegularExpressionMatch match = portLine.match(log());
            m_port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
            return m_port != 0 || m_process.state() == QProcess::NotRunning;
        },
        kStartMs);
}

ServedRoutes::~ServedRoutes()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

qint64 ServedRoutes::residentKb() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

qint64 ServedRoutes::cpuMs() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The fields after the command's closing parenthesis; utime and stime are the 14th and 15th of the line.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

QString ServedRoutes::log() const
{
    QFile file(m_log.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int ServedRoutes::serveWhenAsked(int argc, char** argv)
{
    if (argc < 2 || qstrcmp(argv[1], "--serve") != 0) {
        return -1;
    }
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int ini = arguments.indexOf(QStringLiteral("--ini"));
    PhoneRoutes routes(ini > 0 ? arguments.value(ini + 1) : QString());
    if (arguments.contains(QStringLiteral("--pairing"))) {
        routes.host().status = TransServiceHost::StatusWaiting;
        routes.host().allowPairing(kPairingCode);
        QObject::connect(
            &routes.service(), &RoTransService::sigGrantRequest, &routes.service(),
            [] {
                std::puts("granted");
                std::fflush(stdout);
            },
            Qt::DirectConnection);
    }
    std::printf("port %d\n", routes.port());
    std::fflush(stdout);
    return routes.isServing() ? QCoreApplication::exec() : 2;
}
