// HandleDBDataThread: the applet's table and the rows of earlier runs first, then the applet's queue.
#include "handledbdatathread.h"

#include "pairdeskwidget.h"

HandleDBDataThread::HandleDBDataThread(QObject* parent)
    : RecordWriter(parent, StopBound::EveryWait), m_owner(qobject_cast<PairdeskWidget*>(parent))
{
}

void HandleDBDataThread::prepare()
{
    if (m_owner) {
        m_owner->prepareRecordTable();
        m_owner->settleEarlierRuns(*this);
    }
}
