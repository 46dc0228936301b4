// Local IPv4 addresses: an interface is physical when its /sys/class/net link is not under "/virtual".
#include "localaddresses.h"

#include "daemonsettings.h"

#include <QDebug>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

bool isPhysicalInterface(const char* name)
{
    const QByteArray link = (DaemonSettings::instance().sysfsNetRoot() + QLatin1Char('/')).toLocal8Bit() + name;
    char target[4096];
    const ssize_t length = readlink(link.constData(), target, sizeof(target) - 1);
    if (length < 0) {
        fprintf(stderr, "%s: %s\n", name, strerror(errno));
        return false;
    }
    target[length] = '\0';
    return strstr(target, "/virtual") == nullptr;
}

// Physical IPv4 addresses; false when the interface list can't be read.
bool collectPhysical(QStringList& addresses)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        qInfo() << "Unable to get interface addresses";
        return false;
    }
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof(text));
        if (isPhysicalInterface(entry->ifa_name) && strcmp(text, "127.0.0.1") != 0) {
            addresses.append(QString::fromLatin1(text));
        }
    }
    freeifaddrs(list);
    return true;
}

} // namespace

int localIpv4(QString& out)
{
    QStringList addresses;
    out.clear();
    if (!collectPhysical(addresses)) {
        return -1;
    }
    if (!addresses.isEmpty()) {
        out = addresses.first();
    }
    return 0;
}

QStringList physicalIpv4List()
{
    QStringList addresses;
    collectPhysical(addresses);
    return addresses;
}
