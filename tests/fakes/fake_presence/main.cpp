// fake_presence: the account's presence service as a program: lists the desktops that logged in to each other and
// sends each its supernode message after its login. Prints "ready" once subscribed and runs until SIGINT or SIGTERM.
#include "scriptedpresence.h"
#include "fakeprogram.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    fakeprogram::blockStopSignals();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption broker(QStringLiteral("broker"), QStringLiteral("The broker's plain listener."),
                                    QStringLiteral("address"), QStringLiteral("tcp://127.0.0.1:1883"));
    const QCommandLineOption supernode(QStringLiteral("supernode"), QStringLiteral("The supernode's address."),
                                       QStringLiteral("ip:port"));
    const QCommandLineOption desktop(QStringLiteral("desktop"),
                                     QStringLiteral("A desktop's address inside the tunnel (repeatable)."),
                                     QStringLiteral("id=ip"));
    parser.addOptions({broker, supernode, desktop});
    parser.process(app);

    ScriptedPresence presence(parser.value(broker));
    const QString node = parser.value(supernode);
    presence.setSupernode({node.section(QLatin1Char(':'), 0, 0), node.section(QLatin1Char(':'), 1), QString()});
    for (const QString& entry : parser.values(desktop)) {
        presence.setTunnelAddress(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }
    if (!presence.start()) {
        fprintf(stderr, "fake_presence: the broker at %s did not answer\n", qPrintable(parser.value(broker)));
        return 1;
    }
    fakeprogram::serveUntilStopped("ready");
    return 0;
}
