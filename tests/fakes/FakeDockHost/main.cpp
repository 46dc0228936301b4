// fake_dock_host: a dock as a program: loads the dock plug-in of a folder by its interface id, shows its items in
// a panel window and prints one line per event ("loaded <class>", "addItem <key>", "removeItem <key>", "ready").
// Runs until SIGINT or SIGTERM, then deletes the plug-in and unloads it; with --grab it writes a picture of the
// panel and ends at once.
#include "fakedockhost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// SIGINT and SIGTERM arrive as readable bytes, so that the event loop ends and the plug-in is unloaded.
int stopSignalDescriptor()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    return signalfd(-1, &mask, SFD_CLOEXEC);
}

QVariantMap storeOf(const QStringList& assignments)
{
    QVariantMap store;
    for (const QString& assignment : assignments) {
        const int equals = assignment.indexOf(QLatin1Char('='));
        if (equals > 0) {
            store.insert(assignment.left(equals), assignment.mid(equals + 1));
        }
    }
    return store;
}

} // namespace

int main(int argc, char** argv)
{
    const int stopDescriptor = stopSignalDescriptor();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption plugins(QStringLiteral("plugins"), QStringLiteral("Folder of dock plug-ins."),
                                     QStringLiteral("folder"));
    const QCommandLineOption store(QStringLiteral("store"),
                                   QStringLiteral("A stored value the plug-in finds (repeatable)."),
                                   QStringLiteral("key=value"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Height of the dock's items."),
                                    QStringLiteral("pixels"), QStringLiteral("40"));
    const QCommandLineOption grab(QStringLiteral("grab"), QStringLiteral("Writes the panel as a PNG and ends."),
                                  QStringLiteral("file"));
    parser.addOptions({plugins, store, height, grab});
    parser.process(app);

    FakeDockHost host(storeOf(parser.values(store)));
    host.setItemHeight(parser.value(height).toInt());
    host.onItemCall(say);
    if (!host.load(parser.value(plugins))) {
        std::fprintf(stderr, "fake_dock_host: no dock plug-in in %s\n", qPrintable(parser.value(plugins)));
        return 1;
    }
    say(QStringLiteral("loaded ") + host.metaData().value(QStringLiteral("className")).toString());
    host.init();
    host.panel()->show();

    QSocketNotifier stopNotifier(stopDescriptor, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info;
        if (read(stopDescriptor, &info, sizeof info) > 0) {
            app.quit();
        }
    });
    if (parser.isSet(grab)) {
        QTimer::singleShot(0, &app, [&] {
            const bool saved = host.panel()->grab().save(parser.value(grab));
            app.exit(saved ? 0 : 1);
        });
    }
    say(QStringLiteral("ready"));
    const int status = app.exec();
    host.unload();
    close(stopDescriptor);
    return status;
}
