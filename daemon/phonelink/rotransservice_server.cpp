// RoTransService: binding the HTTPS server, its accept loop, its stop and the rebind after the loop ended.
#include "rotransservice.h"

#include "phoneserver.h"
#include "rolistenthread.h"
#include "utils/daemonsettings.h"
#include "utils/processvalues.h"

#include <QDebug>

bool RoTransService::bindServer()
{
    setServicePort(m_port);
    return m_server->is_valid() &&
           m_server->bindTo(DaemonSettings::instance().phoneServerAddress().toStdString(), m_port);
}

void RoTransService::listen()
{
    m_server->serve();
}

void RoTransService::stopServer()
{
    m_server->closeListener();
}

bool RoTransService::isListening() const
{
    return m_listenThread->isRunning();
}

void RoTransService::stopListen()
{
    if (m_port == 0) {
        return;
    }
    if (m_listenThread->isRunning()) {
        m_listenThread->stop();
    } else if (m_keepListening) {
        // The last rebind failed: try again now rather than stay down for good.
        m_listenThread->start(QThread::InheritPriority);
    }
}

void RoTransService::restartListener()
{
    qInfo() << "http thread stop";
    if (m_keepListening) {
        m_listenThread->start(QThread::InheritPriority);
    }
}
