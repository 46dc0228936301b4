// The daemon's process: translator, log appenders, bus name, central object, event loop.
#include "daemonmain.h"

#include "buslosswatch.h"
#include "daemonapplication.h"
#include "discovery/mdnsscansettings.h"
#include "rofileservice.h"
#include "terminationsignals.h"
#include "utils/buscalls.h"
#include "utils/daemonsettings.h"
#include "utils/logtext.h"
#include "utils/throttledlog.h"
#include "zarn/core/yvlogmanager.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <sys/resource.h>

namespace {

constexpr int kBusFailureStatus = 255;
const QString kServiceName = QStringLiteral("com.vorlen.daemon");
const QString kObjectPath = QStringLiteral("/daemon/fileservice");

// Every library the daemon's sockets go through waits with poll, so descriptors past 1,024 are safe: take all the
// system allows, so that hosts holding connections open cannot use up the descriptors the phone's requests need.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A blocking bus call made after the connection was lost, before the event loop ends, makes the bus library abort
// by default; with its checks not fatal the call fails like any other.
void keepBusChecksNonFatal()
{
    if (!qEnvironmentVariableIsSet("DBUS_FATAL_WARNINGS")) {
        qputenv("DBUS_FATAL_WARNINGS", "0");
    }
}

// The single-instance guard: false, with the bus's reason logged, when the name is not ours.
bool claimServiceName(const QDBusConnection& bus)
{
    constexpr uint kPrimaryOwner = 1;
    const QDBusMessage reply = requestBusName(bus, kServiceName);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(daemonLog).noquote() << reply.errorMessage();
        return false;
    }
    if (reply.arguments().first().toUInt() != kPrimaryOwner) {
        qInfo().noquote() << kServiceName << "is owned by another connection";
        return false;
    }
    return true;
}

int serve(RoFileService& service, const BusLossWatch& busLoss)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(kObjectPath, &service,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        qCWarning(daemonLog) << "registerObject error";
        return kBusFailureStatus;
    }
    if (busLoss.lost()) {
        bus.unregisterObject(kObjectPath);
        return kBusFailureStatus;
    }
    const int code = QCoreApplication::exec();
    bus.unregisterObject(kObjectPath);
    return code;
}

} // namespace

void installDaemonTranslation(QTranslator& translator)
{
    // The system's language, or its language without the country ("en" for en_US).
    if (translator.load(QLocale::system(), QStringLiteral("pairdesk-daemon"), QStringLiteral("_"),
                        DaemonSettings::instance().translationsDir())) {
        const bool installed = QCoreApplication::installTranslator(&translator);
        qInfo().noquote() << "installTranslator(&translator)" << (installed ? "true" : "false");
    }
}

void prepareDaemonProcess()
{
    raiseDescriptorLimit();
    keepBusChecksNonFatal();
}

int runDaemon(int argc, char** argv)
{
    prepareDaemonProcess();
    registerDaemonRecordTypes();
    std::unique_ptr<QApplication> ownApplication;
    if (!QCoreApplication::instance()) {
        ownApplication.reset(new DaemonApplication(argc, argv));
    }
    QApplication::setQuitOnLastWindowClosed(false);
    installMdnsScanSettings();

    QTranslator translator;
    installDaemonTranslation(translator);
    Zarn::Core::YvLogManager::registerConsoleAppender();
    Zarn::Core::YvLogManager::registerFileAppender();
    // Ends after the service's threads, writing the counts of lines they held back.
    const ThrottledLog::Flusher heldBackLines;
    TerminationSignals signalsToQuit;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(daemonLog).noquote() << bus.lastError().message();
        return kBusFailureStatus;
    }
    // Watched from here: the bus may go while the name is claimed or the service starts.
    const BusLossWatch busLoss(bus, kBusFailureStatus);
    const bool claimed = claimServiceName(bus);
    if (busLoss.lost() || !claimed) {
        return kBusFailureStatus;
    }

    int code = kBusFailureStatus;
    {
        RoFileService service;
        service.init();
        code = serve(service, busLoss);
        service.shutdown();
    }
    releaseBusName(bus, kServiceName);
    QCoreApplication::removeTranslator(&translator);
    return code;
}
