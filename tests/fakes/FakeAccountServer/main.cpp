// fake_account_server: the account server as a program, for tests that run desktops as separate processes. Answers
// every GET with the access token and signs client certificates with the test CA; prints "port <n>" once it serves
// and runs until SIGINT or SIGTERM.
#include "fakeaccountserver.h"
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
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Listening address."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Listening port; 0 takes a free one."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption certificate(QStringLiteral("certificate"), QStringLiteral("Server certificate (PEM)."),
                                         QStringLiteral("file"), FakeAccountServer::certificateFile());
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Server key (PEM)."), QStringLiteral("file"),
                                 FakeAccountServer::keyFile());
    const QCommandLineOption token(QStringLiteral("token"), QStringLiteral("Access token of every GET."),
                                   QStringLiteral("token"), QStringLiteral("fake-token"));
    parser.addOptions({address, port, certificate, key, token});
    parser.process(app);

    FakeAccountServer server;
    server.setReply(AccountServerReply::token(parser.value(token)));
    if (!server.start(parser.value(address), parser.value(port).toInt(), parser.value(certificate),
                      parser.value(key))) {
        fprintf(stderr, "fake_account_server: cannot serve on %s\n", qPrintable(parser.value(address)));
        return 1;
    }
    fakeprogram::serveUntilStopped(qPrintable(QStringLiteral("port %1").arg(server.port())));
    server.stop();
    return 0;
}
