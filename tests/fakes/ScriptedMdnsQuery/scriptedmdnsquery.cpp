// ScriptedMdnsQuery: builds the record list that mdnsQuery returns, head first, from the script.
#include "scriptedmdnsquery.h"

#include "discovery/mdnsquery.h"

#include <cstring>
#include <new>

namespace {

void copyText(char* target, size_t size, const QString& text)
{
    const QByteArray bytes = text.toUtf8().left(int(size) - 1);
    memcpy(target, bytes.constData(), size_t(bytes.size()));
}

MdnsDevice* newRecord()
{
    MdnsDevice* record = newMdnsDevice();
    if (!record) {
        throw std::bad_alloc();
    }
    return record;
}

} // namespace

ScriptedMdnsQuery::ScriptedMdnsQuery()
{
    setMdnsQueryHook([this](const char*, int) {
        MdnsDeviceList list(newRecord());
        MdnsDevice* last = list.head();
        for (const ScriptedDevice& device : nextAnswer()) {
            last->next = newRecord();
            last = last->next;
            copyText(last->ip, sizeof(last->ip), device.ip);
            copyText(last->senderAddress, sizeof(last->senderAddress), device.ip);
            copyText(last->hostid, sizeof(last->hostid), device.hostId);
            copyText(last->pv, sizeof(last->pv), QStringLiteral("13"));
            last->port = device.port;
        }
        return list.release();
    });
}

ScriptedMdnsQuery::~ScriptedMdnsQuery()
{
    setMdnsQueryHook({});
}

void ScriptedMdnsQuery::setAnswers(const QList<QList<ScriptedDevice>>& answers)
{
    QMutexLocker lock(&m_mutex);
    m_answers = answers;
    m_queries = 0;
}

int ScriptedMdnsQuery::queryCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_queries;
}

QList<ScriptedDevice> ScriptedMdnsQuery::nextAnswer()
{
    QMutexLocker lock(&m_mutex);
    const int index = m_queries++;
    return m_answers.isEmpty() ? QList<ScriptedDevice>() : m_answers.value(index, m_answers.last());
}
