// fake_n2n_edge: a stand-in of the local n2n edge service for tests run inside a network namespace.
#include "fakeedge.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// Reads the command line into EdgeOptions, starts a FakeEdge with them and hands control to the Qt
// event loop. The application object comes first because the parser's process() and the sockets
// and timer of FakeEdge depend on it. A failed listen() ends the program with 1 before the loop
// starts, after listen() has logged the error as a JSON line.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Logs the n2n control records it receives as JSON lines."));
    parser.addHelpOption();
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Listening address."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Listening port."), QStringLiteral("port"),
                                  QStringLiteral("20000"));
    const QCommandLineOption tap(QStringLiteral("tap"),
                                 QStringLiteral("Give nexo0 the virtual IP of a start record; remove it on a stop."));
    const QCommandLineOption tapDelay(QStringLiteral("tap-delay-ms"),
                                      QStringLiteral("Delay before the interface gets its address."),
                                      QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption closeAfter(QStringLiteral("close-after"),
                                        QStringLiteral("Close a connection after this many records."),
                                        QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption neverAccept(QStringLiteral("never-accept"),
                                         QStringLiteral("Keep the backlog full and accept nothing."));
    parser.addOptions({address, port, tap, tapDelay, closeAfter, neverAccept});
    // Ends the program itself for --help and for unknown options, so the code below sees only
    // options declared above.
    parser.process(app);

    EdgeOptions options;
    options.address = QHostAddress(parser.value(address));
    // Text that isn't a number gives 0, and the cast keeps the low 16 bits, so 65537 becomes 1.
    options.port = quint16(parser.value(port).toUInt());
    options.tap = parser.isSet(tap);
    options.tapDelayMs = parser.value(tapDelay).toInt();
    // Invalid text becomes 0, the same as the default, and so leaves connections open.
    options.closeAfter = parser.value(closeAfter).toInt();
    options.neverAccept = parser.isSet(neverAccept);

    FakeEdge edge(options);
    if (!edge.listen()) {
        return 1;
    }
    return app.exec();
}
