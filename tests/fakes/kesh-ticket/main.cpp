// kesh-ticket: prints the X-KESH-Ticket value of a key and a host id, at the given unix time or now.
#include "utils/crypto.h"

#include <QDateTime>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: kesh-ticket KEY HOST_ID [UNIX_TIME]\n");
        return 2;
    }
    bool valid = true;
    const qint64 time =
        argc == 4 ? QString::fromLocal8Bit(argv[3]).toLongLong(&valid) : QDateTime::currentSecsSinceEpoch();
    if (!valid) {
        fprintf(stderr, "kesh-ticket: not a unix time: %s\n", argv[3]);
        return 2;
    }
    const QString ticket = requestTicket(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), time);
    printf("%s\n", qPrintable(ticket));
    return 0;
}
