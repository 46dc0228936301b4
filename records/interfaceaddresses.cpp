// The interface list from getifaddrs and the sysfs test of physical interfaces, shared by the daemon and the
// plug-ins so that both offer the phone the same addresses.
#include "interfaceaddresses.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxLinkLength = 4095;

bool isPhysicalInterface(const QString& sysfsNetRoot, const QString& name)
{
    const QByteArray link = QFile::encodeName(QDir(sysfsNetRoot).filePath(name));
    char target[kMaxLinkLength + 1];
    const ssize_t length = readlink(link.constData(), target, kMaxLinkLength);
    if (length < 0) {
        fprintf(stderr, "%s: %s\n", name.toLocal8Bit().constData(), strerror(errno));
        return false;
    }
    target[length] = '\0';
    return strstr(target, "/virtual") == nullptr;
}

bool isUsable(const QString& sysfsNetRoot, const InterfaceAddress& entry)
{
    return isPhysicalInterface(sysfsNetRoot, entry.name) && entry.ipv4 != QLatin1String("127.0.0.1");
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
    for (const InterfaceAddress& entry : readInterfaces(source).value_or(QVector<InterfaceAddress>())) {
        if (isUsable(sysfsNetRoot, entry)) {
            addresses.append(entry.ipv4);
        }
    }
    return addresses;
}

int firstPhysicalIpv4Address(QString& out, const QString& sysfsNetRoot, const InterfaceSource& source)
{
    out.clear();
    const InterfaceList list = readInterfaces(source);
    if (!list) {
        return -1;
    }
    for (const InterfaceAddress& entry : *list) {
        if (isUsable(sysfsNetRoot, entry)) {
            out = entry.ipv4;
            break;
        }
    }
    return 0;
}
