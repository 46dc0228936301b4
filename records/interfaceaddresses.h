// The IPv4 entries of the interface list, and the rule that tells the physical interfaces from the virtual ones.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

// One IPv4 entry of the interface list.
struct InterfaceAddress
{
    QString name;
    QString ipv4;
};

// The IPv4 entries of the interface list, or nothing when the list can't be read.
using InterfaceList = std::optional<QVector<InterfaceAddress>>;
using InterfaceSource = std::function<InterfaceList()>;

// The system's interface list, in its own order.
InterfaceList systemInterfaces();
// The list from source; when it can't be read, "Unable to get interface addresses" is logged.
InterfaceList readInterfaces(const InterfaceSource& source);

// An entry is usable when the link sysfsNetRoot/<name> does not lead into "/virtual" and its address is not
// 127.0.0.1; an interface whose link can't be read is left out with its name and the error on standard error.
// Every usable address in list order, one per entry; empty when the list can't be read.
QStringList physicalIpv4Addresses(const QString& sysfsNetRoot, const InterfaceSource& source);
// 0 with out the first usable address (empty when none); -1 with out empty when the list can't be read.
int firstPhysicalIpv4Address(QString& out, const QString& sysfsNetRoot, const InterfaceSource& source);
