// DaemonProcess: child process control and bus-name wait.
#include "daemonprocess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// Launches one child program and follows it through two channels: the session bus, where a name
// gets taken, and a temporary file that collects the child's output. start() subscribes to the
// name before launching; waitForName() then runs the event loop until the notice arrives or the
// child ends. log() rereads the whole file, and the methods for paired-daemon search that text for
// a port or a count. Changes to the environment count only when made before start(), which hands
// the child a copy.
const QString kServiceName = QStringLiteral("com.vorlen.daemon");

// Waits until the name is free, or until time runs out.
bool waitForNameReleased(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Watching begins before the check below: a release between the check and the loop would
    // otherwise go unnoticed until the timeout.
    QDBusServiceWatcher watcher(kServiceName, bus, QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (bus.interface()->isServiceRegistered(kServiceName)) {
        loop.exec();
    }
    // The loop quits alike on a release and on the timeout, so the bus is asked again for the
    // answer.
    return !bus.interface()->isServiceRegistered(kServiceName);
}

} // namespace

DaemonProcess::DaemonProcess(const QString& program, const QStringList& arguments)
    : m_program(program), m_arguments(arguments), m_environment(QProcessEnvironment::systemEnvironment())
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

DaemonProcess::~DaemonProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString DaemonProcess::programPath()
{
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/daemon/pairdesk-daemon");
}

QString DaemonProcess::pairedDaemonPath()
{
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/tests/tools/paired-daemon");
}

void DaemonProcess::setSettingsFile(const QString& path)
{
    m_environment.insert(QStringLiteral("PAIRDESK_DAEMON_CONFIG"), path);
}

// The notice can come after the reply of a later call on the bus: waitForName() waits for the notice itself.
bool DaemonProcess::start()
{
    m_nameTaken = false;
    // Made before the child runs, so that a name taken at once is still noticed. A second start()
    // drops the old watcher and its connection here.
    m_registration = std::make_unique<QDBusServiceWatcher>(kServiceName, QDBusConnection::sessionBus(),
                                                           QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(m_registration.get(), &QDBusServiceWatcher::serviceRegistered, [this] { m_nameTaken = true; });
    if (!m_output.isOpen() && !m_output.open()) {
        return false;
    }
    // Append keeps what an earlier start() of this object collected, since the file stays open
    // between runs.
    m_process.setStandardOutputFile(m_output.fileName(), QIODevice::Append);
    m_process.setProcessEnvironment(m_environment);
    m_process.start(m_program, m_arguments);
    return m_process.waitForStarted(5000);
}

bool DaemonProcess::waitForName(int timeoutMs)
{
    const auto noticedOrEnded = [this] { return m_nameTaken || m_process.state() == QProcess::NotRunning; };
    if (!QTest::qWaitFor(noticedOrEnded, timeoutMs) || !m_nameTaken) {
        return false;
    }
    // The notice does not tell who took the name; comparing PIDs refuses another process that owns
    // it.
    return QDBusConnection::sessionBus().interface()->servicePid(kServiceName).value() == uint(m_process.processId());
}

bool DaemonProcess::waitForNameReleased(int timeoutMs)
{
    // Without the leading "::" this member would call itself without end.
    return ::waitForNameReleased(timeoutMs);
}

void DaemonProcess::sendSignal(int signalNumber)
{
    ::kill(pid_t(m_process.processId()), signalNumber);
}

bool DaemonProcess::waitForExit(int timeoutMs)
{
    // waitForFinished() gives false for a child that has already ended, so that case is answered
    // first.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

int DaemonProcess::exitCode() const
{
    return m_process.exitCode();
}

bool DaemonProcess::crashed() const
{
    return m_process.exitStatus() == QProcess::CrashExit;
}

qint64 DaemonProcess::pid() const
{
    return m_process.processId();
}

QString DaemonProcess::log() const
{
    // A handle of its own reads from the start of the file, whatever the position of m_output.
    QFile output(m_output.fileName());
    return output.open(QIODevice::ReadOnly) ? QString::fromUtf8(output.readAll()) : QString();
}

int DaemonProcess::waitForPairedPort(int timeoutMs)
{
    const auto ready = [this] { return log().contains(QStringLiteral("ready\n")); };
    // The child's end also stops the wait, and the last ready() decides: a child that printed the
    // line and then ended still counts.
    if (!QTest::qWaitFor([this, &ready] { return ready() || !isRunning(); }, timeoutMs) || !ready()) {
        return 0;
    }
    const QRegularExpressionMatch portLine = QRegularExpression(QStringLiteral("port (\\d+)\n")).match(log());
    return portLine.hasMatch() ? portLine.captured(1).toInt() : 0;
}

int DaemonProcess::stopAndCountOpenBatches(int timeoutMs)
{
    sendSignal(SIGTERM);
    if (!waitForExit(timeoutMs)) {
        return -1;
    }
    // Read only after the exit, when the output is complete: "open batches 2" gives 2. As 0 is a
    // real count, a missing line gives -1.
    const QRegularExpressionMatch open = QRegularExpression(QStringLiteral("open batches (\\d+)")).match(log());
    return open.hasMatch() ? open.captured(1).toInt() : -1;
}

bool daemonCaughtUp(int timeoutMs)
{
    QDBusInterface daemon(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                          QStringLiteral("com.vorlen.daemon.fileservice"));
    daemon.setTimeout(timeoutMs);
    // The history itself is dropped; an error or a timeout is no ReplyMessage and gives false.
    return daemon.call(QStringLiteral("transferHistory"), qulonglong(0)).type() == QDBusMessage::ReplyMessage;
}

QStringList pairedDaemonUploads(const QString& log)
{
    QStringList names;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("phone POST /uploadfile (\\S+)")).globalMatch(log);
    while (it.hasNext()) {
        names.append(it.next().captured(1));
    }
    names.sort();
    return names;
}

QStringList fileNamesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    // entryList() ignores case by default and sort() does not: "B" now comes before "a", the same
    // order as in pairedDaemonUploads().
    names.sort();
    return names;
}
