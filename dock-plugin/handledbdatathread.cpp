// HandleDBDataThread: runs PairdeskWidget::doDBWork until the applet stops it.
#include "handledbdatathread.h"

#include "pairdeskwidget.h"

HandleDBDataThread::HandleDBDataThread(QObject* parent)
    : QThread(parent), m_owner(qobject_cast<PairdeskWidget*>(parent))
{
}

void HandleDBDataThread::stop()
{
    if (m_owner) {
        m_owner->requestRecordStop();
    }
}

void HandleDBDataThread::run()
{
    if (m_owner) {
        m_owner->doDBWork();
    }
}
