// DBusService: registration on the session bus and its one method.
#include "dbusservice.h"

#include "taskfactory.h"
#include "utils/logtext.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>

namespace {

// Puts an object on the session bus and turns calls to its slot into tasks. The constructor claims
// the service name first and exports the object second; the registered flag turns true only when
// both worked, and the destructor withdraws the object only then. A call merely passes the host id
// and path to the task factory.
const QString kServiceName = QStringLiteral("com.vorlen.daemon");
const QString kObjectPath = QStringLiteral("/daemon/fileservice2");

} // namespace

DBusService::DBusService(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerService(kServiceName)) {
        qCWarning(daemonLog).noquote() << bus.lastError().message();
        return;
    }
    // Exporting all slots is what makes fastTransRequest callable over the bus.
    if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        qCWarning(daemonLog) << "registerObject error";
        qCWarning(daemonLog).noquote() << bus.lastError().message();
        return;
    }
    m_registered = true;
}

DBusService::~DBusService()
{
    if (m_registered) {
        QDBusConnection::sessionBus().unregisterObject(kObjectPath);
    }
}

void DBusService::fastTransRequest(const QString& devHostId, const QString& filePath)
{
    TaskFactory::instance()->createTask(QStringLiteral("fastTransCommit"), {{QStringLiteral("devHostId"), devHostId},
                                                                            {QStringLiteral("filePath"), filePath}});
}
