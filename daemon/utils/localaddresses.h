// The local IPv4 addresses, in the system's interface order.
#pragma once

#include "interfaceaddresses.h"

#include <QString>
#include <QStringList>

// An interface is physical when its link under the sysfs net root (a setting) does not lead into "/virtual";
// an interface whose link can't be read is left out with a line on standard error.
// 0 with out the first physical address other than 127.0.0.1 (empty when none); -1 when the list can't be read.
int localIpv4(QString& out, const InterfaceSource& source = systemInterfaces);
// Every IPv4 address except 127.0.0.1, virtual interfaces included.
QStringList localIpv4List(const InterfaceSource& source = systemInterfaces);
// Every physical IPv4 address other than 127.0.0.1; an interface with two addresses gives two entries.
QStringList physicalIpv4List(const InterfaceSource& source = systemInterfaces);
// The address of the first interface whose name begins with "nexo" (the n2n tunnel), or empty.
QString vpnInterfaceIpv4(const InterfaceSource& source = systemInterfaces);
// Whether the IPv4 address lies in the subnet of an address of an interface whose name begins with "nexo".
bool isTunnelSubnetAddress(const QString& address);
