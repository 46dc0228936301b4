// fake_account_services: the desktop's account daemon, with a signed-in user, and its account client, which
// authorizes every request at once, on the session bus; for tests that run the daemon as a process. Prints "ready"
// once both own their names and runs until SIGINT or SIGTERM.
#include "fakeaccountclient.h"
#include "fakeaccountdaemon.h"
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
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("The signed-in account user."),
                                  QStringLiteral("name"), QStringLiteral("testuser"));
    const QCommandLineOption code(QStringLiteral("code"), QStringLiteral("Authorization code of every answer."),
                                  QStringLiteral("code"), QStringLiteral("fake-code"));
    const QCommandLineOption replyDelay(QStringLiteral("reply-delay-ms"),
                                        QStringLiteral("The account daemon answers this long after a call."),
                                        QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOptions({user, code, replyDelay});
    parser.process(app);

    FakeAccountDaemon account;
    account.setUser(parser.value(user), true);
    account.setReplyDelayMs(parser.value(replyDelay).toInt());
    FakeAccountClient client(FakeAccountClient::Name::HomeSync);
    client.setAnswer(FakeAccountClient::Answer::Authorized, parser.value(code));
    if (!account.start() || !client.start()) {
        fprintf(stderr, "fake_account_services: cannot take the account names on the session bus\n");
        return 1;
    }
    fakeprogram::serveUntilStopped("ready");
    client.stop();
    account.stop();
    return 0;
}
