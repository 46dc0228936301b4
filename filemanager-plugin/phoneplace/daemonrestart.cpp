// DaemonRestart: the worker thread, the pause and the count of attempts.
#include "daemonrestart.h"

#include "clientlog.h"
#include "clientsettings.h"
#include "daemonowner.h"

#include <QDebug>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {
const QString kDaemonProgram = QStringLiteral("pairdesk-daemon");
} // namespace

DaemonRestart::DaemonRestart(QObject* parent) : QObject(parent), m_stopFd(eventfd(0, EFD_CLOEXEC))
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &DaemonRestart::retry);
}

DaemonRestart::~DaemonRestart()
{
    if (m_stopFd >= 0) {
        const quint64 one = 1;
        if (write(m_stopFd, &one, sizeof one) < 0) {
            qWarning() << "DaemonRestart: cannot wake the worker";
        }
    }
    joinWorker();
    if (m_stopFd >= 0) {
        close(m_stopFd);
    }
}

void DaemonRestart::joinWorker()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void DaemonRestart::reset()
{
    m_failures = 0;
    m_pause.stop();
}

void DaemonRestart::requestFailed()
{
    const ClientSettings& settings = ClientSettings::instance();
    ++m_failures;
    if (m_failures >= settings.daemonRestartAttempts()) {
        qCWarning(clientLog) << "daemon restart: no answer after" << m_failures << "requests";
        m_pause.stop();
        emit gaveUp();
        return;
    }
    if (m_busy) {
        return; // the running restart asks for the next request
    }
    m_busy = true;
    joinWorker();
    const int waitMs = settings.daemonRestartWaitMs();
    const QString service = settings.daemonService();
    const int stopFd = m_stopFd;
    m_worker = std::thread([this, service, waitMs, stopFd] {
        endServiceOwner(service, kDaemonProgram, waitMs, stopFd);
        // Dropped when the object is destroyed first: the destructor joins this thread before that.
        QMetaObject::invokeMethod(this, &DaemonRestart::ownerHandled, Qt::QueuedConnection);
    });
}

void DaemonRestart::ownerHandled()
{
    m_busy = false;
    joinWorker();
    // A reset since the restart began, with no failure after it: nothing to ask again.
    if (m_failures == 0) {
        return;
    }
    m_pause.start(ClientSettings::instance().daemonRestartDelayMs() << (m_failures - 1));
}
