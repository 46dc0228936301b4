// RoFileService: account sign-in and control of the cloud session and the n2n tunnel.
#include "rofileservice.h"

#include "discovery/n2ncontrol.h"
#include "utils/daemonsettings.h"
#include "utils/processvalues.h"

#include <QTimer>

void RoFileService::setConnectionAuthority(int, int) {}

void RoFileService::userinfoChanged(const QDBusMessage&) {}

void RoFileService::mqttThreadErr() {}

void RoFileService::OnAuthorized(const QString&, const QString&) {}

void RoFileService::OnCancel() {}

void RoFileService::startN2n()
{
    startTunnel(n2nConfig(), false);
}

void RoFileService::stopN2n()
{
    n2nControl()->stopN2n();
}

N2NControl* RoFileService::n2nControl()
{
    if (!m_n2nControl) {
        m_n2nControl = N2NControl::instance();
    }
    return m_n2nControl;
}

void RoFileService::startTunnel(const N2nConfig& config, bool forPhone)
{
    N2NControl* control = n2nControl();
    control->setParameters(config.community.toUtf8().constData(), "nexo", config.supernodeIp.toUtf8().constData(),
                           config.supernodePort.toInt(), config.encryptKey.toUtf8().constData(),
                           config.virtualIp.toUtf8().constData(), config.uid.toUtf8().constData(),
                           config.gid.toUtf8().constData());
    const bool sent = control->startN2n() == 1;
    if (!forPhone) {
        return;
    }
    if (m_phoneTunnelHeld && !sent) {
        // Only counted: the session already holds its reference.
        control->stopN2n();
    }
    m_phoneTunnelHeld = true;
}

void RoFileService::stopPhoneTunnel()
{
    if (!m_phoneTunnelHeld) {
        return;
    }
    // The reference is taken now, so a phone that sets its tunnel up again meanwhile keeps its own.
    m_phoneTunnelHeld = false;
    QTimer::singleShot(DaemonSettings::instance().phoneTunnelStopDelayMs(), this, [this] { stopN2n(); });
}
