// Local IPv4 addresses: the shared physical-interface rule under the daemon's sysfs setting, and the daemon's
// own selections.
#include "localaddresses.h"

#include "daemonsettings.h"

#include <QHostAddress>
#include <QNetworkInterface>

int localIpv4(QString& out, const InterfaceSource& source)
{
    return firstPhysicalIpv4Address(out, DaemonSettings::instance().sysfsNetRoot(), source);
}

QStringList localIpv4List(const InterfaceSource& source)
{
    QStringList addresses;
    // A list that can't be read counts as an empty one here, so the caller can't tell that failure
    // from having no address; localIpv4 reports it as -1.
    for (const InterfaceAddress& entry : readInterfaces(source).value_or(QVector<InterfaceAddress>())) {
        if (entry.ipv4 != QLatin1String("127.0.0.1")) {
            addresses.append(entry.ipv4);
        }
    }
    return addresses;
}

QStringList physicalIpv4List(const InterfaceSource& source)
{
    return physicalIpv4Addresses(DaemonSettings::instance().sysfsNetRoot(), source);
}

QString vpnInterfaceIpv4(const InterfaceSource& source)
{
    for (const InterfaceAddress& entry : readInterfaces(source).value_or(QVector<InterfaceAddress>())) {
        // The first match in list order decides, even if a later tunnel interface has an address
        // too.
        if (entry.name.startsWith(QLatin1String("nexo"))) {
            return entry.ipv4;
        }
    }
    return QString();
}

bool isTunnelSubnetAddress(const QString& address)
{
    // A text that is no address leaves the protocol unknown, so it is refused below together with
    // IPv6 addresses.
    const QHostAddress peer(address);
    if (peer.protocol() != QAbstractSocket::IPv4Protocol) {
        return false;
    }
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.name().startsWith(QLatin1String("nexo"))) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                peer.isInSubnet(entry.ip(), entry.prefixLength())) {
                return true;
            }
        }
    }
    return false;
}
