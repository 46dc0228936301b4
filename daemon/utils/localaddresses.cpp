// Local IPv4 addresses: an interface is physical when its sysfs link is not under "/virtual".
#include "localaddresses.h"

#include "daemonsettings.h"

#include <QDebug>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

bool isPhysicalInterface(const QString& name)
{
    const QByteArray link = QFile::encodeName(DaemonSettings::instance().sysfsNetRoot() + QLatin1Char('/') + name);
    char target[4096];
    const ssize_t length = readlink(link.constData(), target, sizeof(target) - 1);
    if (length < 0) {
        fprintf(stderr, "%s: %s\n", name.toLocal8Bit().constData(), strerror(errno));
        return false;
    }
    target[length] = '\0';
    return strstr(target, "/virtual") == nullptr;
}

// The list from source, or nothing with the failure logged.
InterfaceList readInterfaces(const InterfaceSource& source)
{
    InterfaceList list = source();
    if (!list) {
        qInfo() << "Unable to get interface addresses";
    }
    return list;
}

std::optional<QStringList> physicalAddresses(const InterfaceSource& source)
{
    const InterfaceList list = readInterfaces(source);
    if (!list) {
        return std::nullopt;
    }
    QStringList addresses;
    for (const InterfaceAddress& entry : *list) {
        if (entry.ipv4 != kLoopback && isPhysicalInterface(entry.name)) {
            addresses.append(entry.ipv4);
        }
    }
    return addresses;
}

} // namespace

InterfaceList systemInterfaces()
{
    ifaddrs* entries = nullptr;
    if (getifaddrs(&entries) != 0) {
        return std::nullopt;
    }
    QVector<InterfaceAddress> list;
    for (const ifaddrs* entry = entries; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof(text));
        list.append({QString::fromLocal8Bit(entry->ifa_name), QString::fromLatin1(text)});
    }
    freeifaddrs(entries);
    return list;
}

int localIpv4(QString& out, const InterfaceSource& source)
{
    const std::optional<QStringList> addresses = physicalAddresses(source);
    out = addresses && !addresses->isEmpty() ? addresses->first() : QString();
    return addresses ? 0 : -1;
}

QStringList localIpv4List(const InterfaceSource& source)
{
    QStringList addresses;
    for (const InterfaceAddress& entry : readInterfaces(source).value_or(QVector<InterfaceAddress>())) {
        if (entry.ipv4 != kLoopback) {
            addresses.append(entry.ipv4);
        }
    }
    return addresses;
}

QStringList physicalIpv4List(const InterfaceSource& source)
{
    return physicalAddresses(source).value_or(QStringList());
}

QString vpnInterfaceIpv4(const InterfaceSource& source)
{
    for (const InterfaceAddress& entry : readInterfaces(source).value_or(QVector<InterfaceAddress>())) {
        if (entry.name.startsWith(QLatin1String("nexo"))) {
            return entry.ipv4;
        }
    }
    return QString();
}
