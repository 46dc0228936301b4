// fake-daemon: stands in for pairdesk-daemon on the session bus in the plug-ins' tests.
// Usage: fake-daemon [--record calls.jsonl] [--silent member]...
#include "daemoninterface.h"
#include "fakecontrol.h"
#include "fakefileservice.h"
#include "transferresult.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

#include <cstdio>

// Sets up the fake daemon and runs it in the event loop. The options are applied to the
// FakeFileService before anything is on the bus, so the first call already meets them. FakeControl
// is created after the service it points to and is therefore destroyed before it, and it shares
// the bus connection that takes the daemon's name. A record file that cannot be opened or a failed
// registration ends the program with 1.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    registerTransferResultType();

    QCommandLineParser parser;
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Writes each call that arrives as one JSON line."),
                                          QStringLiteral("file"));
    parser.addOption(recordOption);
    const QCommandLineOption silentOption(QStringLiteral("silent"),
                                          QStringLiteral("Never answers the member (repeatable), as setSilent does."),
                                          QStringLiteral("member"));
    parser.addOption(silentOption);
    parser.addHelpOption();
    parser.process(app);

    FakeFileService service(parser.value(recordOption));
    // Without --record the path is empty and this succeeds without opening a file.
    if (!service.openRecord()) {
        std::fprintf(stderr, "fake-daemon: cannot write %s\n", qPrintable(parser.value(recordOption)));
        return 1;
    }
    // Each occurrence of the option adds one member: "--silent openFile --silent interrupt"
    // silences both.
    for (const QString& member : parser.values(silentOption)) {
        service.setSilent(member);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeControl control(&service, bus);
    // Everything is served before the name appears, so a caller that sees the name finds both objects.
    if (!bus.registerVirtualObject(QLatin1String(DaemonInterface::kPath), &service) ||
        !bus.registerObject(QStringLiteral("/fake"), &control, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QLatin1String(DaemonInterface::kService))) {
        std::fprintf(stderr, "fake-daemon: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // Calls are delivered and delayed replies are sent from this loop.
    return app.exec();
}
