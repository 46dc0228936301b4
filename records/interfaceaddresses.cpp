// The interface list from getifaddrs and the sysfs test of physical interfaces, shared by the daemon and the
// plug-ins so that both offer the phone the same addresses.
#include "interfaceaddresses.h"

#include "netinterfaces.h"

#include <QDebug>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>

namespace {

bool isPhysicalInterface(const QString& sysfsNetRoot, const QString& name)
{
    // An unreadable link counts as not physical, so the address is withheld rather than offered on
    // a guess.
    switch (interfaceLink(QFile::encodeName(sysfsNetRoot).toStdString(), QFile::encodeName(name).toStdString())) {
    case InterfaceLink::Physical:
        return true;
    case InterfaceLink::Virtual:
        return false;
    case InterfaceLink::Unreadable:
        fprintf(stderr, "%s: %s\n", name.toLocal8Bit().constData(), strerror(errno));
        return false;
    }
    return false;
}

bool isUsable(const QString& sysfsNetRoot, const InterfaceAddress& entry)
{
    return isPhysicalInterface(sysfsNetRoot, entry.name) && entry.ipv4 != QLatin1String("127.0.0.1");
}

} // namespace

InterfaceList systemInterfaces()
{
    const NetInterfaceList entries = readNetInterfaces();
    if (!entries) {
        return std::nullopt;
    }
    QVector<InterfaceAddress> list;
    for (const NetInterfaceAddress& entry : *entries) {
        // readNetInterfaces also returns IPv6 entries; the cast to sockaddr_in below holds only
        // for AF_INET.
        if (entry.address.ss_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&entry.address)->sin_addr, text, sizeof(text));
        list.append({QString::fromLocal8Bit(entry.name.c_str()), QString::fromLatin1(text)});
    }
    return list;
}

InterfaceList readInterfaces(const InterfaceSource& source)
{
    InterfaceList list = source();
    if (!list) {
        qInfo() << "Unable to get interface addresses";
    }
    return list;
}

QStringList physicalIpv4Addresses(const QString& sysfsNetRoot, const InterfaceSource& source)
{
    QStringList addresses;
    // A failed read becomes an empty list here, so callers can't tell it from a system without
    // usable addresses; firstPhysicalIpv4Address keeps the two apart.
    for (const InterfaceAddress& entry : readInterfaces(source).value_or(QVector<InterfaceAddress>())) {
        if (isUsable(sysfsNetRoot, entry)) {
            addresses.append(entry.ipv4);
        }
    }
    return addresses;
}

int firstPhysicalIpv4Address(QString& out, const QString& sysfsNetRoot, const InterfaceSource& source)
{
    // Cleared before the source is asked, so an address from an earlier call can't survive a
    // failure or a list without a usable entry.
    out.clear();
    const InterfaceList list = readInterfaces(source);
    if (!list) {
        return -1;
    }
    for (const InterfaceAddress& entry : *list) {
        if (isUsable(sysfsNetRoot, entry)) {
            out = entry.ipv4;
            // Stopping here also means that the links of later interfaces are neither read nor
            // reported.
            break;
        }
    }
    return 0;
}
