// FakeEdgeProcess: the child's standard output is split into lines, each one JSON object.
#include "fakeedgeprocess.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonDocument>

// Runs the fake edge as a child and turns its standard output into a growing list of JSON events.
// Each query first drains the pipe through readEvents(), so no signal or event loop is needed, and
// waiting means blocking on the pipe and counting again. Standard error is passed on to the test's
// own.
FakeEdgeProcess::FakeEdgeProcess(const QStringList& options) : m_options(options)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeEdgeProcess::~FakeEdgeProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString FakeEdgeProcess::programPath()
{
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) +
           QStringLiteral("/tests/fakes/fake_n2n_edge/fake_n2n_edge");
}

bool FakeEdgeProcess::start()
{
    // A loaded machine may take seconds to start a program.
    constexpr int kStartMs = 30000;
    m_process.start(programPath(), m_options);
    // A launched process may not listen yet, so its own "listening" event is awaited too.
    if (m_process.waitForStarted(kStartMs) && waitForEventsBlocking(QStringLiteral("listening"), 1, kStartMs)) {
        return true;
    }
    qWarning().noquote() << "fake edge did not listen:" << m_process.errorString()
                         << QJsonDocument(events().value(0)).toJson(QJsonDocument::Compact);
    return false;
}

QList<QJsonObject> FakeEdgeProcess::events(const QString& kind)
{
    readEvents();
    QList<QJsonObject> matching;
    for (const QJsonObject& event : qAsConst(m_events)) {
        if (kind.isEmpty() || event.value(QStringLiteral("event")).toString() == kind) {
            matching.append(event);
        }
    }
    return matching;
}

bool FakeEdgeProcess::waitForEventsBlocking(const QString& kind, int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (events(kind).size() < count) {
        // waitForReadyRead() fails on a timeout and also when the child ends; the recount below
        // still takes in output that came just before.
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            return events(kind).size() >= count;
        }
    }
    return true;
}

void FakeEdgeProcess::readEvents()
{
    // A read may stop in the middle of a line: after "{}\n{" one event is stored and "{" waits
    // here for the rest.
    m_partialLine += m_process.readAllStandardOutput();
    int end;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        m_events.append(QJsonDocument::fromJson(m_partialLine.left(end)).object());
        m_partialLine.remove(0, end + 1);
    }
}
