// BatchSend: the window of calls in flight, the waits for their answers and the early end of a stopped batch.
#include "batchsend.h"

#include "clientsettings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QDebug>
#include <QUuid>

#include <algorithm>

namespace {

// How often a wait for answers looks at the stop flag.
constexpr int kStopLookMs = 10;

} // namespace

BatchSend::BatchSend(const QStringList& files, const std::atomic<bool>& stop)
    : m_files(files), m_stop(stop), m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_connectionName(QStringLiteral("pairdesk-batch-") + m_uuid)
{
    m_daemon.emplace(ClientSettings::instance().daemonService(), QStringLiteral("/daemon/fileservice"),
                     QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName));
    m_look.setInterval(kStopLookMs);
}

// The daemon sees the connection leave: a batch it has not closed is dropped.
BatchSend::~BatchSend()
{
    m_inFlight.clear();
    m_daemon.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool BatchSend::run()
{
    const int window = std::max(1, ClientSettings::instance().batchCallsInFlight());
    m_look.start();
    int next = 0;
    while (next < m_files.size() && !m_stop && m_refused == 0) {
        if (int(m_inFlight.size()) >= window) {
            waitForRoom(window - 1);
            continue;
        }
        call(next, next == m_files.size() - 1);
        ++next;
    }
    if (next < m_files.size()) {
        return false;
    }
    waitForEveryAnswer();
    return m_lastTaken.value_or(false);
}

void BatchSend::call(int index, bool last)
{
    m_inFlight.push_back(
        {std::make_unique<QDBusPendingCallWatcher>(m_daemon->uploadBatchFile(m_uuid, m_files.at(index), 0, last)),
         last});
}

// A watcher's answer comes as an event of this thread, which ends a wait's round; it is counted here, outside the
// watcher's own signal, so that the watcher can go at once.
void BatchSend::collectAnswers()
{
    const auto answered = std::partition(m_inFlight.begin(), m_inFlight.end(),
                                         [](const Call& call) { return !call.watcher->isFinished(); });
    for (auto it = answered; it != m_inFlight.end(); ++it) {
        const bool taken = !it->watcher->isError();
        if (taken) {
            ++m_answered;
        } else {
            ++m_refused;
            qInfo().noquote() << "PhoneUploads: the daemon refused a file of a batch:"
                              << it->watcher->error().message().left(256);
        }
        if (it->last) {
            m_lastTaken = taken;
        }
    }
    m_inFlight.erase(answered, m_inFlight.end());
}

template <typename Done> void BatchSend::waitUntil(Done done)
{
    collectAnswers();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        collectAnswers();
    }
}

void BatchSend::waitForRoom(int callsInFlight)
{
    waitUntil([this, callsInFlight] { return int(m_inFlight.size()) <= callsInFlight || m_stop; });
}

// Without a stop the answers are awaited as long as the bus lets a call wait; from the stop on, uploads/stopMs.
void BatchSend::waitForEveryAnswer()
{
    QDeadlineTimer stopDeadline(QDeadlineTimer::Forever);
    waitUntil([this, &stopDeadline] {
        if (m_stop && stopDeadline.isForever()) {
            stopDeadline.setRemainingTime(ClientSettings::instance().uploadStopMs());
        }
        return m_inFlight.empty() || stopDeadline.hasExpired();
    });
}
