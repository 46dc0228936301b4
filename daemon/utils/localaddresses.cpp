// Local IPv4 addresses: an interface is physical when its /sys/class/net link is not under "/virtual".
#include "localaddresses.h"

#include "daemonsettings.h"

#include <QDebug>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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

// Calls visit with each IPv4 entry's interface name and address; false when the interface list can't be read.
bool forEachIpv4(const std::function<void(const char* name, const QString& address)>& visit)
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
        visit(entry->ifa_name, QString::fromLatin1(text));
    }
    freeifaddrs(list);
    return true;
}

// Physical IPv4 addresses; false when the interface list can't be read.
bool collectPhysical(QStringList& addresses)
{
    return forEachIpv4([&addresses](const char* name, const QString& address) {
        if (isPhysicalInterface(name) && address != QLatin1String("127.0.0.1")) {
            addresses.append(address);
        }
    });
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

QString vpnInterfaceIpv4()
{
    QString found;
    forEachIpv4([&found](const char* name, const QString& address) {
        if (found.isEmpty() && strncmp(name, "nexo", 4) == 0) {
            found = address;
        }
    });
    return found;
}
