// MdnsDevice: one sender of replies to an mDNS query; lists are headed by an empty record.
#pragma once

#include <cstdint>

struct MdnsDevice
{
    char senderAddress[40];
    char ip[32];
    uint16_t port;
    char hostid[50];
    char username[50];
    char devtype[50];
    char devname[50];
    char onlyuid[50];
    char pv[12];
    MdnsDevice* next;
};

// Allocates one zero-filled record.
MdnsDevice* newMdnsDevice();
// Frees every record of the list, the head included.
void freeMdnsDeviceList(MdnsDevice* head);
