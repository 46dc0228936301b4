// MdnsPhoneSearch: the search for the paired phone, as an mDNS query for the phone protocol's service.
#pragma once

#include "phonelink/phonesearch.h"

class MdnsQuerySource;

class MdnsPhoneSearch : public PhoneSearch
{
public:
    // serviceType names the phone protocol's service ("_kesh._tcp.local."); the query source outlives the search.
    MdnsPhoneSearch(MdnsQuerySource& query, const char* serviceType) : m_query(query), m_serviceType(serviceType) {}

    QList<AnnouncedDevice> announcedDevices(int timeoutMs, const TransportStop& stop) override;

private:
    MdnsQuerySource& m_query;
    const char* const m_serviceType;
};
