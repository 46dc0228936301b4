// The daemon's settings behind the mDNS interface scan: the sysfs root is re-read at every scan.
#include "mdnsscansettings.h"

#include "mdnsengine.h"
#include "utils/daemonsettings.h"

#include <QFile>

void installMdnsScanSettings()
{
    MdnsInterfaceSource source;
    source.sysfsNetRoot = [] { return QFile::encodeName(DaemonSettings::instance().sysfsNetRoot()).toStdString(); };
    setMdnsInterfaceSource(std::move(source));
}
