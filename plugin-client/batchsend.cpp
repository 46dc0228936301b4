// BatchSend: the window of calls in flight, the waits for their answers, the last call to the daemon that took the
// others, and the early end of a stopped batch.
#include "batchsend.h"

#include "clientsettings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDebug>
#include <QUuid>

#include <algorithm>

namespace {

// How often a wait for answers looks at the stop flag.
constexpr int kStopLookMs = 10;
// The daemon's answer to a file of a batch that it dropped, and reported.
constexpr char kBatchDroppedError[] = "com.vorlen.daemon.Error.BatchDropped";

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

BatchSend::Outcome BatchSend::run()
{
    if (m_files.isEmpty()) {
        return Outcome::NotTaken;
    }
    m_look.start();
    const Outcome outcome = sendAllButTheLast() ? sendTheLast() : Outcome::NotTaken;
    if (outcome == Outcome::NotTaken && !m_stop) {
        handOnForItsReport();
    }
    return outcome;
}

bool BatchSend::sendAllButTheLast()
{
    const int window = std::max(1, ClientSettings::instance().batchCallsInFlight());
    const int earlier = m_files.size() - 1;
    int next = 0;
    while (next < earlier && !m_stop && !batchBroken()) {
        if (int(m_inFlight.size()) >= window) {
            waitForRoom(window - 1);
            continue;
        }
        call(*m_daemon, next, Role::Earlier);
        ++next;
    }
    waitUntil([this] { return m_inFlight.empty() || m_stop || batchBroken(); });
    if (m_otherTaker) {
        qInfo() << "PhoneUploads: the files of a batch went to two daemons: the first one ended";
    }
    return next == earlier && m_inFlight.empty() && !m_stop && !batchBroken();
}

// Without a stop the answer is awaited as long as the bus lets a call wait; from the stop on, uploads/stopMs.
BatchSend::Outcome BatchSend::sendTheLast()
{
    if (m_taker.isEmpty()) {
        call(*m_daemon, m_files.size() - 1, Role::Last);
    } else {
        VerudaDovuzuzDBUSInterface taker(m_taker, m_daemon->path(), m_daemon->connection());
        call(taker, m_files.size() - 1, Role::Last);
    }
    waitGivingAStopItsGrace([this] { return m_lastAnswer.has_value(); });
    if (!m_lastAnswer) {
        return Outcome::Unanswered;
    }
    if (!m_lastAnswer->isValid()) {
        return Outcome::Taken;
    }
    if (m_lastAnswer->type() != QDBusError::NoReply && m_lastAnswer->type() != QDBusError::Timeout) {
        return Outcome::NotTaken;
    }
    // A daemon that ended took its batch with it; one that is still there may yet read the call.
    const QString taker = m_taker.isEmpty() ? m_daemon->service() : m_taker;
    const QDBusReply<bool> there = m_daemon->connection().interface()->isServiceRegistered(taker);
    return there.isValid() && there.value() ? Outcome::Unanswered : Outcome::NotTaken;
}

// A daemon that ended took its part with it, and one started since may hold none: the daemon there now (the bus starts
// one if needed) is given the last file on the batch's own connection, which goes with this send, so that it drops the
// batch once the connection leaves, as it drops any batch left unfinished, and reports it. A daemon that holds a part
// already just adds the file to it.
void BatchSend::handOnForItsReport()
{
    if (m_droppedByDaemon) {
        return;
    }
    call(*m_daemon, m_files.size() - 1, Role::HandedOn);
    waitGivingAStopItsGrace([this] { return m_inFlight.empty(); });
}

void BatchSend::call(VerudaDovuzuzDBUSInterface& daemon, int index, Role role)
{
    const bool last = role == Role::Last;
    m_inFlight.push_back(
        {std::make_unique<QDBusPendingCallWatcher>(daemon.uploadBatchFile(m_uuid, m_files.at(index), 0, last)), role});
}

// A watcher's answer comes as an event of this thread, which ends a wait's round; it is counted here, outside the
// watcher's own signal, so that the watcher can go at once.
void BatchSend::collectAnswers()
{
    const auto answered = std::partition(m_inFlight.begin(), m_inFlight.end(),
                                         [](const Call& call) { return !call.watcher->isFinished(); });
    for (auto it = answered; it != m_inFlight.end(); ++it) {
        answerCame(*it->watcher, it->role);
    }
    m_inFlight.erase(answered, m_inFlight.end());
}

void BatchSend::answerCame(const QDBusPendingCallWatcher& watcher, Role role)
{
    if (role == Role::Last) {
        m_lastAnswer = watcher.error();
    }
    if (watcher.isError()) {
        m_droppedByDaemon = m_droppedByDaemon || watcher.error().name() == QLatin1String(kBatchDroppedError);
        qInfo().noquote() << "PhoneUploads: the daemon refused or did not answer a file of a batch:"
                          << watcher.error().message().left(256);
    }
    if (role == Role::HandedOn) {
        return;
    }
    if (watcher.isError()) {
        ++m_refused;
        return;
    }
    ++m_answered;
    const QString taker = watcher.reply().service();
    if (m_taker.isEmpty()) {
        m_taker = taker;
    } else if (taker != m_taker) {
        m_otherTaker = true;
    }
}

template <typename Done> void BatchSend::waitUntil(Done done)
{
    collectAnswers();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        collectAnswers();
    }
}

template <typename Done> void BatchSend::waitGivingAStopItsGrace(Done done)
{
    QDeadlineTimer stopDeadline(QDeadlineTimer::Forever);
    waitUntil([&done, &stopDeadline, this] {
        if (m_stop && stopDeadline.isForever()) {
            stopDeadline.setRemainingTime(ClientSettings::instance().uploadStopMs());
        }
        return done() || stopDeadline.hasExpired();
    });
}

void BatchSend::waitForRoom(int callsInFlight)
{
    waitUntil([this, callsInFlight] { return int(m_inFlight.size()) <= callsInFlight || m_stop || batchBroken(); });
}
