// MdnsPhoneSearch: the devices of one query, without the empty record that heads the list.
#include "mdnsphonesearch.h"

#include "discovery/mdnsquerysource.h"

QList<AnnouncedDevice> MdnsPhoneSearch::announcedDevices(int timeoutMs, const TransportStop& stop)
{
    const MdnsDeviceList list = m_query.query(m_serviceType, timeoutMs, stop);
    QList<AnnouncedDevice> devices;
    for (const MdnsDevice& device : list) {
        if (&device != list.head()) {
            devices.append({QString::fromUtf8(device.hostid), QString::fromLatin1(device.ip), device.port});
        }
    }
    return devices;
}
