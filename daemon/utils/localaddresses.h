// The local IPv4 addresses, in the system's interface order.
#pragma once

#include <QString>
#include <QStringList>

// 0 with out the first physical address (empty when none); -1 when the interface list can't be read.
int localIpv4(QString& out);
// Every IPv4 address of an interface that is not virtual, 127.0.0.1 excepted.
QStringList physicalIpv4List();
// The address of the n2n tunnel interface (the first whose name begins with "nexo"), or empty.
QString vpnInterfaceIpv4();
