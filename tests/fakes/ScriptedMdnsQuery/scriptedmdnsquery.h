// ScriptedMdnsQuery: answers the mDNS queries of the daemon's searches from a script instead of the network.
#pragma once

#include "discovery/mdnsquerysource.h"

#include <QList>
#include <QMutex>
#include <QString>

// One device in an answer: what its A, SRV and TXT records would say.
struct ScriptedDevice
{
    QString ip;
    quint16 port = 0;
    QString hostId;
    QString pv = QStringLiteral("13");
    QString onlyUid;
    QString userName;
    QString devName;
    QString devType = QStringLiteral("pc_nexo");
};

// Handed to RoFileService or FastTransManager in place of the network's query.
class ScriptedMdnsQuery : public MdnsQuerySource
{
public:
    ScriptedMdnsQuery() = default;
    ScriptedMdnsQuery(const ScriptedMdnsQuery&) = delete;
    ScriptedMdnsQuery& operator=(const ScriptedMdnsQuery&) = delete;

    MdnsDeviceList query(const char* serviceName, int timeoutMs, const TransportStop& stop) override;

    // The answers of the next queries, one per query; the last one answers every later query. Empty: nobody answers.
    void setAnswers(const QList<QList<ScriptedDevice>>& answers);
    // Shortcut for one answer to every query.
    void setDevices(const QList<ScriptedDevice>& devices) { setAnswers({devices}); }
    // How long each query takes unless the stop comes, as a network query lasts its time-out; 0 by default.
    void setAnswerDelayMs(int ms);
    // Queries asked since the script was last set.
    int queryCount() const;

private:
    QList<ScriptedDevice> nextAnswer(const TransportStop& stop);

    mutable QMutex m_mutex; // covers m_answers, m_queries and m_delayMs
    QList<QList<ScriptedDevice>> m_answers;
    int m_queries = 0;
    int m_delayMs = 0;
};
