// Random texts, task ids and the service port draw.
#include "randomids.h"

#include "timestampsequence.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAlphabetSize = 62;
constexpr int kLowestPort = 1024;
constexpr int kPortLimit = 65536;
constexpr int kN2nEdgePort = 20000;
} // namespace

int randomString(QString& out, quint8 n)
{
    out.clear();
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        out.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(kAlphabetSize)]));
    }
    return 0;
}

namespace {
// Task ids: a batch of many files takes one a millisecond ahead of the clock.
TimestampSequence& taskIds()
{
    static TimestampSequence sequence(&QDateTime::currentMSecsSinceEpoch);
    return sequence;
}
} // namespace

quint64 uniqueTimestampMs()
{
    return taskIds().next();
}

void continueTaskIdsAfter(quint64 id)
{
    taskIds().continueAfter(id);
}

int drawServicePort(const PortDraw& draw)
{
    for (;;) {
        const int port =
            draw ? draw(kLowestPort, kPortLimit) : int(QRandomGenerator::system()->bounded(kLowestPort, kPortLimit));
        if (port >= kLowestPort && port < kPortLimit && port != kN2nEdgePort) {
            return port;
        }
    }
}
