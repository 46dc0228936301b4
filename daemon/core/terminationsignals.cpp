// Self-pipe for termination signals: the handler only writes one byte.
#include "terminationsignals.h"

#include "utils/logtext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns a termination signal into a quit of the event loop: the handler writes a byte to a pipe,
// and a notifier on the read end reacts inside the loop, where Qt may be called. The pipe sits at
// file scope because a signal handler receives no object, so one instance at a time can own it.
// Handlers are installed last and removed first, so none runs without its pipe.
int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(pipeFds[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // Non-blocking ends keep the handler from hanging on a full pipe and let the draining loop end
    // once the pipe is empty.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(daemonLog) << "signal pipe error";
        return;
    }
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        char byte;
        while (read(pipeFds[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals) {
        sigaction(signalNumber, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier) {
        return;
    }
    for (int signalNumber : kSignals) {
        signal(signalNumber, SIG_DFL);
    }
    delete m_notifier;
    close(pipeFds[0]);
    close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}
