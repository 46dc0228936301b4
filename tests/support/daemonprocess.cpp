// DaemonProcess: child process control and bus-name wait.
#include "daemonprocess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

#include <csignal>

namespace {

const QString kServiceName = QStringLiteral("com.vorlen.daemon");

// Waits until the name is owned (registered true) or free, or until the child ends or time runs out.
bool waitForNameState(QProcess& process, bool registered, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusServiceWatcher watcher(kServiceName, bus,
                                registered ? QDBusServiceWatcher::WatchForRegistration
                                           : QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    if (registered) {
        QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                         &QEventLoop::quit);
    }
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (bus.interface()->isServiceRegistered(kServiceName) != registered) {
        loop.exec();
    }
    return bus.interface()->isServiceRegistered(kServiceName) == registered;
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

void DaemonProcess::setSettingsFile(const QString& path)
{
    m_environment.insert(QStringLiteral("PAIRDESK_DAEMON_CONFIG"), path);
}

bool DaemonProcess::start()
{
    m_process.setProcessEnvironment(m_environment);
    m_process.start(m_program, m_arguments);
    return m_process.waitForStarted(5000);
}

bool DaemonProcess::waitForName(int timeoutMs)
{
    if (!waitForNameState(m_process, true, timeoutMs)) {
        return false;
    }
    return QDBusConnection::sessionBus().interface()->servicePid(kServiceName).value() == uint(m_process.processId());
}

bool DaemonProcess::waitForNameReleased(int timeoutMs)
{
    return waitForNameState(m_process, false, timeoutMs);
}

void DaemonProcess::sendSignal(int signalNumber)
{
    ::kill(pid_t(m_process.processId()), signalNumber);
}

bool DaemonProcess::waitForExit(int timeoutMs)
{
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

QString DaemonProcess::log()
{
    m_log += QString::fromUtf8(m_process.readAll());
    return m_log;
}
