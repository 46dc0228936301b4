// DaemonSessionWatch: the daemon's status broadcasts and session ends, heard for the whole process.
#include "daemonsessionwatch.h"

#include "clientsettings.h"
#include "daemonwatch.h"
#include "verudadovuzuzdbusinterface.h"
#include "yvfmphoneview.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace {

// Turns the daemon's D-Bus signals into writes of one static flag of YvfmPhoneView. start() makes
// the single watch, whose constructor subscribes to three events: a status broadcast, an interrupt
// and the daemon leaving. They share no other state, so the last event heard decides the flag.
constexpr int kConnected = 4;

} // namespace

void DaemonSessionWatch::start()
{
    // The function-local static makes later calls do nothing. QCoreApplication must exist before
    // the first call, or the watch gets a null parent and no owner.
    static const DaemonSessionWatch* const watch = new DaemonSessionWatch(QCoreApplication::instance());
    Q_UNUSED(watch)
}

DaemonSessionWatch::DaemonSessionWatch(QObject* parent) : QObject(parent)
{
    m_dbusInterface =
        new VerudaDovuzuzDBUSInterface(ClientSettings::instance().daemonService(),
                                       QStringLiteral("/daemon/fileservice"), QDBusConnection::sessionBus(), this);
    // Slots are matched by this text at run time, so a changed parameter list must be changed here
    // too.
    m_dbusInterface->listenSignal(QStringLiteral("sigCurrentStatus"), this,
                                  SLOT(currentStatusCallback(int, QString, QString, qulonglong)));
    m_dbusInterface->listenSignal(QStringLiteral("SigInterrupt"), this,
                                  SLOT(disconnectCallback(int, QString, qulonglong)));
    connect(new DaemonWatch(*m_dbusInterface, this), &DaemonWatch::left, this,
            [] { YvfmPhoneView::setloadPluginMenuStatus(false); });
}

// Whatever context it answers: the daemon has a phone or it has none.
void DaemonSessionWatch::currentStatusCallback(int status, const QString&, const QString&, qulonglong)
{
    YvfmPhoneView::setloadPluginMenuStatus(status == kConnected);
}

void DaemonSessionWatch::disconnectCallback(int, const QString&, qulonglong)
{
    YvfmPhoneView::setloadPluginMenuStatus(false);
}
