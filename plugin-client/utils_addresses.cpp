// Utils: the computer's IPv4 addresses without virtual interfaces, as the pairing pages offer them.
#include "utils.h"

#include "clientsettings.h"

int Utils::localAddress(QString& address, const InterfaceSource& source)
{
    return firstPhysicalIpv4Address(address, ClientSettings::instance().sysfsNetRoot(), source);
}

QStringList Utils::ipAddressesNoVirtual(const InterfaceSource& source)
{
    return physicalIpv4Addresses(ClientSettings::instance().sysfsNetRoot(), source);
}
