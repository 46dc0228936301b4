// ScriptedMdnsQuery: builds the record list that mdnsQuery returns, head first, from the script.
#include "scriptedmdnsquery.h"

#include "utils/transportstop.h"

#include <cstring>
#include <new>

namespace {

// Turns the next scripted answer into the linked records that a real query would return.
// nextAnswer picks the answer by the number of queries so far and waits out the delay, then query
// appends one record per device behind an empty head.
void copyText(char* target, size_t size, const QString& text)
{
    // The limit is in UTF-8 bytes and not in characters: a field of 16 bytes takes at most 15.
    const QByteArray bytes = text.toUtf8().left(int(size) - 1);
    // Writes no terminating zero, so the end of the text depends on what newMdnsDevice left in the
    // field.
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

MdnsDeviceList ScriptedMdnsQuery::query(const char*, int, const TransportStop& stop)
{
    // The head carries no device, so an empty answer still gives a list of one record.
    MdnsDeviceList list(newRecord());
    MdnsDevice* last = list.head();
    for (const ScriptedDevice& device : nextAnswer(stop)) {
        // Linked before it is filled, so a later newRecord that throws leaves no record outside
        // the list.
        last->next = newRecord();
        last = last->next;
        copyText(last->ip, sizeof(last->ip), device.ip);
        copyText(last->senderAddress, sizeof(last->senderAddress), device.ip);
        copyText(last->hostid, sizeof(last->hostid), device.hostId);
        copyText(last->pv, sizeof(last->pv), device.pv);
        copyText(last->onlyuid, sizeof(last->onlyuid), device.onlyUid);
        copyText(last->username, sizeof(last->username), device.userName);
        copyText(last->devname, sizeof(last->devname), device.devName);
        copyText(last->devtype, sizeof(last->devtype), device.devType);
        last->port = device.port;
    }
    return list;
}

void ScriptedMdnsQuery::setAnswerDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_delayMs = ms;
}

void ScriptedMdnsQuery::setAnswers(const QList<QList<ScriptedDevice>>& answers)
{
    QMutexLocker lock(&m_mutex);
    m_answers = answers;
    // Starts the new script at its first answer.
    m_queries = 0;
}

int ScriptedMdnsQuery::queryCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_queries;
}

QList<ScriptedDevice> ScriptedMdnsQuery::nextAnswer(const TransportStop& stop)
{
    int delayMs = 0;
    QList<ScriptedDevice> answer;
    {
        QMutexLocker lock(&m_mutex);
        const int index = m_queries++;
        // With answers A and B, index 0 gives A, and 1, 2 and later give B. The empty case is
        // handled first because last() needs an element and is evaluated even when index is in
        // range.
        answer = m_answers.isEmpty() ? QList<ScriptedDevice>() : m_answers.value(index, m_answers.last());
        delayMs = m_delayMs;
    }
    // Waits without the lock, so the script can be changed and the count read meanwhile.
    stop.pause(std::chrono::milliseconds(delayMs));
    return answer;
}
