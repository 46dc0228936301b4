// ServedFileService: the recorded daemon object, its bus export and the caller's connection.
#include "servedfileservice.h"

#include "fixturefiles.h"
#include "rofileservicetestaccess.h"
#include "utils/daemonsettings.h"

#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QSignalSpy>

namespace {
// Runs a RoFileService in the test process, exports it on the session bus and calls it through a
// second connection. The constructor puts in a recording monitor and transport services that run
// no job, then initialises and registers the service. Jobs handed out and transfer results are
// appended to one events list, which keeps their relative order; tasks and results later split it
// by instance number.
const QString kObjectPath = QStringLiteral("/daemon/fileservice");
} // namespace

void ServedFileService::loadSettings()
{
    registerDaemonRecordTypes();
    DaemonSettings::load(writeDaemonSettings(loopbackDaemonIni()));
}

ServedFileService::ServedFileService()
    : m_monitor(new RecordingFileMonitor),
      m_caller(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("served-file-service-caller")))
{
    // Both replacements must come before init. The service owns the monitor from here on, so
    // m_monitor is never deleted in this class.
    RoFileServiceTestAccess::replaceFileMonitor(m_service, m_monitor);
    RoFileServiceTestAccess::replaceTransServices(m_service, [this](int instance, TransportServices& services) {
        // Returns 0 without doing any work; the job itself is recorded by handedOut.
        services.runTask = [](const FileTask&) { return 0; };
        services.handedOut = [this, instance](const FileTask& task, bool queued) {
            Event event;
            event.instance = instance;
            event.task = task;
            event.queued = queued;
            events.append(event);
        };
    });
    // Connected before init, so results sent during it are recorded too. The events list is
    // declared before m_service and so outlives it.
    QObject::connect(&m_service, &RoFileService::sigTransferResult,
                     [this](const TransferResult& result, qulonglong context) {
                         Event event;
                         event.result = result;
                         event.context = context;
                         events.append(event);
                     });
    m_service.init();
    // Registered last, so no bus call reaches a service that is not yet initialised.
    QDBusConnection::sessionBus().registerObject(kObjectPath, &m_service,
                                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
}

ServedFileService::~ServedFileService()
{
    // Taken off the bus first, so that no new call arrives during the shutdown.
    QDBusConnection::sessionBus().unregisterObject(kObjectPath);
    m_service.shutdown();
    QDBusConnection::disconnectFromBus(m_caller.name());
}

RoTransService& ServedFileService::transport(int instance)
{
    // Instance 1 is index 0. A number outside 1 to 3 makes at throw instead of reading past the
    // array.
    return *RoFileServiceTestAccess::transServices(m_service).at(size_t(instance - 1));
}

void ServedFileService::setMatched(bool matched)
{
    RoFileServiceTestAccess::setStatus(m_service,
                                       matched ? TransServiceHost::StatusMatched : TransServiceHost::StatusWaiting);
}

QDBusMessage ServedFileService::call(const QString& method, const QVariantList& arguments)
{
    // Addressed by the connection's unique name, so the service needs no registered bus name.
    QDBusMessage message = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), kObjectPath,
                                                          QStringLiteral("com.vorlen.daemon.fileservice"), method);
    message.setArguments(arguments);
    // Asynchronous because the service answers in this same process: a blocking call would stop
    // the event loop that has to run its slot.
    QDBusPendingCallWatcher watcher(m_caller.asyncCall(message, 5000));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished()) {
        // Runs the event loop meanwhile. It waits longer than the call's 5000 ms, so a call
        // without an answer ends with its timeout error before this wait gives up.
        finished.wait(6000);
    }
    return watcher.reply();
}

QList<ServedFileService::Event> ServedFileService::tasks() const
{
    QList<Event> found;
    for (const Event& event : events) {
        // Result events leave instance at its default 0, which is what tells the two kinds apart.
        if (event.instance != 0) {
            found.append(event);
        }
    }
    return found;
}

QList<ServedFileService::Event> ServedFileService::results() const
{
    QList<Event> found;
    for (const Event& event : events) {
        if (event.instance == 0) {
            found.append(event);
        }
    }
    return found;
}

QStringList ServedFileService::resultCodes() const
{
    QStringList codes;
    for (const Event& event : results()) {
        codes.append(event.result.code);
    }
    return codes;
}
